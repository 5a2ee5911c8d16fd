/*
 * Turns the linked table, row and cell records of the builder's area into compact records that
 * hold equal tables and equal row bands once. serialise_tables cuts each table into bands, interns
 * bands and tables in the two maps of a shared CellState, and puts the cells' start positions in a
 * separate stream. order_tables then numbers the records by use and puts these numbers in place of
 * the keys. renumber_cell_styles swaps in the final style indexes, after which instances_by_depth
 * and instance_ranges list the instances. The order matters: the later steps rewrite bytes that
 * interning compares.
 */
#include "css/engine/cells.hpp"

#include <algorithm>

namespace folvane::css::cells {

using folvane_format::get_le16;
using folvane_format::get_le32;
using folvane_format::put_le16;
using folvane_format::put_le32;
using kinds::kFailed;
using kinds::kNotEstablished;

namespace {

// With at most 0xFFFE distinct tables, the places that order_cells hands out run from 0 to 0xFFFD
// and fit the 16-bit `order`.
constexpr uint32_t kMaxDistinctTables = 0xFFFE;
// A band stores its cell and row counts in 16 bits, so it is refused before a count could wrap to
// 0.
constexpr uint16_t kMostCellsOrRows = 0xFFFF;
constexpr uint32_t kMaxDepths = 256;

// Overwrites two bytes that must already be there; put_le16 is the one that appends.
void set_le16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void set_le32(Bytes& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A record of the area at `offset`, or nothing when it does not lie inside.
bool inside(ByteView area, uint32_t offset, size_t size) {
    // The size is compared with what remains after the offset, so no sum can wrap: 10 bytes asked
    // at offset 95 of a 100-byte area find only 5 and fail.
    return static_cast<int32_t>(offset) >= 0 && offset <= area.size() && area.size() - offset >= size;
}

// `row` counts filled rows from the start of the band, not of the table, so that equal bands at
// different heights give equal bytes.
struct BandCell {
    uint32_t style;
    uint16_t column, row, column_span, row_span;
};

// One use more for every run of equal consecutive styles.
std::expected<void, Code> count_style_runs(const std::vector<uint32_t>& styles,
                                           std::vector<kinds::Use>& uses) {
    // Styles 5, 5, 7, 5 add two uses to style 5 and one to style 7. A style without a slot in
    // `uses` fails the whole conversion of the tables.
    for (size_t i = 0; i < styles.size(); ++i) {
        if (i > 0 && styles[i] == styles[i - 1]) continue;
        if (styles[i] >= uses.size()) return std::unexpected(kFailed);
        ++uses[styles[i]].count;
    }
    return {};
}

}  // namespace

// The binary search relies on intern_cell giving rising keys and appending, which keeps `entries`
// sorted; reordering them would break the lookup. The result points into `entries`, so it should
// not be held while records are added.
const CellKeyEntry* CellKeyMap::find_key(uint32_t key) const {
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const CellKeyEntry& e, uint32_t k) { return e.key < k; });
    return it != entries.end() && it->key == key ? &*it : nullptr;
}

CellKeyEntry* CellKeyMap::find_key(uint32_t key) {
    return const_cast<CellKeyEntry*>(static_cast<const CellKeyMap&>(*this).find_key(key));
}

// Finds the record with these very bytes or adds it, and returns its key. The index keeps the
// bytes as first interned, so nothing may be interned once order_tables or renumber_cell_styles
// has rewritten the entries.
Interned intern_cell(CellKeyMap& map, ByteView bytes, uint32_t previous_key) {
    std::string name(bytes.begin(), bytes.end());
    if (auto it = map.index.find(name); it != map.index.end()) {
        CellKeyEntry& e = map.entries[it->second];
        // A record that directly repeats the one before it is not counted again, so `uses` counts
        // runs: A A B A gives A two uses. The count stops at 0xFFFF instead of wrapping.
        if (e.key != previous_key && e.uses != 0xFFFF) ++e.uses;
        return {e.key, false};
    }
    CellKeyEntry e;
    e.bytes.assign(bytes.begin(), bytes.end());
    // A key is the offset of the bytes behind a 16-byte head. From offset 0, a 32-byte record gets
    // key 16 and moves the offset to 48, and the next record gets key 64.
    e.key = map.offset + 16;
    e.uses = 1;
    map.offset += 16 + static_cast<uint32_t>(bytes.size());
    map.index.emplace(std::move(name), map.entries.size());
    map.entries.push_back(std::move(e));
    return {map.entries.back().key, true};
}

