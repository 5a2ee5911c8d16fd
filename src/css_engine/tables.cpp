// Tables, captions, columns, row groups, rows and cells: the handlers that build the table-record
// area while the page walk runs.
#include "css_engine/tables.hpp"

#include <algorithm>
#include <cstddef>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "css_engine/attrs.hpp"
#include "css_engine/tag_call.hpp"
#include "css_engine/values.hpp"
#include "dom/names.hpp"
#include "format/try.hpp"

namespace folvane::css_engine::builder {

namespace {

using base::Refusal;
namespace el = dom::element;

using Status = int32_t;

template <size_t N>
uint16_t get_u16(const std::array<uint8_t, N>& r, size_t at) {
    return static_cast<uint16_t>(r[at] | r[at + 1] << 8);
}

namespace attribute = dom::attribute;

constexpr std::string_view kSlotReason =
    "a builder slot met a case whose code is not established (css/builder)";
constexpr Refusal kNotWritten("FUN_100205c0",
                              "a field of conv+0x165c..+0x1688 read before any table handler wrote it");
constexpr Refusal kNoSavedState("FUN_100205c0", "a table closing with no saved state at conv+0x54");
constexpr Refusal kUnsafeRow(
    "FUN_1001a8b0",
    "a row pre-created by a rowspan whose cell's last attribute is a colspan or rowspan of a "
    "first word of 0xf1 bytes or more: FUN_10075b50 overwrote its start +0x14 (buffer +0xf0), "
    "B15f");
constexpr Refusal kParagraphFormat("FUN_10019c20", kSlotReason);
constexpr Refusal kSingleByteText("FUN_1001aed0", kSlotReason);

// The routine of each handler step whose failures name it.
constexpr std::string_view kTableOpen = "FUN_1001a0a0", kTableClose = "FUN_1001a260",
                           kCaptionOpen = "FUN_1001a350", kCaptionClose = "FUN_1001a390",
                           kColumn = "FUN_1001a3c0", kRowGroup = "FUN_1001a620", kRowOpen = "FUN_1001a6f0",
                           kCellOpen = "FUN_1001a920";

std::unexpected<Refusal> refused(Status s, std::string_view function) {
    if (s == kBadOffset) return std::unexpected(Refusal(function, kSlotReason));
    return std::unexpected(Refusal(s));
}

// --- The area ------------------------------------------------------------------------------

uint32_t get32(const std::vector<uint8_t>& v, size_t at) {
    return static_cast<uint32_t>(v[at]) | static_cast<uint32_t>(v[at + 1]) << 8 |
           static_cast<uint32_t>(v[at + 2]) << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}
uint16_t get16(const std::vector<uint8_t>& v, size_t at) {
    return static_cast<uint16_t>(v[at] | v[at + 1] << 8);
}
void put32(std::span<uint8_t> v, size_t at, uint32_t x) {
    for (size_t i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
void put16(std::span<uint8_t> v, size_t at, uint16_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}

// Writes a record at an offset, growing the area with zeros when it ends past the area's end; an
// offset beyond the end has no bytes before it and fails.
Status store(TableArea& a, uint32_t offset, std::span<const uint8_t> bytes) {
    // Equality passes and appends: an area of 100 bytes takes a record at 100 and refuses one at
    // 101. So records must first be written in the order in which create handed out their offsets.
    if (offset > a.records.size()) return kWriteFailed;
    const size_t end = size_t{offset} + bytes.size();
    if (end > a.records.size()) a.records.resize(end, 0);
    std::copy(bytes.begin(), bytes.end(), a.records.begin() + offset);
    return 0;
}

// Stores the working copy only if it was changed. The flag is cleared after the store has
// succeeded, so a failed write leaves the copy marked as unsaved.
template <size_t N>
Status write_back(TableArea& a, WorkingCopy<N>& w) {
    if (!w.dirty) return 0;
    if (store(a, w.offset, w.bytes) < 0) return kWriteFailed;
    w.dirty = false;
    return 0;
}

// Loads the record at an offset into its working copy, unless it holds it already.
template <size_t N>
Status load(TableArea& a, WorkingCopy<N>& w, uint32_t offset) {
    // A copy that already holds the record may carry changes not yet in the area; reading it again
    // would lose them.
    if (offset == w.offset) return 0;
    // The old record is saved before its bytes are replaced, since this copy is the only place
    // where its changes exist.
    if (write_back(a, w) < 0) return kWriteFailed;
    if ((offset & 0x80000000U) != 0 || size_t{offset} + N > a.records.size()) return kBadOffset;
    std::copy_n(a.records.begin() + offset, N, w.bytes.begin());
    w.offset = offset;
    return 0;
}

// Makes a record that has no bytes yet the working copy, zero-filled.
template <size_t N>
Status adopt(TableArea& a, WorkingCopy<N>& w, uint32_t offset) {
    if (write_back(a, w) < 0) return kWriteFailed;
    w.offset = offset;
    w.bytes.fill(0);
    // Marked changed although nothing is set yet, so that the next write_back creates its bytes in
    // the area.
    w.dirty = true;
    return 0;
}

// Only reserves an offset; the area itself grows when store writes there. Until that happens, a
// record created later cannot be stored, because its offset would lie beyond the area's end. The
// sum is taken in 64 bits, so it cannot wrap below the limit.
std::expected<uint32_t, Status> create(TableArea& a, size_t size) {
    if (uint64_t{a.cursor} + size > kMostAreaBytes) return std::unexpected(kWriteFailed);
    const uint32_t at = a.cursor;
    a.cursor += static_cast<uint32_t>(size);
    return at;
}

// The decoded form of a cell record. Cells are handled here without a working copy: read_cell and
// write_cell go straight to the area, so a changed Cell is lost unless it is written back.
struct Cell {
    uint32_t next = kNoRecord;
    uint32_t style = 0;
    uint16_t spanned = 0;
    uint16_t column = 0;
    uint16_t span = 0;
    uint16_t row_span = 0;
    uint32_t start = 0;  // the owning cell's offset for a spanned part

    uint32_t end_column() const { return uint32_t{column} + span; }
};
inline constexpr uint16_t kSpannedPart = 1;

std::expected<Cell, Status> read_cell(const TableArea& a, uint32_t offset) {
    if ((offset & 0x80000000U) != 0 || size_t{offset} + cell_rec::size > a.records.size()) {
        return std::unexpected(kBadOffset);
    }
    const auto& r = a.records;
    return Cell{get32(r, offset + cell_rec::next),    get32(r, offset + cell_rec::style),
                get16(r, offset + cell_rec::spanned), get16(r, offset + cell_rec::column),
                get16(r, offset + cell_rec::span),    get16(r, offset + cell_rec::row_span),
                get32(r, offset + cell_rec::start)};
}

std::array<uint8_t, cell_rec::size> cell_bytes(const Cell& c) {
    std::array<uint8_t, cell_rec::size> out{};
    put32(out, cell_rec::next, c.next);
    put32(out, cell_rec::style, c.style);
    put16(out, cell_rec::spanned, c.spanned);
    put16(out, cell_rec::column, c.column);
    put16(out, cell_rec::span, c.span);
    put16(out, cell_rec::row_span, c.row_span);
    put32(out, cell_rec::start, c.start);
    return out;
}

Status write_cell(TableArea& a, uint32_t offset, const Cell& c) {
    return store(a, offset, cell_bytes(c));
}

// A cell list is never longer than the area has room for cells: a list that loops ends as a
// bad offset instead of a hang.
size_t most_cells(const TableArea& a) {
    return a.records.size() / cell_rec::size + 1;
}

// The row's last own cell and free columns, found from `from` onwards: the cells that start no
// later than the column reached are passed, each moving the column reached to its end.
Status settle_row(TableArea& a, uint32_t from, uint32_t reached, uint32_t last) {
    // `reached` is the first column not yet taken and `last` the cell that ends there. A new cell
    // that ends at column 2, followed by parts of span 1 at columns 2 and 5, passes the first
    // part, reaches 3 and stops at 5: the part at 2 becomes last_cell and free becomes 2.
    uint32_t next = from;
    uint32_t next_column = kMostSpanColumns;
    for (size_t steps = 0; next != kNoRecord; ++steps) {
        if (steps > most_cells(a)) return kBadOffset;
        auto c = read_cell(a, next);
        if (!c) return c.error();
        if (c->column > reached) {
            next_column = c->column;
            break;
        }
        reached = c->end_column();
        last = next;
        next = c->next;
    }
    a.row.set32(row_rec::last_cell, last);
    a.row.set16(row_rec::free, static_cast<uint16_t>(next_column - reached));
    return 0;
}

// True only if none of the four sides has its border-style flag, so one styled side keeps the
// handlers' lines off all four.
bool sets_no_border_style(const CellStyle& s) {
    const uint32_t flags = get_u32(s, cell_style::set_flags);
    for (uint32_t side = 0; side < 4; ++side) {
        if ((flags & set::border_style(side)) != 0) return false;
    }
    return true;
}

// Raises the border-style flag as well, which makes a drawn side look like one the style set: a
// later sets_no_border_style then answers false. The colour bytes are left alone.
void draw_side(CellStyle& s, uint32_t side, uint8_t width) {
    s[cell_style::border_widths + side] = width;
    s[cell_style::border_styles + side] = kHandlerBorderStyle;
    put_u32(s, cell_style::set_flags, get_u32(s, cell_style::set_flags) | set::border_style(side));
}

// Sides of the cell style: top, right, bottom, left.
enum Side : uint32_t { kTop = 0, kRight = 1, kBottom = 2, kLeft = 3 };

// `rules="groups"` draws the lines between groups: around row groups, beside column groups. Any
// rule the element's own style draws wins.
std::expected<void, Refusal> group_rules(Converter& c, std::initializer_list<Side> sides) {
    // Tested first: an element with a border style of its own returns before the table's state is
    // looked at, so it cannot fail with kNotWritten.
    if (!sets_no_border_style(c.cell_style)) return {};
    if (c.walk.table.state.rules_flag != 1) return std::unexpected(kNotWritten);
    if (c.walk.table.state.rules_keyword == attr_kw::groups) {
        for (const Side side : sides) draw_side(c.cell_style, side, 1);
    }
    return {};
}

uint32_t text_position(const Builder& b) {
    return static_cast<uint32_t>(b.text.size());
}

bool utf16_code_page(uint32_t cp) {
    return cp == mib::utf16be || cp == mib::utf16le || cp == mib::utf16;
}

// --- table ---------------------------------------------------------------------------------

uint8_t frame_sides(uint32_t frame) {
    // Gives one bit per side by its Side number: above is 1, rhs 2, below 4, lhs 8, and 0x0F is
    // all four. A keyword not listed draws no side.
    constexpr auto bit = [](Side s) { return static_cast<uint8_t>(1U << s); };
    switch (frame) {
        case attr_kw::above:
            return bit(kTop);
        case attr_kw::below:
            return bit(kBottom);
        case attr_kw::lhs:
            return bit(kLeft);
        case attr_kw::rhs:
            return bit(kRight);
        // Read as the converter reads them, not as HTML 4.01 defines them.
        case attr_kw::hsides:
            return bit(kRight) | bit(kLeft);
        case attr_kw::vsides:
            return bit(kTop) | bit(kBottom);
        case attr_kw::border:
        case attr_kw::box:
            return 0x0F;
        default:
            return 0;
    }
}

RulesKind rules_kind(uint32_t rules) {
    switch (rules) {
        case attr_kw::all:
            return RulesKind::All;
        case attr_kw::groups:
            return RulesKind::Groups;
        case attr_kw::rows:
            return RulesKind::Rows;
        case attr_kw::cols:
            return RulesKind::Cols;
        default:
            return RulesKind::None;
    }
}

// A table's own attributes, its frame and rules defaulted by its border.
struct TableAttributes {
    uint32_t border = 0;
    // Empty when the tag gives no usable cellpadding; cells then get a padding of 1, which differs
    // from a given 0.
    std::optional<uint8_t> padding;
    uint8_t spacing = 0;
    uint32_t frame = 0;
    uint32_t rules = 0;
};

// Reads the attributes in order, so a repeated one with a usable value replaces the earlier one,
// and works out the defaults only after the loop, since border may come after frame or rules.
std::expected<TableAttributes, base::Refusal> table_attributes(const TagCall& call) {
    uint32_t border = 0;
    std::optional<uint8_t> padding;
    uint8_t spacing = 0;
    uint32_t frame = 0;
    uint32_t rules = 0;
    for (const dom::Attribute& at : call.nodes[call.node].attributes()) {
        switch (at.code) {
            case dom::attribute::border: {
                const auto v = attr_number(at.value);
                // A border without a readable number counts as 1, and larger ones stop at 255, so
                // that the line width worked out from it fits a byte.
                border = v ? std::min<uint32_t>(*v, 255) : 1;
                break;
            }
            case attribute::cellpadding:
            case attribute::cellspacing: {
                FOLVANE_TRY_ASSIGN(auto l, attr_length(at.value, false));
                if (l.kind == LengthKind::Absent) break;
                const auto v = static_cast<uint8_t>(std::min<uint32_t>(l.value, 127));
                if (at.code == attribute::cellpadding)
                    padding = v;
                else
                    spacing = v;
                break;
            }
            case dom::attribute::frame:
                // An unknown keyword becomes 0, the same as a missing attribute, so the default
                // below replaces it.
                frame = attr_keyword(at.value).value_or(0);
                break;
            case attribute::rules:
                rules = attr_keyword(at.value).value_or(0);
                break;
            default:
                break;
        }
    }
    // Without a border the frame is dropped whatever the tag asked for, while a given rules value
    // stays. With a border, a missing frame falls back to `border` and missing rules to `all`.
    if (border != 0) {
        if (frame == 0) frame = attr_kw::border;
        if (rules == 0) rules = attr_kw::all;
    } else {
        frame = attr_kw::void_;
        if (rules == 0) rules = attr_kw::none;
    }
    return TableAttributes{border, padding, spacing, frame, rules};
}

// Opens a table in a fixed order: save the enclosing table's state, complete the cell style, link
// the new record behind the last one created, fill it and write it, and only then make it current.
// The line feed is added after `start` was taken, so it belongs to the table's own text range.
// close_table restores the walk state from the save pushed here.
HandlerResult open_table(const TagCall& call) {
    Converter& c = call.c;
    Builder& b = c.builder;
    TableArea& a = b.tables;
    WalkState& w = c.walk;
    w.table_saves.push_back(
        {w.table.state, c.current_table, c.current_row, w.table.padding_given, w.table.padding_value});

    FOLVANE_TRY_ASSIGN(const TableAttributes attributes, table_attributes(call));
    const auto [border, padding, spacing, frame, rules] = attributes;
    // Three quarters of the border, rounded to the nearest whole: 1 gives 5 / 4 = 1, 3 gives 11 /
    // 4 = 2, 4 gives 14 / 4 = 3.
    const auto width = static_cast<uint8_t>((3 * border + 2) / 4);
    if (border != 0 && sets_no_border_style(c.cell_style)) {
        const uint8_t sides = frame_sides(frame);
        for (uint32_t side = 0; side < 4; ++side) {
            if ((sides & (1U << side)) != 0) draw_side(c.cell_style, side, width);
        }
    }

    w.table_depth += 1;
    c.current_row = kNone;
    w.table.state = TableState{1, 0, 1, kNoRecord, 1, rules};
    if (padding) {
        w.table.state.padding_flag = kPaddingGiven;
        w.table.padding_given = 1;
        w.table.padding_value = *padding;
    }

    if (b.current.para != kNone && b.current.para >= b.para_formats.records.size()) {
        return std::unexpected(kParagraphFormat);
    }
    if (a.nesting > kMostNesting) return std::unexpected(Refusal(kTooDeep));

    auto at = create(a, table_rec::size);
    if (!at) return refused(at.error(), kTableOpen);
    a.opened += 1;
    a.created += 1;
    // This chain links tables in the order they open, nested or not, and is separate from
    // `enclosing`. The load also saves the changes of whichever table the shared working copy held
    // before.
    if (a.last_created != kNoRecord) {
        if (const Status s = load(a, a.table, a.last_created); s < 0) return refused(s, kTableOpen);
        a.table.set32(table_rec::next, *at);
    }
    const uint32_t style = intern_cell_style(b, c.cell_style);
    // Also writes back the previous table with its new `next`, before the working copy is cleared
    // for this one.
    if (const Status s = adopt(a, a.table, *at); s < 0) return refused(s, kTableOpen);
    WorkingCopy<table_rec::size>& t = a.table;
    const uint32_t start = text_position(b);
    t.set32(table_rec::next, kNoRecord);
    // Still the outer table here, since a.current moves on only after the record is written.
    t.set32(table_rec::enclosing, a.current);
    t.set32(table_rec::style, style);
    t.set8(table_rec::spacing, spacing);
    t.set8(table_rec::rules, static_cast<uint8_t>(rules_kind(rules)));
    t.set8(table_rec::border, width);
    t.set8(table_rec::caption_side, static_cast<uint8_t>(CaptionSide::Top));
    t.set32(table_rec::start, start);
    t.set32(table_rec::end, start);
    t.set16(table_rec::level, a.nesting);
    for (const size_t field : {table_rec::first_row, table_rec::last_row, table_rec::last_ahead,
                               table_rec::first_column, table_rec::first_group, table_rec::last_group}) {
        t.set32(field, kNoRecord);
    }
    t.set16(table_rec::shallowest, a.nesting);
    t.set16(table_rec::deepest, a.nesting);
    // Written at once: the records created after it must find the area grown up to them.
    if (const Status s = write_back(a, t); s < 0) return refused(s, kTableOpen);
    a.nesting = static_cast<uint16_t>(a.nesting + 1);
    a.columns_left = kMostSpanColumns;
    a.column_group_open = false;
    a.last_created = *at;
    a.current = *at;

    if (auto lf = line_feed(b); !lf) return refused(std::to_underlying(lf.error()), kTableOpen);
    a.has_table = true;
    c.current_table = *at;
    return {};
}

// Finishes the record in the area first and restores the walk state second. The inner table's
// depth values are read before the enclosing record is loaded, because that load replaces the
// working copy they come from.
HandlerResult close_table(const TagCall& call) {
    Converter& c = call.c;
    Builder& b = c.builder;
    TableArea& a = b.tables;
    WalkState& w = c.walk;
    w.table_depth -= 1;
    if (a.nesting == 0) return std::unexpected(Refusal(kNoTableOpen));
    if (const Status s = load(a, a.table, a.current); s < 0) return refused(s, kTableClose);
    const uint16_t shallowest = a.table.u16(table_rec::shallowest);
    const uint16_t deepest = a.table.u16(table_rec::deepest);
    // The line feed goes in before `end` is taken, so the table's range includes it.
    if (auto lf = line_feed(b); !lf) return refused(std::to_underlying(lf.error()), kTableClose);
    a.nesting = static_cast<uint16_t>(a.nesting - 1);
    a.table.set32(table_rec::end, text_position(b));
    if (write_back(a, a.row) < 0 || write_back(a, a.group) < 0 || write_back(a, a.table) < 0) {
        return std::unexpected(Refusal(kWriteFailed));
    }

    const uint32_t enclosing = a.table.u32(table_rec::enclosing);
    a.current = enclosing;
    if (enclosing != kNoRecord) {
        if (const Status s = load(a, a.table, enclosing); s < 0) return refused(s, kTableClose);
        WorkingCopy<table_rec::size>& outer = a.table;
        // A shallowest value equal to the table's own level means that no nested table has
        // reported yet, so the first one replaces it. For tables at levels 0, 1 and 2, the value 2
        // climbs to both outer tables; a second table at level 1 with nothing inside then lowers
        // the outermost to 1.
        const uint16_t own = outer.u16(table_rec::level);
        const uint16_t outer_shallowest = outer.u16(table_rec::shallowest);
        if (shallowest < outer_shallowest || outer_shallowest == own)
            outer.set16(table_rec::shallowest, shallowest);
        if (deepest > outer.u16(table_rec::deepest)) outer.set16(table_rec::deepest, deepest);
        if (write_back(a, outer) < 0) return std::unexpected(Refusal(kWriteFailed));
    }

    if (w.table_saves.empty()) return std::unexpected(kNoSavedState);
    const TableSave saved = w.table_saves.back();
    w.table_saves.pop_back();
    w.table.state = saved.state;
    c.current_table = saved.table;
    c.current_row = saved.row;
    w.table.padding_given = saved.padding_given;
    w.table.padding_value = saved.padding_value;
    if (w.table_depth > 0) {
        w.text_flags |= text_flag::kTextInCell;
    } else {
        c.current_table = kNone;
    }
    return {};
}

// --- columns ---------------------------------------------------------------------------------

HandlerResult close_column_group(Converter& c) {
    TableArea& a = c.builder.tables;
    TableWalk& tw = c.walk.table;
    if (!tw.group_given) return std::unexpected(kNotWritten);
    if (!a.column_group_open) return std::unexpected(Refusal(kGroupNotOpen));
    // The group's record must still be the one in the column copy, for the lines below change that
    // copy.
    if (a.column.offset != tw.open_group) return std::unexpected(Refusal(kOtherGroupOpen));
    // The wider of the group's own span and the sum of its children: a span of 3 with children
    // covering 2 columns gives 3.
    const uint16_t columns = std::max(a.column.u16(column_rec::columns), a.group_columns);
    a.column.set16(column_rec::columns, columns);
    a.columns_left = static_cast<uint16_t>(a.columns_left - a.group_columns);
    if (const Status s = load(a, a.table, c.current_table); s < 0) return refused(s, kColumn);
    a.table.set16(table_rec::columns, static_cast<uint16_t>(a.table.u16(table_rec::columns) + columns));
    if (store(a, a.column.offset, a.column.bytes) < 0) return std::unexpected(Refusal(kWriteFailed));
    a.column.dirty = false;
    a.column_group_open = false;
    tw.open_group = kNoRecord;
    return {};
}

}  // namespace

// Gives equal styles one index by using all bytes of a style as the key. The new index is the
// list's size before the insertion, so cell_style_index and cell_styles must grow together. A
// style must be complete when it is passed, as later changes to it do not reach the stored copy.
uint32_t intern_cell_style(Builder& b, const CellStyle& style) {
    TableArea& a = b.tables;
    std::string key(style.begin(), style.end());
    const auto [it, fresh] =
        a.cell_style_index.try_emplace(std::move(key), static_cast<uint32_t>(a.cell_styles.size()));
    if (fresh) {
        a.cell_styles.emplace_back(style.begin(), style.end());
        store_string(b, style);
        a.cell_style_items += 1;
    }
    return it->second;
}

std::expected<uint32_t, BuildError> line_feed(Builder& b) {
    const std::array<uint8_t, 1> lf{0x0A};
    const uint32_t before = text_position(b);
    FOLVANE_TRY(append_text(b, lf));
    return before;
}

namespace {

// Pixels of an absolute length or a plain number, in tenths of a pixel per unit.
uint32_t tenths_per_unit(uint32_t u) {
    // Based on 72 to the inch: an inch is 72.0, a pica 12.0, a centimetre 28.3; px and pt both
    // count as 1.0.
    switch (u) {
        case css::unit::cm:
            return 283;
        case css::unit::mm:
            return 28;
        case css::unit::in:
            return 720;
        case css::unit::pc:
            return 120;
        default:
            return 10;  // px, pt
    }
}

// The vertical-align values a cell keeps: baseline, middle, top, bottom.
uint8_t vertical_nibble(uint32_t v) {
    // The numbers do not follow the order named above: top is 2 and middle is 3. The result fills
    // the low half of the alignment byte, and 0 leaves that half empty.
    switch (v) {
        case css::value::vertical_baseline:
            return 1;
        case css::value::vertical_top:
            return 2;
        case css::value::vertical_middle:
            return 3;
        case css::value::vertical_bottom:
            return 4;
        default:
            return 0;
    }
}

}  // namespace

// Starts from zero, so nothing of the previous element's style remains. Handlers such as
// open_table and open_cell add to this style and then intern it, so it has to be filled before
// they run.
void fill_cell_style(Converter& c, const engine::Style& s) {
    CellStyle& out = c.cell_style;
    out.fill(0);
    constexpr uint8_t kCellFontSize = 10;
    // Gathers the set flags of all properties and is stored once in the last line; the handlers'
    // checks for an element's own borders and padding rest on it.
    uint32_t flags = 0;
    std::array<std::array<uint8_t, 2>, 4> pads{};
    side_lengths(s, kCellFontSize, flags, pads);
    Borders borders;
    side_borders(s, kCellFontSize, flags, borders);
    for (uint32_t side = 0; side < 4; ++side) {
        out[cell_style::padding + 2 * side] = pads[side][0];
        out[cell_style::padding + 2 * side + 1] = pads[side][1];
        out[cell_style::border_widths + side] = borders.widths[side];
        std::copy_n(borders.colours[side].begin(), 3,
                    out.begin() + static_cast<ptrdiff_t>(cell_style::border_colours + 3 * side));
        out[cell_style::border_styles + side] = borders.styles[side];
    }
    if (s.kind(css::Slot::background_color) == css::kind::colour &&
        (c.options.colour_options & colour_bit::kBackgroundIgnored) == 0) {
        flags |= set::kBackground;
        std::copy_n(s.values.begin() + css::SLOT_OFFSETS[css::slot_number(css::Slot::background_color)], 3,
                    out.begin() + cell_style::background);
    }
    // High half for text-align, low half for vertical-align: a text-align of 2 with middle (3)
    // gives 0x23.
    uint8_t alignment = 0;
    if (s.kind(css::Slot::text_align) == css::kind::text_align)
        alignment = static_cast<uint8_t>((s.word(css::Slot::text_align, 0) & 0x0F) << 4);
    if (s.kind(css::Slot::vertical_align) == css::kind::vertical_align)
        alignment |= vertical_nibble(s.word(css::Slot::vertical_align, 0));
    out[cell_style::alignment] = alignment;
    // At most one of three fields takes the width, chosen by the type of number; the others stay
    // 0.
    if (s.kind(css::Slot::width) == css::kind::number) {
        const Length l = length_of(s, css::Slot::width);
        if (l.type == css::number_type::percentage) {
            out[cell_style::height_percent] = static_cast<uint8_t>(std::min<uint32_t>(l.integer, 100));
        } else if (l.type == css::number_type::plain) {
            // What the reader makes of an HTML `n*` width.
            out[cell_style::height_parts] = static_cast<uint8_t>(std::min<uint32_t>(l.integer, 255));
        } else if (l.type == css::number_type::absolute) {
            // Counts in thousandths of the unit and rounds to whole pixels: 2 cm is 2000 * 283 =
            // 566000, and adding 5000 and dividing by 10000 gives 57. The cap of 4000 bounds the
            // product, and a result still too large, such as 288000 for 4000 in, is stored as
            // 0xFFFE.
            const uint64_t thousandths_of_unit =
                uint64_t{std::min<uint32_t>(l.integer, 4000)} * 1000 + thousandths(l.fraction, l.digits);
            const uint64_t pixels = (thousandths_of_unit * tenths_per_unit(l.unit) + 5000) / 10000;
            put16(out, cell_style::height, static_cast<uint16_t>(std::min<uint64_t>(pixels, 0xFFFE)));
        }
    }
    put_u32(out, cell_style::set_flags, flags);
}

namespace {

// The record at an offset as the handlers last left it: the working copy when it holds that
// record, else the area's bytes.
template <size_t N>
std::expected<std::array<uint8_t, N>, Status> view(const TableArea& a, const WorkingCopy<N>& w,
                                                   uint32_t offset) {
    // Reading only, so the working copy is neither saved nor replaced, unlike with load.
    if (offset == w.offset) return w.bytes;
    if ((offset & 0x80000000U) != 0 || size_t{offset} + N > a.records.size())
        return std::unexpected(kBadOffset);
    std::array<uint8_t, N> out{};
    std::copy_n(a.records.begin() + offset, N, out.begin());
    return out;
}

// The cell style of an index: none gives an empty style.
std::expected<CellStyle, Status> find_cell_style(const TableArea& a, uint32_t index) {
    CellStyle out{};
    // The empty style has alignment 0, which the callers take as nothing set, so they go on to the
    // next source.
    if (index == kNoRecord) return out;
    if (index >= a.cell_styles.size()) return std::unexpected(kBadOffset);
    const auto& s = a.cell_styles[index];
    if (s.size() != cell_style::size) return std::unexpected(std::to_underlying(BuildError::TooLong));
    std::copy(s.begin(), s.end(), out.begin());
    return out;
}

uint8_t horizontal(const CellStyle& s) {
    return static_cast<uint8_t>(s[cell_style::alignment] >> 4);
}

// The style of the column record, or of the `col` child of a group, that covers a column.
std::expected<uint32_t, Status> column_style(const TableArea& a, uint32_t table_first_column,
                                             uint32_t column) {
    // Column records are laid end to end by their column counts. With a `col` of 2 columns and
    // then a group whose children cover 1 and 2, column 4 passes the first record, falls in the
    // group at base 2, skips the child at column 2 and finds the second child.
    uint32_t base = 0;
    const size_t most = a.records.size() / column_rec::size + 1;
    size_t steps = 0;
    for (uint32_t k = table_first_column; k != kNoRecord;) {
        if (++steps > most) return std::unexpected(kBadOffset);
        FOLVANE_TRY_ASSIGN(auto record, view(a, a.column, k));
        const uint32_t columns = get_u16(record, column_rec::columns);
        const uint32_t style = get_u32(record, column_rec::style);
        if (column < base + columns) {
            uint32_t child_base = base;
            // Children are not linked: they are read at the offsets right behind the group, which
            // relies on column_handler creating them directly after it.
            for (uint32_t i = 1; i <= get_u16(record, column_rec::children); ++i) {
                FOLVANE_TRY_ASSIGN(auto child,
                                   view(a, a.column, k + i * static_cast<uint32_t>(column_rec::size)));
                const uint32_t child_columns = get_u16(child, column_rec::columns);
                if (column < child_base + child_columns) {
                    const uint32_t child_style = get_u32(child, column_rec::style);
                    FOLVANE_TRY_ASSIGN(auto found, find_cell_style(a, child_style));
                    // A child without a horizontal alignment hands over to its group, and a column
                    // past the children gets the group's style too.
                    return horizontal(found) != 0 ? child_style : style;
                }
                child_base += child_columns;
            }
            return style;
        }
        base += columns;
        k = get_u32(record, column_rec::next);
    }
    return kNoRecord;
}

}  // namespace

// Looks for the alignment of the cell about to be added, so it has to run before add_cell. The
// column is the end of the row's last own cell. The column's style is asked first, then the row's,
// then that of the table's latest row group, and the first non-zero value wins; 0 means none is
// set.
std::expected<uint8_t, BuildError> inherited_cell_alignment(Converter& c) {
    TableArea& a = c.builder.tables;
    FOLVANE_TRY_ASSIGN_MAP(auto table, view(a, a.table, c.current_table), failure_of);
    FOLVANE_TRY_ASSIGN_MAP(auto row, view(a, a.row, c.current_row), failure_of);
    uint32_t column = 0;
    if (const uint32_t last = get_u32(row, row_rec::last_cell); last != kNoRecord) {
        FOLVANE_TRY_ASSIGN_MAP(auto cell, read_cell(a, last), failure_of);
        column = cell.end_column();
    }
    std::vector<uint32_t> candidates;
    // Only declared columns count; a table without column records goes straight to the row's
    // style.
    if (column < get_u16(table, table_rec::columns)) {
        FOLVANE_TRY_ASSIGN_MAP(auto style, column_style(a, get_u32(table, table_rec::first_column), column),
                               failure_of);
        candidates.push_back(style);
    }
    candidates.push_back(get_u32(row, row_rec::style));
    for (const uint32_t index : candidates) {
        FOLVANE_TRY_ASSIGN_MAP(auto style, find_cell_style(a, index), failure_of);
        if (horizontal(style) != 0) return horizontal(style);
    }
    if (const uint32_t group = get_u32(table, table_rec::last_group); group != kNoRecord) {
        if (const Status s = load(a, a.group, group); s < 0) return std::unexpected(failure_of(s));
        FOLVANE_TRY_ASSIGN_MAP(auto style, find_cell_style(a, a.group.u32(group_rec::style)), failure_of);
        return horizontal(style);
    }
    return 0;
}

HandlerResult table_handler(const TagCall& call) {
    if (!call.closing) return open_table(call);
    if (call.c.walk.table_depth == 0) return {};
    return close_table(call);
}

// The opening tag sets both ends of the caption to one position, so a caption that is never closed
// is an empty range; the closing tag moves the end. Outside a table both are ignored.
HandlerResult caption_handler(const TagCall& call) {
    Converter& c = call.c;
    if (c.walk.table_depth == 0) return {};
    TableArea& a = c.builder.tables;
    const uint32_t position = text_position(c.builder);
    if (call.closing) {
        if (const Status s = load(a, a.table, c.current_table); s < 0) return refused(s, kCaptionClose);
        a.table.set32(table_rec::caption_end, position);
        return {};
    }
    auto side = CaptionSide::Top;
    for (const dom::Attribute& at : call.nodes[call.node].attributes()) {
        if (at.code != dom::attribute::align) continue;
        switch (attr_keyword(at.value).value_or(0)) {
            case attr_kw::bottom:
                side = CaptionSide::Bottom;
                break;
            case attr_kw::left:
                side = CaptionSide::Left;
                break;
            case attr_kw::right:
                side = CaptionSide::Right;
                break;
            case attr_kw::top:
                side = CaptionSide::Top;
                break;
            default:
                break;
        }
    }
    if (const Status s = load(a, a.table, c.current_table); s < 0) return refused(s, kCaptionOpen);
    a.table.set8(table_rec::caption_side, static_cast<uint8_t>(side));
    a.table.set32(table_rec::caption_start, position);
    a.table.set32(table_rec::caption_end, position);
    return {};
}

// Handles `col` and `colgroup`. A `col` inside an open group is not linked into the table's column
// chain: it is counted in the group's `children` and found by its place behind the group. A
// colgroup adds its columns to the table when it closes, a lone `col` at once.
HandlerResult column_handler(const TagCall& call) {
    Converter& c = call.c;
    if (c.walk.table_depth == 0) return {};
    if (c.walk.table.state.table_flag == 0) return std::unexpected(kNotWritten);
    const bool group = call.element == el::colgroup;
    if (call.closing) return group ? close_column_group(c) : HandlerResult{};

    uint32_t span = 1;
    for (const dom::Attribute& at : call.nodes[call.node].attributes()) {
        if (at.code != attribute::span) continue;
        if (const auto v = attr_number(at.value); v && *v != 0)
            span = std::min<uint32_t>(*v, kMostSpanColumns);
    }
    // Has to come before the style is interned, since it may draw lines on it.
    FOLVANE_TRY(group_rules(c, {kRight, kLeft}));

    Builder& b = c.builder;
    TableArea& a = b.tables;
    if (const Status s = load(a, a.table, c.current_table); s < 0) return refused(s, kColumn);
    auto at = create(a, column_rec::size);
    if (!at) return refused(at.error(), kColumn);
    const uint32_t style = intern_cell_style(b, c.cell_style);
    if (!a.column_group_open) {
        if (a.table.u32(table_rec::first_column) == kNoRecord) {
            a.table.set32(table_rec::first_column, *at);
        } else {
            // a.column holds the last record outside a group, so its `next` is the link to set. It
            // is stored right here because the copy is replaced further down.
            a.column.set32(column_rec::next, *at);
            if (store(a, a.column.offset, a.column.bytes) < 0) return std::unexpected(Refusal(kWriteFailed));
            a.column.dirty = false;
        }
    }

    uint16_t columns = 0;
    const bool into_group = !group && a.column_group_open;
    if (into_group) {
        // A `col` of a group takes at most the columns the table has left beside its siblings.
        const int32_t room = int32_t{a.columns_left} - int32_t{a.group_columns};
        // With 10 columns left and 8 taken by siblings, a span of 5 is cut to 2.
        const int32_t taken = std::min(static_cast<int32_t>(span), room);
        columns = static_cast<uint16_t>(taken);
        a.group_columns = static_cast<uint16_t>(a.group_columns + columns);
        a.column.set16(column_rec::children, static_cast<uint16_t>(a.column.u16(column_rec::children) + 1));
    } else {
        columns = static_cast<uint16_t>(std::min<uint32_t>(span, a.columns_left));
        if (group) {
            a.column_group_open = true;
            a.group_columns = 0;
            c.walk.table.group_given = true;
            c.walk.table.open_group = *at;
        } else {
            a.table.set16(table_rec::columns,
                          static_cast<uint16_t>(a.table.u16(table_rec::columns) + columns));
            a.columns_left = static_cast<uint16_t>(a.columns_left - columns);
        }
    }
    std::array<uint8_t, column_rec::size> record{};
    put32(record, column_rec::next, kNoRecord);
    put32(record, column_rec::style, style);
    put16(record, column_rec::columns, columns);
    if (store(a, *at, record) < 0) return std::unexpected(Refusal(kWriteFailed));
    // A `col` of a group must not take the copy, which still collects the group's values.
    if (!into_group) {
        a.column.offset = *at;
        a.column.bytes = record;
        a.column.dirty = false;
    }
    return {};
}

// Only the opening tag acts: a row group has no closing step, and the latest one stays the table's
// last_group, to which open_row adds its rows.
HandlerResult row_group_handler(const TagCall& call) {
    Converter& c = call.c;
    if (c.walk.table_depth == 0 || call.closing) return {};
    const RowGroupKind kind = call.element == el::tfoot   ? RowGroupKind::Foot
                              : call.element == el::thead ? RowGroupKind::Head
                                                          : RowGroupKind::Body;
    FOLVANE_TRY(group_rules(c, {kTop, kBottom}));

    Builder& b = c.builder;
    TableArea& a = b.tables;
    if (const Status s = load(a, a.table, c.current_table); s < 0) return refused(s, kRowGroup);
    auto at = create(a, group_rec::size);
    if (!at) return refused(at.error(), kRowGroup);
    if (a.table.u32(table_rec::first_group) == kNoRecord) {
        a.table.set32(table_rec::first_group, *at);
    } else {
        if (const Status s = load(a, a.group, a.table.u32(table_rec::last_group)); s < 0)
            return refused(s, kRowGroup);
        a.group.set32(group_rec::next, *at);
    }
    a.table.set32(table_rec::last_group, *at);
    const uint32_t style = intern_cell_style(b, c.cell_style);
    if (const Status s = adopt(a, a.group, *at); s < 0) return refused(s, kRowGroup);
    a.group.set32(group_rec::next, kNoRecord);
    a.group.set32(group_rec::style, style);
    a.group.set8(group_rec::kind, static_cast<uint8_t>(kind));
    if (write_back(a, a.group) < 0) return std::unexpected(Refusal(kWriteFailed));
    return {};
}

namespace {

// Finds the record of a new row in one of three ways: the table's first row, a row that a rowspan
// made ahead, or a new one linked behind the last. Only a fresh record is cleared; one made ahead
// keeps its cells and free columns.
HandlerResult open_row(Converter& c) {
    Builder& b = c.builder;
    TableArea& a = b.tables;
    if (const Status s = load(a, a.table, c.current_table); s < 0) return refused(s, kRowOpen);
    WorkingCopy<table_rec::size>& t = a.table;
    uint32_t row = kNoRecord;
    bool fresh = true;
    if (t.u32(table_rec::first_row) == kNoRecord) {
        auto at = create(a, row_rec::size);
        if (!at) return refused(at.error(), kRowOpen);
        row = *at;
        t.set32(table_rec::rows, t.u32(table_rec::rows) + 1);
        t.set32(table_rec::first_row, row);
    } else {
        if (const Status s = load(a, a.row, t.u32(table_rec::last_row)); s < 0) return refused(s, kRowOpen);
        if (const uint32_t ahead = t.u32(table_rec::ahead); ahead > 0) {
            // A row that a rowspan created ahead of its `tr`: it keeps the parts it already holds.
            t.set32(table_rec::ahead, ahead - 1);
            if (ahead == 1) t.set32(table_rec::last_ahead, kNoRecord);
            // Rows made ahead hang directly behind the last opened row, so its `next` is the first
            // of them. Their number was added to `rows` at creation and is not counted again.
            row = a.row.u32(row_rec::next);
            if (const Status s = load(a, a.row, row); s < 0) return refused(s, kRowOpen);
            fresh = false;
        } else {
            auto at = create(a, row_rec::size);
            if (!at) return refused(at.error(), kRowOpen);
            row = *at;
            a.row.set32(row_rec::next, row);
            if (write_back(a, a.row) < 0) return std::unexpected(Refusal(kWriteFailed));
            t.set32(table_rec::rows, t.u32(table_rec::rows) + 1);
        }
    }
    if (fresh) {
        if (const Status s = adopt(a, a.row, row); s < 0) return refused(s, kRowOpen);
        a.row.set32(row_rec::next, kNoRecord);
        a.row.set32(row_rec::first_cell, kNoRecord);
        a.row.set16(row_rec::free, kMostSpanColumns);
        a.row.set32(row_rec::last_cell, kNoRecord);
        a.row.set32(row_rec::start, text_position(b));
    }
    // Both kinds of row get their style here; one made ahead had none until now.
    a.row.set32(row_rec::style, intern_cell_style(b, c.cell_style));
    t.set32(table_rec::last_row, row);
    if (write_back(a, a.row) < 0) return std::unexpected(Refusal(kWriteFailed));
    if (const uint32_t group = t.u32(table_rec::last_group); group != kNoRecord) {
        if (const Status s = load(a, a.group, group); s < 0) return refused(s, kRowOpen);
        if (const uint16_t rows = a.group.u16(group_rec::rows); rows < kMostGroupRows) {
            a.group.set16(group_rec::rows, static_cast<uint16_t>(rows + 1));
        }
    }
    c.current_row = row;
    return {};
}

HandlerResult close_row(Converter& c) {
    Builder& b = c.builder;
    TableArea& a = b.tables;
    auto failed = [](Status s) {
        return s == kBadOffset ? std::unexpected(kUnsafeRow) : std::unexpected(Refusal(s));
    };
    if (const Status s = load(a, a.table, c.current_table); s < 0) return failed(s);
    if (const Status s = load(a, a.row, c.current_row); s < 0) return failed(s);
    const uint16_t width = a.row.u16(row_rec::width);
    // Compared only when the row closes, because each cell added to the row may still widen it.
    if (width > a.table.u16(table_rec::widest)) a.table.set16(table_rec::widest, width);
    // Tested before the start word is compared, as create_rows_ahead gives such a row a 0 there in
    // place of a text position.
    if (a.unsafe_rows.contains(c.current_row)) return std::unexpected(kUnsafeRow);
    // Every row holds at least one character.
    if (a.row.u32(row_rec::start) == text_position(b)) {
        if (auto lf = line_feed(b); !lf) return failed(std::to_underlying(lf.error()));
    }
    c.current_row = kNone;
    return {};
}

// Links the part of a row-spanning cell into the row now in the row working copy, in column
// order.
Status place_part(TableArea& a, uint32_t at, Cell& part) {
    // Expects the target row to be loaded already. A row's list stays sorted by column, and a part
    // that overlaps the cell to its right ends in kColumnClaimedTwice.
    WorkingCopy<row_rec::size>& row = a.row;
    const uint32_t end = part.end_column();
    if (row.u16(row_rec::width) < end) row.set16(row_rec::width, static_cast<uint16_t>(end));
    const uint32_t last_own = row.u32(row_rec::last_cell);
    const uint32_t first = row.u32(row_rec::first_cell);
    // The search starts at the last own cell if there is one, as the columns before its end are
    // taken; a row without own cells is searched from its first cell.
    const uint32_t from = last_own != kNoRecord ? last_own : first;
    if (from == kNoRecord) return kColumnClaimedTwice;

    uint32_t passed = kNoRecord;
    Cell passed_cell;
    for (uint32_t x = from, steps = 0; x != kNoRecord; ++steps) {
        if (steps > most_cells(a)) return kBadOffset;
        auto cell = read_cell(a, x);
        if (!cell) return cell.error();
        if (cell->column > part.column) {
            // A part over columns 2 and 3 with a cell at 3 to its right overlaps, as 3 < 4; a cell
            // at 4 leaves room.
            if (cell->column < end) return kColumnClaimedTwice;
            break;
        }
        passed = x;
        passed_cell = *cell;
        x = cell->next;
    }

    if (passed != kNoRecord) {
        part.next = passed_cell.next;
        passed_cell.next = at;
        if (write_cell(a, passed, passed_cell) < 0) return kWriteFailed;
        if (passed == last_own) {
            row.set16(row_rec::free, static_cast<uint16_t>(row.u16(row_rec::free) - part.span));
            // Directly behind the own cells the part joins them, and settle_row moves last_cell
            // and free past it. With a gap, free is just the gap: own cells up to column 2 and a
            // part at 5 leave 3.
            if (passed_cell.end_column() == part.column) {
                if (const Status s = settle_row(a, part.next, end, at); s < 0) return kBadOffset;
            } else {
                row.set16(row_rec::free, static_cast<uint16_t>(part.column - passed_cell.end_column()));
            }
        }
    } else {
        if (last_own != kNoRecord) return kColumnClaimedTwice;
        part.next = first;
        row.set32(row_rec::first_cell, at);
        row.set16(row_rec::free, static_cast<uint16_t>(row.u16(row_rec::free) - part.span));
        if (part.column == 0) {
            if (const Status s = settle_row(a, first, part.span, at); s < 0) return kBadOffset;
        }
    }
    return write_cell(a, at, part) < 0 ? kWriteFailed : 0;
}

// Creates `n` rows past the end of the table, each holding only the part of the spanning cell.
Status create_rows_ahead(TableArea& a, uint32_t n, const Cell& part, bool unsafe) {
    // Lays out each row and its cell as a pair, one pair behind the other, and writes them all in
    // one store. n must be at least 1, because last_ahead is worked out from n - 1.
    auto base = create(a, kAheadPairSize * n);
    if (!base) return base.error();
    std::vector<uint8_t> pairs(kAheadPairSize * n, 0);
    const uint32_t start_word = unsafe ? 0U : kReaderAttributeWord;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t row = *base + static_cast<uint32_t>(kAheadPairSize) * i;
        const uint32_t cell = row + static_cast<uint32_t>(row_rec::size);
        const std::span<uint8_t> r(pairs.data() + kAheadPairSize * i, row_rec::size);
        put32(r, row_rec::next, i + 1 < n ? row + static_cast<uint32_t>(kAheadPairSize) : kNoRecord);
        put32(r, row_rec::style, kNoRecord);
        put32(r, row_rec::first_cell, cell);
        put16(r, row_rec::width, static_cast<uint16_t>(part.end_column()));
        // Agrees with settle_row: a part at column 3 leaves the 3 columns before it free and is no
        // own cell yet; a part at column 0 is the last own cell and leaves the columns behind it.
        put16(r, row_rec::free,
              part.column != 0 ? part.column : static_cast<uint16_t>(kMostSpanColumns - part.span));
        put32(r, row_rec::last_cell, part.column == 0 ? cell : kNoRecord);
        put32(r, row_rec::start, start_word);
        const auto c = cell_bytes(part);
        std::copy(c.begin(), c.end(),
                  pairs.begin() + static_cast<ptrdiff_t>(kAheadPairSize * i + row_rec::size));
        if (unsafe) a.unsafe_rows.insert(row);
    }
    if (store(a, *base, pairs) < 0) return kWriteFailed;

    WorkingCopy<table_rec::size>& t = a.table;
    const uint32_t last_ahead = t.u32(table_rec::last_ahead);
    // New rows go behind rows already made ahead, or behind the last opened row if there are none.
    const uint32_t tail = last_ahead != kNoRecord ? last_ahead : t.u32(table_rec::last_row);
    if (const Status s = load(a, a.row, tail); s < 0) return s;
    a.row.set32(row_rec::next, *base);
    t.set32(table_rec::rows, t.u32(table_rec::rows) + n);
    t.set32(table_rec::ahead, t.u32(table_rec::ahead) + n);
    t.set32(table_rec::last_ahead, *base + static_cast<uint32_t>(kAheadPairSize) * (n - 1));
    return 0;
}

// Places a new cell in the current row and reaches it into the rows its rowspan covers.
Status add_cell(Converter& c, uint32_t column_span, uint32_t row_span, bool unsafe) {
    Builder& b = c.builder;
    TableArea& a = b.tables;
    if (const Status s = load(a, a.table, c.current_table); s < 0) return s;
    if (const Status s = load(a, a.row, c.current_row); s < 0) return s;
    auto at = create(a, cell_rec::size);
    if (!at) return at.error();
    Cell cell;
    cell.style = intern_cell_style(b, c.cell_style);
    // A row span past the limit is not cut to it but falls back to 1.
    cell.row_span = static_cast<uint16_t>(row_span <= kMostRowSpan ? row_span : 1);

    WorkingCopy<row_rec::size>& row = a.row;
    // Without an own cell the new one starts at column 0, in front of any parts further right;
    // otherwise it starts where the last own cell ends and takes over its `next`.
    if (const uint32_t last = row.u32(row_rec::last_cell); last == kNoRecord) {
        cell.column = 0;
        cell.next = row.u32(row_rec::first_cell);
        row.set32(row_rec::first_cell, *at);
    } else {
        auto previous = read_cell(a, last);
        if (!previous) return previous.error();
        cell.next = previous->next;
        cell.column = static_cast<uint16_t>(previous->end_column());
        previous->next = *at;
        if (write_cell(a, last, *previous) < 0) return kWriteFailed;
    }
    // Cut to the free columns so that it does not run into a part from a row above: a span of 4
    // with 2 free becomes 2.
    cell.span = static_cast<uint16_t>(std::min<uint32_t>(column_span, row.u16(row_rec::free)));
    // Moves last_cell past parts that directly follow, so the next cell starts behind them.
    if (const Status s = settle_row(a, cell.next, cell.end_column(), *at); s < 0) return s;
    if (row.u16(row_rec::width) < cell.end_column())
        row.set16(row_rec::width, static_cast<uint16_t>(cell.end_column()));
    cell.start = text_position(b);
    // Written before any part is created, since the parts lie behind it in the area.
    if (write_cell(a, *at, cell) < 0) return kWriteFailed;
    c.walk.table.state.cell_flag = 1;
    c.walk.table.state.current_cell = *at;
    c.walk.text_flags &= ~text_flag::kTextInCell;

    if (cell.row_span < 2) return 0;
    Cell part = cell;
    part.spanned = kSpannedPart;
    part.next = kNoRecord;
    part.start = *at;
    // First serves rows already made ahead, then creates the rest: a row span of 4 with one such
    // row places one part and makes 2 new rows. Each load saves the changed row that was in the
    // copy, the current row included.
    uint32_t remaining = cell.row_span - 1u;
    for (uint32_t next = row.u32(row_rec::next); remaining > 0 && next != kNoRecord; --remaining) {
        auto part_at = create(a, cell_rec::size);
        if (!part_at) return part_at.error();
        if (const Status s = load(a, a.row, next); s < 0) return s;
        Cell placed = part;
        if (const Status s = place_part(a, *part_at, placed); s < 0) return s;
        next = a.row.u32(row_rec::next);
    }
    if (remaining > 0) return create_rows_ahead(a, remaining, part, unsafe);
    return 0;
}

// Reads the spans, fills in the padding and then adds the cell; the style has to be complete by
// then, because add_cell interns it.
HandlerResult open_cell(const TagCall& call) {
    Converter& c = call.c;
    uint32_t column_span = 1;
    uint32_t row_span = 1;
    bool no_wrap = false;
    const auto attributes = call.nodes[call.node].attributes();
    for (const dom::Attribute& at : attributes) {
        if (at.code == attribute::colspan || at.code == attribute::rowspan) {
            if (const auto v = attr_number(at.value); v && *v != 0) {
                (at.code == attribute::colspan ? column_span : row_span) = std::min(*v, kMostColumnSpan);
            }
        } else if (at.code == attribute::nowrap) {
            no_wrap = true;
        }
    }
    const bool unsafe =
        !attributes.empty() &&
        (attributes.back().code == attribute::colspan || attributes.back().code == attribute::rowspan) &&
        first_word(attributes.back().value).size() >= kUnsafeSpanWord;

    TableWalk& tw = c.walk.table;
    if (tw.state.table_flag == 0) return std::unexpected(kNotWritten);
    uint8_t padding = 1;
    if (tw.state.padding_flag == kPaddingGiven) {
        if (tw.padding_given == 0) return std::unexpected(kNotWritten);
        padding = tw.padding_value;
    }
    CellStyle& style = c.cell_style;
    uint32_t flags = get_u32(style, cell_style::set_flags);
    // Sides padded by the element's own style keep it; the others get the table's cellpadding, or
    // 1, and are flagged as set.
    for (uint32_t side = 0; side < 4; ++side) {
        if ((flags & set::padding(side)) != 0) continue;
        style[cell_style::padding + 2 * side] = padding;
        flags |= set::padding(side);
    }
    put_u32(style, cell_style::set_flags, flags);
    if (no_wrap) style[cell_style::no_wrap] |= cell_style::kNoWrap;

    if (const Status s = add_cell(c, column_span, row_span, unsafe); s < 0) return refused(s, kCellOpen);
    return {};
}

// Trims the text only if cell_flag is set, which add_cell does. The flag stays as it is here,
// while current_cell is cleared either way.
HandlerResult close_cell(Converter& c) {
    Builder& b = c.builder;
    if (c.walk.table.state.cell_flag != 0) {
        // One byte is only half of a UTF-16 unit, so such a text is refused before the trailing
        // blank is dropped.
        if (utf16_code_page(b.code_page) && b.text.size() == 1) return std::unexpected(kSingleByteText);
        drop_trailing_blank(b);
    }
    c.walk.table.state.current_cell = kNoRecord;
    return {};
}

}  // namespace

HandlerResult row_handler(const TagCall& call) {
    if (call.c.walk.table_depth == 0) return {};
    return call.closing ? close_row(call.c) : open_row(call.c);
}

HandlerResult cell_handler(const TagCall& call) {
    if (call.c.walk.table_depth == 0) return {};
    return call.closing ? close_cell(call.c) : open_cell(call);
}

}  // namespace folvane::css_engine::builder
