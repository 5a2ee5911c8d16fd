// One table instance read into its cells: the shapes of the class records, the group and cell
// starts of its 04 09 layout, and the cell formats of the properties.
#include <limits>

#include "format/read/cells.hpp"
#include "format/read/charset.hpp"
#include "format/read/page.hpp"
#include "format/read/tables.hpp"
#include "format/try.hpp"

namespace folvane_format::read::page {

namespace {

constexpr size_t kTableInstanceGrouping = 1;
// In the chunked form the values begin at this byte of each record.
constexpr size_t kChunkStart = 4;
constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();

// The starts exactly as stored. Whether they are absolute or relative depends on the layout flags,
// which group_start and read_cell apply later.
struct Layout {
    std::vector<uint32_t> group_starts;
    std::vector<uint32_t> cell_starts;
};

// The records of a cell layout, taken in turn from the named one on.
class LayoutRecords {
  public:
    LayoutRecords(const Document& doc, uint32_t number) : m_doc(doc), m_number(number) {}
    // Each call moves on to the next record number, so the lists must be read in their stored
    // order.
    std::expected<ByteView, Error> take() {
        const auto rec = m_doc.record(m_number++);
        if (!rec) return std::unexpected(Error::damaged("04 09 past the last record"));
        if (rec->size() < 2 || (*rec)[0] != 0x04 || (*rec)[1] != 0x09)
            return std::unexpected(Error::damaged("table instance pointing at a record other than 04 09"));
        return *rec;
    }

  private:
    const Document& m_doc;
    size_t m_number;
};

std::expected<std::vector<uint32_t>, Error> values_at(ByteView record, size_t at, size_t count,
                                                      size_t width) {
    cells::Reader reader{record, at, "04 09 cell layout"};
    return cells::read_values(reader, count, width);
}

std::expected<Layout, Error> read_layout(const Document& doc, const cells::TableInstance& t, size_t groups,
                                         size_t cell_starts) {
    const size_t group_width = (t.layout_flags & cells::kGroupStarts16) ? 2 : 4;
    // The 8-bit flag wins if both narrow flags are set, and 32-bit starts are used when neither
    // is.
    const size_t cell_width = (t.layout_flags & cells::kCellStarts8)    ? 1
                              : (t.layout_flags & cells::kCellStarts16) ? 2
                                                                        : 4;
    LayoutRecords records(doc, t.layout_record);
    Layout layout;
    // The plain form keeps both lists in one record, the cell starts directly after the group
    // starts.
    if (!(t.layout_flags & cells::kChunked)) {
        FOLVANE_TRY_ASSIGN(auto rec, records.take());
        FOLVANE_TRY_ASSIGN(auto g, values_at(rec, t.layout_offset, groups, group_width));
        FOLVANE_TRY_ASSIGN(auto c,
                           values_at(rec, t.layout_offset + groups * group_width, cell_starts, cell_width));
        return Layout{std::move(g), std::move(c)};
    }
    // Reads one list over as many records as it needs. With 10000 two-byte starts, the first
    // record gives 8192 and the second 1808. The next list begins in a fresh record, and an empty
    // list takes none.
    auto chunks = [&](size_t count, size_t width, size_t quota,
                      std::vector<uint32_t>& out) -> std::expected<void, Error> {
        while (out.size() < count) {
            FOLVANE_TRY_ASSIGN(auto rec, records.take());
            FOLVANE_TRY_ASSIGN(auto v,
                               values_at(rec, kChunkStart, std::min(quota, count - out.size()), width));
            out.insert(out.end(), v.begin(), v.end());
        }
        return {};
    };
    FOLVANE_TRY(chunks(groups, group_width, group_width == 2 ? 8192 : 4096, layout.group_starts));
    // The quotas all come to 16384 bytes of values per record, whatever the width.
    const size_t cell_quota = cell_width == 1 ? 16384 : cell_width == 2 ? 8192 : 4096;
    FOLVANE_TRY(chunks(cell_starts, cell_width, cell_quota, layout.cell_starts));
    return layout;
}

// The sum is taken in 64 bits. Callers pass 32-bit quantities, and read_groups keeps the row
// offset within that range too, so it cannot wrap before the check.
std::optional<uint32_t> add(uint64_t a, uint64_t b) {
    if (a + b > kMax) return std::nullopt;
    return static_cast<uint32_t>(a + b);
}

}  // namespace

std::expected<std::vector<TableRef>, Error> table_refs(const Document& doc, uint64_t group, uint32_t from,
                                                       uint32_t to) {
    FOLVANE_TRY_ASSIGN(auto rows, tables::group_rows(doc, kTableInstanceGrouping, group, from, to));
    std::vector<TableRef> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        // One row without this column fails the whole call, so callers never get a partial list.
        if (!row.has_value)
            return std::unexpected(Error::damaged("04 02 of the table instances without column 2"));
        out.push_back({row.key, row.code, row.value});
    }
    return out;
}

