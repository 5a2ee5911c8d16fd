// The two format records of the document text: the paragraph format (60 bytes) and the character
// format (56 bytes). They are interned, compared and hashed as whole byte strings, so a producer
// leaves every byte it does not set at 0. Multi-byte fields are little-endian in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace folvane::css_engine::builder {

inline constexpr size_t kParaFormatSize = 60;
inline constexpr size_t kCharFormatSize = 56;

using ParaFormat = std::array<uint8_t, kParaFormatSize>;
using CharFormat = std::array<uint8_t, kCharFormatSize>;

// Field offsets of the paragraph format.
namespace para {
inline constexpr size_t flags = 0;            // u32, the flag values below
inline constexpr size_t indent_points = 4;    // i8
inline constexpr size_t indent_percent = 5;   // i8
inline constexpr size_t width = 8;            // u16, rules only
inline constexpr size_t height = 10;          // u16, rules only
inline constexpr size_t set_flags = 12;       // u32, the set bits of the box fields
inline constexpr size_t margins = 16;         // per side: i8 points, i8 percent
inline constexpr size_t padding = 24;         // per side: u8 points, u8 percent
inline constexpr size_t border_widths = 32;   // per side: points
inline constexpr size_t border_colours = 36;  // per side: R, G, B
inline constexpr size_t border_styles = 48;   // per side: style code 1-9, 0 none
inline constexpr size_t line_height = 52;
inline constexpr size_t text_colour = 53;
inline constexpr size_t background = 56;

inline constexpr uint32_t kCentred = 0x01;
inline constexpr uint32_t kRight = 0x02;
inline constexpr uint32_t kJustified = 0x04;
inline constexpr uint32_t kPreformatted = 0x08;
inline constexpr uint32_t kListItemMarker = 0x10;
inline constexpr uint32_t kWidthPercent = 0x100;
inline constexpr uint32_t kHeightPercent = 0x200;
inline constexpr uint32_t kRule = 0x400;
inline constexpr uint32_t kInsideListItem = 0x800;
inline constexpr uint32_t kSeparatorCell = 0x10000;
}  // namespace para

// Field offsets of the character format.
namespace chr {
inline constexpr size_t style_flags = 0;  // u32
inline constexpr size_t font_size = 4;    // points
inline constexpr size_t set_flags = 8;    // u32
inline constexpr size_t margins = 12;
inline constexpr size_t padding = 20;
inline constexpr size_t border_widths = 28;
inline constexpr size_t border_colours = 32;
inline constexpr size_t border_styles = 44;
inline constexpr size_t text_colour = 49;
inline constexpr size_t background = 52;

inline constexpr uint32_t kSub = 0x01;
inline constexpr uint32_t kSuper = 0x02;
inline constexpr uint32_t kItalic = 0x04;
inline constexpr uint32_t kOblique = 0x08;
inline constexpr uint32_t kSmallCaps = 0x100;
inline constexpr uint32_t kBold = 0x200;
inline constexpr uint32_t kLinkText = 0x400;
inline constexpr uint32_t kMonospace = 0x1000;
inline constexpr uint32_t kSerif = 0x2000;
inline constexpr uint32_t kCursive = 0x4000;
inline constexpr uint32_t kFantasy = 0x8000;
}  // namespace chr

// Set-flag bits shared by both records; the side bits count top, right, bottom, left.
namespace set {
inline constexpr uint32_t kTextColour = 1U << 0;
inline constexpr uint32_t kBackground = 1U << 1;
constexpr uint32_t padding(uint32_t side) {
    return 1U << (4 + side);
}
constexpr uint32_t border_width(uint32_t side) {
    return 1U << (8 + side);
}
constexpr uint32_t border_colour(uint32_t side) {
    return 1U << (12 + side);
}
constexpr uint32_t border_style(uint32_t side) {
    return 1U << (16 + side);
}
}  // namespace set

template <size_t N>
uint32_t get_u32(const std::array<uint8_t, N>& r, size_t at) {
    return static_cast<uint32_t>(r[at]) | static_cast<uint32_t>(r[at + 1]) << 8 |
           static_cast<uint32_t>(r[at + 2]) << 16 | static_cast<uint32_t>(r[at + 3]) << 24;
}
template <size_t N>
void put_u32(std::array<uint8_t, N>& r, size_t at, uint32_t v) {
    for (size_t b = 0; b < 4; ++b) r[at + b] = static_cast<uint8_t>(v >> (8 * b));
}
template <size_t N>
void put_u16(std::array<uint8_t, N>& r, size_t at, uint16_t v) {
    r[at] = static_cast<uint8_t>(v);
    r[at + 1] = static_cast<uint8_t>(v >> 8);
}

constexpr ParaFormat default_para_format() {
    return ParaFormat{};
}
constexpr CharFormat default_char_format() {
    CharFormat c{};
    c[chr::font_size] = 10;
    return c;
}

}  // namespace folvane::css_engine::builder
