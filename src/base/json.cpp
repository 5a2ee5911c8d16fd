/*
 * Appends JSON pieces to a string the caller owns, so a line grows in place through successive
 * calls. write_str alternates between copying runs of plain ASCII whole and decoding one character
 * at a time where a run stops. write_key puts a number or null behind its key by way of write_int.
 */
#include "base/json.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace folvane::base::json {

namespace {

// An ASCII character that a JSON string holds as itself: neither escaped for JSON ('"', '\\') nor
// for every line (utf8::shown_escaped). A run of them is copied whole, without the decoder.
constexpr bool plain_ascii(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x80 && !utf8::shown_escaped(b) && b != '"' && b != '\\';
}

}  // namespace

void write_str(std::string& out, std::string_view text) {
    out.push_back('"');
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t run = pos;
        while (run < text.size() && plain_ascii(text[run])) ++run;
        if (run != pos) {
            out.append(text, pos, run - pos);
            pos = run;
            continue;
        }
        const utf8::Decoded d = utf8::decode(text, pos);
        const char32_t c = d.code_point;
        if (!d.valid) {
            // Encodes the decoder's code point afresh: copying the source bytes, as the last
            // branch does, would carry malformed UTF-8 into the line.
            utf8::append(out, c);
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (utf8::shown_escaped(c)) {
            fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<uint32_t>(c));
        } else {
            out.append(text.substr(pos, d.length));
        }
        pos += d.length;
    }
    out.push_back('"');
}

void write_int(std::string& out, std::optional<uint32_t> value) {
    if (value) {
        fmt::format_to(std::back_inserter(out), "{}", *value);
    } else {
        out += "null";
    }
}

// The comma comes first, so the object must already hold a member: key "size" with 7 appends
// ,"size":7 and without a value ,"size":null.
void write_key(std::string& out, std::string_view key, std::optional<uint32_t> value) {
    out.push_back(',');
    out.push_back('"');
    out += key;
    out += "\":";
    write_int(out, value);
}

}  // namespace folvane::base::json
