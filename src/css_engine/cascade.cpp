// The style cascade: one computed style per element of a page, from the initial style, the rules
// of the page's sheets, inheritance from the parent and the element's presentational attributes
// and `style` attribute; equal styles stored once as style blocks.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "base/ascii.hpp"
#include "base/errors.hpp"
#include "css/lex.hpp"
#include "css/match.hpp"
#include "css_engine/attrs.hpp"
#include "css_engine/handlers.hpp"
#include "css_engine/page.hpp"
#include "dom/names.hpp"
#include "format/try.hpp"

namespace folvane::css_engine::engine {

namespace {

using base::Refusal;
namespace el = dom::element;
namespace at = dom::attribute;

constexpr uint32_t kAttributeSet = 1;          // a presentational attribute set the slot
constexpr uint32_t kListTypeSet = 0x3FFFFFFF;  // the `type` attribute of a list
// The largest word there is, so neither may_write nor the test in type_attribute lets a later
// attribute write over a slot that the style attribute set.
constexpr uint32_t kStyleAttributeSet = 0xFFFFFFFF;
constexpr uint32_t kFirstChild = 1;  // pseudo-class code of :first-child
constexpr int32_t kBadParentHandle = static_cast<int32_t>(0x83030001U);
constexpr int32_t kBadParentBlock = static_cast<int32_t>(0x83030002U);

// The bytes each slot's value takes: up to the next place of the value area.
constexpr std::array<uint16_t, css::kSlotCount> slot_sizes() {
    std::array<uint16_t, css::kSlotCount> sizes{};
    for (size_t s = 0; s < css::kSlotCount; ++s) {
        uint32_t next = css::kValueBlockSize;
        for (size_t t = 0; t < css::kSlotCount; ++t) {
            // Offsets need not rise with the slot numbers, so every slot is compared. Offsets 0,
            // 28 and 24 in a block of 32 give sizes of 24, 4 and 4.
            if (css::SLOT_OFFSETS[t] > css::SLOT_OFFSETS[s] && css::SLOT_OFFSETS[t] < next)
                next = css::SLOT_OFFSETS[t];
        }
        sizes[s] = static_cast<uint16_t>(next - css::SLOT_OFFSETS[s]);
    }
    return sizes;
}
constexpr std::array<uint16_t, css::kSlotCount> SLOT_SIZES = slot_sizes();

// Slots an element takes from its parent when nothing set them for it.
constexpr std::array<css::Slot, 25> INHERITED{
    css::Slot::direction,           css::Slot::line_height,
    css::Slot::vertical_align,      css::Slot::quotes,
    css::Slot::list_style_type,     css::Slot::list_style_image,
    css::Slot::list_style_position, css::Slot::color,
    css::Slot::font_family,         css::Slot::font_style,
    css::Slot::font_variant,        css::Slot::font_weight,
    css::Slot::font_stretch,        css::Slot::font_size,
    css::Slot::font_size_adjust,    css::Slot::text_indent,
    css::Slot::text_decoration,     css::Slot::letter_spacing,
    css::Slot::word_spacing,        css::Slot::text_transform,
    css::Slot::white_space,         css::Slot::caption_side,
    css::Slot::border_collapse,     css::Slot::border_spacing,
    css::Slot::empty_cells,
};

// index counts 4-byte words from the start of the slot and is not checked against the slot's size.
// The bytes are joined low byte first, so the result does not depend on the byte order of the
// host.
uint32_t word_of(const std::array<uint8_t, css::kValueBlockSize>& values, css::Slot s, uint32_t index) {
    const size_t p = css::SLOT_OFFSETS[css::slot_number(s)] + static_cast<size_t>(index) * 4;
    return static_cast<uint32_t>(values[p]) | static_cast<uint32_t>(values[p + 1]) << 8 |
           static_cast<uint32_t>(values[p + 2]) << 16 | static_cast<uint32_t>(values[p + 3]) << 24;
}

// Writes the byte order that word_of reads: 0x01020304 is stored as 04 03 02 01. An index past the
// slot's own words would reach the next slot's value.
void put_word(std::array<uint8_t, css::kValueBlockSize>& values, css::Slot s, uint32_t index, uint32_t v) {
    const size_t p = css::SLOT_OFFSETS[css::slot_number(s)] + static_cast<size_t>(index) * 4;
    for (size_t b = 0; b < 4; ++b) values[p + b] = static_cast<uint8_t>(v >> (8 * b));
}

// Copies the value and its kind but not the specificity. An inherited slot thus stays at 0, and an
// attribute read afterwards may still write it.
void copy_slot(css::CurrentStyle& to, const Style& from, css::Slot s) {
    const uint32_t n = slot_number(s);
    const size_t p = css::SLOT_OFFSETS[n];
    std::copy_n(from.values.begin() + static_cast<ptrdiff_t>(p), SLOT_SIZES[n],
                to.values.begin() + static_cast<ptrdiff_t>(p));
    to.kinds[n] = from.kinds[n];
}

// The working style of the element being styled, with the attribute rule of writing.
struct Working {
    css::CurrentStyle& style;

