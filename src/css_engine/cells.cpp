/*
 * Walks the area's linked tables, rows and cells and packs them into byte records held in the two
 * maps of one CellState. serialise_tables comes first: it interns a table's bands, then the table
 * record that names them by key, and appends an instance. order_tables then ranks bands before
 * tables, because table records swap band keys for ranks. renumber_cell_styles replaces style
 * numbers in place. Both later steps edit record bytes without updating the map's index, so
 * nothing may be interned after them. A failure is returned as a Code and can leave the state
 * partly filled.
 */
#include "css_engine/cells.hpp"

#include <algorithm>

#include "format/try.hpp"

namespace folvane::css_engine::cells {

using folvane_format::get_le16;
using folvane_format::get_le32;
using folvane_format::put_le16;
using folvane_format::put_le32;
using kinds::kFailed;
using kinds::kNotEstablished;

namespace {

// Ranks are kept in 16 bits; 0xFFFE records use ranks 0 to 0xFFFD.
constexpr uint32_t kMaxDistinctTables = 0xFFFE;
// A band's cell and row counts go into 16-bit fields of its record.
constexpr uint16_t kMostCellsOrRows = 0xFFFF;
// Depths come from a 16-bit level, so without this bound instances_by_depth could be asked for
// 65,536 groups.
constexpr uint32_t kMaxDepths = 256;

// Overwrites two bytes that must already exist, where put_le16 appends.
void set_le16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void set_le32(Bytes& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A record of the area at `offset`, or nothing when it does not lie inside.
bool inside(ByteView area, uint32_t offset, size_t size) {
    // Offsets with the top bit set, kNone among them, are refused first. The subtraction runs only
    // once offset <= size, so it cannot wrap: in an area of 100 bytes, offset 80 leaves 20 and a
    // 24-byte row is refused.
    return static_cast<int32_t>(offset) >= 0 && offset <= area.size() && area.size() - offset >= size;
}

// Here row counts from the band's first row, and rows without cells are not counted.
struct BandCell {
    uint32_t style;
    uint16_t column, row, column_span, row_span;
};

// One use more for every run of equal consecutive styles.
std::expected<void, Code> count_style_runs(const std::vector<uint32_t>& styles,
                                           std::vector<kinds::Use>& uses) {
    for (size_t i = 0; i < styles.size(); ++i) {
        // Styles 5 5 9 5 give style 5 two uses and style 9 one.
        if (i > 0 && styles[i] == styles[i - 1]) continue;
        if (styles[i] >= uses.size()) return std::unexpected(kFailed);
        ++uses[styles[i]].count;
    }
    return {};
}

}  // namespace

const CellKeyEntry* CellKeyMap::find_key(uint32_t key) const {
    // The binary search relies on entries staying in insertion order; order_cells writes ranks
    // into them but does not move them.
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const CellKeyEntry& e, uint32_t k) { return e.key < k; });
    return it != entries.end() && it->key == key ? &*it : nullptr;
}

CellKeyEntry* CellKeyMap::find_key(uint32_t key) {
    // Dropping const is allowed because the map itself is not const here.
    return const_cast<CellKeyEntry*>(static_cast<const CellKeyMap&>(*this).find_key(key));
}

Interned intern_cell(CellKeyMap& map, ByteView bytes, uint32_t previous_key) {
    std::string name(bytes.begin(), bytes.end());
    if (auto it = map.index.find(name); it != map.index.end()) {
        CellKeyEntry& e = map.entries[it->second];
        // The count stops at 0xFFFF instead of wrapping to 0, which would rank the most used
        // record last.
        if (e.key != previous_key && e.uses != 0xFFFF) ++e.uses;
        return {e.key, false};
    }
    CellKeyEntry e;
    e.bytes.assign(bytes.begin(), bytes.end());
    // With the starting offset of 4096 the first key is 4112. If that record has 44 bytes, the
    // offset becomes 4156 and the next key is 4172.
    e.key = map.offset + 16;
    e.uses = 1;
    map.offset += 16 + static_cast<uint32_t>(bytes.size());
    // The index stores a position, not a pointer, because push_back may move the entries. The
    // position is taken before the push, so it is that of the new entry.
    map.index.emplace(std::move(name), map.entries.size());
    map.entries.push_back(std::move(e));
    return {map.entries.back().key, true};
}

