#include "css_engine/codec.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "css_engine/best_fit.hpp"
#include "format/pdb.hpp"
#include "format/utf8.hpp"

namespace folvane::css_engine::codec {

namespace {

using folvane_format::pdb::WINDOWS_1252_HIGH;

// Whether Windows-1252 leaves the place 0x80 + `i` undefined: the table holds its own value there.
constexpr bool undefined_high(size_t i) {
    return WINDOWS_1252_HIGH[i] == 0x80 + i;
}

// The Windows-1252 characters of 0x80 to 0x9F sorted by character, with their bytes.
struct HighByte {
    uint16_t scalar;
    uint8_t byte;
};
constexpr std::array<HighByte, 27> high_bytes() {
    std::array<HighByte, 27> out{};
    size_t n = 0;
    for (size_t i = 0; i < WINDOWS_1252_HIGH.size(); ++i) {
        if (!undefined_high(i)) out[n++] = {WINDOWS_1252_HIGH[i], static_cast<uint8_t>(0x80 + i)};
    }
    std::sort(out.begin(), out.end(), [](HighByte a, HighByte b) { return a.scalar < b.scalar; });
    return out;
}
constexpr std::array<HighByte, 27> HIGH_BYTES = high_bytes();

bool is_high(uint16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low(uint16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Whether the map holds the unit as the byte of its own value, which reads back as itself: ASCII but
// U+0000, and Latin-1 past the C1 controls. Most text is made of these.
bool is_own_byte(uint16_t u) {
    return (u != 0 && u < 0x80) || (u >= 0xA0 && u <= 0xFF);
}

}  // namespace

uint8_t encode_char(uint32_t scalar) {
    if (scalar == 0 || scalar >= 0xFFFF) return 0;
    if (scalar < 0x80 || (scalar >= 0xA0 && scalar <= 0xFF)) return static_cast<uint8_t>(scalar);
    if (scalar < 0xA0) {
        // The five places Windows-1252 leaves undefined pass through; the others are its own.
        return undefined_high(scalar - 0x80) ? static_cast<uint8_t>(scalar) : 0;
    }
    const auto h = std::lower_bound(HIGH_BYTES.begin(), HIGH_BYTES.end(), scalar,
                                    [](HighByte e, uint32_t s) { return e.scalar < s; });
    if (h != HIGH_BYTES.end() && h->scalar == scalar) return h->byte;
    const auto run = std::upper_bound(BEST_FIT.begin(), BEST_FIT.end(), scalar,
                                      [](uint32_t s, const BestFitRun& r) { return s < r.first; });
    if (run == BEST_FIT.begin()) return 0;
    const BestFitRun& r = *(run - 1);
    const uint32_t offset = scalar - r.first;
    return offset < r.bytes.size() ? static_cast<uint8_t>(r.bytes[offset]) : 0;
}

Encoded encode_run(std::span<const uint16_t> units, bool stop_at_high, std::vector<uint8_t>& out) {
    Encoded e;
    const auto lost = [&](char32_t c) {
        if (e.not_kept++ == 0) e.first_lost = c;
    };
    size_t i = 0;
    while (i < units.size()) {
        const uint16_t u = units[i];
        // A character of its own byte is written without a look at the map nor a test of its reading.
        if (is_own_byte(u)) {
            out.push_back(static_cast<uint8_t>(u));
            ++i;
            continue;
        }
        if (is_high(u)) {
            if (i + 1 == units.size()) {
                if (stop_at_high) break;
                out.push_back('?');
                lost(u);
                ++i;
                continue;
            }
            // A pair is a character above U+FFFF, which the map never holds.
            out.push_back('?');
            if (is_low(units[i + 1])) {
                lost(0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00));
                i += 2;
            } else {
                lost(u);
                i += 1;
            }
            continue;
        }
        if (is_low(u)) {
            out.push_back('?');
            lost(u);
            ++i;
            continue;
        }
        const uint8_t b = encode_char(u);
        out.push_back(b != 0 ? b : static_cast<uint8_t>('?'));
        // '?' is how a single-byte code page writes U+FFFD: the replacement was counted where the
        // page's reading made it.
        if (u != folvane_format::utf8::REPLACEMENT && (b == 0 || byte_character(b) != u)) lost(u);
        ++i;
    }
    e.used = i;
    return e;
}

}  // namespace folvane::css_engine::codec