    // Passes a slot that nothing has set (0) or that an earlier attribute set (1), so of two
    // attributes for one slot the later wins. A slot whose word is 2 or more keeps its value.
    bool may_write(css::Slot s) const { return style.specificities[css::slot_number(s)] < 2; }
    void mark(css::Slot s, uint32_t kind_value, uint32_t word = kAttributeSet) {
        style.kinds[css::slot_number(s)] = kind_value;
        style.specificities[slot_number(s)] = word;
    }
    // A number fills six words, 24 bytes, with the amount in the fourth: pixels(s, 12) writes
    // absolute, px, 0, 12, 0, 0. The slot has to hold that much, or the next slot's value is
    // overwritten.
    void number(css::Slot s, uint32_t type, uint32_t unit_code, uint32_t n) {
        if (!may_write(s)) return;
        const std::array<uint32_t, 6> w{type, unit_code, 0, n, 0, 0};
        for (uint32_t i = 0; i < 6; ++i) put_word(style.values, s, i, w[i]);
        mark(s, css::kind::number);
    }
    void pixels(css::Slot s, uint32_t n) { number(s, css::number_type::absolute, css::unit::px, n); }
    // Takes the lowest byte of rgb first, so 0x332211 is stored as 11 22 33. Just three bytes are
    // written; whatever else the slot holds stays.
    void colour(css::Slot s, uint32_t rgb) {
        if (!may_write(s)) return;
        const size_t p = css::SLOT_OFFSETS[css::slot_number(s)];
        style.values[p] = static_cast<uint8_t>(rgb);
        style.values[p + 1] = static_cast<uint8_t>(rgb >> 8);
        style.values[p + 2] = static_cast<uint8_t>(rgb >> 16);
        mark(s, css::kind::colour);
    }
    void coded(css::Slot s, uint32_t kind_value, uint32_t first_word) {
        if (!may_write(s)) return;
        put_word(style.values, s, 0, first_word);
        mark(s, kind_value);
    }
    void length(css::Slot s, const builder::HtmlLength& l) {
        switch (l.kind) {
            case builder::LengthKind::Absent:
                return;
            case builder::LengthKind::Pixels:
                pixels(s, l.value);
                return;
            case builder::LengthKind::Percentage:
                number(s, css::number_type::percentage, css::unit::percent, l.value);
                return;
            case builder::LengthKind::Relative:
                number(s, css::number_type::plain, css::unit::relative, l.value);
                return;
        }
    }
};

bool one_of(uint32_t code, std::initializer_list<uint32_t> codes) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// HTML font sizes with a sign: percentages of the parent's size.
uint32_t relative_font_percent(bool larger, uint32_t n) {
    // Each step is a factor of 1.2, rounded to whole percent: three steps up give 1.728 and so
    // 173, three down give 1 / 1.728 and so 58.
    constexpr std::array<uint32_t, 7> up{100, 120, 144, 173, 207, 249, 299};
    constexpr std::array<uint32_t, 7> down{100, 83, 69, 58, 48, 40, 33};
    // Steps past 6 count as 6, which keeps the index inside both tables: +9 gives 299 percent, as
    // +6 does.
    const size_t i = std::min<uint32_t>(n, 6);
    return larger ? up[i] : down[i];
}

struct TableBorder {
    bool given = false;
    uint32_t width = 0;
    // Kept when the table has no frame attribute or one with an unknown word. It has no entry in
    // FRAME_SIDES, so all four sides are drawn.
    uint32_t frame = builder::attr_kw::border;
};

// The `style` attribute: its declarations are written straight into the working style.
void style_attribute(css::RuleEngine& rules, std::string_view value) {
    // The area starts as a copy of the working style because its whole value block is copied back
    // afterwards. A slot that no declaration names would otherwise come back with bytes from an
    // earlier use of the area.
    css::CurrentStyle& w = rules.style;
    css::ValueArea& a = rules.area;
    a.block = w.values;
    a.kinds = w.kinds;
    css::rules::compile_style_attribute(rules, value);  // a leading FF FE selects 16-bit characters
    w.values = a.block;
    for (size_t s = 0; s < css::kSlotCount; ++s) {
        // Kind and specificity change just for the slots that a declaration set, so later
        // attributes can still write the others under may_write.
        if ((a.flags[s] & css::kSlotSet) == 0) continue;
        w.kinds[s] = a.kinds[s];
        w.specificities[s] = kStyleAttributeSet;
    }
}

// The refusals of presentational attributes: each depends on the element and the value alone.
const Refusal kFaceRefused("FUN_1006e9a0", "face: the data stream +0x44 and the grid +0x3c of the engine");

// Shared by attributes_refused and one_attribute, as are the takes_ tests below, so that the
// look-ahead of cascade_end and the cascade itself agree on what is refused. A blank face is let
// through.
bool face_refused(uint32_t element, std::string_view value) {
    return (element == el::basefont || element == el::font) && !builder::first_word(value).empty();
}

bool takes_height(uint32_t element) {
    return element == el::td || element == el::th;
}

bool takes_width(uint32_t element) {
    return one_of(element, {el::table, el::td, el::th, el::hr, el::col, el::colgroup});
}

bool relative_width(uint32_t element) {
    return element == el::col || element == el::colgroup;
}

bool takes_list_type(uint32_t element) {
    return element == el::li || element == el::ol || element == el::ul;
}

// The list-style-type code of a list's `type` attribute.
std::expected<uint32_t, Refusal> list_type(std::string_view v) {
    const std::string_view word = builder::first_word(v);
    if (word.size() == 1 && std::string_view("1aAiI").find(word[0]) != std::string_view::npos) {
        const css::ListType type = word[0] == '1'   ? css::ListType::decimal
                                   : word[0] == 'a' ? css::ListType::lower_alpha
                                   : word[0] == 'A' ? css::ListType::upper_alpha
                                   : word[0] == 'i' ? css::ListType::lower_roman
                                                    : css::ListType::upper_roman;
        return css::value_code(type);
    }
    // An empty type gives no keyword and is refused too, unlike an empty width, which attr_length
    // reads as Absent.
    const auto k = builder::attr_keyword(v);
    if (!k) return std::unexpected(Refusal("FUN_10068a50", "the return of an unknown word (10068c16)"));
    if (*k == builder::attr_kw::disc) return css::value_code(css::ListType::disc);
    if (*k == builder::attr_kw::circle) return css::value_code(css::ListType::circle);
    if (*k == builder::attr_kw::square) return css::value_code(css::ListType::square);
    return std::unexpected(Refusal(
        "FUN_10068a50", "a known word other than circle, disc or square leaves [ESP+0x74] unwritten"));
}

// Whether `attributes` refuses the element.
bool attributes_refused(const dom::Node& node) {
    // Repeats, without writing a style, the tests of the attributes that can make one_attribute
    // fail: face, height, type and width. A new refusal there needs its case here, or cascade_end
    // may stop the cascade before an element that would have refused.
    const uint32_t e = node.element;
    for (const dom::Attribute& a : node.attributes()) {
        const std::string_view v = a.value;
        switch (a.code) {
            case at::face:
                if (face_refused(e, v)) return true;
                break;
            case at::height:
                if (takes_height(e) && !builder::attr_length(v, false)) return true;
                break;
            case at::type:
                if (takes_list_type(e) && !list_type(v)) return true;
                break;
            case at::width:
                if (takes_width(e) && !builder::attr_length(v, relative_width(e))) return true;
                break;
            default:
                break;
        }
    }
    return false;
}

// What `attributes` carries from one attribute of an element to the next.
struct AttributeStyle {
    css::RuleEngine& rules;
    Working w;
    uint32_t element;
    TableBorder table;
    bool style_done = false;
};

void align_attribute(AttributeStyle& s, std::string_view v) {
    const uint32_t e = s.element;
    if (!one_of(e, {el::col, el::colgroup, el::div, el::h1, el::h2, el::h3, el::h4, el::h5, el::h6, el::hr,
                    el::img, el::p, el::table, el::tbody, el::td, el::tfoot, el::th, el::thead, el::tr}))
        return;
    const auto k = builder::attr_keyword(v);
    uint32_t align = 0;
    if (k == builder::attr_kw::left) align = css::value::align_left;
    if (k == builder::attr_kw::right) align = css::value::align_right;
    if (k == builder::attr_kw::center) align = css::value::align_center;
    if (k == builder::attr_kw::justify && e != el::hr) align = css::value::align_justify;
    if (align != 0) s.w.coded(css::Slot::text_align, css::kind::text_align, align);
}

// `bgcolor`, `color` and `text`: a colour into `slot` of the elements that take it.
void colour_attribute(AttributeStyle& s, bool takes_it, css::Slot slot, std::string_view v) {
    if (!takes_it) return;
    const auto c = css::lex::attribute_colour(v);
    if (c.found) s.w.colour(slot, c.rgb);
}

// An image's border is drawn at once; a table's waits for its `frame`.
void border_attribute(AttributeStyle& s, std::string_view v) {
    if (s.element == el::img) {
        if (const auto n = builder::attr_number(v)) {
            for (uint32_t side = 0; side < 4; ++side) {
                // A width shows nothing in CSS while the border style is none, so both are set for
                // each side.
                s.w.pixels(css::side_slot(css::Slot::border_top_width, side), *n);
                s.w.coded(side_slot(css::Slot::border_top_style, side), css::kind::border_style,
                          css::value::border_solid);
            }
        }
    } else if (s.element == el::table) {
        s.table.given = true;
        // A border without a usable number counts as 1, so a bare border attribute draws a line;
        // border="0" is kept as 0 and table_border then draws nothing.
        s.table.width = builder::attr_number(v).value_or(1);
    }
}

void frame_attribute(AttributeStyle& s, std::string_view v) {
    // The keyword table serves several attributes, so a word it knows for another use, such as
    // left, must not become the frame. An unlisted word keeps the frame set before.
    if (const auto k = builder::attr_keyword(v);
        k && one_of(*k, {builder::attr_kw::above, builder::attr_kw::below, builder::attr_kw::border,
                         builder::attr_kw::box, builder::attr_kw::hsides, builder::attr_kw::lhs,
                         builder::attr_kw::rhs, builder::attr_kw::void_, builder::attr_kw::vsides})) {
        s.table.frame = *k;
    }
}

// `height` and `width`: a length into `slot`; a length the engine cannot read refuses the element.
std::expected<void, Refusal> length_attribute(AttributeStyle& s, bool takes_it, bool relative, css::Slot slot,
                                              std::string_view v) {
    // Tested before the value is read, so width="50em" on a p is ignored while on a td it refuses
    // the element.
    if (!takes_it) return {};
    FOLVANE_TRY_ASSIGN(const auto l, builder::attr_length(v, relative));
    s.w.length(slot, l);
    return {};
}

// `hspace` and `vspace` of an image: the same margin on two opposite sides.
void space_attribute(AttributeStyle& s, css::Slot first, css::Slot second, std::string_view v) {
    if (s.element != el::img) return;
    if (const auto n = builder::attr_number(v)) {
        // Each side passes may_write on its own. With hspace="5" and a rule that has set the left
        // margin with a word of 2 or more, the right margin alone becomes 5 pixels.
        s.w.pixels(first, *n);
        s.w.pixels(second, *n);
    }
}

void size_attribute(AttributeStyle& s, std::string_view v) {
    const uint32_t e = s.element;
    if (e == el::basefont || e == el::font) {
        const std::string_view word = builder::first_word(v);
        const bool sign = !word.empty() && (word[0] == '+' || word[0] == '-');
        const std::string_view digits = sign ? word.substr(1) : word;
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), base::ascii::is_digit<char>)) return;
        const uint32_t n = css::lex::parse_u32(digits).value;
        // A sign makes the size relative to the parent: +1 gives 120 percent and -2 gives 69.
        if (sign) {
            s.w.number(css::Slot::font_size, css::number_type::percentage, css::unit::percent,
                       relative_font_percent(word[0] == '+', n));
        } else {
            // sizes 1 to 7 are xx-small to xx-large
            const uint32_t keyword = n == 0   ? css::value::font_size_xx_small
                                     : n >= 7 ? css::value::font_size_xx_large
                                              : css::value::font_size_xx_small - 1 + n;
            // The formula needs consecutive keyword codes from xx-small up: 3 gives xx-small + 2.
            // A size of 0 is taken as 1, and anything past 7 as 7.
            s.w.coded(css::Slot::font_size, css::kind::font_size_keyword, keyword);
        }
    } else if (e == el::hr) {
        if (const auto n = builder::attr_number(v)) s.w.pixels(css::Slot::height, *n);
    }
}

