// Character-level helpers of the legacy engine: code points of UTF-8 text, white space as
// Unicode defines it, and the number forms that attribute values are read in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"

namespace folvane::legacy {

// One character of UTF-8 text: its code point and its length in bytes. A byte that starts no
// valid sequence is one character of its own (its code point is then U+FFFD).
struct Char {
    char32_t code = 0;
    size_t length = 1;
};
Char char_at(std::string_view text, size_t at);

using base::utf8::is_white_space;
using base::utf8::trim_white_space;

// A decimal number with an optional leading "+", nothing else; nothing on overflow.
std::optional<uint32_t> parse_u32(std::string_view text);

// Full Unicode upper case (one character may become several: "ß" becomes "SS").
std::string upper_case(std::string_view text);

// Adds to `lines` the line of each character of `text` that Windows-1252 cannot hold (the text's
// first line being `line`, each LF starting another), while `lines` holds fewer than `most`.
void note_lost_characters(std::string_view text, uint32_t line, std::vector<uint32_t>& lines, size_t most);

}  // namespace folvane::legacy
