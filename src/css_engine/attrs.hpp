// Readers of HTML attribute values shared by the cascade and the tag handlers: the first word as
// a number, as a keyword of the attribute keyword table, or as an HTML length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "base/errors.hpp"

namespace folvane::css_engine::builder {

// The bytes of an attribute value that the converter this engine mirrors reads (its buffers of
// 0x800): a longer value is refused, or read in pieces of this many bytes.
inline constexpr size_t kAttributeReadBytes = 0x800;

// Codes of the attribute keyword table: places in ATTRIBUTE_KEYWORDS counted from 1.
namespace attr_kw {
enum Code : uint32_t {
    unknown = 0,  // a word the table does not hold
#define FOLVANE_ATTRIBUTE_KEYWORD(identifier, name) identifier,
#include "css_engine/attribute_keywords.def"
#undef FOLVANE_ATTRIBUTE_KEYWORD
};
}  // namespace attr_kw

inline constexpr std::array ATTRIBUTE_KEYWORDS{
#define FOLVANE_ATTRIBUTE_KEYWORD(identifier, name) std::string_view(name),
#include "css_engine/attribute_keywords.def"
#undef FOLVANE_ATTRIBUTE_KEYWORD
};
static_assert(ATTRIBUTE_KEYWORDS.size() == attr_kw::yes);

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

}  // namespace folvane::css_engine::builder