// Only the first `style` attribute of an element is read.
void style_of_element(AttributeStyle& s, std::string_view v) {
    if (!s.style_done) style_attribute(s.rules, v);
    // Set even after an empty value, so an empty first style still shuts out a second one.
    s.style_done = true;
}

// A list's `type` is written with its own weight, over any setting no heavier.
std::expected<void, Refusal> type_attribute(AttributeStyle& s, std::string_view v) {
    if (!takes_list_type(s.element)) return {};
    FOLVANE_TRY_ASSIGN(const uint32_t type, list_type(v));
    css::CurrentStyle& style = s.rules.style;
    const uint32_t n = css::slot_number(css::Slot::list_style_type);
    // may_write would leave a slot that a rule set with a word of 5; this test overwrites it, up
    // to kListTypeSet itself, so a second type attribute also wins over the first. The style
    // attribute's larger word stays.
    if (style.specificities[n] <= kListTypeSet) {
        put_word(style.values, css::Slot::list_style_type, 0, type);
        style.kinds[n] = css::kind::list_style_type;
        style.specificities[n] = kListTypeSet;
    }
    return {};
}

// A known `valign` only marks the slot set: its value words stay as they were.
void valign_attribute(AttributeStyle& s, std::string_view v) {
    if (!one_of(s.element, {el::col, el::colgroup, el::tbody, el::td, el::tfoot, el::th, el::thead, el::tr}))
        return;
    const auto k = builder::attr_keyword(v);
    if (k && one_of(*k, {builder::attr_kw::baseline, builder::attr_kw::bottom, builder::attr_kw::middle,
                         builder::attr_kw::top})) {
        if (s.w.may_write(css::Slot::vertical_align))
            s.w.mark(css::Slot::vertical_align, css::kind::vertical_align);
    }
}

