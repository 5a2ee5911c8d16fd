// Eight bytes read as one machine word: the loops that skip runs of ASCII text or measure equal
// runs of bytes take a word where a byte at a time would cost eight steps.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace folvane_format::word {

// The caller guarantees eight readable bytes at `p`.
inline uint64_t load(const void* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// No byte of the word is past ASCII (has its high bit set).
// home: the eight-byte ASCII test
constexpr bool is_ascii(uint64_t w) {
    return (w & 0x8080808080808080u) == 0;
}

// How many bytes of a word that `is_ascii` are zero: adding 0x7F to a byte below 0x80 sets its high
// bit unless the byte is zero, and carries into no other byte. The marks, one bit a byte, are summed
// by a multiplication into the top byte (at most 8, so nothing carries out of it): std::popcount is a
// call into the runtime on an x86-64 without the POPCNT instruction, which the program is built for.
constexpr int zero_bytes_in_ascii(uint64_t w) {
    const uint64_t zero_marks = ~(w + 0x7F7F7F7F7F7F7F7Fu) & 0x8080808080808080u;
    return static_cast<int>(((zero_marks >> 7) * 0x0101010101010101u) >> 56);
}

// Whether no byte of a word that `is_ascii` is zero: the high bit of each byte's sum with 0x7F.
constexpr bool no_zero_byte_in_ascii(uint64_t w) {
    return ((w + 0x7F7F7F7F7F7F7F7Fu) & 0x8080808080808080u) == 0x8080808080808080u;
}

// Whether a byte of the word is `b`: the classic test for a zero byte, on the word with `b` taken off
// each byte, which is exact about whether one is there.
constexpr bool holds_byte(uint64_t w, uint8_t b) {
    const uint64_t y = w ^ (0x0101010101010101u * b);
    return ((y - 0x0101010101010101u) & ~y & 0x8080808080808080u) != 0;
}

// The place in memory, 0 to 7, of the first byte in which two loaded words differ, given
// `differ` = one ^ other, which must not be 0.
// home: the first differing byte of eight
constexpr std::size_t first_difference(uint64_t differ) {
    return static_cast<std::size_t>(std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                                               : std::countl_zero(differ)) /
           8;
}

}  // namespace folvane_format::word
