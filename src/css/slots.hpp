// The 80 style slots of the rule store, numbered in the order of the CSS 2 properties of the
// visual formatting chapters, and the value kinds that the cascade and the converter read from
// them. The numbers are stored in compiled rules and style blocks: keep them as they are.
#pragma once

#include <cstdint>

namespace folvane::css {

enum class Slot : uint8_t {
    unused = 0,
    margin_top = 1,
    margin_right = 2,
    margin_bottom = 3,
    margin_left = 4,
    padding_top = 5,
    padding_right = 6,
    padding_bottom = 7,
    padding_left = 8,
    border_top_width = 9,
    border_right_width = 10,
    border_bottom_width = 11,
    border_left_width = 12,
    border_top_color = 13,
    border_right_color = 14,
    border_bottom_color = 15,
    border_left_color = 16,
    border_top_style = 17,
    border_right_style = 18,
    border_bottom_style = 19,
    border_left_style = 20,
    display = 21,
    position = 22,
    top = 23,
    right = 24,
    bottom = 25,
    left = 26,
    float_ = 27,
    clear = 28,
    z_index = 29,
    direction = 30,
    unicode_bidi = 31,
    width = 32,
    min_width = 33,
    max_width = 34,
    height = 35,
    min_height = 36,
    max_height = 37,
    line_height = 38,
    vertical_align = 39,
    overflow = 40,
    clip = 41,
    visibility = 42,
    content = 43,
    quotes = 44,
    counter_reset = 45,
    counter_increment = 46,
    marker_offset = 47,
    list_style_type = 48,
    list_style_image = 49,
    list_style_position = 50,
    color = 51,
    background_color = 52,
    background_image = 53,
    background_repeat = 54,
    background_attachment = 55,
    background_position = 56,
    font_family = 57,
    font_style = 58,
    font_variant = 59,
    font_weight = 60,
    font_stretch = 61,
    font_size = 62,
    font_size_adjust = 63,
    text_indent = 64,
    text_align = 65,
    text_decoration = 66,
    text_shadow = 67,
    letter_spacing = 68,
    word_spacing = 69,
    text_transform = 70,
    white_space = 71,
    caption_side = 72,
    table_layout = 73,
    border_collapse = 74,
    border_spacing = 75,
    empty_cells = 76,
    outline_color = 77,
    outline_style = 78,
    outline_width = 79,
};

constexpr uint32_t slot_number(Slot s) {
    return static_cast<uint32_t>(s);
}

// The slot of a box side (0 top, 1 right, 2 bottom, 3 left) counted from the top slot of a group.
constexpr Slot side_slot(Slot top, uint32_t side) {
    return static_cast<Slot>(static_cast<uint32_t>(top) + side);
}

// Value kinds of a slot, as the value streams write them (0: the slot holds no value). The
// enumerated kinds hold one 32-bit code (`value`, below); several properties share a kind, each
// with codes of its own. The kinds of list entries share the numbering.
namespace kind {
inline constexpr uint32_t none_set = 0;
inline constexpr uint32_t list = 1;  // entry count and list-pool offset
inline constexpr uint32_t background_attachment = 2;
inline constexpr uint32_t auto_ = 3;
inline constexpr uint32_t border_style = 4;  // border styles and outline-style
inline constexpr uint32_t border_width = 5;  // border widths and outline-width
inline constexpr uint32_t clear = 6;
inline constexpr uint32_t quote = 7;  // a content list entry: open-quote, close-quote and their no- forms
// Content list entries that the functions attr(), counter() and counters() give; a slot of one
// of these kinds fails its declaration block.
inline constexpr uint32_t attr_function = 9, counter_function = 10, counters_function = 11;
inline constexpr uint32_t direction = 13;  // rtl; ltr is stored as a `font_keyword`
inline constexpr uint32_t display = 14;
inline constexpr uint32_t float_ = 15;
inline constexpr uint32_t generic_family = 16;     // a font-family list entry
inline constexpr uint32_t font_size_keyword = 18;  // font-size and font-stretch
inline constexpr uint32_t font_keyword = 19;       // font-style, font-variant, font-weight, direction: ltr
inline constexpr uint32_t inherit = 20;
inline constexpr uint32_t invert = 21;
inline constexpr uint32_t list_style_type = 22;
inline constexpr uint32_t none = 23;
inline constexpr uint32_t normal = 24;
inline constexpr uint32_t number = 26;  // a length, a percentage or a plain number
inline constexpr uint32_t number_pair = 27;
inline constexpr uint32_t overflow = 28;
// position, list-style-position, caption-side, table-layout and the keywords of background-position
inline constexpr uint32_t position_keyword = 29;
inline constexpr uint32_t background_position = 30;
inline constexpr uint32_t clip = 32;
inline constexpr uint32_t background_repeat = 33;
inline constexpr uint32_t colour = 34;
inline constexpr uint32_t text = 35;
inline constexpr uint32_t text_align = 36;
inline constexpr uint32_t text_decoration = 37;
inline constexpr uint32_t text_transform = 39;
inline constexpr uint32_t transparent = 40;
inline constexpr uint32_t unicode_bidi = 41;
inline constexpr uint32_t url = 42;
inline constexpr uint32_t vertical_align = 43;
inline constexpr uint32_t visibility = 44;  // visibility, border-collapse, empty-cells
inline constexpr uint32_t white_space = 45;
inline constexpr uint32_t last = white_space;  // a kind above fails its declaration block
// Kinds the converter gives a size to but no stream writes and no reader knows by a meaning.
inline constexpr uint32_t unwritten_8 = 8, unwritten_12 = 12, unwritten_17 = 17, unwritten_25 = 25,
                          unwritten_31 = 31, unwritten_38 = 38;
}  // namespace kind

// The number form's first word: what kind of number it is.
namespace number_type {
inline constexpr uint32_t plain = 1;
inline constexpr uint32_t other_dimension = 2;  // a unit not in the unit table
inline constexpr uint32_t percentage = 3;
inline constexpr uint32_t em = 4;  // relative to the font size
inline constexpr uint32_t ex = 5;  // relative to half the font size
inline constexpr uint32_t absolute = 6;
inline constexpr uint32_t angle = 7;
inline constexpr uint32_t time = 8;
inline constexpr uint32_t frequency = 9;
}  // namespace number_type

// The number form's second word.
namespace unit {
inline constexpr uint32_t none = 0;
inline constexpr uint32_t relative = 0;  // n* of an HTML length
inline constexpr uint32_t other = 1;     // a unit not in the unit table, its name kept as text
inline constexpr uint32_t percent = 2;
inline constexpr uint32_t em = 3;
inline constexpr uint32_t ex = 4;
inline constexpr uint32_t px = 5;
inline constexpr uint32_t cm = 6;
inline constexpr uint32_t mm = 7;
inline constexpr uint32_t in = 8;
inline constexpr uint32_t pt = 9;
inline constexpr uint32_t pc = 10;
inline constexpr uint32_t deg = 11;
inline constexpr uint32_t rad = 12;
inline constexpr uint32_t grad = 13;
inline constexpr uint32_t ms = 14;
inline constexpr uint32_t s = 15;
inline constexpr uint32_t hz = 16;
inline constexpr uint32_t khz = 17;
}  // namespace unit

// Values of the display slot.
enum class Display : uint32_t {
    inline_ = 1,
    block = 2,
    list_item = 3,
    run_in = 4,
    compact = 5,
    marker = 6,
    table = 7,
    inline_table = 8,
    table_row_group = 9,
    table_header_group = 10,
    table_footer_group = 11,
    table_row = 12,
    table_column_group = 13,
    table_column = 14,
    table_cell = 15,
    table_caption = 16,
};

// Values of list-style-type, and of the style of counter() and counters() (kind::list_style_type).
enum class ListType : uint32_t {
    disc = 1,
    circle = 2,
    square = 3,
    decimal = 4,
    decimal_leading_zero = 5,
    lower_roman = 6,
    upper_roman = 7,
    lower_greek = 8,
    lower_alpha = 9,
    lower_latin = 10,
    upper_alpha = 11,
    upper_latin = 12,
    hebrew = 13,
    armenian = 14,
    georgian = 15,
    cjk_ideographic = 16,
    hiragana = 17,
    katakana = 18,
    hiragana_iroha = 19,
    katakana_iroha = 20,
};

// The code a value of `Display` or `ListType` is stored as.
template <typename Values>
constexpr uint32_t value_code(Values v) {
    return static_cast<uint32_t>(v);
}

// Value codes of the keyword kinds, as the value streams write them into a slot's first word.
namespace value {
inline constexpr uint32_t border_thin = 1, border_medium = 2, border_thick = 3;  // kind::border_width
// kind::border_style
inline constexpr uint32_t border_hidden = 1, border_dotted = 2, border_dashed = 3, border_solid = 4,
                          border_double = 5, border_groove = 6, border_ridge = 7, border_inset = 8,
                          border_outset = 9;
// kind::position_keyword: position, list-style-position, caption-side, table-layout (fixed) and
// background-position (top, bottom, center, left, right).
inline constexpr uint32_t position_static = 1, position_relative = 2, position_absolute = 3,
                          position_fixed = 4, position_inside = 5, position_outside = 6, position_top = 7,
                          position_bottom = 8, position_center = 9, position_left = 10, position_right = 11;
inline constexpr uint32_t float_left = 1, float_right = 2;                  // kind::float_
inline constexpr uint32_t clear_left = 1, clear_right = 2, clear_both = 3;  // kind::clear
inline constexpr uint32_t direction_ltr = 1;                                // kind::font_keyword
inline constexpr uint32_t direction_rtl = 2;                                // kind::direction
inline constexpr uint32_t bidi_embed = 1, bidi_override = 2;                // kind::unicode_bidi
// kind::vertical_align
inline constexpr uint32_t vertical_baseline = 1, vertical_sub = 2, vertical_super = 3, vertical_top = 4,
                          vertical_text_top = 5, vertical_middle = 6, vertical_bottom = 7,
                          vertical_text_bottom = 8;
inline constexpr uint32_t overflow_visible = 1, overflow_hidden = 2, overflow_scroll = 3;  // kind::overflow
// kind::visibility: visibility, border-collapse, empty-cells
inline constexpr uint32_t visibility_visible = 1, visibility_hidden = 2, visibility_collapse = 3,
                          visibility_separate = 4, visibility_show = 5, visibility_hide = 6;
// kind::background_repeat, kind::background_attachment
inline constexpr uint32_t repeat = 1, repeat_x = 2, repeat_y = 3, no_repeat = 4;
inline constexpr uint32_t attachment_scroll = 1, attachment_fixed = 2;
// kind::font_keyword
inline constexpr uint32_t font_italic = 1, font_oblique = 2;  // font-style
inline constexpr uint32_t font_small_caps = 3;                // font-variant
// font-weight: bold, bolder, lighter, and a plain number 100, 200 .. 900 as n / 100 + 6.
inline constexpr uint32_t weight_bold = 4, weight_bolder = 5, weight_lighter = 6;
constexpr uint32_t plain_weight(uint32_t n) {
    return n / 100 + weight_lighter;
}
inline constexpr uint32_t weight_700 = plain_weight(700), weight_800 = plain_weight(800),
                          weight_900 = plain_weight(900);
// kind::font_size_keyword: font-stretch, then font-size
inline constexpr uint32_t stretch_wider = 1, stretch_narrower = 2, stretch_ultra_condensed = 3,
                          stretch_extra_condensed = 4, stretch_condensed = 5, stretch_semi_condensed = 6,
                          stretch_semi_expanded = 7, stretch_expanded = 8, stretch_extra_expanded = 9,
                          stretch_ultra_expanded = 10;
inline constexpr uint32_t font_size_xx_small = 11, font_size_x_small = 12, font_size_small = 13,
                          font_size_medium = 14, font_size_large = 15, font_size_x_large = 16,
                          font_size_xx_large = 17, font_size_smaller = 18, font_size_larger = 19;
inline constexpr uint32_t align_left = 1, align_right = 2, align_center = 3, align_justify = 4;  // text-align
// kind::text_decoration: bits, or-ed over a declaration
inline constexpr uint32_t decoration_underline = 1, decoration_overline = 2, decoration_line_through = 4,
                          decoration_blink = 8;
inline constexpr uint32_t transform_capitalize = 1, transform_uppercase = 2, transform_lowercase = 3;
inline constexpr uint32_t white_space_pre = 1, white_space_nowrap = 2;
// Generic font families of a font-family list entry of kind `generic_family`.
inline constexpr uint32_t family_serif = 1, family_sans_serif = 2, family_cursive = 3, family_fantasy = 4,
                          family_monospace = 5;
// Content list entries of kind `quote`.
inline constexpr uint32_t quote_open = 1, quote_close = 2, quote_no_open = 3, quote_no_close = 4;
}  // namespace value

}  // namespace folvane::css