std::expected<void, Refusal> one_attribute(AttributeStyle& s, const dom::Attribute& a) {
    const uint32_t e = s.element;
    const std::string_view v = a.value;
    switch (a.code) {
        case at::align:
            align_attribute(s, v);
            break;
        case at::bgcolor:
            colour_attribute(s, one_of(e, {el::body, el::table, el::td, el::th, el::tr}),
                             css::Slot::background_color, v);
            break;
        case at::border:
            border_attribute(s, v);
            break;
        case at::color:
            colour_attribute(s, e == el::basefont || e == el::font, css::Slot::color, v);
            break;
        case at::face:
            if (face_refused(e, v)) return std::unexpected(kFaceRefused);
            break;
        case at::frame:
            frame_attribute(s, v);
            break;
        case at::height:
            return length_attribute(s, takes_height(e), false, css::Slot::height, v);
        case at::hspace:
            space_attribute(s, css::Slot::margin_left, css::Slot::margin_right, v);
            break;
        case at::vspace:
            space_attribute(s, css::Slot::margin_top, css::Slot::margin_bottom, v);
            break;
        case at::size:
            size_attribute(s, v);
            break;
        case at::style:
            style_of_element(s, v);
            break;
        case at::text:
            colour_attribute(s, e == el::body, css::Slot::color, v);
            break;
        case at::type:
            return type_attribute(s, v);
        case at::valign:
            valign_attribute(s, v);
            break;
        case at::width:
            return length_attribute(s, takes_width(e), relative_width(e), css::Slot::width, v);
        default:
            break;
    }
    return {};
}

