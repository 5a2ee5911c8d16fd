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

Message Message::of(std::string_view code, std::string words) {
    Message m;
    m.code = std::string(code);
    m.severity = codes::severity_of(code);
    m.words = std::move(words);
    return m;
}

Message& Message::item(std::string_view label, std::string value) {
    items.push_back(Field{std::string(label), std::move(value)});
    return *this;
}

Message& Message::file(std::string path_display, std::optional<Position> position) {
    file_position = position;
    return item("file", std::move(path_display));
}

Message& Message::referenced_by(std::string path_display, std::optional<Position> position) {
    referenced_position = position;
    return item("referenced by", std::move(path_display));
}

Message& Message::with_help(std::string text) {
    help = std::move(text);
    return *this;
}

const std::string* Message::find(std::string_view label) const {
    for (const Field& f : items) {
        if (f.key == label) return &f.value;
    }
    return nullptr;
}

namespace {

bool is_field_label(std::string_view label) {
    for (std::string_view l : kFieldLabels) {
        if (l == label) return true;
    }
    return false;
}

}  // namespace

Diagnostic diagnostic_of(Message message) {
    Diagnostic d;
    d.code = message.code;
    d.severity = message.severity;
    d.message = message.words;
    for (const Field& item : message.items) {
        if (item.key == "file" && !d.location) {
            d.location = Location{item.value, message.file_position};
        } else if (item.key == "cause" && !d.cause) {
            d.cause = item.value;
        } else if (item.key == "excerpt" && !d.excerpt) {
            d.excerpt = item.value;
        } else if (item.key == "fix" && !d.fix) {
            d.fix = item.value;
        } else if (item.key == "referenced by" && !d.referenced_by) {
            d.referenced_by = Location{item.value, message.referenced_position};
        } else if (is_field_label(item.key) && d.field(item.key) == nullptr) {
            d.fields.push_back(item);
        } else {
            d.message += "\n  ";
            d.message += item.key;
            d.message += ": ";
            d.message += item.value;
        }
    }
    d.kind = Diagnostic::Kind::RunMessage;
    d.historic = std::move(message);
    return d;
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