std::vector<size_t> shell_gaps(size_t n) {
    // The gaps decide where equal counts end up, so changing them changes the output bytes.
    if (n <= 8) return {1};
    size_t c = 1;
    while (3 * c < n / 9) c = 3 * c + 1;
    std::vector<size_t> gaps;
    // Dividing by 3 retraces the 3c + 1 series down to 1. For n = 100, n / 9 is 11, c stops at 4
    // and the gaps are 13, 4, 1; for n = 9 they are 4, 1.
    for (size_t h = 3 * c + 1; h >= 1; h /= 3) gaps.push_back(h);
    return gaps;
}

std::expected<std::vector<std::pair<uint32_t, uint32_t>>, Code> order_cells(CellKeyMap& map, size_t n) {
    if (map.entries.size() < n) return std::unexpected(kNotEstablished);
    struct Pair {
        size_t entry;
        uint16_t uses;
    };
    std::vector<Pair> a;
    a.reserve(n);
    // Positions are sorted in place of the entries, which must stay sorted by key for find_key.
    for (size_t i = 0; i < n; ++i) a.push_back({i, map.entries[i].uses});
    for (size_t h : shell_gaps(n)) {
        for (size_t i = h; i < n; ++i) {
            const Pair x = a[i];
            size_t j = i;
            // The strict comparison stops at an equal count, so a tie is not moved within one gap,
            // though wider gaps can still carry a record past its equals.
            while (j >= h && a[j - h].uses < x.uses) {
                a[j] = a[j - h];
                j -= h;
            }
            a[j] = x;
        }
    }
    std::vector<std::pair<uint32_t, uint32_t>> out;
    out.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        CellKeyEntry& e = map.entries[a[k].entry];
        e.order = static_cast<uint16_t>(k);
        out.emplace_back(e.key, static_cast<uint32_t>(e.bytes.size()));
    }
    // Keys already given stay as they are; only the running offset moves on, by 8 bytes per
    // ordered entry.
    map.offset += static_cast<uint32_t>(8 * n);
    return out;
}

namespace {

// The lists of the area are linked by offsets; no walk visits more records than the area can
// hold, so a list that loops ends as a malformed area instead of a hang.
struct AreaBounds {
    size_t tables, rows, cells;
};

// One table's walk over its rows, band by band, and what its record counts.
struct TableWalk {
    TableWalk(ByteView a, const AreaBounds& m, const TableInstance& head) : area(a), most(m), in(head) {}