// The sides (top, right, bottom, left) that a table's `frame` draws; every other frame but void
// draws all four.
struct FrameSides {
    uint32_t frame;
    std::array<bool, 4> sides;
};
constexpr std::array<FrameSides, 6> FRAME_SIDES{{
    {builder::attr_kw::above, {true, false, false, false}},
    {builder::attr_kw::below, {false, false, true, false}},
    {builder::attr_kw::hsides, {true, false, true, false}},
    {builder::attr_kw::lhs, {false, false, false, true}},
    {builder::attr_kw::rhs, {false, true, false, false}},
    {builder::attr_kw::vsides, {false, true, false, true}},
}};

// A table's border, on the sides its `frame` names, once every attribute has been read.
void table_border(AttributeStyle& s) {
    const TableBorder& table = s.table;
    // border="0" counts as given but draws nothing. void_ has to be caught here, since it has no
    // entry in FRAME_SIDES and would otherwise draw all four sides.
    if (s.element != el::table || !table.given || table.width == 0 || table.frame == builder::attr_kw::void_)
        return;
    std::array<bool, 4> sides{true, true, true, true};
    const auto named = std::find_if(FRAME_SIDES.begin(), FRAME_SIDES.end(),
                                    [&](const FrameSides& f) { return f.frame == table.frame; });
    if (named != FRAME_SIDES.end()) sides = named->sides;
    for (uint32_t side = 0; side < 4; ++side) {
        if (!sides[side]) continue;
        // With border="2" and frame="hsides" the top and bottom get 2 pixels, solid, and the other
        // two sides keep what they had. may_write still guards each slot, so what a style
        // attribute set is not overwritten.
        s.w.pixels(css::side_slot(css::Slot::border_top_width, side), table.width);
        s.w.coded(side_slot(css::Slot::border_top_style, side), css::kind::border_style,
                  css::value::border_solid);
    }
}

// The element's presentational attributes and `style` attribute, in the order they stand.
std::expected<void, Refusal> attributes(css::RuleEngine& rules, const dom::Node& node) {
    AttributeStyle s{rules, Working{rules.style}, node.element, {}, false};
    for (const dom::Attribute& a : node.attributes()) FOLVANE_TRY(one_attribute(s, a));
    table_border(s);
    return {};
}

