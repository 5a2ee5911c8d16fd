#include "base/shell.hpp"

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace folvane::base {
namespace {

std::string single_quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// A single quote is written "\x27", so that the word holds no quote but the two around it.
std::string escaped_quoted(std::string_view text) {
    std::string out = "$'";
    for (std::size_t at = 0; at < text.size();) {
        const utf8::Decoded d = utf8::decode(text, at);
        const std::string_view bytes = text.substr(at, d.length);
        at += d.length;
        // A sequence that is not UTF-8 decodes as U+FFFD, which none of the characters below is.
        if (d.code_point == '\n') {
            out += "\\n";
        } else if (d.code_point == '\r') {
            out += "\\r";
        } else if (d.code_point == '\t') {
            out += "\\t";
        } else if (d.code_point == '\\') {
            out += "\\\\";
        } else if (!d.valid || d.code_point == '\'' || utf8::shown_escaped(d.code_point)) {
            for (const char b : bytes) ascii::append_byte_escape(out, static_cast<uint8_t>(b));
        } else {
            out += bytes;
        }
    }
    return out + "'";
}

}  // namespace

// home: a word quoted for a shell
std::string shell_quoted(std::string_view text) {
    return utf8::holds_shown_escaped(text) ? escaped_quoted(text) : single_quoted(text);
}

}  // namespace folvane::base