    ByteView area;
    AreaBounds most;
    TableInstance in;
    // Keys start at 4112, so previous = 0 matches no band and the first band opens the first run.
    // r counts the rows with cells read so far in the whole table.
    uint32_t r = 0, previous = 0, current_run = 1, runs = 0, longest = 0;
    uint32_t total_rows = 0, total_cells = 0, column_end = 0;
    std::vector<uint32_t> keys;
    size_t rows_seen = 0, cells_seen = 0;
};

// The rows that row spans tie together, and the greatest column, row and spans of their cells.
struct Band {
    std::vector<BandCell> cells;
    uint32_t rows = 0;
    uint16_t column = 0, row = 0, column_span = 0, row_span = 0;
};

// The instance of a table as its head gives it: depth, text range and caption.
TableInstance instance_head(CellState& s, ByteView t) {
    const uint32_t start = *get_le32(t, area::kTableStart), end = *get_le32(t, area::kTableEnd);
    const uint16_t level = *get_le16(t, area::kTableLevel);
    TableInstance in;
    // A nonzero level whose end is 0 is taken one level up: level 3 with end 0 gives depth 2.
    in.depth = static_cast<uint16_t>(level != 0 && end == 0 ? level - 1 : level);
    // Kept one above the deepest instance, so that instances_by_depth can index its groups by
    // depth.
    s.depths = std::max<uint32_t>(s.depths, uint32_t{in.depth} + 1);
    in.start = start;
    in.end = end;
    const uint32_t cap_start = *get_le32(t, area::kTableCaptionStart),
                   cap_end = *get_le32(t, area::kTableCaptionEnd);
    // Equal ends mean no caption and leave caption_kind at 0; otherwise the low bit of the side
    // gives 1 or 2.
    if (cap_start != cap_end) {
        in.caption_kind = static_cast<uint8_t>(1 + (t[area::kTableCaptionSide] & 1));
        in.caption_start = cap_start;
        in.caption_end = cap_end;
    }
    // Taken before the first band is read, so it points at that band's cell count in the stream.
    in.stream_offset = static_cast<uint32_t>(s.cell_starts.size());
    return in;
}

// Reads the band that starts at `row`, appending its cells' starts to the cell stream; `row`
// ends on the row after it.
std::expected<Band, Code> read_band(CellState& s, TableWalk& t, uint32_t& row) {
    const ByteView area = t.area;
    const uint32_t first_row = t.r;
    // The row count t.r must reach before the band may close; at first, just this row.
    uint32_t needed = t.r + 1;
    Band band;
    uint32_t band_first_start = 0;
    do {
        // rows_seen belongs to the table's walk and is not reset between bands, so a loop that
        // crosses bands is caught too.
        if (!inside(area, row, area::kRowSize) || ++t.rows_seen > t.most.rows)
            return std::unexpected(kNotEstablished);
        const auto in_band = static_cast<uint16_t>(t.r - first_row);
        bool any_cell = false;
        for (uint32_t c = *get_le32(area, row + area::kRowFirstCell); c != kNone;) {
            if (!inside(area, c, area::kCellSize) || ++t.cells_seen > t.most.cells)
                return std::unexpected(kNotEstablished);
            const ByteView cell = area.subspan(c, area::kCellSize);
            // The link is followed before the spanned-part test, so that the continue below still
            // advances.
            c = *get_le32(cell, area::kCellNext);
            // Set even for a spanned part, so a row made up only of such parts still counts as a
            // row.
            any_cell = true;
            if (*get_le16(cell, area::kCellFlags) & area::kSpannedPart) continue;
            // Checked before the push, so the count always fits the 16-bit fields of the record
            // and the cell stream.
            if (band.cells.size() == kMostCellsOrRows) return std::unexpected(kBandTooWide);
            const BandCell bc{*get_le32(cell, area::kCellStyle), *get_le16(cell, area::kCellColumn), in_band,
                              *get_le16(cell, area::kCellColumnSpan), *get_le16(cell, area::kCellRowSpan)};
            t.column_end = std::max(t.column_end, uint32_t{bc.column} + bc.column_span);
            // At t.r = 5 a row span of 3 raises needed to 8, which ties rows 5, 6 and 7 into this
            // band.
            needed = std::max(needed, t.r + bc.row_span);
            const uint32_t cell_start = *get_le32(cell, area::kCellStart);
            put_le32(s.cell_starts, cell_start);
            band.column = std::max(band.column, bc.column);
            band.row = std::max(band.row, bc.row);
            band.column_span = std::max(band.column_span, bc.column_span);
            band.row_span = std::max(band.row_span, bc.row_span);
            if (band.cells.empty()) {
                band_first_start = cell_start;
                // Only a band's first cell that is not a spanned part counts here; later cells are
                // measured from it.
                t.in.greatest_first_start = std::max(t.in.greatest_first_start, cell_start);
            } else {
                t.in.greatest_distance = std::max(t.in.greatest_distance, cell_start - band_first_start);
            }
            band.cells.push_back(bc);
        }
        if (any_cell) {
            if (band.rows == kMostCellsOrRows) return std::unexpected(kBandTooTall);
            ++t.r;
            ++band.rows;
        } else {
            // An empty row: the spans that reach over it no longer do.
            for (BandCell& bc : band.cells)
                if (uint32_t{bc.row} + bc.row_span > in_band) --bc.row_span;
            // In the example of needed = 8, an empty row met at t.r = 6 lowers it to 7 and the
            // span from 3 to 2. When the band's first row is empty, needed falls to t.r and the
            // band ends with no rows.
            if (needed > t.r) --needed;
        }
        row = *get_le32(area, row + area::kRowNext);
    } while (t.r < needed && row != kNone);
    return band;
}

// The band's record, interned; a new one counts the runs of its cells' styles.
std::expected<void, Code> add_band(CellState& s, TableWalk& t, const Band& band,
                                   std::vector<kinds::Use>& cell_uses) {
    // A 20-byte head, then 12 bytes per cell. The fields at 6, 8 and 18 stay zero until
    // renumber_cell_styles fills them, so bands are compared by their old style numbers.
    Bytes bytes(20, 0);
    set_le16(bytes, 2, static_cast<uint16_t>(band.cells.size()));
    set_le16(bytes, 4, static_cast<uint16_t>(band.rows));
    set_le16(bytes, 10, band.column);
    set_le16(bytes, 12, band.row);
    set_le16(bytes, 14, band.column_span);
    set_le16(bytes, 16, band.row_span);
    std::vector<uint32_t> styles;
    for (const BandCell& bc : band.cells) {
        put_le32(bytes, bc.style);
        put_le16(bytes, bc.column);
        put_le16(bytes, bc.row);
        put_le16(bytes, bc.column_span);
        put_le16(bytes, bc.row_span);
        styles.push_back(bc.style);
    }
    // Passing the previous key makes a stretch of equal neighbouring bands count as one use.
    const Interned k = intern_cell(s.bands, bytes, t.previous);
    if (k.added) {
        ++s.distinct_bands;
        // Only a new record adds style uses, since a repeated band is stored once.
        FOLVANE_TRY(count_style_runs(styles, cell_uses));
    }
    if (k.key == t.previous) {
        ++t.current_run;
    } else {
        // Keys A A B close the run of A at length 2 when B arrives. The last run is still open
        // afterwards, so table_record compares it too.
        t.longest = std::max(t.longest, t.current_run);
        ++t.runs;
        t.current_run = 1;
        t.previous = k.key;
    }
    t.keys.push_back(k.key);
    t.total_rows += band.rows;
    t.total_cells += static_cast<uint32_t>(band.cells.size());
    return {};
}

Bytes table_record(const TableWalk& t, ByteView head, uint32_t style) {
    // A 40-byte head, then one key per band. The field at 28 stays zero until order_tables writes
    // the greatest band rank there.
    Bytes record(40, 0);
    set_le16(record, 2, static_cast<uint16_t>(t.column_end));
    set_le32(record, 4, t.total_rows);
    set_le32(record, 8, static_cast<uint32_t>(t.keys.size()));
    set_le32(record, 12, t.total_cells);
    set_le32(record, 20, t.runs);
    set_le32(record, 24, std::max(t.longest, t.current_run));
    set_le32(record, 32, style);
    record[36] = head[area::kTableRules];
    record[37] = head[area::kTableBorder];
    record[38] = head[area::kTableSpacing];
    // Equal bands share a key, so tables with equal bands and head fields yield equal bytes and
    // are interned once.
    for (uint32_t k : t.keys) put_le32(record, k);
    return record;
}

// One table of the area: its bands, its record, and its instance.
std::expected<void, Code> serialise_table(CellState& s, ByteView area, ByteView head, const AreaBounds& most,
                                          std::vector<kinds::Use>& cell_uses) {
    const uint32_t style = *get_le32(head, area::kTableStyle);
    const uint16_t widest = *get_le16(head, area::kTableColumns);
    const uint32_t rows = *get_le32(head, area::kTableRows);
    // Such a table leaves no trace: no instance, no stream bytes and no change to depths.
    if (widest == 0 || rows == 0) return {};
    TableWalk t(area, most, instance_head(s, head));
    for (uint32_t row = *get_le32(head, area::kTableFirstRow); row != kNone;) {
        // The cell count is known only after the band is read, so two bytes are reserved and
        // filled in later.
        const size_t placeholder = s.cell_starts.size();
        put_le16(s.cell_starts, 0);
        FOLVANE_TRY_ASSIGN(const Band band, read_band(s, t, row));
        if (band.rows == 0) {
            // A band without rows has written no cell starts, so cutting back to the placeholder
            // removes just its two bytes.
            s.cell_starts.resize(placeholder);
            continue;
        }
        set_le16(s.cell_starts, placeholder, static_cast<uint16_t>(band.cells.size()));
        FOLVANE_TRY(add_band(s, t, band, cell_uses));
    }

    const Bytes record = table_record(t, head, style);
    // Checked before interning, so a repeat of a known table still passes when the limit is
    // reached.
    if (!s.tables.index.contains(std::string(record.begin(), record.end()))) {
        if (s.distinct_tables == kMaxDistinctTables) return std::unexpected(kTooManyTables);
        if (style >= cell_uses.size()) return std::unexpected(kFailed);
    }
    // No key is 0, so every repeat of a table counts as a use, even directly after its twin.
    const Interned k = intern_cell(s.tables, record, 0);
    if (k.added) {
        ++s.distinct_tables;
        // Tables and cells draw on the same style numbering, so a table's style is counted with
        // the cells'.
        ++cell_uses[style].count;
    }
    t.in.key = k.key;
    t.in.bands = static_cast<uint32_t>(t.keys.size());
    t.in.cells = t.total_cells;
    s.instances.push_back(t.in);
    return {};
}

}  // namespace

