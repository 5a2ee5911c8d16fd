// Class-0 items (tables) and class-1 items (row bands), and the class records that hold them.
#include "css_engine/cells.hpp"
#include "format/deflate.hpp"
#include "format/store.hpp"
#include "format/try.hpp"

namespace folvane::css_engine::cells {

using folvane_format::get_le16;
using folvane_format::get_le32;
using folvane_format::put_be16;
using kinds::kNotEstablished;

namespace {

// The first byte of an item, which tells tables from bands.
constexpr uint8_t kTableItem = 0x0E;
constexpr uint8_t kBandItem = 0x04;
// Flags of an item and of its value list.
constexpr uint8_t kWide = 0x01;
// The value is written in 16 bits whatever the other flags say.
constexpr uint8_t kSingleValue = 0x02;
// With neither this nor kSingleValue set, the list is written as runs.
constexpr uint8_t kEveryValue = 0x04;
// Widens the values of a full list, or both the value and the length of a run.
constexpr uint8_t kSixteenBit = 0x08;
// The cells' places are left out of the item.
constexpr uint8_t kPlainRow = 0x10;
// Each of a cell's four places takes two bytes instead of one.
constexpr uint8_t kWidePlaces = 0x20;

// Record types handed to seal_record: one index per class, and one record per group.
constexpr uint8_t kIndexRecord = 0x07;
constexpr uint8_t kGroupRecord = 0x08;

// Which list form costs fewest bytes: one value, every value, or runs.
uint8_t list_mode(uint32_t runs, uint32_t longest, uint32_t n, bool wide_values) {
    // An empty list has no runs, so it falls through to the run form and is written as a count of
    // 0.
    if (runs == 1 && longest == n) return kSingleValue;
    const uint64_t list_size = uint64_t{n} * (wide_values ? 2 : 1);
    // A run's length shares the width of its value, so a run of 300 equal small values needs 16
    // bits as well.
    const bool wide_runs = longest >= 256 || wide_values;
    const uint64_t run_size = uint64_t{runs} * (wide_runs ? 4 : 2);
    // Ten byte-sized values in 4 runs cost 10 against 8 and go out as runs; in 6 runs they cost 10
    // against 12 and are listed. A tie goes to runs.
    if (list_size < run_size) return wide_values ? kEveryValue | kSixteenBit : kEveryValue;
    return wide_runs ? kSixteenBit : 0;
}

}  // namespace

std::expected<Bytes, Code> value_list(uint8_t flags, std::span<const uint32_t> values, uint32_t runs) {
    Bytes out;
    if (flags & kSingleValue) {
        // There is no first value to write for an empty list.
        if (values.empty()) return std::unexpected(kNotEstablished);
        put_be16(out, static_cast<uint16_t>(values[0]));
    } else if (flags & kEveryValue) {
        for (uint32_t v : values) {
            if (flags & kSixteenBit)
                put_be16(out, static_cast<uint16_t>(v));
            else
                out.push_back(static_cast<uint8_t>(v));
        }
        // Byte values are padded to an even length: three values take four bytes.
        if (!(flags & kSixteenBit) && values.size() % 2 != 0) out.push_back(0);
    } else {
        // The count comes from the caller and must equal the number of runs the loop below finds.
        put_be16(out, static_cast<uint16_t>(runs));
        for (size_t i = 0; i < values.size();) {
            size_t j = i;
            while (j < values.size() && values[j] == values[i]) ++j;
            const auto length = static_cast<uint32_t>(j - i);
            if (flags & kSixteenBit) {
                put_be16(out, static_cast<uint16_t>(values[i]));
                put_be16(out, static_cast<uint16_t>(length));
            } else {
                out.push_back(static_cast<uint8_t>(values[i]));
                // One byte is enough because list_mode chooses 16 bits once the longest run
                // reaches 256.
                out.push_back(static_cast<uint8_t>(length));
            }
            i = j;
        }
    }
    return out;
}

std::expected<Bytes, Code> table_item(ByteView r) {
    // Tested first so that the subtraction below cannot wrap; dividing the rest by 4 avoids a
    // product that could overflow. The record must already have been through order_tables and
    // renumber_cell_styles, since band ranks and the new style are read from it.
    if (r.size() < 40) return std::unexpected(kNotEstablished);
    const uint32_t bands = *get_le32(r, 8);
    if ((r.size() - 40) / 4 < bands) return std::unexpected(kNotEstablished);
    const uint16_t columns = *get_le16(r, 2);
    const uint32_t rows = *get_le32(r, 4), cells = *get_le32(r, 12);
    const uint32_t runs = *get_le32(r, 20), longest = *get_le32(r, 24), greatest = *get_le32(r, 28);
    const uint32_t style = *get_le32(r, 32);
    uint8_t flags = list_mode(runs, longest, bands, greatest >= 256);
    // One large field widens them all. The low halves keep their places and the high parts follow:
    // 70,000 rows are written as 0x1170 here and 0x0001 later.
    if (style >= 256 || rows >= 0x10000 || bands >= 0x10000 || cells >= 0x10000) flags |= kWide;
    const uint8_t rules = r[36];
    // Rules outside 1 to 4 are written as 0.
    Bytes out{kTableItem, flags, static_cast<uint8_t>(rules >= 1 && rules <= 4 ? rules : 0),
              r[37],      r[38], static_cast<uint8_t>(style)};
    put_be16(out, columns);
    for (uint32_t v : {rows, bands, cells}) put_be16(out, static_cast<uint16_t>(v));
    if (flags & kWide) {
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(style >> 8));
        for (uint32_t v : {rows, bands, cells}) put_be16(out, static_cast<uint16_t>(v >> 16));
    }
    std::vector<uint32_t> indexes;
    for (uint32_t i = 0; i < bands; ++i) indexes.push_back(*get_le32(r, 40 + 4 * size_t{i}));
    // Passing all the flags is harmless, as value_list looks only at the three list bits, which
    // kWide does not share.
    auto list = value_list(flags, indexes, runs);
    if (!list) return list;
    out.insert(out.end(), list->begin(), list->end());
    return out;
}