// A style's hash, 8 bytes at a time (each word taken in by one multiplication), in four lanes of
// words that do not wait on one another's multiplications, folded together at the end with the
// 64-bit mix of MurmurHash3's finaliser. It only spreads the blocks over their buckets.
uint32_t style_hash(const css::CurrentStyle& s) {
    const auto mix = [](uint64_t h, uint64_t word) { return (h ^ word) * 0xFF51AFD7ED558CCDULL; };
    const auto finish = [](uint64_t h) {
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ULL;
        return h ^ (h >> 33);
    };
    const auto load = [](const uint8_t* bytes) {
        uint64_t word = 0;
        // Copied rather than read through a cast pointer, which the alignment and aliasing rules
        // would forbid. The word follows the byte order of the host, so the hash holds good within
        // one run and is not for storing.
        std::memcpy(&word, bytes, sizeof(word));
        return word;
    };
    uint64_t h0 = 0x9E3779B97F4A7C15ULL, h1 = 0xBF58476D1CE4E5B9ULL, h2 = 0x94D049BB133111EBULL,
             h3 = 0x2545F4914F6CDD1DULL;
    const auto add_bytes = [&](const uint8_t* bytes, size_t size) {
        size_t i = 0;
        for (; i + 32 <= size; i += 32) {
            h0 = mix(h0, load(bytes + i));
            h1 = mix(h1, load(bytes + i + 8));
            h2 = mix(h2, load(bytes + i + 16));
            h3 = mix(h3, load(bytes + i + 24));
        }
        for (; i + 8 <= size; i += 8) h1 = mix(h1, load(bytes + i));
        uint64_t tail = 0;
        std::memcpy(&tail, bytes + i, size - i);
        // The count of tail bytes goes in as well, so one zero byte and two zero bytes give h0
        // different values. With no tail left, a zero word is still mixed in.
        h0 = mix(h0, tail ^ (static_cast<uint64_t>(size - i) << 56));
    };
    // The specificities are left out, as they are in the comparison of store_block. Whatever
    // enters the hash must be compared there too, or styles that compare equal could land in
    // different buckets and be stored twice.
    add_bytes(reinterpret_cast<const uint8_t*>(s.kinds.data()), sizeof(s.kinds));
    add_bytes(s.values.data(), s.values.size());
    uint64_t h = mix(mix(mix(finish(h0), finish(h1)), finish(h2)), finish(h3));
    // Folds the high bits down, because bucket_of looks at the low bits alone.
    h ^= h >> 29;
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// The bucket of a hash: the table grows with the page's styles, so that a chain stays short.
size_t bucket_of(const StyleEngine& engine, uint32_t hash) {
    // The mask works as a remainder just when the bucket count is a power of two: with 64 buckets
    // it keeps the low 6 bits. Doubling in store_block preserves that; the count must not be 0.
    return hash & (engine.buckets.size() - 1);
}

// The handle of the engine's block equal to the current style, stored first when there is none.
// `recent` is the block of the element styled before, which its next siblings often share: found
// equal, the style is not hashed.
uint32_t store_block(StyleEngine& engine, uint32_t& recent) {
    const css::CurrentStyle& w = engine.rules.style;
    const auto same = [&w](const StyleBlock& b) {
        return b.style.kinds == w.kinds && b.style.values == w.values;
    };
    if (recent < engine.blocks.size() && same(engine.blocks[recent]))
        return kHandleBase + kHandleStride * recent;
    const uint32_t hash = style_hash(w);
    for (uint32_t i = engine.buckets[bucket_of(engine, hash)]; i != kNone; i = engine.blocks[i].previous) {
        const StyleBlock& b = engine.blocks[i];
        // The hash is compared first because it is cheap; the full comparison still decides, since
        // two different styles can share a hash.
        if (b.hash == hash && same(b)) {
            recent = i;
            return kHandleBase + kHandleStride * i;
        }
    }
    const auto index = static_cast<uint32_t>(engine.blocks.size());
    recent = index;
    // Grown before the new block is linked: a style that would be the 65th block of 64 buckets
    // first doubles them to 128. Every chain is then rebuilt from the stored hashes, as the wider
    // mask sends blocks to other buckets.
    if (engine.blocks.size() >= engine.buckets.size()) {
        engine.buckets.assign(engine.buckets.size() * 2, kNone);
        for (uint32_t i = 0; i < index; ++i) {
            StyleBlock& b = engine.blocks[i];
            uint32_t& head = engine.buckets[bucket_of(engine, b.hash)];
            b.previous = head;
            head = i;
        }
    }
    StyleBlock block;
    // Looked up after a possible growth, which replaces the bucket heads. The reference stays good
    // across the push_back below, which touches blocks and not buckets.
    uint32_t& head = engine.buckets[bucket_of(engine, hash)];
    block.previous = head;
    block.hash = hash;
    block.style.kinds = w.kinds;
    block.style.values = w.values;
    engine.blocks.push_back(block);
    head = index;
    // The bound is an offset without kHandleBase: with three blocks it is 3 * kHandleStride, one
    // stride past the last handle's offset.
    engine.handle_bound = kHandleStride * (index + 1);
    return kHandleBase + kHandleStride * index;
}

// A rule an element's name may offer, and the attribute (an index of the engine's attribute
// names) that its key simple selector's first condition needs, if any.
struct Candidate {
    uint32_t rule = 0;
    uint32_t attribute = kNone;
};

// The rules of a page's sheets by element code, and what matching keeps for the page.
class PageRules {
  public:
    explicit PageRules(const StyleEngine& engine) : m_matcher(engine.rules) {
        const size_t names = engine.rules.attribute_names.names.size();
        m_stamps.assign(names, 0);
        m_present.assign(names, 0);
    }
    css::rules::PageMatcher& matcher() { return m_matcher; }

    // The rules that can match an element of this code, over the page's sheets in their order:
    // per sheet the chain of the element's name, then the universal chain. A rule whose key can
    // never hold (a pseudo element, a pseudo-class other than :first-child) is left out.
    const std::vector<Candidate>& candidates(const StyleEngine& engine, uint32_t element) {
        const size_t code = element < m_by_code.size() ? element : 0;  // no name, as code 0
        // Gathered at the first element of each code and reused for the rest of the page, so the
        // sheets and current_sheet must not change while this object lives.
        std::optional<std::vector<Candidate>>& list = m_by_code[code];
        if (!list) list = gather(engine.rules, engine.current_sheet, m_matcher.element_index(element));
        return *list;
    }

    // Starts the attribute answers of another element.
    void next_element() {
        // Moving the stamp makes the whole table of answers stale without clearing it. It must run
        // before the first has_attribute, since at stamp 0 the zeroed entries would pass for
        // answers. On wrapping to 0 the table is cleared, because the stamps of long past elements
        // could match again.
        if (++m_stamp == 0) {
            std::fill(m_stamps.begin(), m_stamps.end(), 0);
            m_stamp = 1;
        }
    }
    // Whether the element has the attribute, asked once per attribute and element.
    bool has_attribute(const css::RuleEngine& r, const dom::Node& node, uint32_t attribute) {
        const auto ask = [&] {
            return dom::find_attribute(node, m_matcher.attribute_code(attribute),
                                       r.attribute_names.name(attribute))
                .found;
        };
        if (attribute >= m_stamps.size()) return ask();
        if (m_stamps[attribute] != m_stamp) {
            m_stamps[attribute] = m_stamp;
            m_present[attribute] = ask() ? 1 : 0;
        }
        return m_present[attribute] != 0;
    }

  private:
    static std::vector<Candidate> gather(const css::RuleEngine& r, uint32_t first_sheet,
                                         std::optional<uint32_t> name) {
        std::vector<Candidate> list;
        const auto take = [&](uint32_t head) {
            size_t steps = 0;
            for (uint32_t rule = head; rule < r.selectors.size(); rule = r.selectors[rule].next) {
                // A chain without repeats holds at most one step per selector, so with 3 selectors
                // a fourth step proves a loop.
                if (++steps > r.selectors.size())
                    throw base::InternalDefect("cascade: a rule chain that comes back on itself");
                const css::SelectorRecord& s = r.selectors[rule];
                // Where the key cannot be judged here the rule is offered all the same, and the
                // matcher decides. This filter may drop a rule only when it can never match.
                if (s.simple_count == 0 || s.last_simple >= r.simple_selectors.size()) {
                    list.push_back({rule});
                    continue;
                }
                const css::SimpleSelector& key = r.simple_selectors[s.last_simple];
                if (key.condition_count == 0 || key.first_condition >= r.conditions.size()) {
                    list.push_back({rule});
                    continue;
                }
                const css::Condition& c = r.conditions[key.first_condition];
                switch (c.kind) {
                    case css::kPseudoElement:
                        break;
                    case css::kPseudoClass:
                        if (c.a == kFirstChild) list.push_back({rule});
                        break;
                    case css::kAttributeCondition:
                        list.push_back({rule, c.b});
                        break;
                    default:
                        list.push_back({rule});
                        break;
                }
            }
        };
        std::vector<bool> seen(r.sheets.size(), false);
        for (uint32_t sheet = first_sheet; sheet < r.sheets.size() && !seen[sheet];
             sheet = r.sheets[sheet].next) {
            seen[sheet] = true;
            const css::SheetEntry& entry = r.sheets[sheet];
            if ((entry.flags & css::kSheetParsed) == 0) continue;
            if (name && *name < entry.head_count &&
                static_cast<size_t>(entry.head_base) + *name < r.chain_heads.size()) {
                take(r.chain_heads[entry.head_base + *name]);
            }
            take(entry.universal_head);
        }
        return list;
    }

    css::rules::PageMatcher m_matcher;
    std::array<std::optional<std::vector<Candidate>>, dom::ELEMENT_COUNT + 1> m_by_code;
    std::vector<uint32_t> m_stamps;  // per attribute name: the element its answer is for
    std::vector<uint8_t> m_present;
    uint32_t m_stamp = 0;
};

std::expected<void, Refusal> apply_rules(StyleEngine& engine, PageRules& page,
                                         std::span<const dom::Node> nodes, dom::NodeIndex node) {
    css::RuleEngine& r = engine.rules;
    const dom::Node& n = nodes[node];
    page.next_element();
    for (const Candidate& candidate : page.candidates(engine, n.element)) {
        if (candidate.attribute != kNone && !page.has_attribute(r, n, candidate.attribute)) continue;
        const int32_t status = page.matcher().match(r, candidate.rule, nodes, node);
        if (status == css::rules::kWordListStop) {
            return std::unexpected(
                Refusal("FUN_10075270", "the candidate flag [ESP+0x24] read before it is written"));
        }
        if (status < 0) return std::unexpected(Refusal(status));
    }
    return {};
}

std::expected<void, Refusal> inherit(StyleEngine& engine, const NodeStyles& styles, dom::NodeIndex parent) {
    // Without a styled parent the element keeps its initial values in the slots that no rule set.
    if (parent == dom::NONE || parent >= styles.size() || !styles[parent].has_style()) return {};
    const StyleBlock* block = block_of(engine, styles[parent].handle);
    if (block == nullptr) return std::unexpected(Refusal(kBadParentHandle));
    if (block->slot_count != css::kSlotCount) return std::unexpected(Refusal(kBadParentBlock));
    const Style& p = block->style;
    css::CurrentStyle& w = engine.rules.style;
    for (const css::Slot s : INHERITED) {
        if (w.specificities[slot_number(s)] != 0) continue;
        if (s == css::Slot::font_size) {
            const uint32_t k = p.kind(s);
            const uint32_t first = p.word(s, 0);
            // A relative size was already applied to the parent. Copied as it stands, 120 percent
            // would count again in the child and give 144 percent of the grandparent's size; 100
            // percent keeps the parent's size.
            const bool relative =
                (k == css::kind::number &&
                 (first == css::number_type::percentage || first == css::number_type::em)) ||
                (k == css::kind::font_size_keyword &&
                 (first == css::value::font_size_smaller || first == css::value::font_size_larger));
            if (relative) {
                const std::array<uint32_t, 6> hundred{
                    css::number_type::percentage, css::unit::percent, 0, 100, 0, 0};
                for (uint32_t i = 0; i < 6; ++i) put_word(w.values, s, i, hundred[i]);
                w.kinds[slot_number(s)] = css::kind::number;
                continue;
            }
        }
        copy_slot(w, p, s);
    }
    // Read after the rules but before the attributes, so a display set in the style attribute has
    // no say in the two tests below.
    const uint32_t display = word_of(w.values, css::Slot::display, 0);
    constexpr uint32_t kInline = css::value_code(css::Display::inline_);
    // The background passes from an inline parent to an inline child alone, and not where a rule
    // gave the child its own.
    if (w.specificities[css::slot_number(css::Slot::background_color)] == 0 && display == kInline &&
        p.word(css::Slot::display, 0) == kInline) {
        copy_slot(w, p, css::Slot::background_color);
    }
    // The parts of a table, from row group to caption, do not take the parent's alignment. The
    // range test needs their display codes to be consecutive.
    if (w.specificities[css::slot_number(css::Slot::text_align)] == 0 &&
        !(display >= css::value_code(css::Display::table_row_group) &&
          display <= value_code(css::Display::table_caption))) {
        copy_slot(w, p, css::Slot::text_align);
    }
    return {};
}

}  // namespace

