// Readers of HTML attribute values shared by the cascade and the tag handlers: the first word as
// a number, as a keyword of the attribute keyword table, or as an HTML length.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "base/errors.hpp"

namespace folvane::css::builder {

// Codes of the attribute keyword table (places from 1) that the engine tests.
namespace attr_kw {
inline constexpr uint32_t above = 1, baseline = 5, below = 6, border = 9, bottom = 10, box = 11, center = 13,
                          circle = 16, disc = 22, hsides = 30, justify = 32, left = 33, lhs = 34, middle = 38,
                          rhs = 53, right = 54, square = 60, top = 64, void_ = 65, vsides = 66;
inline constexpr uint32_t default_ = 21, poly = 45, rect = 49;
}  // namespace attr_kw

// The first word of a value: leading white space skipped, ended by white space, at most 256 bytes.
std::string_view first_word(std::string_view value);
std::optional<uint32_t> attr_number(std::string_view value);
std::optional<uint32_t> attr_keyword(std::string_view value);

enum class LengthKind { Absent, Pixels, Percentage, Relative };
struct HtmlLength {
    LengthKind kind = LengthKind::Absent;
    uint32_t value = 0;
};
std::expected<HtmlLength, base::Refusal> attr_length(std::string_view value, bool relative_allowed);

}  // namespace folvane::css::builder