std::expected<Bytes, Code> band_item(ByteView r) {
    if (r.size() < 20) return std::unexpected(kNotEstablished);
    const uint16_t cells = *get_le16(r, 2);
    // The same order of checks as in table_item, with 12 bytes per cell after a 20-byte head.
    if ((r.size() - 20) / 12 < cells) return std::unexpected(kNotEstablished);
    const uint16_t rows = *get_le16(r, 4), runs = *get_le16(r, 6), longest = *get_le16(r, 8);
    const uint16_t g_column = *get_le16(r, 10), g_row = *get_le16(r, 12), g_cspan = *get_le16(r, 14),
                   g_rspan = *get_le16(r, 16), g_style = *get_le16(r, 18);
    const bool wide_styles = (g_style >> 8) != 0;
    uint8_t flags = list_mode(runs, longest, cells, wide_styles);
    if (cells >= 256 || rows >= 256) flags |= kWide;
    // One row, unit spans and a greatest column of cells - 1: three cells with greatest column 2
    // qualify. With no cells the right side is -1 in int arithmetic, so an empty band does not
    // count as plain.
    if (rows == 1 && g_column == cells - 1 && g_row == 0 && g_cspan == 1 && g_rspan == 1)
        flags |= kPlainRow;
    else if (g_column >= 256 || g_row >= 256 || g_cspan >= 256 || g_rspan >= 256)
        flags |= kWidePlaces;
    Bytes out{kBandItem, flags, static_cast<uint8_t>(cells), static_cast<uint8_t>(rows)};
    if (flags & kWide) {
        // The high bytes follow both low bytes: 300 cells give 0x2C above and 0x01 here.
        out.push_back(static_cast<uint8_t>(cells >> 8));
        out.push_back(static_cast<uint8_t>(rows >> 8));
    }
    std::vector<uint32_t> styles;
    for (size_t i = 0; i < cells; ++i) styles.push_back(*get_le32(r, 20 + 12 * i));
    auto list = value_list(flags, styles, runs);
    if (!list) return list;
    out.insert(out.end(), list->begin(), list->end());
    if (!(flags & kPlainRow)) {
        for (size_t i = 0; i < cells; ++i) {
            for (size_t f = 0; f < 4; ++f) {
                // Column, row, column span and row span lie after the 4-byte style; for the second
                // cell they are at 36, 38, 40 and 42.
                const uint16_t v = *get_le16(r, 24 + 12 * i + 2 * f);
                if (flags & kWidePlaces)
                    put_be16(out, v);
                else
                    out.push_back(static_cast<uint8_t>(v));
            }
        }
    }
    return out;
}