// Finds the first element whose handler refuses it in any case, after which no more styles are
// needed. The answer is NONE, which makes style_cascade go through the whole page, when there is
// no such element or when a refusal of the cascade itself might be missed by stopping there.
dom::NodeIndex cascade_end(const StyleEngine& engine, std::span<const dom::Node> nodes, dom::NodeIndex body) {
    if (engine.parent_slot_count != css::kSlotCount) return dom::NONE;
    if (std::none_of(nodes.begin(), nodes.end(), [](const dom::Node& n) {
            return n.is_element() && builder::handler_always_refuses(n.element);
        }))
        return dom::NONE;
    // The attributes a word-list condition reads: an empty value or one that starts with white
    // space stops the cascade wherever such a condition is tried. Every attribute of those names
    // is judged, not only the first that a condition reads.
    const css::RuleEngine& r = engine.rules;
    std::array<bool, dom::ATTRIBUTE_NAMES.size() + 1> known{};
    std::vector<std::string_view> unknown;  // names the reader's table does not hold, exact
    for (const css::Condition& c : r.conditions) {
        if (c.kind != css::kAttributeCondition || c.a != css::rules::kWordListOperator) continue;
        const std::string_view name = r.attribute_names.name(c.b);
        // A name in the reader's table is marked by its code; the others are kept by name, because
        // their attributes carry code 0.
        const uint32_t code = dom::attribute_code(name);
        if (code != 0 && code < known.size())
            known[code] = true;
        else
            unknown.push_back(name);
    }
    std::sort(unknown.begin(), unknown.end());
    unknown.erase(std::unique(unknown.begin(), unknown.end()), unknown.end());
    const auto stops = [&](const dom::Node& n) {
        for (const dom::Attribute& a : n.attributes()) {
            const bool word_list = a.code != 0 ? a.code < known.size() && known[a.code]
                                               : std::binary_search(unknown.begin(), unknown.end(), a.name());
            if (word_list && css::rules::word_list_stops(a.value)) return true;
        }
        return false;
    };
    dom::NodeIndex end = dom::NONE;
    std::vector<dom::NodeIndex> stack;
    if (body < nodes.size()) stack.push_back(body);
    while (!stack.empty()) {
        const dom::NodeIndex node = stack.back();
        stack.pop_back();
        const dom::Node& n = nodes[node];
        // The children are pushed first to last and the new part of the stack is reversed, so A,
        // B, C come off as A, B, C, each with its whole subtree before the next. style_cascade
        // walks in the same order, which is what makes one node a valid stopping place.
        const size_t mark = stack.size();
        for (dom::NodeIndex k = n.first_child; k != dom::NONE && k < nodes.size(); k = nodes[k].next_sibling)
            stack.push_back(k);
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
        // Tested after the children are pushed, so elements under a node that is not an element
        // are still reached.
        if (!n.is_element()) continue;
        if (stops(n)) return dom::NONE;
        // The walk goes on past the first refusing element, because attributes that refuse further
        // on rule out stopping early. Elements up to that place need no such test, since the
        // cascade styles them itself.
        if (end == dom::NONE) {
            if (builder::handler_always_refuses(n.element)) end = node;
        } else if (attributes_refused(n)) {
            return dom::NONE;
        }
    }
    return end;
}