namespace {

std::unexpected<Error> damaged(std::string_view what) {
    return std::unexpected(Error::damaged(what));
}

// A table instance's cells as they are read, group after group, from the starts of its layout.
struct CellReading {
    const cells::Classes& classes;
    const cells::TableInstance& instance;
    const TableRef& ref;
    const Layout& layout;
    const props::Properties* properties;
    Table& table;
    uint32_t unit = 1;  // the bytes of a character of the document's text
    bool caption = false;
    // Both cursors run through the whole table and are not reset between groups.
    size_t next_group_start = 0;
    size_t next_cell_start = 0;
    // Rows taken up by the groups already read; it turns a row within a group into a row of the
    // table.
    uint64_t row_offset = 0;
};

// Where row group `g` starts: the first, without a caption, just past the table's start.
std::expected<uint32_t, Error> group_start(CellReading& reading, uint64_t g) {
    // This start is not stored, so the cursor stays put: a table at 100 with 2-byte characters has
    // its first group at 102. read_table_instance asks for one stored start fewer to match.
    if (g == 0 && !reading.caption) {
        const auto s = add(reading.ref.start, reading.unit);
        if (!s) return damaged("cell start past 2^32");
        return *s;
    }
    if (reading.next_group_start >= reading.layout.group_starts.size())
        return damaged("04 09 with fewer group starts than groups");
    const uint32_t stored = reading.layout.group_starts[reading.next_group_start++];
    // 16-bit group starts count from the table's start, while 32-bit ones are already absolute.
    const auto s = (reading.instance.layout_flags & cells::kGroupStarts16) ? add(reading.ref.start, stored)
                                                                           : add(0, stored);
    if (!s) return damaged("cell start past 2^32");
    return *s;
}

// Cell `j` of a row group: its start, format, place and spans.
std::expected<Cell, Error> read_cell(CellReading& reading, const cells::RowGroupEntry& rg, size_t j,
                                     uint32_t start_of_group, cells::IndexCursor& formats) {
    Cell cell;
    // The first cell shares its group's start and uses no stored one, which is why the layout
    // holds only cells minus groups cell starts.
    if (j == 0) {
        cell.start = start_of_group;
    } else {
        if (reading.next_cell_start >= reading.layout.cell_starts.size())
            return damaged("04 09 with fewer cell starts than the row groups' cells");
        const uint32_t stored = reading.layout.cell_starts[reading.next_cell_start++];
        const bool relative_cells =
            reading.instance.layout_flags & (cells::kCellStarts8 | cells::kCellStarts16);
        // Narrow cell starts count from their group, not from the table: group start 500 and
        // stored 30 give 530.
        const auto s = relative_cells ? add(start_of_group, stored) : add(0, stored);
        if (!s) return damaged("cell start past 2^32");
        cell.start = *s;
    }
    const auto format = formats.next();
    if (!format) return damaged("class-1 format list shorter than its cells");
    cell.format_index = *format;
    uint32_t row_in_group = 0;
    if (rg.spans) {
        if (j >= rg.spans->size()) return damaged("class-1 span list shorter than its cells");
        // Four numbers per cell: column, row within the group, column span and row span.
        const auto& q = (*rg.spans)[j];
        cell.column = q[0];
        row_in_group = q[1];
        cell.column_span = q[2];
        cell.row_span = q[3];
    } else {
        // Without a span list the cells stand side by side in the group's first row, one per
        // column.
        cell.column = static_cast<uint16_t>(j);
    }
    const auto row = add(row_in_group, reading.row_offset);
    if (!row) return damaged("cell row past 2^32");
    cell.row = *row;
    // The sums are widened before comparing, since a row near 2^32 plus its span would wrap in 32
    // bits and pass.
    if (cell.column_span == 0 || cell.row_span == 0 ||
        uint32_t{cell.column} + cell.column_span > reading.table.column_count ||
        uint64_t{cell.row} + cell.row_span > reading.table.row_count)
        return damaged("cell outside the table's columns and rows");
    cell.format = props::cell_format(reading.properties, cell.format_index);
    return cell;
}

// The cells of `groups` row groups, named in turn by the class-0 entry's group list.
std::expected<void, Error> read_groups(CellReading& reading, const cells::TableEntry& entry,
                                       uint64_t groups) {
    cells::IndexCursor group_list(entry.row_groups);
    for (uint64_t g = 0; g < groups; ++g) {
        const auto number = group_list.next();
        if (!number) return damaged("class-0 group list shorter than the 04 09 groups");
        if (*number >= reading.classes.row_groups.size() || !reading.classes.row_groups[*number])
            return damaged("row group naming a missing class-1 entry");
        // The class-1 entry gives only the shape; the positions come from the layout, so several
        // groups may name the same entry.
        const cells::RowGroupEntry& rg = *reading.classes.row_groups[*number];
        // A group's start is used as its first cell's start, so a group without cells would use up
        // a start that belongs to no cell.
        if (rg.cell_count == 0) return damaged("class-1 entry without cells");
        FOLVANE_TRY_ASSIGN(const uint32_t start_of_group, group_start(reading, g));
        // The format list belongs to the class-1 entry, so it is read from its beginning for each
        // group.
        cells::IndexCursor formats(rg.formats);
        for (size_t j = 0; j < rg.cell_count; ++j) {
            FOLVANE_TRY_ASSIGN(Cell cell, read_cell(reading, rg, j, start_of_group, formats));
            reading.table.cells.push_back(std::move(cell));
        }
        reading.row_offset += rg.row_count;
        if (reading.row_offset > kMax) return damaged("table rows past 2^32");
    }
    // Leftover starts mean the layout and the class-1 cell counts disagree, so the cells already
    // placed cannot be relied on. Too few starts are caught in read_cell.
    if (reading.next_cell_start != reading.layout.cell_starts.size())
        return damaged("04 09 with more cell starts than the row groups' cells");
    return {};
}

// Each cell ends where the next starts, the last one character before the table's end; the caption
// runs from just past the table's start to the first cell.
std::expected<void, Error> close_cells(Table& table, const TableRef& ref, uint32_t unit, bool caption) {
    // If the sum passes the 32-bit range, kMax stands in, and any cell starting below it then
    // fails the order check.
    const uint32_t caption_start = add(ref.start, unit).value_or(kMax);
    if (!table.cells.empty()) {
        if (table.end < unit) return damaged("table of cells without text");
        uint32_t next_start = table.end - unit;
        // Walks backwards because each end is the following cell's start. For a table from 100 to
        // 200 with 1-byte characters and cells at 101, 120 and 150, the ends are 199, 150 and 120
        // in that order. Equal starts are allowed and give an empty cell.
        for (size_t i = table.cells.size(); i-- > 0;) {
            Cell& c = table.cells[i];
            c.end = next_start;
            if (c.start < caption_start || c.start > c.end)
                return damaged("cell starts out of order or outside the table");
            next_start = c.start;
        }
    }
    table.caption_start = caption_start;
    table.caption_end = table.cells.empty() ? table.end : table.cells.front().start;
    // The loop has already placed the first cell at or after the caption's start, so this can fail
    // only for a table without cells that is shorter than one character.
    if (caption && table.caption_end < table.caption_start) return damaged("table caption outside the table");
    return {};
}

}  // namespace

