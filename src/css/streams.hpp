// The declaration value area and the value streams that fill it: one stream per property,
// receiving the value terms of one declaration and writing them slot by slot in the form the
// style cascade reads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.hpp"
#include "css/slots.hpp"
#include "css/tables.hpp"

namespace folvane::css {

inline constexpr size_t kSlotCount = 80;
inline constexpr size_t kValueBlockSize = 1192;

// Byte offset of each slot's value in the value block. Slot 1 shares offset 0 with slot 0, and
// slots 24 and 25 are out of order; slots 13 to 16 (colours) hold 3 bytes each.
inline constexpr std::array<uint16_t, kSlotCount> SLOT_OFFSETS{
    0,   0,    24,   48,   72,   96,   120,  144,  168,  192,  216,  240,  264,  288,  291,  294,
    297, 300,  304,  308,  312,  316,  320,  324,  396,  348,  372,  420,  424,  428,  452,  456,
    460, 484,  508,  532,  556,  580,  604,  628,  652,  656,  768,  772,  780,  788,  796,  804,
    828, 832,  840,  844,  847,  852,  860,  864,  868,  924,  932,  936,  940,  944,  948,  972,
    996, 1020, 1028, 1032, 1040, 1064, 1088, 1092, 1096, 1100, 1104, 1108, 1156, 1160, 1164, 1168,
};

// Slot flag bits.
inline constexpr uint32_t kSlotSet = 1U << 3;
inline constexpr uint32_t kSlotImportant = 1U << 4;

// Bytes that a compiled declaration copies for a value kind; none for the kinds that fail a
// declaration block (the content functions' entries and those past `kind::last`).
std::optional<uint32_t> value_size(uint32_t kind);

// The 24-byte number form: value kind, unit, negative flag, integer part, fraction, fraction digits.
struct NumberForm {
    uint32_t value_kind = 0;
    uint32_t unit = 0;
    uint32_t negative = 0;
    uint32_t integer = 0;
    uint32_t fraction = 0;
    uint32_t digits = 0;
};

enum class Event : uint32_t {
    Start = 1,
    End = 2,
    Number = 3,
    Colour = 4,
    String = 5,
    Keyword = 6,
    Uri = 7,
    Range = 8,
    Function = 9,
    FunctionEnd = 10,
    Operator = 11,
    Important = 12,
};

struct ValueEvent {
    Event kind = Event::Start;
    NumberForm number{};
    std::array<uint8_t, 3> rgb{};
    std::string_view text{};
    uint32_t keyword = 0;  // keyword code, 0 for a name not in the keyword table
    uint32_t range_start = 0;
    uint32_t range_end = 0;
    uint32_t op = 0;
};

// What the streams of one declaration remember between its terms.
struct StreamState {
    uint32_t box_values = 0;
    // background-position
    uint32_t position_values = 0;
    bool position_first_number = false;
    uint32_t position_first_keyword = 0;
    // font
    bool font_size_set = false;
    bool font_after_slash = false;
    // text-decoration
    uint32_t decoration = 0;
    // lists in the list pool: family, content, quotes, counters, shadows
    uint32_t list_count = 0;
    uint32_t list_offset = 0;
    // content functions
    uint32_t function_keyword = 0;
    uint32_t function_arguments = 0;
    uint32_t function_name_length = 0;
    uint32_t function_name_offset = 0;
    uint32_t function_separator_length = 0;
    uint32_t function_separator_offset = 0;
    uint32_t function_style = value_code(ListType::disc);
    // quotes
    bool quote_open = false;
    uint32_t quote_length = 0;
    uint32_t quote_offset = 0;
    // counters: the list-pool offset of the last entry while a number may still follow its name
    bool counter_number_allowed = false;
    uint32_t counter_entry = 0;
    // text-shadow
    uint32_t shadow_numbers = 0;
    std::array<NumberForm, 3> shadow_number{};
    uint32_t shadow_blur_kind = kind::none;
    uint32_t shadow_colour_kind = kind::none;
    uint32_t shadow_colour = 0;
    // clip
    uint32_t clip_components = 0;
    std::array<uint32_t, 4> clip_kind{};
    std::array<NumberForm, 4> clip_number{};
    // border-spacing
    uint32_t spacing_numbers = 0;
};

// The declaration value area of a rule store.
struct ValueArea {
    std::array<uint32_t, kSlotCount> flags{};
    std::array<uint32_t, kSlotCount> kinds{};
    std::array<uint8_t, kValueBlockSize> block{};
    std::array<uint32_t, kSlotCount> origins{};
    uint32_t slot_count = kSlotCount;
    bool ignore_declarations = false;
    uint32_t function_state = 0;
    Property property = Property::unknown;
    bool has_stream = false;  // the current property has a value stream
    StreamState state{};
    bool style_attribute_mode = false;
    std::vector<uint8_t> list_pool;
    std::vector<uint8_t> url_pool;

    // Little-endian 32-bit word `index` of a slot's value, 0 past the block.
    uint32_t word(uint32_t slot, uint32_t index) const;
};

namespace props {

// The code of a property name (place in PROPERTIES from 1), `Property::unknown` when unknown.
Property code(std::string_view name);
// The address of a property's analyser, the text diagnostics show: 0 for none and for codes
// outside 2..122.
uint32_t parser_address(Property property);
// That address as "0x" and eight hexadecimal digits: C0102 writes them in lower case, as the
// converter's functions (FUN_1007a470) are named, and `capabilities css` in upper case.
std::string address_text(uint32_t address, base::ascii::HexCase letters);
// Whether the property has a value stream (an analyser).
bool has_stream(Property property);
// The slots a property's stream writes, in slot order.
std::span<const Slot> slots_of(Property property);

// Keyword code of a name known at compile time.
consteval uint32_t kw(std::string_view name) {
    for (size_t i = 0; i < KEYWORDS.size(); ++i) {
        if (base::ascii::iequal(KEYWORDS[i], name)) return static_cast<uint32_t>(i + 1);
    }
    throw "not a keyword";
}

}  // namespace props

namespace streams {

// Hands one value event to the stream of the area's current property; a property without a
// stream does nothing.
int32_t dispatch_value(ValueArea& area, const ValueEvent& event);

}  // namespace streams

namespace values {

struct Rgb {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    bool operator==(const Rgb&) const = default;
};

// A colour name of the colour table, letters folded.
std::optional<Rgb> named_colour(std::string_view name);
// A colour name, or a number sign and exactly 3 or 6 hex digits.
std::optional<Rgb> colour(std::string_view text);

}  // namespace values

}  // namespace folvane::css
