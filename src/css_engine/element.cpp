// The element step: an element's computed style as formats pushed on the style stack and, for
// blocks, a new paragraph: margins, paddings, borders, colours, alignment and a block record.
#include <algorithm>
#include <array>
#include <tuple>
#include <utility>
#include <vector>

#include "css_engine/lists.hpp"
#include "css_engine/values.hpp"
#include "css_engine/walk.hpp"
#include "dom/names.hpp"
#include "format/try.hpp"

namespace folvane::css_engine::builder {

namespace {

using base::Refusal;
namespace el = dom::element;

// Turns an element's computed style into entries on the builder's style stack and, for blocks, a
// paragraph and a block record. On entry `element_step` loads the style and `entry` chooses by
// display: inline pushes a character format, block kinds go through `open_block`, and other values
// repeat the current formats. `open_block` fills a `BlockFormat` step by step, in an order the
// steps depend on. On exit `exit_step` works from the tag pushed on entry, so entries and exits
// must pair up and nest. Both sides share the walk state, such as the pre depth and the text
// flags.
const Refusal kStepRefused("FUN_10022e30",
                           "a builder slot met a case whose code is not established (css/builder)");
const Refusal kPatternRefused(
    "FUN_100303e0",
    "a link pattern RE:: reached by the filter FUN_100150f0 outside the ported PCRE subset (literals, '.', "
    "greedy '?' and '*'; pcre_compile FUN_1003fcd0, pcre_exec FUN_100423d0)");

// Only membership counts, not the order. The size must match the list: with too few codes the rest
// would be zeros, and `has_element_step` would accept code 0.
constexpr std::array<uint32_t, 63> STEPPED{
    el::a,      el::abbr,   el::acronym, el::address, el::b,     el::basefont, el::big,   el::blockquote,
    el::body,   el::br,     el::caption, el::center,  el::cite,  el::code,     el::col,   el::colgroup,
    el::dd,     el::del,    el::dfn,     el::dir,     el::div,   el::dl,       el::dt,    el::em,
    el::font,   el::h1,     el::h2,      el::h3,      el::h4,    el::h5,       el::h6,    el::hr,
    el::i,      el::image,  el::img,     el::ins,     el::kbd,   el::li,       el::menu,  el::ol,
    el::p,      el::pre,    el::q,       el::s,       el::samp,  el::select,   el::small, el::span,
    el::strike, el::strong, el::sub,     el::sup,     el::table, el::tbody,    el::td,    el::tfoot,
    el::th,     el::thead,  el::tr,      el::tt,      el::u,     el::ul,       el::var,
};

// Two errors have a refusal of their own; the others are carried by their number.
Refusal refusal_of(BuildError error) {
    if (error == BuildError::NotEstablished) return kStepRefused;
    if (error == BuildError::PatternOutsideSubset) return kPatternRefused;
    return Refusal(std::to_underlying(error));
}

// 0 stands for a style whose display slot holds no display value.
uint32_t display_of(const engine::Style& s) {
    return s.kind(css::Slot::display) == css::kind::display ? s.word(css::Slot::display, 0) : 0;
}

Transform transform_of(const engine::Style& s) {
    if (s.kind(css::Slot::text_transform) != css::kind::text_transform) return Transform::None;
    const uint32_t v = s.word(css::Slot::text_transform, 0);
    // The range test comes before the cast, so an unknown value becomes `None` and not an
    // enumerator that does not exist.
    return v <= 3 ? static_cast<Transform>(v) : Transform::None;
}

// The transform is kept as a bit of the style entry's tag, from which `transform_from_tag`
// restores it once an inner element has closed.
uint32_t transform_tag(Transform t) {
    switch (t) {
        case Transform::Capitalize:
            return tag::capitalize;
        case Transform::Uppercase:
            return tag::uppercase;
        case Transform::Lowercase:
            return tag::lowercase;
        default:
            return 0;
    }
}

// Tests single bits, because the same tag may also carry the block and pre bits.
Transform transform_from_tag(uint32_t t) {
    if ((t & tag::capitalize) != 0) return Transform::Capitalize;
    if ((t & tag::uppercase) != 0) return Transform::Uppercase;
    if ((t & tag::lowercase) != 0) return Transform::Lowercase;
    return Transform::None;
}

// A range test, so the codes from `table_row_group` to `table_cell` have to stay contiguous. The
// table itself is not a part, and `entry` tests it separately.
bool table_part(uint32_t display) {
    return display >= css::value_code(css::Display::table_row_group) &&
           display <= value_code(css::Display::table_cell);
}

// Null for an index without a record, such as `kNone`. The pointer leads into a vector: adding a
// record can make it stale, so code that changes a format copies it first.
const ParaFormat* para_record(const Builder& b, uint32_t index) {
    return index < b.para_formats.records.size() ? &b.para_formats.records[index] : nullptr;
}
const CharFormat* char_record(const Builder& b, uint32_t index) {
    return index < b.char_formats.records.size() ? &b.char_formats.records[index] : nullptr;
}

// The element's style and its font-family list.
struct Loaded {
    // Borrowed from the style engine's block, not owned.
    const engine::Style* style = nullptr;
    std::vector<FamilyEntry> families;
};

std::expected<Loaded, Refusal> load(const Converter& c, const engine::NodeStyles& styles,
                                    dom::NodeIndex node) {
    // The index is tested before the style at it is read; a node without a style is refused, not
    // given defaults.
    if (node >= styles.size() || !styles[node].has_style()) return std::unexpected(kStepRefused);
    const engine::StyleBlock* block = engine::block_of(c.styles, styles[node].handle);
    if (block == nullptr) return std::unexpected(kStepRefused);
    Loaded out{&block->style, {}};
    if (block->style.kind(css::Slot::font_family) == css::kind::list) {
        // Word 0 of the slot is the number of families, word 1 the byte offset of the first in the
        // list pool.
        const uint32_t count = block->style.word(css::Slot::font_family, 0);
        const uint64_t start = block->style.word(css::Slot::font_family, 1);
        const std::vector<uint8_t>& pool = c.styles.rules.area.list_pool;
        // Done in 64 bits: a count of 0x40000000 times 12 would wrap to 0 in 32 bits and pass the
        // test.
        if (start + static_cast<uint64_t>(count) * 12 > pool.size()) {
            return std::unexpected(Refusal("FUN_10021a80",
                                           "a failed read of the font-family list, met by the original only "
                                           "on the paths of FUN_10021d90"));
        }
        auto word = [&](uint64_t at) {
            const auto p = static_cast<size_t>(at);
            return static_cast<uint32_t>(pool[p]) | static_cast<uint32_t>(pool[p + 1]) << 8 |
                   static_cast<uint32_t>(pool[p + 2]) << 16 | static_cast<uint32_t>(pool[p + 3]) << 24;
        };
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t e = start + static_cast<uint64_t>(i) * 12;
            // Entries are 12 bytes apart, of which the first two words are taken.
            out.families.push_back({word(e), word(e + 4)});
        }
    }
    return out;
}

std::expected<CharFormat, BuildError> char_format(Converter& c, const Loaded& l) {
    // The parent's size is the base for the element's own; without a current character format it
    // is 10.
    const CharFormat* parent = char_record(c.builder, c.builder.current.chr);
    FOLVANE_TRY_ASSIGN(
        CharFormat record,
        char_format_of(c, *l.style, l.families, true,
                       parent != nullptr ? (*parent)[chr::font_size] : uint8_t{10}, default_char_format()));
    // The flag stays set until the exit of an `a`, so the formats of elements nested in a link get
    // the bit too.
    if ((c.walk.text_flags & text_flag::kInLink) != 0) {
        put_u32(record, chr::style_flags, get_u32(record, chr::style_flags) | chr::kLinkText);
    }
    return record;
}

// Pushes the current formats once more for an element that changes nothing, so that its exit has
// an entry to pop. Tag 0 has neither the pre nor the block bit, which leaves that exit nothing
// else to undo.
void push_unchanged(Builder& b) {
    const StyleEntry cur = b.current;
    push_style(b, 0, para_record(b, cur.para), char_record(b, cur.chr));
}

// A negative result is a failure, which callers turn into an error with `failure_of`.
int32_t append_line_feed(Converter& c) {
    return break_line(c.builder, marker_code::none);
}

// Three reaches of the option: every element, the body alone, or body, div and p. Callers apply it
// to left and right sides only; top and bottom stay.
bool drops_sides(uint32_t options, uint32_t element) {
    if ((options & box_bit::kIgnore) != 0) return true;
    if ((options & box_bit::kIgnoreBody) != 0 && element == el::body) return true;
    return (options & box_bit::kIgnoreBodyDivP) != 0 &&
           (element == el::body || element == el::div || element == el::p);
}

// The limit is the same both ways, so it must be at most 127 to fit: with 127, -200 becomes -127.
int8_t clamp8(int32_t v, int32_t limit) {
    return static_cast<int8_t>(std::clamp(v, -limit, limit));
}
// Format bytes hold signed values: 0xFB is -5, not 251.
int32_t s8(uint8_t b) {
    return static_cast<int8_t>(b);
}

// Points of a line height: 0 for normal and for the plain number 1.
uint8_t line_height_of(const engine::Style& s, uint8_t font_size) {
    if (s.kind(css::Slot::line_height) != css::kind::number) return 0;
    const Length l = length_of(s, css::Slot::line_height);
    if (l.type == css::number_type::plain && l.integer == 1 && thousandths(l.fraction, l.digits) == 0)
        return 0;
    // An absolute height needs no font size; one that does not convert counts as normal.
    if (l.type == css::number_type::absolute) {
        const Points p = length_to_points(l);
        return p.converted ? static_cast<uint8_t>(std::min<uint32_t>(p.points, 255)) : 0;
    }
    // The height as thousandths of the font size: 1.5em is 1500, and 120% is 120000 here and 1200
    // after the division by 100. An ex counts as half an em.
    uint64_t v =
        thousandths(l.fraction, l.digits) + static_cast<uint64_t>(std::min<uint32_t>(l.integer, 2000)) * 1000;
    if (l.unit == css::unit::percent)
        v /= 100;
    else if (l.unit == css::unit::ex)
        v /= 2;
    else if (l.unit != css::unit::none && l.unit != css::unit::em)
        return 0;
    // Rounded to the nearest point and capped to a byte: size 12 at 1200 thousandths is (14400 +
    // 500) / 1000 = 14.
    return static_cast<uint8_t>(std::min<uint64_t>((font_size * v + 500) / 1000, 255));
}

// The paragraph format a block element opens, built up by the steps of `open_block`.
struct BlockFormat {
    // Stays all zeros when there is no current paragraph format.
    ParaFormat parent{};
    ParaFormat p{};
    // This word and `flags` are gathered by the steps and written into `p` near the end of
    // `open_block`; a step that put them into `p` directly would be overwritten.
    uint32_t set_flags = 0;
    uint32_t flags = 0;
    // Kept apart from `p`, where the left and right margins are totals that include the parent's.
    std::array<ByteLength, 4> own_margin{};
    Borders borders;
};

// A `white-space: pre` element raises the pre depth, which its exit lowers.
bool raise_pre(WalkState& w, const engine::Style& s) {
    if (s.kind(css::Slot::white_space) != css::kind::white_space ||
        s.word(css::Slot::white_space, 0) != css::value::white_space_pre)
        return false;
    // Only the outermost pre starts afresh; a nested one leaves the held breaks of the one around
    // it.
    if (w.pre_depth == 0) w.held_breaks = 0;
    w.pre_depth += 1;
    // The caller must put `tag::pre` on the entry it pushes, or the exit will not lower the depth
    // again.
    return true;
}

// Inherited box sides: right and left margins and paddings, and the background.
void inherit_sides(const Builder& b, BlockFormat& f) {
    if (const ParaFormat* p = para_record(b, b.current.para)) f.parent = *p;
    // Sides count top, right, bottom, left, with a byte of points and a byte of percent each, so
    // side 1 is bytes 2 and 3 and side 3 is bytes 6 and 7.
    for (const size_t side : {size_t{1}, size_t{3}}) {
        for (size_t k = 0; k < 2; ++k) {
            f.p[para::margins + side * 2 + k] = f.parent[para::margins + side * 2 + k];
            f.p[para::padding + side * 2 + k] = f.parent[para::padding + side * 2 + k];
        }
    }
    std::copy_n(f.parent.begin() + para::background, 3, f.p.begin() + para::background);
    // Of the parent's set flags only the background bit passes down; the others speak of what the
    // parent itself set.
    f.set_flags = get_u32(f.parent, para::set_flags) & set::kBackground;
}

// The element's own margins, paddings and borders (a table part has none of its own).
void own_sides(const Converter& c, const engine::Style& s, uint32_t display, uint8_t font_size,
               BlockFormat& f) {
    const WalkState& w = c.walk;
    for (uint32_t side = 0; side < 4; ++side) {
        const css::Slot slot = css::side_slot(css::Slot::margin_top, side);
        // A margin that is not a number, such as `auto`, stays 0.
        if (s.kind(slot) == css::kind::number)
            f.own_margin[side] = length_to_byte(length_of(s, slot), font_size);
    }
    const bool in_table = w.table_depth != 0;
    // In a table the question is whether the cell has text yet, elsewhere whether the page has.
    // Without text above it, a block gets no top margin.
    const bool no_text = in_table ? (w.text_flags & text_flag::kTextInCell) == 0
                                  : (w.text_flags & text_flag::kTextOnPage) == 0;
    if (no_text) f.own_margin[0] = {};
    if (drops_sides(c.options.margin_options, w.element)) f.own_margin[1] = f.own_margin[3] = {};
    std::array<std::array<uint8_t, 2>, 4> pads{};
    uint32_t pad_flags = 0;
    side_lengths(s, font_size, pad_flags, pads);
    // The flags go with the values, or the format would claim a padding that was dropped.
    if (drops_sides(c.options.padding_options, w.element)) {
        pads[1] = pads[3] = {};
        pad_flags &= ~(set::padding(1) | set::padding(3));
    }
    f.set_flags |= pad_flags;
    // Writes all sides, set or not, over the paddings from `inherit_sides`. The parent's left and
    // right paddings reach the child as part of its margin in `absolute_sides`, so keeping them
    // here would count them twice.
    for (uint32_t side = 0; side < 4; ++side) {
        f.p[para::padding + side * 2] = pads[side][0];
        f.p[para::padding + side * 2 + 1] = pads[side][1];
    }
    // A table's own borders do not go into the paragraph format.
    if (display != static_cast<uint32_t>(css::Display::table))
        side_borders(s, font_size, f.set_flags, f.borders);
    // Top and bottom margins as given; left and right by `absolute_sides`.
    for (const uint32_t side : {0U, 2U}) {
        f.p[para::margins + side * 2] = static_cast<uint8_t>(f.own_margin[side].points);
        f.p[para::margins + side * 2 + 1] = static_cast<uint8_t>(f.own_margin[side].percent);
    }
}

// The text and background colours. True when the element sets its own background.
bool colours(const Converter& c, const engine::Style& s, BlockFormat& f) {
    bool own_background = false;
    const uint32_t options = c.options.colour_options;
    if (s.kind(css::Slot::color) == css::kind::colour && (options & colour_bit::kTextIgnored) == 0) {
        f.set_flags |= set::kTextColour;
        std::copy_n(s.values.begin() + css::SLOT_OFFSETS[css::slot_number(css::Slot::color)], 3,
                    f.p.begin() + para::text_colour);
    }
    // The body has an option bit of its own, so its background can be ignored while other elements
    // keep theirs.
    if (s.kind(css::Slot::background_color) == css::kind::colour &&
        (options & colour_bit::kBackgroundIgnored) == 0 &&
        !(c.walk.element == el::body && (options & colour_bit::kBodyBackgroundIgnored) != 0)) {
        // Reported to `open_block` because the flag in `set_flags` may also be inherited.
        own_background = true;
        f.set_flags |= set::kBackground;
        std::copy_n(s.values.begin() + css::SLOT_OFFSETS[css::slot_number(css::Slot::background_color)], 3,
                    f.p.begin() + para::background);
    }
    return own_background;
}

// Left and right margins made absolute: the parent's sides, the own margin and the border.
void absolute_sides(BlockFormat& f) {
    const ParaFormat& parent = f.parent;
    // The percentages the parent already takes from both sides together, margins and paddings.
    const int32_t parent_percents = s8(parent[para::margins + 3]) + s8(parent[para::margins + 7]) +
                                    s8(parent[para::padding + 3]) + s8(parent[para::padding + 7]);
    for (const uint32_t side : {1U, 3U}) {
        // The three add up: a parent with margin 20 and padding 5 and an own margin of 10 put the
        // side at 35 points.
        int32_t points = s8(parent[para::padding + side * 2]) + s8(parent[para::margins + side * 2]) +
                         f.own_margin[side].points;
        // A border's width takes room only if the border has a style or its style was set.
        if (f.borders.styles[side] != 0 || (f.set_flags & set::border_style(side)) != 0)
            points += f.borders.widths[side];
        // The own percentage is a share of what the parent leaves. With parent margins of 10% on
        // both sides, an own 50% is 50 * 80 / 100 = 40, plus the parent's 10 on this side, so 50.
        const int32_t percent = f.own_margin[side].percent * (100 - parent_percents) / 100 +
                                s8(parent[para::margins + side * 2 + 1]) +
                                s8(parent[para::padding + side * 2 + 1]);
        // Points and percent are clamped separately, so deep nesting stops at the limit instead of
        // wrapping to the other sign.
        f.p[para::margins + side * 2] = static_cast<uint8_t>(clamp8(points, 127));
        f.p[para::margins + side * 2 + 1] = static_cast<uint8_t>(clamp8(percent, 100));
    }
}

// A rule's width and height, in points or percent.
void rule_size(const engine::Style& s, BlockFormat& f) {
    for (const auto& [slot, at, percent_flag] :
         {std::tuple{css::Slot::width, para::width, para::kWidthPercent},
          std::tuple{css::Slot::height, para::height, para::kHeightPercent}}) {
        if (s.kind(slot) != css::kind::number) continue;
        const Length len = length_of(s, slot);
        // Only the whole part is used, so 0 and 0.5 alike count as no size given.
        if (len.integer == 0) continue;
        if (len.type == css::number_type::percentage) {
            // A percentage is held to 100 and marked by its flag, without which the number would
            // be read as a plain size.
            put_u16(f.p, at, static_cast<uint16_t>(std::min<uint32_t>(len.integer, 100)));
            f.flags |= percent_flag;
        } else {
            put_u16(f.p, at, static_cast<uint16_t>(std::min<uint32_t>(len.integer, 0xFFFF)));
        }
    }
}

void text_indent(WalkState& w, const engine::Style& s, uint8_t font_size, BlockFormat& f) {
    if (s.kind(css::Slot::text_indent) == css::kind::number) {
        const ByteLength indent = length_to_byte(length_of(s, css::Slot::text_indent), font_size);
        f.p[para::indent_points] = static_cast<uint8_t>(indent.points);
        f.p[para::indent_percent] = static_cast<uint8_t>(indent.percent);
    }
    // Tested outside the condition above: `f.p` starts with no indent, so a block without
    // `text-indent` clears the flag an earlier block left.
    if (f.p[para::indent_points] != 0 || f.p[para::indent_percent] != 0) {
        w.text_flags |= text_flag::kIndented;
    } else {
        w.text_flags &= ~text_flag::kIndented;
    }
}

// Left and unknown values give 0: no flag means left.
uint32_t alignment_flag(uint32_t align) {
    switch (align) {
        case css::value::align_right:
            return para::kRight;
        case css::value::align_center:
            return para::kCentred;
        case css::value::align_justify:
            return para::kJustified;
        default:
            return 0;
    }
}

// The text alignment: the element's own, and in a cell that sets none, the one its column or row
// gives.
std::expected<void, BuildError> alignment(Converter& c, const engine::Style& s, uint32_t display,
                                          BlockFormat& f) {
    if (s.kind(css::Slot::text_align) == css::kind::text_align)
        f.flags |= alignment_flag(s.word(css::Slot::text_align, 0));
    // The high four bits of the byte are the cell's own alignment, 0 if it has none. `entry` must
    // have filled `cell_style` for this element, and the lookup needs both a current table and a
    // current row.
    if (display == static_cast<uint32_t>(css::Display::table_cell) &&
        (c.cell_style[cell_style::alignment] >> 4) == 0 && c.current_table != kNone &&
        c.current_row != kNone) {
        FOLVANE_TRY_ASSIGN(const uint8_t inherited, inherited_cell_alignment(c));
        f.flags |= alignment_flag(inherited);
    }
    return {};
}

// The flags of list items and, when tables are dropped for separators, the separator's top border.
void list_and_table_flags(Converter& c, const engine::Style& s, uint32_t display, BlockFormat& f) {
    WalkState& w = c.walk;
    if (display == static_cast<uint32_t>(css::Display::list_item)) {
        const bool marker = s.kind(css::Slot::list_style_type) == css::kind::list_style_type ||
                            s.kind(css::Slot::list_style_image) == css::kind::url;
        const bool outside = s.kind(css::Slot::list_style_position) == css::kind::position_keyword &&
                             s.word(css::Slot::list_style_position, 0) == css::value::position_outside;
        // An item counts as having its marker only if it has a type or an image and the position
        // is outside; any other item clears the bit, so blocks within it are not flagged as inside
        // one.
        if (outside && marker) {
            f.flags |= para::kListItemMarker;
            w.list_flags |= kListItemBit;
        } else {
            w.list_flags &= ~kListItemBit;
        }
    } else if (w.list_depth != 0 && (w.list_flags & kListItemBit) != 0) {
        f.flags |= para::kInsideListItem;
    }
    // These two flags wait for the next cell when separators are on, which takes its border width
    // from them.
    if (display == static_cast<uint32_t>(css::Display::table)) w.text_flags |= text_flag::kTableStart;
    if (display == static_cast<uint32_t>(css::Display::table_row)) w.text_flags |= text_flag::kRowStart;
    // Both bits are needed: tables ignored, and separators put in their place.
    if (display == static_cast<uint32_t>(css::Display::table_cell) &&
        (c.options.table_options & (table_bit::kIgnoreTables | table_bit::kAddSeparators)) ==
            (table_bit::kIgnoreTables | table_bit::kAddSeparators)) {
        f.flags |= para::kSeparatorCell;
        // The separator is 3 wide at a table's start, 2 at a row's and 1 otherwise. In a later row
        // the first cell finds only the row flag, gets 2 and clears it, and the next cell gets 1.
        uint8_t width = 1;
        if ((w.text_flags & text_flag::kTableStart) != 0) {
            width = 3;
            w.text_flags &= ~text_flag::kTableStart;
        } else if ((w.text_flags & text_flag::kRowStart) != 0) {
            width = 2;
            w.text_flags &= ~(text_flag::kTableStart | text_flag::kRowStart);
        }
        // Replaces whatever top border the cell's style gave.
        f.borders.widths[0] = width;
        f.borders.styles[0] = css::value::border_solid;
        f.set_flags |= set::border_width(0) | set::border_style(0);
    }
}

// Must run after `list_and_table_flags`, which can still change the top border.
void write_borders(BlockFormat& f) {
    for (uint32_t side = 0; side < 4; ++side) {
        f.p[para::border_widths + side] = f.borders.widths[side];
        f.p[para::border_styles + side] = f.borders.styles[side];
        std::copy_n(f.borders.colours[side].begin(), 3, f.p.begin() + para::border_colours + side * 3);
    }
}

// A rule keeps 3 points above and below and a line of at least 1 point.
void rule_room(BlockFormat& f) {
    f.flags |= para::kRule;
    for (const size_t side : {size_t{0}, size_t{2}}) {
        // Compared as a signed value: a margin of -2, stored as 0xFE, is raised to 3, while
        // unsigned it would pass as 254.
        f.p[para::margins + side * 2] =
            static_cast<uint8_t>(std::max<int32_t>(s8(f.p[para::margins + side * 2]), 3));
    }
    f.p[para::line_height] = std::max<uint8_t>(f.p[para::line_height], 1);
}

// The block step: the new paragraph of a block element.
std::expected<void, BuildError> open_block(Converter& c, const Loaded& l, uint32_t display) {
    Builder& b = c.builder;
    WalkState& w = c.walk;
    const engine::Style& s = *l.style;
    const uint32_t element = w.element;
    const bool raised_pre = raise_pre(w, s);
    FOLVANE_TRY_ASSIGN(CharFormat chr_record, char_format(c, l));
    // Lengths in em are measured by the element's own size, not the parent's. It is read before a
    // rule's size is set to 0 further down.
    const uint8_t font_size = chr_record[chr::font_size];

    BlockFormat f;
    inherit_sides(b, f);
    // Table parts skip this and `absolute_sides`, so they keep the sides copied from the parent.
    if (!table_part(display)) own_sides(c, s, display, font_size, f);
    f.p[para::line_height] = line_height_of(s, font_size);
    const bool own_background = colours(c, s, f);
    if (!table_part(display)) absolute_sides(f);
    // A caption without a background of its own does not show the inherited one.
    if (!own_background && display == static_cast<uint32_t>(css::Display::table_caption)) {
        f.set_flags &= ~set::kBackground;
        std::fill_n(f.p.begin() + para::background, 3, 0);
    }
    if (element == el::hr) rule_size(s, f);
    text_indent(w, s, font_size, f);
    FOLVANE_TRY(alignment(c, s, display, f));
    list_and_table_flags(c, s, display, f);
    write_borders(f);
    if (element == el::hr) rule_room(f);

    uint32_t push_tag = tag::block;
    if (raised_pre) {
        // The pre depth is lowered on the exit of every element that raised it, whatever the
        // line-break rule; only KeepAll keeps the text preformatted.
        push_tag |= tag::pre;
        if (static_cast<PreBreaks>(w.pre_options & text_bit::kPreBreaksMask) == PreBreaks::KeepAll)
            f.flags |= para::kPreformatted;
    }
    put_u32(f.p, para::flags, f.flags);
    put_u32(f.p, para::set_flags, f.set_flags);

    // 0x0A means a block has just started, so a div that opens directly into a p adds no second
    // line feed. Otherwise the collapsed blank goes first, then the old paragraph is ended, before
    // the new formats are pushed.
    if (w.previous != 0x0A) {
        drop_trailing_blank(b);
        w.previous = 0x0A;
        if (const int32_t r = append_line_feed(c); r < 0) return std::unexpected(failure_of(r));
    }
    w.transform = transform_of(s);
    push_tag |= transform_tag(w.transform);
    w.text_flags |= text_flag::kBlockOpened;
    // Zeroed only now, since the line height and the lengths above needed the real size.
    if (element == el::hr) chr_record[chr::font_size] = 0;
    push_style(b, push_tag, &f.p, &chr_record);
    push_block(b, element == el::caption ? kBlockCaption : uint16_t{0});
    return {};
}

std::expected<void, Refusal> entry(Converter& c, const Loaded& l, const dom::Node& n) {
    Builder& b = c.builder;
    WalkState& w = c.walk;
    // Has to be set before `open_block`, whose steps ask for the element through the walk state.
    w.element = n.element;
    const engine::Style& s = *l.style;
    // Still pushes, so that the exit pops this element's entry and not the one around it.
    if (s.kind(css::Slot::display) != css::kind::display) {
        push_unchanged(b);
        return {};
    }
    const uint32_t display = s.word(css::Slot::display, 0);
    switch (static_cast<css::Display>(display)) {
        case css::Display::inline_: {
            bool link = false;
            for (const dom::Attribute& a : n.attributes()) link = link || a.code == dom::attribute::href;
            // An `a` without `href` is no link. The flag is set before `char_format`, so the
            // link's own format already carries the link bit.
            if (link && n.element == el::a) w.text_flags |= text_flag::kInLink;
            FOLVANE_TRY_ASSIGN_MAP(auto chr_rec, char_format(c, l), refusal_of);
            w.transform = transform_of(s);
            // The paragraph format goes along only while an indent is in force and `kBlockOpened`
            // is clear.
            const bool indent =
                (w.text_flags & (text_flag::kBlockOpened | text_flag::kIndented)) == text_flag::kIndented;
            push_style(b, transform_tag(w.transform), indent ? para_record(b, b.current.para) : nullptr,
                       &chr_rec);
            return {};
        }
        case css::Display::block:
        case css::Display::list_item:
        case css::Display::table_caption:
        case css::Display::table:
        case css::Display::table_row_group:
        case css::Display::table_header_group:
        case css::Display::table_footer_group:
        case css::Display::table_row:
        case css::Display::table_column_group:
        case css::Display::table_column:
        case css::Display::table_cell:
            // Before `open_block`, because `alignment` reads the cell style this fills.
            if (display == static_cast<uint32_t>(css::Display::table) || table_part(display))
                fill_cell_style(c, s);
            FOLVANE_TRY_MAP(open_block(c, l, display), refusal_of);
            return {};
        default:
            push_unchanged(b);
            return {};
    }
}

std::expected<void, Refusal> exit_step(Converter& c, const dom::Node& n) {
    Builder& b = c.builder;
    WalkState& w = c.walk;
    // Read before anything is popped: it says what the entry did and so what must be undone.
    const uint32_t t = b.current.tag;
    const uint32_t element = n.element;
    if ((t & tag::pre) != 0 && w.pre_depth > 0) {
        w.pre_depth -= 1;
        // Leaving the outermost pre writes out a single break that was still held; in an inner one
        // it stays held.
        if (w.pre_depth == 0 && w.held_breaks == 1) {
            if (const int32_t r = append_line_feed(c); r < 0)
                return std::unexpected(refusal_of(failure_of(r)));
        }
    }
    if ((t & tag::block) != 0) {
        const bool cell = element == el::td || element == el::th;
        // A blank collapsed at the end of a block is removed, except at the end of a cell.
        if (white_space_char(w.last) && w.previous == 0x20 && !cell) drop_trailing_blank(b);
        // No line feed is added for the body, nor right after another block's end: when a div
        // closes directly after its last p, the p has already ended the line.
        if (element != el::body && w.previous != 0x0A) {
            w.previous = 0x0A;
            if (const int32_t r = append_line_feed(c); r < 0)
                return std::unexpected(refusal_of(failure_of(r)));
        }
        FOLVANE_TRY_ASSIGN_MAP(const ClosedBlock closed, pop_block(b), refusal_of);
        // Remembered so that the exit of the table can still reach the last cell closed.
        if (cell) c.current_cell_record = closed.position;
        const auto text_length = static_cast<uint32_t>(b.text.size());
        if (element == el::body || element == el::li || cell) {
            PendingBlock& pb = c.pending_block;
            // The pending block is the last of this container if no text came after it. If a p
            // ended at 120 and the li closes with 120 bytes of text, the p loses its bottom
            // margin; with 130 it keeps it.
            if (pb.position >= 0 && pb.record.end == text_length) {
                ParaFormat f = pb.format;
                f[para::margins + 4] = 0;
                f[para::margins + 5] = 0;
                BlockRecord r = pb.record;
                // Works on a copy and interns it, since other blocks may share the old format
                // record.
                r.para = intern_para_format(b, f);
                FOLVANE_TRY_MAP(write_block_record(b, pb.position, r), refusal_of);
            }
            // Cleared whether it matched or not, so an outer container does not take up a block
            // from inside this one.
            pb = PendingBlock{};
        } else if (closed.position >= 0) {
            // Still the element's own format, as `pop_style` comes later; it must not be moved
            // above this.
            const ParaFormat* own = para_record(b, b.current.para);
            if (own != nullptr && ((*own)[para::margins + 4] != 0 || (*own)[para::margins + 5] != 0)) {
                c.pending_block = PendingBlock{closed.position, closed.record, *own};
            }
        }
        // When the table ends, the last cell gets a bottom border of 3 to match the separator at
        // the table's start.
        if (element == el::table && c.current_cell_record >= 0 &&
            (c.options.table_options & (table_bit::kIgnoreTables | table_bit::kAddSeparators)) ==
                (table_bit::kIgnoreTables | table_bit::kAddSeparators)) {
            FOLVANE_TRY_ASSIGN_MAP(auto r, read_block_record(b, c.current_cell_record), refusal_of);
            ParaFormat f = *para_record(b, r.para);
            f[para::border_widths + 2] = 3;
            f[para::border_styles + 2] = css::value::border_solid;
            put_u32(f, para::set_flags, get_u32(f, para::set_flags) | 0x40400U);
            r.para = intern_para_format(b, f);
            FOLVANE_TRY_MAP(write_block_record(b, c.current_cell_record, r), refusal_of);
            // Reset so that an enclosing table does not mark the same cell again before closing
            // another of its own.
            c.current_cell_record = -1;
        }
    }
    pop_style(b);
    // The surrounding entry is taken off and pushed again with the same formats. Its tag must go
    // back with it, because that element's own exit reads it.
    if ((w.text_flags & (text_flag::kBlockOpened | text_flag::kIndented)) == text_flag::kIndented) {
        const StyleEntry cur = b.current;
        pop_style(b);
        push_style(b, cur.tag, para_record(b, cur.para), char_record(b, cur.chr));
    }
    // The current entry is now the surrounding element's, and its tag holds the transform to
    // return to.
    w.transform = transform_from_tag(b.current.tag);
    if (element == el::a) w.text_flags &= ~text_flag::kInLink;
    return {};
}

}  // namespace

// Tab, line feed and space only; a carriage return or a no-break space does not count.
bool white_space_char(uint32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x20;
}

bool has_element_step(uint32_t element) {
    return std::find(STEPPED.begin(), STEPPED.end(), element) != STEPPED.end();
}

std::expected<void, Refusal> element_step(Converter& c, std::span<const dom::Node> nodes,
                                          const engine::NodeStyles& styles, dom::NodeIndex node, bool exit) {
    const dom::Node& n = nodes[node];
    if (n.element == el::br) {
        // The style is loaded on exit as well, because an inline `br` pushes nothing on entry and
        // so must pop nothing on exit.
        FOLVANE_TRY_ASSIGN(auto l, load(c, styles, node));
        if (display_of(*l.style) == static_cast<uint32_t>(css::Display::inline_)) return {};
        return exit ? exit_step(c, n) : entry(c, l, n);
    }
    // Other elements need no style here: their tag and element code are enough.
    if (exit) return exit_step(c, n);
    FOLVANE_TRY_ASSIGN(auto l, load(c, styles, node));
    return entry(c, l, n);
}

}  // namespace folvane::css_engine::builder