// Gaps for the Shell sort in order_cells, largest first and ending in 1, without which the result
// would not be sorted. For n = 100, n / 9 is 11, c stops at 4, and the gaps are 13, 4, 1.
std::vector<size_t> shell_gaps(size_t n) {
    if (n <= 8) return {1};
    size_t c = 1;
    while (3 * c < n / 9) c = 3 * c + 1;
    std::vector<size_t> gaps;
    for (size_t h = 3 * c + 1; h >= 1; h /= 3) gaps.push_back(h);
    return gaps;
}

// Sorts the first n entries by falling use count and gives each its place as `order`. The entries
// themselves stay put, since find_key needs them in key order; only the pairs in `a` move.
std::expected<std::vector<std::pair<uint32_t, uint32_t>>, Code> order_cells(CellKeyMap& map, size_t n) {
    if (map.entries.size() < n) return std::unexpected(kNotEstablished);
    struct Pair {
        size_t entry;
        uint16_t uses;
    };
    std::vector<Pair> a;
    a.reserve(n);
    for (size_t i = 0; i < n; ++i) a.push_back({i, map.entries[i].uses});
    for (size_t h : shell_gaps(n)) {
        for (size_t i = h; i < n; ++i) {
            const Pair x = a[i];
            size_t j = i;
            // Equal counts do not pass each other within one gap, yet the sort is not stable. Nine
            // entries used 1, 1, 1, 1, 2, 1, 1, 1, 1 times come out as 4, 1, 2, 3, 0, 5, 6, 7, 8,
            // because the gap of 4 swaps the first and the fifth. Another sort would number ties
            // differently.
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
    // The offset also moves on by 8 bytes per ordered entry.
    map.offset += static_cast<uint32_t>(8 * n);
    return out;
}

std::expected<void, Code> serialise_tables(CellState& s, ByteView area, std::vector<kinds::Use>& cell_uses) {
    // The lists of the area are linked by offsets; no walk visits more records than the area can
    // hold, so a list that loops ends as a malformed area instead of a hang.
    const size_t most_tables = area.size() / area::kTableSize + 1;
    const size_t most_rows = area.size() / area::kRowSize + 1;
    const size_t most_cells = area.size() / area::kCellSize + 1;
    size_t tables_seen = 0;
    // The first table record lies at offset 0, so an empty area is refused, not taken as a page
    // without tables.
    for (uint32_t o = 0; o != kNone;) {
        if (!inside(area, o, area::kTableSize) || ++tables_seen > most_tables)
            return std::unexpected(kNotEstablished);
        const ByteView t = area.subspan(o, area::kTableSize);
        const uint32_t next = *get_le32(t, area::kTableNext);
        const uint32_t style = *get_le32(t, area::kTableStyle);
        const uint32_t start = *get_le32(t, area::kTableStart), end = *get_le32(t, area::kTableEnd);
        const uint16_t level = *get_le16(t, area::kTableLevel), widest = *get_le16(t, area::kTableColumns);
        const uint32_t rows = *get_le32(t, area::kTableRows);
        // A table without columns or rows leaves no instance and does not count towards the
        // depths.
        if (widest == 0 || rows == 0) {
            o = next;
            continue;
        }
        TableInstance in;
        // A nested table whose end is still 0 is placed one level further out; the level 0 has
        // none above it and stays.
        in.depth = static_cast<uint16_t>(level != 0 && end == 0 ? level - 1 : level);
        s.depths = std::max<uint32_t>(s.depths, uint32_t{in.depth} + 1);
        in.start = start;
        in.end = end;
        const uint32_t cap_start = *get_le32(t, area::kTableCaptionStart),
                       cap_end = *get_le32(t, area::kTableCaptionEnd);
        if (cap_start != cap_end) {
            // 1 or 2 by the lowest bit of the side; the field keeps its default when the caption
            // range is empty.
            in.caption_kind = static_cast<uint8_t>(1 + (t[area::kTableCaptionSide] & 1));
            in.caption_start = cap_start;
            in.caption_end = cap_end;
        }
        // Where this instance's part of the cell stream begins: per band a 16-bit cell count, then
        // a 32-bit start for each cell.
        in.stream_offset = static_cast<uint32_t>(s.cell_starts.size());

        uint32_t r = 0, previous = 0, current_run = 1, runs = 0, longest = 0;
        uint32_t total_rows = 0, total_cells = 0, column_end = 0;
        std::vector<uint32_t> keys;
        size_t rows_seen = 0, cells_seen = 0;
        for (uint32_t row = *get_le32(t, area::kTableFirstRow); row != kNone;) {
            const size_t placeholder = s.cell_starts.size();
            // Holds the place of the band's cell count, which is known only after its rows are
            // read.
            put_le16(s.cell_starts, 0);
            const uint32_t first_row = r;
            // The band ends at row `needed`, which grows with the row spans met. A cell spanning 2
            // rows in row 0 raises it from 1 to 2, so row 1 joins the band.
            uint32_t needed = r + 1, band_rows = 0;
            std::vector<BandCell> cells;
            uint32_t band_first_start = 0;
            uint16_t g_column = 0, g_row = 0, g_cspan = 0, g_rspan = 0;
            do {
                if (!inside(area, row, area::kRowSize) || ++rows_seen > most_rows)
                    return std::unexpected(kNotEstablished);
                const auto in_band = static_cast<uint16_t>(r - first_row);
                bool any_cell = false;
                for (uint32_t c = *get_le32(area, row + area::kRowFirstCell); c != kNone;) {
                    if (!inside(area, c, area::kCellSize) || ++cells_seen > most_cells)
                        return std::unexpected(kNotEstablished);
                    const ByteView cell = area.subspan(c, area::kCellSize);
                    c = *get_le32(cell, area::kCellNext);
                    // Set before spanned parts are skipped: a row that holds nothing but such
                    // parts still counts as a filled row.
                    any_cell = true;
                    if (*get_le16(cell, area::kCellFlags) & area::kSpannedPart) continue;
                    if (cells.size() == kMostCellsOrRows) return std::unexpected(kBandTooWide);
                    const BandCell bc{*get_le32(cell, area::kCellStyle), *get_le16(cell, area::kCellColumn),
                                      in_band, *get_le16(cell, area::kCellColumnSpan),
                                      *get_le16(cell, area::kCellRowSpan)};
                    column_end = std::max(column_end, uint32_t{bc.column} + bc.column_span);
                    needed = std::max(needed, r + bc.row_span);
                    const uint32_t cell_start = *get_le32(cell, area::kCellStart);
                    put_le32(s.cell_starts, cell_start);
                    // These maxima are taken as the cells are read; a row span shortened later by
                    // an empty row has already counted at its full length.
                    g_column = std::max(g_column, bc.column);
                    g_row = std::max(g_row, bc.row);
                    g_cspan = std::max(g_cspan, bc.column_span);
                    g_rspan = std::max(g_rspan, bc.row_span);
                    // The first cell gives the band's base position, and the later cells are
                    // measured from it. The instance keeps the greatest of both over its bands.
                    if (cells.empty()) {
                        band_first_start = cell_start;
                        in.greatest_first_start = std::max(in.greatest_first_start, cell_start);
                    } else {
                        in.greatest_distance = std::max(in.greatest_distance, cell_start - band_first_start);
                    }
                    cells.push_back(bc);
                }
                if (any_cell) {
                    if (band_rows == kMostCellsOrRows) return std::unexpected(kBandTooTall);
                    ++r;
                    ++band_rows;
                } else {
                    // An empty row: the spans that reach over it no longer do.
                    for (BandCell& bc : cells)
                        if (uint32_t{bc.row} + bc.row_span > in_band) --bc.row_span;
                    // With a cell spanning 3 rows in row 0 and an empty row after it, the span
                    // becomes 2 and `needed` drops from 3 to 2, so one more filled row closes the
                    // band.
                    if (needed > r) --needed;
                }
                row = *get_le32(area, row + area::kRowNext);
            } while (r < needed && row != kNone);

            if (band_rows == 0) {
                // An empty row at the start of a band lowers `needed` to r and ends the loop at
                // once; the reserved count is taken back, or the stream would show a band that no
                // table lists.
                s.cell_starts.resize(placeholder);
                continue;
            }
            set_le16(s.cell_starts, placeholder, static_cast<uint16_t>(cells.size()));
            // A 20-byte head and 12 bytes per cell. Bytes 6, 8 and 18 stay zero until
            // renumber_cell_styles fills them. Cell starts are left out, since they would keep
            // equal bands from matching.
            Bytes band(20, 0);
            set_le16(band, 2, static_cast<uint16_t>(cells.size()));
            set_le16(band, 4, static_cast<uint16_t>(band_rows));
            set_le16(band, 10, g_column);
            set_le16(band, 12, g_row);
            set_le16(band, 14, g_cspan);
            set_le16(band, 16, g_rspan);
            std::vector<uint32_t> styles;
            for (const BandCell& bc : cells) {
                put_le32(band, bc.style);
                put_le16(band, bc.column);
                put_le16(band, bc.row);
                put_le16(band, bc.column_span);
                put_le16(band, bc.row_span);
                styles.push_back(bc.style);
            }
            const Interned k = intern_cell(s.bands, band, previous);
            if (k.added) {
                ++s.distinct_bands;
                // Style uses are counted when a band is first added, so repeats of it add none.
                if (auto u = count_style_runs(styles, cell_uses); !u) return u;
            }
            if (k.key == previous) {
                ++current_run;
            } else {
                // Keys start above 0, so the first band always comes here. For bands A A B, `runs`
                // ends at 2 and `longest` at 2; the last run is compared only when the record is
                // built.
                longest = std::max(longest, current_run);
                ++runs;
                current_run = 1;
                previous = k.key;
            }
            keys.push_back(k.key);
            total_rows += band_rows;
            total_cells += static_cast<uint32_t>(cells.size());
        }

        // A 40-byte head, then one key per band. order_tables fills byte 28 and turns the keys
        // into places.
        Bytes record(40, 0);
        set_le16(record, 2, static_cast<uint16_t>(column_end));
        set_le32(record, 4, total_rows);
        set_le32(record, 8, static_cast<uint32_t>(keys.size()));
        set_le32(record, 12, total_cells);
        set_le32(record, 20, runs);
        set_le32(record, 24, std::max(longest, current_run));
        set_le32(record, 32, style);
        record[36] = t[area::kTableRules];
        record[37] = t[area::kTableBorder];
        record[38] = t[area::kTableSpacing];
        for (uint32_t k : keys) put_le32(record, k);
        // The limits are tested for new records alone: a repeat needs no new number, and its
        // style, being part of the bytes, was checked the first time.
        if (!s.tables.index.contains(std::string(record.begin(), record.end()))) {
            if (s.distinct_tables == kMaxDistinctTables) return std::unexpected(kTooManyTables);
            if (style >= cell_uses.size()) return std::unexpected(kFailed);
        }
        // No key is 0, so equal tables in a row each count as a use, unlike equal bands.
        const Interned k = intern_cell(s.tables, record, 0);
        if (k.added) {
            ++s.distinct_tables;
            ++cell_uses[style].count;
        }
        in.key = k.key;
        in.bands = static_cast<uint32_t>(keys.size());
        in.cells = total_cells;
        s.instances.push_back(in);
        o = next;
    }
    return {};
}

// Bands come first because the table records take over their places. It must run once: afterwards
// the records and instances hold places, which find_key would take for keys.
std::expected<void, Code> order_tables(CellState& s) {
    auto bands = order_cells(s.bands, s.distinct_bands);
    if (!bands) return std::unexpected(bands.error());
    for (const auto& [key, length] : *bands) s.band_keys.push_back(key);
    for (CellKeyEntry& e : s.tables.entries) {
        const uint32_t n = *get_le32(e.bytes, 8);
        uint32_t greatest = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const CellKeyEntry* band = s.bands.find_key(*get_le32(e.bytes, 40 + 4 * size_t{i}));
            if (band == nullptr) return std::unexpected(kNotEstablished);
            set_le32(e.bytes, 40 + 4 * size_t{i}, band->order);
            greatest = std::max<uint32_t>(greatest, band->order);
        }
        set_le32(e.bytes, 28, greatest);
    }
    auto tables = order_cells(s.tables, s.distinct_tables);
    if (!tables) return std::unexpected(tables.error());
    for (const auto& [key, length] : *tables) s.table_keys.push_back(key);
    for (TableInstance& in : s.instances) {
        const CellKeyEntry* table = s.tables.find_key(in.key);
        if (table == nullptr) return std::unexpected(kNotEstablished);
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
        auto v = renumbered(*get_le32(e.bytes, 32));
        if (!v) return std::unexpected(v.error());
        set_le32(e.bytes, 32, *v);
    }
    for (CellKeyEntry& e : s.bands.entries) {
        // A record shorter than its head gets n = 0 and then fails the length test, so the count
        // is read only where it exists.
        const uint16_t n = e.bytes.size() < 20 ? 0 : *get_le16(e.bytes, 2);
        if (e.bytes.size() < 20 + 12 * size_t{n}) return std::unexpected(kNotEstablished);
        uint32_t runs = 0, longest = 0, current = 0, greatest = 0, previous = 0;
        for (size_t i = 0; i < n; ++i) {
            auto v = renumbered(*get_le32(e.bytes, 20 + 12 * i));
            if (!v) return std::unexpected(v.error());
            set_le32(e.bytes, 20 + 12 * i, *v);
            // Runs are counted on the new numbers, since two styles that share an index form one
            // run. Styles 5, 5, 7 that become 2, 2, 4 give 2 runs, a longest of 2 and a greatest
            // of 4.
            if (i > 0 && *v == previous) {
                ++current;
            } else {
                ++runs;
                current = 1;
            }
            longest = std::max(longest, current);
            greatest = std::max(greatest, *v);
            previous = *v;
        }
        if (greatest > 0xFFFE) return std::unexpected(kFailed);
        set_le16(e.bytes, 6, static_cast<uint16_t>(runs));
        set_le16(e.bytes, 8, static_cast<uint16_t>(longest));
        set_le16(e.bytes, 18, static_cast<uint16_t>(greatest));
    }
    return {};
}

// One group per depth, each entry holding start, length and instance number. Instances with an
// empty range are left out, but the numbers still count them.
std::expected<std::vector<sdoc::Group>, Code> instances_by_depth(const CellState& s) {
    if (s.depths > kMaxDepths) return std::unexpected(kFailed);
    std::vector<sdoc::Group> out(s.depths);
    for (size_t i = 0; i < s.instances.size(); ++i) {
        const TableInstance& in = s.instances[i];
        if (in.start == in.end) continue;
        out[in.depth].push_back({in.start, in.end - in.start, static_cast<uint32_t>(i)});
    }
    return out;
}

// Unlike instances_by_depth, this keeps empty ranges, so place i belongs to instance i.
std::vector<std::pair<uint32_t, uint32_t>> instance_ranges(const CellState& s) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const TableInstance& in : s.instances) out.emplace_back(in.start, in.end);
    return out;
}

}  // namespace folvane::css::cells
