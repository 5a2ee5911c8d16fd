#include "diag/text.hpp"

#include <fmt/format.h>

namespace folvane::diag {

std::string location_text(const Location& location) {
    if (location.position) {
        return fmt::format("{}:{}:{}", location.file, location.position->line, location.position->column);
    }
    return location.file;
}

namespace {

// The text with each CR LF, CR and LF written as a backslash and an n, appended to `out` a line at a
// time.
void append_escaped(std::string& out, std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t stop = at;
        while (stop < text.size() && text[stop] != '\r' && text[stop] != '\n') ++stop;
        out.append(text, at, stop - at);
        if (stop == text.size()) break;
        out += "\\n";
        at = stop + (text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n' ? 2 : 1);
    }
}

}  // namespace

std::string escape_line_breaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped(out, text);
    return out;
}

void text_field(std::string& out, std::string_view label, std::string_view value) {
    out += "\n  ";
    out += label;
    out += ": ";
    if (value.size() <= kShownTextCap) {
        append_escaped(out, value);
    } else {
        append_escaped(out, cut_long(value));
    }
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
