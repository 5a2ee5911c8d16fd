// Reading UTF-8 text character by character, for the writers that map text to 8-bit charsets.
#pragma once

#include <cstdint>
#include <string_view>

namespace folvane_format::utf8 {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

// The character at `at` and its byte length; an ill-formed sequence gives U+FFFD for one byte.
inline char32_t next(std::string_view s, size_t at, size_t& length) {
    const auto b0 = static_cast<uint8_t>(s[at]);
    length = 1;
    if (b0 < 0x80) return b0;
    size_t n = 0;
    char32_t c = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2;
        c = b0 & 0x1Fu;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3;
        c = b0 & 0x0Fu;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4;
        c = b0 & 0x07u;
        min = 0x10000;
    } else {
        return REPLACEMENT;
    }
    if (at + n > s.size()) return REPLACEMENT;
    for (size_t i = 1; i < n; ++i) {
        const auto b = static_cast<uint8_t>(s[at + i]);
        if ((b & 0xC0) != 0x80) return REPLACEMENT;
        c = (c << 6) | (b & 0x3Fu);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return REPLACEMENT;
    length = n;
    return c;
}

}  // namespace folvane_format::utf8