namespace {

// The keys come in rank order, so item i is the record of rank i, and the band ranks listed in a
// table item are positions among the band items.
template <typename Item>
std::expected<std::vector<Bytes>, Code> items_of(const CellKeyMap& map, const std::vector<uint32_t>& keys,
                                                 Item item) {
    std::vector<Bytes> out;
    for (uint32_t key : keys) {
        const CellKeyEntry* e = map.find_key(key);
        if (e == nullptr) return std::unexpected(kNotEstablished);
        FOLVANE_TRY_ASSIGN(auto b, item(e->bytes));
        out.push_back(std::move(b));
    }
    return out;
}

}  // namespace

std::expected<std::vector<Bytes>, Code> table_items(const CellState& s) {
    return items_of(s.tables, s.table_keys, table_item);
}

std::expected<std::vector<Bytes>, Code> band_items(const CellState& s) {
    return items_of(s.bands, s.band_keys, band_item);
}

std::expected<std::vector<uint16_t>, Code> group_by_size(const std::vector<Bytes>& items) {
    std::vector<uint16_t> starts;
    // Starting above the limit makes the first item open a group, even if it is empty.
    size_t held = kGroupBytes + 1;  // no group open
    for (size_t i = 0; i < items.size(); ++i) {
        // An item is not split, so it must fit a group alone; exactly 0x4000 bytes still does.
        if (items[i].size() > kGroupBytes) return std::unexpected(kItemTooLong);
        // Sizes 10,000, 6,000 and 500 give starts 0 and 2, since 16,500 would pass 16,384. No
        // items give no groups.
        if (held + items[i].size() > kGroupBytes) {
            starts.push_back(static_cast<uint16_t>(i));
            held = 0;
        }
        held += items[i].size();
    }
    return starts;
}

std::expected<ClassRecords, Code> class_records(uint8_t cls, const std::vector<Bytes>& items) {
    FOLVANE_TRY_ASSIGN(auto starts, group_by_size(items));
    const auto count = static_cast<uint16_t>(items.size());
    ClassRecords out;
    Bytes index{0x02, cls};
    for (size_t g = 0; g < starts.size(); ++g) {
        const uint16_t first = starts[g];
        // The last group has no successor and ends at the item count.
        const uint16_t next = g + 1 < starts.size() ? starts[g + 1] : count;
        Bytes p{0x06, cls};
        put_be16(p, first);
        put_be16(p, next);
        put_be16(p, 0);
        size_t end = 0;
        for (size_t i = first; i < next; ++i) {
            end += items[i].size();
            // Ends count from the group's first item byte: sizes 5 and 7 give 5 and 12. The group
            // limit keeps them within 16 bits.
            put_be16(p, static_cast<uint16_t>(end));
        }
        // The data follows the complete list of ends, hence the second pass.
        for (size_t i = first; i < next; ++i) p.insert(p.end(), items[i].begin(), items[i].end());
        out.groups.push_back(folvane_format::seal_record(kGroupRecord, p));
        put_be16(index, first);
    }
    // The item count closes the index: groups starting at 0 and 2 with three items give 0, 2, 3.
    put_be16(index, count);
    out.index = folvane_format::seal_record(kIndexRecord, index);
    return out;
}

std::expected<folvane_format::StoreTrace, Code> class_trace(uint8_t cls, const std::vector<Bytes>& items) {
    // The same grouping as in class_records, so the trace's starts match the records built from
    // the same items.
    FOLVANE_TRY_ASSIGN(auto starts, group_by_size(items));
    return folvane_format::store::u16_record_trace(cls, starts, items, static_cast<uint16_t>(items.size()));
}

}  // namespace folvane::css_engine::cells