// Checks the class entries, reads the stored starts, builds the cells and then closes them. Faults
// in the structure fail the call, while unreadable properties, regions or preformatted blocks only
// leave their part out.
std::expected<Table, Error> read_table_instance(const Document& doc, const TableRef& ref) {
    const cells::Classes& classes = doc.classes();
    if (ref.instance >= classes.instances.size())
        return std::unexpected(Error::damaged("table instance past the last"));
    const cells::TableInstance& instance = classes.instances[ref.instance];
    if (instance.class0 >= classes.tables.size() || !classes.tables[instance.class0])
        return std::unexpected(Error::damaged("table instance naming a missing class-0 entry"));
    const cells::TableEntry& entry = *classes.tables[instance.class0];
    // Keeps the subtraction that gives the stored cell starts from wrapping below zero.
    if (entry.cell_count < entry.row_group_count)
        return std::unexpected(Error::damaged("class-0 entry with more groups than cells"));

    const bool caption = instance.caption_flag != 0;
    size_t stored_groups = entry.row_group_count;
    // Without a caption the first group's start is implied. For 3 groups and 10 cells the layout
    // then holds 2 group starts and 7 cell starts.
    if (!caption && stored_groups > 0) --stored_groups;
    const size_t stored_cells = size_t{entry.cell_count} - entry.row_group_count;
    FOLVANE_TRY_ASSIGN(auto layout, read_layout(doc, instance, stored_groups, stored_cells));

    const TextCharset charset = charset_of(doc.header().encoding_flags, doc.header().charset_mib);
    const uint32_t unit = charset.unit_size();
    const auto end = add(ref.start, ref.length);
    if (!end) return std::unexpected(Error::damaged("table past 2^32"));
    const auto props = doc.properties();
    // With a null pointer, cell_format gives default formats, so a table stays readable without
    // its properties.
    const props::Properties* properties = props ? &props->get() : nullptr;

    Table table;
    table.start = ref.start;
    table.end = *end;
    table.instance = ref.instance;
    table.row_count = entry.row_count;
    table.format_index = entry.format_index;
    table.column_count = entry.column_count;
    table.carried = entry.carried;
    table.caption_flag_byte = instance.caption_flag;
    table.caption_flag = caption ? 1 : 0;

    // Adds back the group whose start was implied.
    uint64_t groups = layout.group_starts.size() + (caption ? 0 : 1);
    // An entry with neither groups nor stored cell starts would otherwise count one implied group
    // and fail on its empty group list.
    if (!caption && entry.row_group_count == 0 && layout.cell_starts.empty()) groups = 0;
    if (groups > kMax) return std::unexpected(Error::damaged("more row groups than 2^32"));
    // Both counts stand for starts already read from the layout's bytes.
    table.cells.reserve(static_cast<size_t>(groups) + layout.cell_starts.size());
    CellReading reading{classes, instance, ref, layout, properties, table, unit, caption};
    FOLVANE_TRY(read_groups(reading, entry, groups));
    // Must follow read_groups, since the ends are derived from the full list of starts.
    FOLVANE_TRY(close_cells(table, ref, unit, caption));

    if (auto r = regions(doc, table.start, table.end)) table.regions = std::move(*r);
    if (auto b = preformatted_blocks(doc, table.start, table.end)) table.blocks = std::move(*b);
    table.format = props::cell_format(properties, entry.format_index);
    return table;
}

}  // namespace folvane_format::read::page