std::expected<void, Refusal> style_cascade(StyleEngine& engine, NodeStyles& styles,
                                           std::span<const dom::Node> nodes, dom::NodeIndex body,
                                           dom::NodeIndex last) {
    if (styles.size() < nodes.size()) styles.resize(nodes.size());
    std::vector<dom::NodeIndex> stack;
    if (body < nodes.size()) stack.push_back(body);
    std::vector<dom::NodeIndex> children;
    PageRules page(engine);
    uint32_t recent = kNone;
    while (!stack.empty()) {
        const dom::NodeIndex node = stack.back();
        stack.pop_back();
        const dom::Node& n = nodes[node];
        children.clear();
        for (dom::NodeIndex k = n.first_child; k != dom::NONE && k < nodes.size(); k = nodes[k].next_sibling)
            children.push_back(k);
        // Pushed in reverse so that the first child is taken next. A parent is styled before its
        // children, which inherit relies on to find the parent's handle.
        stack.insert(stack.end(), children.rbegin(), children.rend());
        if (!n.is_element()) continue;

        css::CurrentStyle& w = engine.rules.style;
        // The working style is shared by all elements, so it is set back in full; a specificity of
        // 0 means that nothing has set the slot yet.
        w.kinds = engine.initial.kinds;
        w.values = engine.initial.values;
        w.specificities.fill(0);
        // The order matters: inherit fills the slots that the rules left at 0, and the attributes
        // then see both the rules' weights and the inherited values. A refusal ends the cascade
        // here, with the styles of earlier elements already stored.
        FOLVANE_TRY(apply_rules(engine, page, nodes, node));
        FOLVANE_TRY(inherit(engine, styles, n.parent));
        FOLVANE_TRY(attributes(engine.rules, n));
        styles[node] = {store_block(engine, recent)};
        // Tested after storing, so last itself gets a style. With dom::NONE no node matches and
        // the whole page is styled.
        if (node == last) break;
    }
    return {};
}

}  // namespace folvane::css_engine::engine