std::expected<void, Code> serialise_tables(CellState& s, ByteView area, std::vector<kinds::Use>& cell_uses) {
    // The extra one keeps each bound above what fits without overlap: 152 bytes hold two tables
    // and the bound is 3.
    const AreaBounds most{area.size() / area::kTableSize + 1, area.size() / area::kRowSize + 1,
                          area.size() / area::kCellSize + 1};
    size_t tables_seen = 0;
    // The first table lies at offset 0, so an empty area fails with kNotEstablished instead of
    // giving no tables.
    for (uint32_t o = 0; o != kNone;) {
        if (!inside(area, o, area::kTableSize) || ++tables_seen > most.tables)
            return std::unexpected(kNotEstablished);
        const ByteView head = area.subspan(o, area::kTableSize);
        o = *get_le32(head, area::kTableNext);
        FOLVANE_TRY(serialise_table(s, area, head, most, cell_uses));
    }
    return {};
}

std::expected<void, Code> order_tables(CellState& s) {
    // Bands go first, because the loop below needs their ranks.
    FOLVANE_TRY_ASSIGN(auto bands, order_cells(s.bands, s.distinct_bands));
    for (const auto& [key, length] : bands) s.band_keys.push_back(key);
    for (CellKeyEntry& e : s.tables.entries) {
        const uint32_t n = *get_le32(e.bytes, 8);
        uint32_t greatest = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const CellKeyEntry* band = s.bands.find_key(*get_le32(e.bytes, 40 + 4 * size_t{i}));
            if (band == nullptr) return std::unexpected(kNotEstablished);
            // Keys are overwritten by ranks, so this function must run just once per state.
            set_le32(e.bytes, 40 + 4 * size_t{i}, band->order);
            greatest = std::max<uint32_t>(greatest, band->order);
        }
        set_le32(e.bytes, 28, greatest);
    }
    FOLVANE_TRY_ASSIGN(auto tables, order_cells(s.tables, s.distinct_tables));
    for (const auto& [key, length] : tables) s.table_keys.push_back(key);
    for (TableInstance& in : s.instances) {
        const CellKeyEntry* table = s.tables.find_key(in.key);
        if (table == nullptr) return std::unexpected(kNotEstablished);
        // From here on the key is a rank and can no longer be given to find_key.
        in.key = table->order;
        in.order = table->order;
    }
    return {};
}

