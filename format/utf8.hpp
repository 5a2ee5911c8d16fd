// UTF-8 reading and writing shared by the document writers, the reading side and the program's
// modules (src/base/utf8.hpp re-exports it): one decoder of Unicode 15, table 3-7, and one encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace folvane_format::utf8 {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

struct Decoded {
    char32_t code_point;  // U+FFFD for an ill-formed sequence
    std::size_t length;   // bytes taken, at least 1
    bool valid;
};

// The character at `pos` (which must be < text.size()); an ill-formed sequence gives U+FFFD over its
// maximal subpart (Unicode 15, section 3.9, "U+FFFD Substitution of Maximal Subparts").
Decoded decode(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of a scalar value; a surrogate or a value past U+10FFFF gives U+FFFD.
void append(std::string& out, char32_t code_point);

// Appends the 1- to 4-byte form of any value below 0x200000, surrogates and values past U+10FFFF
// included (as the HTML reader writes attribute values); false, with nothing appended, for a
// value that needs more than four bytes.
bool append_any(std::string& out, char32_t value);

// Where the run of ASCII bytes (below 0x80) that starts at `from` ends: the first byte at or past
// `from` that is 0x80 or above, or the text's size. Most of any text is such runs, which are read
// eight bytes at a time.
std::size_t ascii_run_end(std::string_view text, std::size_t from);

// U+0009-U+000D and U+0020: the ASCII bytes of White_Space. Inline for the loops that test
// every byte.
// home: the ASCII bytes of White_Space
constexpr bool is_ascii_white_space(uint8_t byte) {
    return (byte >= 0x09 && byte <= 0x0D) || byte == 0x20;
}

// Unicode's White_Space property (PropList.txt): U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
// home: Unicode White_Space
constexpr bool is_white_space(char32_t c) {
    return (c <= 0x20 && is_ascii_white_space(static_cast<uint8_t>(c))) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The character at `at` and its byte length; an ill-formed sequence gives U+FFFD for one byte.
inline char32_t next(std::string_view s, size_t at, size_t& length) {
    const Decoded d = decode(s, at);
    length = d.valid ? d.length : 1;
    return d.code_point;
}

}  // namespace folvane_format::utf8
