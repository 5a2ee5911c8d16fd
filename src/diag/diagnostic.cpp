#include "diag/diagnostic.hpp"

#include "diag/codes.hpp"

namespace folvane::diag {

std::string_view severity_word(Severity severity) {
    switch (severity) {
        case Severity::Error:
            return "error";
        case Severity::Warning:
            return "warning";
        case Severity::Note:
            return "note";
    }
    return "error";
}

Diagnostic Diagnostic::of(std::string_view code, std::string message) {
    Diagnostic d;
    d.code = std::string(code);
    d.severity = codes::severity_of(code);
    d.message = std::move(message);
    return d;
}

Diagnostic& Diagnostic::set_field(std::string_view key, std::string value) {
    for (Field& f : fields) {
        if (f.key == key) {
            f.value = std::move(value);
            return *this;
        }
    }
    fields.push_back(Field{std::string(key), std::move(value)});
    return *this;
}

const std::string* Diagnostic::field(std::string_view key) const {
    for (const Field& f : fields) {
        if (f.key == key) return &f.value;
    }
    return nullptr;
}

Diagnostic& Diagnostic::at(std::string file, std::optional<Position> position) {
    location = Location{std::move(file), position};
    return *this;
}

}  // namespace folvane::diag