std::expected<void, Code> renumber_cell_styles(CellState& s, const std::vector<kinds::Use>& uses) {
    auto renumbered = [&](uint32_t style) -> std::expected<uint32_t, Code> {
        if (style >= uses.size()) return std::unexpected(kNotEstablished);
        return uses[style].index;
    };
    for (CellKeyEntry& e : s.tables.entries) {
        if (e.bytes.size() < 40) return std::unexpected(kNotEstablished);
        FOLVANE_TRY_ASSIGN(auto v, renumbered(*get_le32(e.bytes, 32)));
        set_le32(e.bytes, 32, v);
    }
    for (CellKeyEntry& e : s.bands.entries) {
        // A record shorter than its head gets n = 0 and then fails the size check below, which
        // still asks for 20 bytes.
        const uint16_t n = e.bytes.size() < 20 ? 0 : *get_le16(e.bytes, 2);
        if (e.bytes.size() < 20 + 12 * size_t{n}) return std::unexpected(kNotEstablished);
        uint32_t runs = 0, longest = 0, current = 0, greatest = 0, previous = 0;
        for (size_t i = 0; i < n; ++i) {
            FOLVANE_TRY_ASSIGN(auto v, renumbered(*get_le32(e.bytes, 20 + 12 * i)));
            set_le32(e.bytes, 20 + 12 * i, v);
            // Runs are counted on the new numbers: 7 7 3 gives 2 runs, longest 2, greatest 7.
            if (i > 0 && v == previous) {
                ++current;
            } else {
                ++runs;
                current = 1;
            }
            longest = std::max(longest, current);
            greatest = std::max(greatest, v);
            previous = v;
        }
        // The greatest style must fit the 16-bit field at 18, and 0xFFFF itself is refused.
        if (greatest > 0xFFFE) return std::unexpected(kFailed);
        set_le16(e.bytes, 6, static_cast<uint16_t>(runs));
        set_le16(e.bytes, 8, static_cast<uint16_t>(longest));
        set_le16(e.bytes, 18, static_cast<uint16_t>(greatest));
    }
    return {};
}

std::expected<std::vector<sdoc::Group>, Code> instances_by_depth(const CellState& s) {
    if (s.depths > kMaxDepths) return std::unexpected(kFailed);
    std::vector<sdoc::Group> out(s.depths);
    for (size_t i = 0; i < s.instances.size(); ++i) {
        const TableInstance& in = s.instances[i];
        if (in.start == in.end) continue;
        // The third value is the position in the full instance list, so skipped instances leave
        // gaps in it.
        out[in.depth].push_back({in.start, in.end - in.start, static_cast<uint32_t>(i)});
    }
    return out;
}

std::vector<std::pair<uint32_t, uint32_t>> instance_ranges(const CellState& s) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    // Instances with no text are kept here, so positions match those of s.instances.
    for (const TableInstance& in : s.instances) out.emplace_back(in.start, in.end);
    return out;
}

}  // namespace folvane::css_engine::cells
