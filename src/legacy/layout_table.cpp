// The layout of a legacy table block: its text, row groups, cell placement and its entries,
// table data and instance.
#include <algorithm>
#include <limits>

#include "legacy/layout.hpp"

namespace folvane::legacy::layout {

namespace {

// The sum is taken in 64 bits and held at 0xFFFFFFFF, because a wrapped column number could come
// out small and pass a field check it should fail.
uint32_t saturating_add(uint32_t a, uint32_t b) {
    const uint64_t s = uint64_t{a} + b;
    return s > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                    : static_cast<uint32_t>(s);
}

// Byte order swapped end to end: 300, which is 0x0000012C, becomes 0x2C010000.
uint32_t reversed_bytes(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// The width is split over two values. The multiplication wraps at 32 bits, so `a` keeps the low
// byte of the width on top of the unit, and the shift drops that same byte from `b`. A width of
// 300 (0x12C) gives 0x2C000000 plus the unit in `a` and 0x01000000 in `b`, with `wide` set. Up to
// 255, `b` is 0 and `wide` stays 0, so property_items writes no second value.
BoxFormat box_of_table(const model::TableBlock& t) {
    BoxFormat f;
    if (t.width.set) {
        f.flag = 1;
        f.a = t.width.value * (1u << 24) + t.width.unit;
        f.b = reversed_bytes(t.width.value) << 8;
        f.wide = t.width.value > 255 ? 1 : 0;
    }
    f.border = t.border != 0 ? 1 : 0;
    return f;
}

// Unlike a table's format, a cell's has `flag` set even without a width: `a` is then 0x100 alone.
// With a width, the bytes are split as in box_of_table, with 0x100 added to `a`.
BoxFormat box_of_cell(const model::Cell& c) {
    BoxFormat f;
    f.flag = 1;
    const uint32_t value = c.width.set ? c.width.value : 0;
    const uint32_t unit = c.width.set ? c.width.unit : 0;
    f.a = value * (1u << 24) + 0x100 + unit;
    if (c.width.set && value > 255) {
        f.wide = 1;
        f.b = reversed_bytes(value) << 8;
    }
    return f;
}

}  // namespace

// When the page's share fits the field, the page fits alone and the document is what is too large,
// which is noted apart from the page's own errors.
void DocumentFields::check(ErrorSlot& page_error, std::string_view field, uint64_t value, uint64_t page_share,
                           uint64_t PageBase::*count, unsigned bits, uint64_t scale) {
    const uint64_t bound = bits == 8 ? 0xFF : 0xFFFF;
    if (value <= bound) return;
    // The page would overflow the field even if it were laid out alone, so the error goes to the
    // page's slot and the document's state is left untouched.
    if (page_share > bound) {
        if (bits == 8)
            checked_u8(page_error, field, value);
        else
            checked_u16(page_error, field, value);
        return;
    }
    // `m_faulty` counts entries while `value` may count bytes, so `scale` brings both to the same
    // unit before they are subtracted.
    const uint64_t faulty_share = scale * (m_faulty.*count);
    // Does the overflow last once the share of the pages at fault is taken away? With an 8-bit
    // field, a value of 300 and a faulty share of 100, the 200 left fits; with a faulty share of
    // 20, the 280 left does not. The min keeps the unsigned subtraction from wrapping.
    if (value - std::min(value, faulty_share) > bound) m_overflow_stays = true;
    // The first document error and its page are kept. This test comes after the one above so that
    // later overflows can still set `m_overflow_stays`.
    if (m_error) return;
    m_error = field_overflow(field, value, bits);
    m_overflow_page = m_page;
}

namespace {

// A value counted over the whole document, of which the page laid out adds `page_share` and the
// earlier pages at fault at most `scale` times their share of `count`.
void check_document_field(LegacyLayout& state, std::string_view field, uint64_t value, uint64_t page_share,
                          uint64_t PageBase::*count, unsigned bits, uint64_t scale = 1) {
    state.fields.check(state.error, field, value, page_share, count, bits, scale);
}

// What a page's own share of an index into a list the whole document shares is: the entries it
// added (an entry of an earlier page is one the page alone would add too, among its first).
uint64_t own_share(uint64_t index, uint64_t base) {
    // With 250 entries before the page, index 260 is a share of 10, which fits a byte although the
    // index does not; index 5 stays 5.
    return index > base ? index - base : index;
}

// `rows` and `indexes` run in parallel: the cells of a non-empty row and that row's index in the
// table. Empty rows inside the group are left out, so the indexes can have gaps. The spans view
// the table's own cells, so the table must outlive the group.
struct RowGroup {
    size_t first_row = 0;
    std::vector<std::span<const model::Cell>> rows;
    std::vector<size_t> indexes;
};

// `row` is a position among the group's non-empty rows, not a row index of the table, and
// `rowspan` counts such rows too.
struct Placement {
    uint32_t column = 0;
    uint32_t row = 0;
    uint32_t colspan = 0;
    uint32_t rowspan = 0;
};

// Columns and rowspans within the group, cells taken row by row.
std::vector<Placement> place_cells(const RowGroup& group) {
    // Columns from `first` up to but not including `end`, taken by a cell from above through
    // `last_row`, itself included.
    struct Span {
        uint32_t first;
        uint32_t end;
        uint64_t last_row;
    };
    std::vector<Placement> out;
    std::vector<Span> occupied;
    for (size_t i = 0; i < group.rows.size(); ++i) {
        std::erase_if(occupied, [i](const Span& s) { return s.last_row < i; });
        // The walk with `k` below goes from left to right, but spans of later rows were appended
        // after those of earlier ones, so they must be put in column order first.
        std::stable_sort(occupied.begin(), occupied.end(),
                         [](const Span& a, const Span& b) { return a.first < b.first; });
        std::vector<Span> added;
        uint32_t c = 0;
        size_t k = 0;
        for (const model::Cell& cell : group.rows[i]) {
            // Moves past columns held from above. If a first row has A with rowspan 2 and then B,
            // A holds column 0, so the first cell of the second row starts at column 1. The max
            // keeps `c` from going back when held ranges overlap.
            while (k < occupied.size() && c >= occupied[k].first) {
                c = std::max(c, occupied[k].end);
                ++k;
            }
            const uint32_t column = c;
            // The rowspan is measured in table rows, then turned into a count of rows present. At
            // table row 4 a rowspan of 3 ends before row 7; if row 5 is empty and row 6 is in the
            // group, `h` is 2. A rowspan of 0 gives `h` 0, which is written as 1.
            const uint64_t bound = uint64_t{group.indexes[i]} + cell.rowspan;
            uint64_t h = 0;
            for (size_t r = i; r < group.rows.size() && group.indexes[r] < bound; ++r) ++h;
            c = saturating_add(c, cell.colspan);
            if (h >= 2) {
                const uint64_t last_row = i + h - 1;
                // Neighbouring cells that reach down to the same row are merged into one span,
                // which keeps the list short without changing the columns held.
                if (!added.empty() && added.back().end == column && added.back().last_row == last_row)
                    added.back().end = c;
                else
                    added.push_back({column, c, last_row});
            }
            out.push_back({column, static_cast<uint32_t>(i), uint32_t{cell.colspan},
                           static_cast<uint32_t>(std::max<uint64_t>(h, 1))});
        }
        // Added once the row is done, since these spans block the rows below and not the cells of
        // their own row.
        occupied.insert(occupied.end(), added.begin(), added.end());
    }
    return out;
}

// The length of `a` goes first, as four big-endian bytes, so that the border between the parts
// counts: {1},{2,3} and {1,2},{3} would otherwise give the same key and share an entry wrongly.
std::string class_key(const Bytes& a, const Bytes& b) {
    std::string key;
    key.reserve(a.size() + b.size() + 4);
    const auto n = static_cast<uint32_t>(a.size());
    for (int shift = 24; shift >= 0; shift -= 8) key.push_back(static_cast<char>(n >> shift));
    key.append(a.begin(), a.end());
    key.append(b.begin(), b.end());
    return key;
}

// Row groups: runs of rows tied together by rowspans, and the table's counts.
struct TableShape {
    // `empty_rows` holds just the empty rows that no group covers, in ascending order; `row_count`
    // leaves empty rows out, and `column_count` is the largest sum of colspans in a row.
    std::vector<RowGroup> groups;
    std::vector<size_t> empty_rows;
    uint64_t row_count = 0;
    uint64_t cell_count = 0;
    uint32_t column_count = 0;
};

TableShape shape_of(const model::TableBlock& table) {
    TableShape shape;
    // The first row index past the reach of the rowspans met so far. A row at or beyond it opens a
    // new group: with a rowspan of 2 in row 0, row 1 joins that group and row 2, if row 1 spans no
    // further, starts the next. It starts at 0, so the first non-empty row has a group to go into.
    uint64_t group_end = 0;
    for (size_t r = 0; r < table.row_count(); ++r) {
        const std::span<const model::Cell> row = table.row(r);
        uint32_t columns = 0;
        for (const model::Cell& c : row) columns = saturating_add(columns, c.colspan);
        shape.column_count = std::max(shape.column_count, columns);
        shape.cell_count += row.size();
        if (row.empty()) {
            // An empty row within the reach of a rowspan is dropped here, so layout_table writes
            // no line for it.
            if (r >= group_end) shape.empty_rows.push_back(r);
            continue;
        }
        if (r >= group_end) shape.groups.push_back({r, {}, {}});
        shape.groups.back().rows.push_back(row);
        shape.groups.back().indexes.push_back(r);
        ++shape.row_count;
        uint32_t tallest = 0;
        for (const model::Cell& c : row) tallest = std::max<uint32_t>(tallest, c.rowspan);
        group_end = std::max<uint64_t>(group_end, r + uint64_t{tallest});
    }
    return shape;
}

// A cell's content: its blocks, or its runs as one paragraph aligned as the cell asks (a header
// cell centred and bold).
void layout_cell(LegacyLayout& state, const model::TableBlock& table, const model::Cell& cell, uint32_t f,
                 uint32_t plain) {
    if (cell.holds_blocks) {
        layout_blocks(state, table.blocks_of(cell));
        return;
    }
    const auto runs = table.runs_of(cell);
    const bool has_text = std::ranges::any_of(runs, [](const model::RunView r) { return !r.text().empty(); });
    // Without text, no paragraph start is recorded and no closing line break is added.
    if (!has_text) {
        append_runs(state, runs, f, 0);
        return;
    }
    // An alignment the cell states wins over the header's default of 1, so a header cell can be
    // bold without being centred.
    const uint8_t align = cell.alignment ? static_cast<uint8_t>(*cell.alignment) : cell.header ? 1 : 0;
    const uint32_t style = align != 0 ? intern(state.paragraph_styles, ParagraphStyle{0, align, 0, 0, 0}) : 0;
    // Recorded before the runs are appended, because the position must be where the paragraph's
    // text begins.
    state.paragraph_starts.push_back({state.text_length(), style});
    const std::optional<uint32_t> written = append_runs(state, runs, f, cell.header ? model::kBold : 0);
    // The break is added unless the text already stands at a line end. It takes the format
    // append_runs returned, or `plain` when it returned none.
    if (!state.line_end) append_line_break(state, written.value_or(plain));
}

// The cells of a row group as laid out: their formats, whether each is a header, and where each
// ends from the group's start.
struct GroupCells {
    // `formats`, `ends` and `header_cells` have one entry per cell, in the same row-by-row order
    // that place_cells uses. `all_single` lets class1_entry leave the placements out.
    std::vector<uint32_t> formats;
    std::vector<uint32_t> ends;
    Bytes header_cells;
    bool all_single = true;
};

GroupCells layout_group(LegacyLayout& state, const model::TableBlock& table, const RowGroup& group,
                        uint32_t f, uint32_t plain) {
    const uint32_t s = state.text_length();
    GroupCells out;
    for (const std::span<const model::Cell> row : group.rows) {
        for (const model::Cell& cell : row) {
            // Interned before the cell's content is laid out, so the formats that a nested table
            // adds come later in the list.
            out.formats.push_back(intern(state.box_formats, box_of_cell(cell)));
            out.header_cells.push_back(cell.header ? 1 : 0);
            if (cell.colspan != 1 || cell.rowspan != 1) out.all_single = false;
            layout_cell(state, table, cell, f, plain);
            out.ends.push_back(state.text_length() - s);
        }
    }
    return out;
}

// The class-1 entry of a group, shared by the groups that have the same; its index.
uint32_t class1_entry(LegacyLayout& state, const RowGroup& group, GroupCells&& cells) {
    ErrorSlot& err = state.error;
    const std::vector<uint32_t>& formats = cells.formats;
    // `formats[0]` exists because shape_of puts no empty row in a group.
    const bool same_format =
        std::all_of(formats.begin(), formats.end(), [&](uint32_t x) { return x == formats[0]; });
    // The second byte tells how the rest is laid out: 0x02 for one 16-bit format index shared by
    // the cells, 0x04 for a byte per cell, and 0x10 added when no placements follow. Single cells
    // with formats 5, 6, 5 give 0x14 and the index bytes 5, 6, 5 and a padding 0.
    Bytes bytes{0x04, static_cast<uint8_t>((same_format ? 0x02 : 0x04) | (cells.all_single ? 0x10 : 0))};
    put_u8_field(bytes, err, "the cell count of a row group", formats.size());
    put_u8_field(bytes, err, "the row count of a row group", group.rows.size());
    const uint64_t base = state.fields.base().box_formats;
    if (same_format) {
        check_document_field(state, "the cell format index", formats[0], own_share(formats[0], base),
                             &PageBase::box_formats, 16);
        folvane_format::put_be16(bytes, static_cast<uint16_t>(formats[0] > 0xFFFF ? 0 : formats[0]));
    } else {
        for (uint32_t x : formats) {
            check_document_field(state, "a cell format index", x, own_share(x, base), &PageBase::box_formats,
                                 8);
            // An index too large for its byte is written as 0; the check above has noted the
            // overflow, so the layout goes on and can reach further errors.
            bytes.push_back(static_cast<uint8_t>(x > 0xFF ? 0 : x));
        }
        if (formats.size() % 2 != 0) bytes.push_back(0);
    }
    if (!cells.all_single) {
        for (const Placement& p : place_cells(group)) {
            put_u8_field(bytes, err, "the column of a cell", p.column);
            put_u8_field(bytes, err, "the row of a cell in its row group", p.row);
            put_u8_field(bytes, err, "the colspan of a cell", p.colspan);
            put_u8_field(bytes, err, "the rowspan of a cell", p.rowspan);
        }
    }
    // The header flags are part of the key, so groups with equal bytes but different header cells
    // get separate entries. The key must be built before both parts are moved into the entry.
    const std::string key = class_key(bytes, cells.header_cells);
    // The candidate index is the list's current size, the place a fresh entry is pushed to next;
    // when the key is known, the stored index is kept instead.
    auto [it, fresh] = state.class1_index.try_emplace(key, static_cast<uint32_t>(state.tables.class1.size()));
    if (fresh) state.tables.class1.push_back({std::move(bytes), std::move(cells.header_cells)});
    return it->second;
}

// The class-0 entry of the table, shared by the tables that have the same; its index.
uint32_t class0_entry(LegacyLayout& state, const model::TableBlock& table, uint32_t table_format,
                      const TableShape& shape, const std::vector<uint32_t>& class1_indexes) {
    ErrorSlot& err = state.error;
    // Also true for a table without row groups: the list is empty and the comparison with its
    // first element does not run.
    const bool one_class1 = std::all_of(class1_indexes.begin(), class1_indexes.end(),
                                        [&](uint32_t x) { return x == class1_indexes[0]; });
    Bytes head{0x0E, static_cast<uint8_t>(one_class1 ? 2 : 4),
               static_cast<uint8_t>(table.border != 0 ? 1 : 0), table.border, 0x00};
    check_document_field(state, "the table format index", table_format,
                         own_share(table_format, state.fields.base().box_formats), &PageBase::box_formats, 8);
    head.push_back(static_cast<uint8_t>(table_format > 0xFF ? 0 : table_format));
    put_u16_field(head, err, "the column count of a table", shape.column_count);
    put_u16_field(head, err, "the row count of a table", shape.row_count);
    put_u16_field(head, err, "the row-group count of a table", shape.groups.size());
    put_u16_field(head, err, "the cell count of a table", shape.cell_count);
    // The group indexes go into the key as four bytes each, whatever their size, so tables share
    // an entry when their heads and their lists of groups both match.
    Bytes list_key;
    for (uint32_t x : class1_indexes) folvane_format::put_be32(list_key, x);
    const std::string key0 = class_key(head, list_key);
    auto [it0, fresh0] =
        state.class0_index.try_emplace(key0, static_cast<uint32_t>(state.tables.class0.size()));
    if (fresh0) state.tables.class0.push_back({std::move(head), class1_indexes});
    return it0->second;
}

// The table data (where each group after the first starts, where each cell but a group's last
// ends) and the instance that points at it, its fields checked in the order the record holds
// them.
void add_instance(LegacyLayout& state, uint32_t class0, const std::vector<uint32_t>& group_starts,
                  const std::vector<uint32_t>& cell_ends) {
    ErrorSlot& err = state.error;
    Bytes data;
    for (uint32_t start : group_starts)
        put_u16_field(data, err, "the start of a row group in its table", start);
    // One long cell moves the whole table to two-byte ends; the instance records the choice as 3
    // or 5 so that the data can be read back. Three ends of 12, 40 and 7 after one group start
    // take 2 + 3 bytes, padded to 6.
    const bool one_byte = std::all_of(cell_ends.begin(), cell_ends.end(), [](uint32_t e) { return e < 256; });
    for (uint32_t e : cell_ends) {
        if (one_byte)
            data.push_back(static_cast<uint8_t>(e));
        else
            put_u16_field(data, err, "the end of a cell in its row group", e);
    }
    if (data.size() % 2 != 0) data.push_back(0);

    // Taken before this table's data is appended, so it points at the data's first byte, counted
    // with 4 added: the first table's offset is 4.
    const uint64_t offset = uint64_t{state.tables.table_data.size()} + 4;
    const uint64_t made = state.tables.instances.size();
    const PageBase& base = state.fields.base();
    const uint64_t own_made = made - base.instances;
    check_document_field(state, "the table-entry index of a table", class0, own_share(class0, base.class0),
                         &PageBase::class0, 8);
    check_document_field(state, "the offset of a table's data in the 04 09 record", offset,
                         offset - base.table_data, &PageBase::table_data, 16);
    check_document_field(state, "the table count of the 04 05 record", made, own_made, &PageBase::instances,
                         16);
    // This value is in bytes while the page base counts instances, hence the entry size as the
    // scale.
    check_document_field(state, "the size of the 04 05 record", sdoc::kInstanceEntryBytes * (made + 1),
                         sdoc::kInstanceEntryBytes * (own_made + 1), &PageBase::instances, 16,
                         sdoc::kInstanceEntryBytes);
    state.tables.instances.push_back(
        {class0, static_cast<uint8_t>(one_byte ? 3 : 5), static_cast<uint32_t>(offset)});
    state.tables.table_data.insert(state.tables.table_data.end(), data.begin(), data.end());
}

}  // namespace

void layout_table(LegacyLayout& state, const model::TableBlock& table) {
    // Returns before the depth is raised, so the count stays balanced; the table writes nothing,
    // and an error met earlier is kept.
    if (state.table_depth >= kMaxTableDepth) {
        if (!state.error)
            state.error =
                FieldOverflow{"the nesting depth of a table", state.table_depth + 1, kMaxTableDepth, 0};
        return;
    }
    ++state.table_depth;

    const uint32_t t = state.text_length();
    const uint32_t f = intern(state.font_sizes, uint16_t{12});
    const uint32_t plain = intern(state.text_formats, TextFormat{f, 0, 0, 0, 0});
    uint32_t g_format = plain;
    if (table.border != 0) {
        // The border is placed from bit 16 up: a border of 2 gives 0x70020000. Line breaks that
        // belong to the table itself then use the format carrying this value, while cell text
        // keeps `plain`.
        const uint32_t v = intern(state.property_values, 0x70000000u + uint32_t{table.border} * 0x10000u);
        g_format = intern(state.text_formats, TextFormat{f, 0, 0, 1, v});
    }
    state.paragraph_starts.push_back({t, 0});
    append_line_break(state, g_format);
    const uint32_t table_format =
        table.width.set || table.border != 0 ? intern(state.box_formats, box_of_table(table)) : 0;

    const TableShape shape = shape_of(table);
    size_t next_empty = 0;
    // Writes a line for each ungrouped empty row before `limit`. `next_empty` moves forward
    // through the ascending list, so no row is written twice: with empty rows 0 and 3 and groups
    // at 1 and 4, each group is preceded by one such line.
    auto write_empty_rows_before = [&](size_t limit) {
        while (next_empty < shape.empty_rows.size() && shape.empty_rows[next_empty] < limit) {
            state.paragraph_starts.push_back({state.text_length(), 0});
            append_line_break(state, g_format);
            ++next_empty;
        }
    };

    std::vector<uint32_t> group_starts;  // of the groups after the first, from the table's start
    std::vector<uint32_t> cell_ends;
    std::vector<uint32_t> class1_indexes;
    for (size_t g = 0; g < shape.groups.size(); ++g) {
        const RowGroup& group = shape.groups[g];
        write_empty_rows_before(group.first_row);
        // Measured after the empty rows' lines, so that the offset points at the group's own text:
        // a table at 100 and a group at 160 give 60.
        if (g > 0) group_starts.push_back(state.text_length() - t);
        GroupCells cells = layout_group(state, table, group, f, plain);
        // Leaving out the last end needs at least one cell in the group, which shape_of ensures.
        cell_ends.insert(cell_ends.end(), cells.ends.begin(), cells.ends.end() - 1);
        class1_indexes.push_back(class1_entry(state, group, std::move(cells)));
    }

    // The largest limit flushes the empty rows left after the last group, or those of a table with
    // no groups.
    write_empty_rows_before(std::numeric_limits<size_t>::max());
    state.paragraph_starts.push_back({state.text_length(), 0});
    append_line_break(state, g_format);

    const uint32_t class0 = class0_entry(state, table, table_format, shape, class1_indexes);
    // By now nested tables have added their own instances, so an inner table comes before the one
    // that holds it. The range is pushed right after the instance to keep both lists in the same
    // order.
    add_instance(state, class0, group_starts, cell_ends);
    // The length covers the opening and closing line breaks as well as the cells.
    state.tables.ranges.push_back({t, state.text_length() - t});
    --state.table_depth;
}

}  // namespace folvane::legacy::layout
