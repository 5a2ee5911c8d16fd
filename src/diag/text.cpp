/*
 * Writes messages and diagnostics as text blocks for the console, so that a line break or control
 * character inside a value is shown rather than acted on. Values pass through append_escaped,
 * which asks next_control for the next thing to escape and copies the run before it unchanged.
 * Long values are cut first and escaped after. The line breaks that shape a block are added
 * outside the escaped text, since escaping would turn them into visible characters.
 */
#include "diag/text.hpp"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "base/ascii.hpp"
#include "diag/utf8.hpp"

namespace folvane::diag {

std::string location_text(const Location& location) {
    if (location.position) {
        return fmt::format("{}:{}:{}", location.file, location.position->line, location.position->column);
    }
    return location.file;
}

namespace {

// What escape_controls writes out starting at `at`: a character the console shows escaped, or the
// bytes of a sequence that is not UTF-8 (`c` is then absent), and its length in bytes.
struct ControlAt {
    std::optional<char32_t> c;
    std::size_t length;
};

// The next thing to escape at or after `at`, and where it starts; none up to the end of the text.
std::optional<std::pair<std::size_t, ControlAt>> next_control(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const auto byte = static_cast<uint8_t>(text[at]);
        // ASCII is settled here without the decoder, which only bytes from 0x80 up reach.
        if (byte < 0x80) {
            if (is_control(byte)) return std::pair{at, ControlAt{byte, 1}};
            ++at;
            continue;
        }
        const utf8::Decoded d = utf8::decode(text, at);
        // An ill-formed sequence is reported as one item, with its full length, and append_escaped
        // writes it byte by byte.
        if (!d.valid) return std::pair{at, ControlAt{std::nullopt, d.length}};
        if (shown_escaped(d.code_point)) return std::pair{at, ControlAt{d.code_point, d.length}};
        at += d.length;
    }
    return std::nullopt;
}

// Appends the text with its line breaks and other control characters escaped (escape_controls).
void append_escaped(std::string& out, std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        // For "a", a tab and "b", the first turn copies "a", writes \x09 and resumes at "b"; the
        // second finds nothing to escape, copies "b" and ends.
        const auto next = next_control(text, at);
        const std::size_t stop = next ? next->first : text.size();
        out.append(text, at, stop - at);
        if (!next) break;
        const ControlAt& control = next->second;
        at = stop + control.length;
        if (!control.c) {
            // Each byte of a sequence that is not UTF-8 as the C0 controls are shown: "\x9B".
            for (std::size_t k = stop; k < at; ++k)
                base::ascii::append_byte_escape(out, static_cast<uint8_t>(text[k]));
        } else if (*control.c == '\r' || *control.c == '\n') {
            out += "\\n";
            // `at` is already past the CR here, so the LF of a pair is skipped and the pair gives
            // one \n; an LF followed by a CR gives two.
            if (*control.c == '\r' && at < text.size() && text[at] == '\n') ++at;
        } else if (*control.c >= 0x80) {
            fmt::format_to(std::back_inserter(out), "\\u{:04X}", static_cast<uint32_t>(*control.c));
        } else {
            base::ascii::append_byte_escape(out, static_cast<uint8_t>(*control.c));
        }
    }
}

// Appends one shown line: cut to the cap as a whole before it is escaped, as a field's value is.
void append_shown_line(std::string& out, std::string_view line) {
    // Cutting before escaping keeps an escape such as \x1B from being cut in half; the cap thus
    // measures the raw bytes, not the longer escaped form.
    if (line.size() > kShownTextCap) {
        append_escaped(out, cut_long(line));
    } else {
        append_escaped(out, line);
    }
}

}  // namespace

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped(out, text);
    return out;
}

std::string escape_lines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        // On the last line `end` is npos, so the count runs past the text and substr stops at its
        // end.
        append_escaped(out, text.substr(start, end - start));
        if (end == std::string_view::npos) return out;
        out += '\n';
        start = end + 1;
    }
}

std::string shown_text(std::string_view text) {
    if (text.size() <= kShownTextCap) return escape_controls(text);
    return escape_controls(cut_long(text));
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

std::string item_line(const Message& m, const Item& item) {
    if (!item.label.text_line()) return {};
    std::string line = fmt::format("  {}: {}", item.label.text(), item.value);
    const LabelRole role = item.label.role();
    // Only the file and "referenced by" items take a position. The conditional yields a temporary,
    // whose life this reference extends to the end of the function.
    const std::optional<Position>& at = role == LabelRole::File           ? m.file_position
                                        : role == LabelRole::ReferencedBy ? m.referenced_position
                                                                          : std::nullopt;
    if (at) fmt::format_to(std::back_inserter(line), ":{}:{}", at->line, at->column);
    // The break is kept out of `line`, where escaping would write it as a visible \n.
    std::string out = "\n";
    if (role == LabelRole::Fix && m.whole_fix)
        append_escaped(out, line);
    else
        append_shown_line(out, line);
    return out;
}

std::string text_block(const Message& m) {
    std::string line = m.code == "E0000"
                           ? fmt::format("{}: {}", severity_word(m.severity), m.words)
                           : fmt::format("{}[{}]: {}", severity_word(m.severity), m.code, m.words);
    std::string out;
    append_shown_line(out, line);
    for (const Item& item : m.items) out += item_line(m, item);
    if (m.help.empty()) return out;
    // This break ends the line above, and the loop puts one before each help line, so an empty
    // line stands between them.
    out += '\n';
    size_t start = 0;
    // `start` may equal the size: a help text that ends in a line break then gives a last, empty
    // line.
    while (start <= m.help.size()) {
        const size_t nl = m.help.find('\n', start);
        const size_t end = nl == std::string::npos ? m.help.size() : nl;
        out += '\n';
        append_shown_line(out, std::string_view(m.help).substr(start, end - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

std::string text_block(const Diagnostic& d) {
    if (d.run_message) return text_block(*d.run_message);
    const std::string head =
        fmt::format("{}[{}]: {}", severity_word(d.severity), d.code, cut_long(d.message));
    std::string out;
    if (d.location && d.location->position) {
        // File and message are cut separately, so a long path cannot cost the block its line,
        // column or message.
        out = escape_controls(fmt::format("{}:{}:{}: {}", cut_long(d.location->file),
                                          d.location->position->line, d.location->position->column, head));
    } else {
        // Without a position the head comes first, and the file, if known, follows as a field.
        out = escape_controls(head);
        if (d.location) text_field(out, "file", d.location->file);
    }
    if (d.document) text_field(out, "document", *d.document);
    for_each_field(d, [&](std::string_view key, std::string_view value) { text_field(out, key, value); });
    for (const ListField& list : d.lists)
        for (const std::string& value : list.values) text_field(out, list.key, value);
    if (d.excerpt) text_field(out, "excerpt", *d.excerpt);
    if (d.cause) text_field(out, "cause", *d.cause);
    // A fix marked whole skips the cut that text_field makes, but is still escaped.
    if (d.fix && d.whole_fix) {
        out += "\n  fix: ";
        append_escaped(out, *d.fix);
    } else if (d.fix) {
        text_field(out, "fix", *d.fix);
    }
    if (d.referenced_by) text_field(out, "referenced by", location_text(*d.referenced_by));
    return out;
}

}  // namespace folvane::diag
