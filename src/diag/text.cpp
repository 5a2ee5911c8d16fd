#include "diag/text.hpp"

#include <fmt/format.h>

namespace folvane::diag {

std::string location_text(const Location& location) {
    if (location.position) {
        return fmt::format("{}:{}:{}", location.file, location.position->line, location.position->column);
    }
    return location.file;
}

std::string escape_line_breaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\\n";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void text_field(std::string& out, std::string_view label, std::string_view value) {
    out += "\n  ";
    out += label;
    out += ": ";
    out += escape_line_breaks(cut_long(value));
}

std::string text_block(const Diagnostic& d) {
    if (d.historic_text) return cut_long_lines(*d.historic_text);
    const std::string head =
        fmt::format("{}[{}]: {}", severity_word(d.severity), d.code, cut_long(d.message));
    std::string out;
    if (d.location && d.location->position) {
        out = escape_line_breaks(fmt::format("{}:{}:{}: {}", cut_long(d.location->file),
                                             d.location->position->line, d.location->position->column, head));
    } else {
        out = escape_line_breaks(head);
        if (d.location) text_field(out, "file", d.location->file);
    }
    for (const Field& f : d.fields) text_field(out, f.key, f.value);
    if (d.excerpt) text_field(out, "excerpt", *d.excerpt);
    if (d.cause) text_field(out, "cause", *d.cause);
    if (d.fix) text_field(out, "fix", *d.fix);
    if (d.referenced_by) text_field(out, "referenced by", location_text(*d.referenced_by));
    return out;
}

}  // namespace folvane::diag
