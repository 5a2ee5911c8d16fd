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

namespace {

bool continuation(char c) {
    return (static_cast<uint8_t>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string cut_long(std::string_view text, size_t cap) {
    constexpr std::string_view kEllipsis = "\u2026";
    if (text.size() <= cap) return std::string(text);
    const size_t room = cap > kEllipsis.size() ? cap - kEllipsis.size() : 0;
    size_t head = room / 2;
    while (head > 0 && continuation(text[head])) --head;
    size_t tail = text.size() - (room - room / 2);
    while (tail < text.size() && continuation(text[tail])) ++tail;
    std::string out(text.substr(0, head));
    out += kEllipsis;
    out += text.substr(tail);
    return out;
}

}  // namespace folvane::diag
