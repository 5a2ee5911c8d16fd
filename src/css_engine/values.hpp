// Computed CSS values as the small numbers of the format records: lengths in points or percent,
// border widths, colours and styles, font sizes and style flags.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>

#include "css_engine/build_error.hpp"
#include "css_engine/formats.hpp"
#include "css_engine/style.hpp"

namespace folvane::css_engine {
struct Converter;
}

namespace folvane::css_engine::builder {

// The six words of a number value: type, unit, sign, integer part, fraction digits, digit count.
struct Length {
    uint32_t type = 0;
    uint32_t unit = 0;
    uint32_t sign = 0;
    uint32_t integer = 0;
    uint32_t fraction = 0;
    uint32_t digits = 0;
};
Length length_of(const engine::Style& style, css::Slot slot);

// The fraction of a number in thousandths, and in hundredths.
uint32_t thousandths(uint32_t fraction, uint32_t digits);
uint32_t hundredths(uint32_t fraction, uint32_t digits);

struct Points {
    bool converted = false;
    uint32_t points = 0;
};
Points length_to_points(const Length& l);

struct ByteLength {
    bool has_points = false;
    int8_t points = 0;
    bool has_percent = false;
    int8_t percent = 0;
};
ByteLength length_to_byte(const Length& l, uint8_t font_size);

// The four sides' (points, percent) pairs of the paddings.
void side_lengths(const engine::Style& style, uint8_t font_size, uint32_t& set_flags,
                  std::array<std::array<uint8_t, 2>, 4>& pairs);

struct Borders {
    std::array<uint8_t, 4> widths{};
    std::array<std::array<uint8_t, 3>, 4> colours{};
    std::array<uint8_t, 4> styles{};
};
void side_borders(const engine::Style& style, uint8_t font_size, uint32_t& set_flags, Borders& borders);

// One entry of a font-family list: a type word and a value word.
struct FamilyEntry {
    uint32_t type = 0;
    uint32_t value = 0;
};
inline constexpr uint32_t kGenericFamily = css::kind::generic_family;

// Fills a character format (started by the caller at 10 points with no flags) from a style. Fails
// with -1 on a relative size whose parent size is not known.
std::expected<CharFormat, BuildError> char_format_of(const Converter& c, const engine::Style& style,
                                                     std::span<const FamilyEntry> families, bool parent_known,
                                                     uint8_t parent_size, CharFormat record);

}  // namespace folvane::css_engine::builder
