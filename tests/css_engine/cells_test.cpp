/*
 * Checks, mostly byte for byte, how table cells, bands and tables are collected, ranked and
 * written out. Records are interned in a map that gives each distinct one a key and counts its
 * uses, and the ordering step then ranks the entries by that count. Band and table records become
 * items, which class_records packs into groups behind an index record; class_trace must replay to
 * the same bytes. The last test takes whole tables through serialise_tables and then order_tables,
 * with both steps sharing one CellState.
 */
#include "css_engine/cells.hpp"

#include <gtest/gtest.h>

#include "format/deflate.hpp"
#include "format/store.hpp"
#include "table_area.hpp"

namespace folvane::css_engine::cells {
namespace {

namespace ff = folvane_format;
using ff::put_le16;
using ff::put_le32;

TEST(OrderCells, GapSequences) {
    // Each gap is three times the next smaller one plus 1, and the gap 3h + 1 joins once n reaches
    // 9h: 4 from 9 entries, 13 from 36, 40 from 117 and 121 from 360.
    const std::pair<size_t, std::vector<size_t>> cases[] = {{1, {1}},
                                                            {8, {1}},
                                                            {9, {4, 1}},
                                                            {35, {4, 1}},
                                                            {36, {13, 4, 1}},
                                                            {116, {13, 4, 1}},
                                                            {117, {40, 13, 4, 1}},
                                                            {359, {40, 13, 4, 1}},
                                                            {360, {121, 40, 13, 4, 1}}};
    for (const auto& [n, gaps] : cases) EXPECT_EQ(shell_gaps(n), gaps) << n;
}

// Entries with the given use counts, in insertion order.
CellKeyMap map_with(const std::vector<uint16_t>& uses) {
    CellKeyMap m;
    for (size_t i = 0; i < uses.size(); ++i) {
        // The index as two bytes makes every record distinct, so no two entries merge. An entry
        // takes 16 bytes and its record, here 18 in all, which gives the key checked below.
        const Bytes record{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
        const uint32_t key = intern_cell(m, record, 0).key;
        // The first intern_cell already counts as one use, so this loop adds uses[i] - 1 more. The
        // previous key is passed as 0, since a repeat of the previous key would not be counted.
        for (uint16_t u = 1; u < uses[i]; ++u) intern_cell(m, record, 0);
        EXPECT_EQ(key, 4096u + 16 + 18 * i);
    }
    return m;
}

TEST(OrderCells, ShellSortOrderIsKept) {
    // Nine entries take the gaps 4 and 1; the gap-4 pass moves entry 0 behind entries of its own
    // count, where a stable sort would keep it third.
    CellKeyMap m = map_with({1, 1, 1, 1, 2, 1, 1, 1, 2});
    auto order = order_cells(m, 9);
    ASSERT_TRUE(order);
    std::vector<uint16_t> orders;
    for (const CellKeyEntry& e : m.entries) orders.push_back(e.order);
    // The order field is the rank of an entry, greatest use count first. Entries 4 and 8 with 2
    // uses get ranks 0 and 1; entry 0 was swapped to the back by the gap of 4 and ends at 8.
    EXPECT_EQ(orders, (std::vector<uint16_t>{8, 2, 3, 4, 0, 5, 6, 7, 1}));
    EXPECT_EQ(order->front(), (std::pair<uint32_t, uint32_t>{4096 + 16 + 18 * 4, 2}));
    // Ordering moves the offset on by 8 bytes for each entry, on top of the 9 entries of 18 bytes:
    // 4096 + 162 + 72.
    EXPECT_EQ(m.offset, 4096u + 9 * 18 + 8 * 9);

    CellKeyMap other = map_with({1, 2, 1, 3, 1, 1, 1, 2, 1});
    ASSERT_TRUE(order_cells(other, 9));
    std::vector<uint16_t> shell;
    for (const CellKeyEntry& e : other.entries) shell.push_back(e.order);
    // Here the gap of 4 moves nothing, so entries with equal counts keep their insertion order: 3,
    // then 1 and 7, then the rest.
    EXPECT_EQ(shell, (std::vector<uint16_t>{3, 1, 4, 0, 5, 6, 7, 2, 8}));

    // The map holds nine entries, and a count that disagrees with it is an error.
    EXPECT_EQ(order_cells(m, 10).error(), kinds::kNotEstablished);
}

TEST(InternCell, RepeatOfThePreviousKeyIsNoUse) {
    CellKeyMap m;
    const Bytes a{1}, b{2};
    const uint32_t ka = intern_cell(m, a, 0).key;
    EXPECT_FALSE(intern_cell(m, a, ka).added);
    EXPECT_EQ(m.entries[0].uses, 1);
    // The key passed in belongs to a, so b is a new entry. The next call passes 0, and a is
    // counted again although it was seen before.
    intern_cell(m, b, ka);
    intern_cell(m, a, 0);
    EXPECT_EQ(m.entries[0].uses, 2);
    // The first record has one byte, so the second key lies 16 + 1 further on.
    EXPECT_EQ(m.entries[1].key, 4096u + 16 + 17);
}

// Builds a band record: a header of 20 bytes, then 12 bytes for each cell, the style in four bytes
// and the column, row, column span and row span in two each. The header holds the greatest value
// of each field beside the counts. Rows, runs and the greatest style are stored as one byte here,
// so callers must keep them below 256.
Bytes band_record(const std::vector<std::array<uint16_t, 5>>& cells, uint16_t rows) {
    Bytes r(20, 0);
    uint16_t gc = 0, gr = 0, gcs = 0, grs = 0;
    for (const auto& c : cells) {
        gc = std::max(gc, c[1]);
        gr = std::max(gr, c[2]);
        gcs = std::max(gcs, c[3]);
        grs = std::max(grs, c[4]);
    }
    r[2] = static_cast<uint8_t>(cells.size());
    r[3] = static_cast<uint8_t>(cells.size() >> 8);
    r[4] = static_cast<uint8_t>(rows);
    for (auto [at, v] : {std::pair<size_t, uint16_t>{10, gc}, {12, gr}, {14, gcs}, {16, grs}}) {
        r[at] = static_cast<uint8_t>(v);
        r[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    uint16_t runs = 0, longest = 0, current = 0, greatest = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        put_le32(r, cells[i][0]);
        for (size_t f = 1; f < 5; ++f) put_le16(r, cells[i][f]);
        // Counts the current run of equal styles, starting again at 1 when the style changes.
        // Styles 1, 1, 2 make two runs, the longest of length 2.
        current = i > 0 && cells[i][0] == cells[i - 1][0] ? static_cast<uint16_t>(current + 1) : 1;
        if (current == 1) ++runs;
        longest = std::max(longest, current);
        greatest = std::max(greatest, cells[i][0]);
    }
    r[6] = static_cast<uint8_t>(runs), r[8] = static_cast<uint8_t>(longest),
    r[9] = static_cast<uint8_t>(longest >> 8);
    r[18] = static_cast<uint8_t>(greatest);
    return r;
}

TEST(ClassItems, BandItems) {
    // One plain row of three cells: no per-cell places; three style bytes cost less than two runs.
    EXPECT_EQ(*band_item(band_record({{1, 0, 0, 1, 1}, {1, 1, 0, 1, 1}, {2, 2, 0, 1, 1}}, 1)),
              (Bytes{0x04, 0x14, 3, 1, 1, 1, 2, 0}));
    // Styles 1, 1, 2, 2: a list of 4 bytes costs as much as 2 runs, and runs are taken.
    EXPECT_EQ(
        *band_item(band_record({{1, 0, 0, 1, 2}, {1, 1, 0, 1, 1}, {2, 0, 1, 1, 1}, {2, 1, 1, 1, 1}}, 2)),
        (Bytes{0x04, 0x00, 4, 2, 0x00, 0x02, 1, 2, 2, 2, 0, 0, 1, 2, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1}));
    // 300 cells of style 5: one value, and the wide counts.
    std::vector<std::array<uint16_t, 5>> wide;
    for (uint16_t i = 0; i < 300; ++i) wide.push_back({5, i, 0, 1, 1});
    const Bytes item = *band_item(band_record(wide, 1));
    // The count 300 is 0x012C, written low byte first as 2C 01.
    EXPECT_EQ(Bytes(item.begin(), item.begin() + 8), (Bytes{0x04, 0x13, 0x2C, 1, 1, 0, 0x00, 0x05}));
    EXPECT_EQ(item.size(), 8u);
    // The cell count in these zero bytes is 0, so the 11 bytes behind the header are not taken for
    // a cell.
    EXPECT_EQ(band_item(Bytes(31, 0)).value().size(), 6u);
    Bytes short_record = band_record({{1, 0, 0, 1, 1}}, 1);
    // A header and one cell need 32 bytes. With 31 the promised cell is incomplete, and the record
    // is refused.
    short_record.pop_back();
    EXPECT_EQ(band_item(short_record).error(), kinds::kNotEstablished);
}

TEST(ClassItems, TableWithoutBands) {
    Bytes table(40, 0);
    table[32] = 3;  // style
    table[36] = 7;  // a rules kind outside 1 to 4
    table[37] = 2;
    table[38] = 1;
    // The rules kind 7 is written as 0 in the third byte, followed by the bytes from 37 and 38 and
    // then the style.
    EXPECT_EQ(*table_item(table), (Bytes{0x0E, 0x00, 0, 2, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00}));
}

TEST(ClassItems, ValueLists) {
    const std::vector<uint32_t> values{1, 1, 2, 2, 300};
    // Form 2 writes only the first value, so it represents a list faithfully only when all values
    // are equal.
    EXPECT_EQ(*value_list(0x02, values, 3), (Bytes{0, 1}));
    // Form 4 keeps the low byte of each value, so 300 becomes 2C, and a 0 byte makes the length
    // even.
    EXPECT_EQ(*value_list(0x04, values, 3), (Bytes{1, 1, 2, 2, 0x2C, 0}));
    EXPECT_EQ(*value_list(0x0C, values, 3), (Bytes{0, 1, 0, 1, 0, 2, 0, 2, 1, 0x2C}));
    // Form 8 writes the number of runs, then the value and length of each: 1 twice, 2 twice, 300
    // once.
    EXPECT_EQ(*value_list(0x08, values, 3), (Bytes{0, 3, 0, 1, 0, 2, 0, 2, 0, 2, 1, 0x2C, 0, 1}));
    EXPECT_EQ(value_list(0x02, {}, 0).error(), kinds::kNotEstablished);
}

TEST(ClassRecords, GroupsOfAtMost0x4000Bytes) {
    // The result lists the first item of each group. Item 0 fills a group exactly, items 1 and 2
    // add up to 0x4000 and still fit together, and item 3 opens the third group. A single item
    // above the limit is an error.
    EXPECT_EQ(*group_by_size({Bytes(0x4000, 0), Bytes(1, 0), Bytes(0x3FFF, 0), Bytes(1, 0)}),
              (std::vector<uint16_t>{0, 1, 3}));
    EXPECT_EQ(group_by_size({Bytes(1, 0), Bytes(0x4001, 0)}).error(), kItemTooLong);

    const auto none = class_records(1, {});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->index, ff::seal_record(0x07, Bytes{0x02, 0x01, 0x00, 0x00}));
    EXPECT_TRUE(none->groups.empty());

    const std::vector<Bytes> items{Bytes{0x0E, 1}, Bytes(0x3FFE, 7), Bytes{0x0E, 2, 3}};
    const auto two = class_records(0, items);
    ASSERT_TRUE(two);
    // The index ends with the first item number of each group and then the total: 0 and 2 for the
    // groups, 3 for the items. With no items only the 0 remains.
    EXPECT_EQ(two->index, ff::seal_record(0x07, Bytes{0x02, 0x00, 0, 0, 0, 2, 0, 3}));
    ASSERT_EQ(two->groups.size(), 2u);
    // Behind the first four bytes the group names its items, from 2 up to but not including 3,
    // then gives the offsets 0 and 3 that bound the item's bytes.
    EXPECT_EQ(Bytes(two->groups[1].begin() + 4, two->groups[1].end()),
              (Bytes{0x06, 0x00, 0, 2, 0, 3, 0, 0, 0, 3, 0x0E, 2, 3}));
}

TEST(ClassRecords, TraceReplaysToTheSameRecords) {
    for (const auto& items :
         {std::vector<Bytes>{}, std::vector<Bytes>{Bytes{0x0E, 1}, Bytes(0x3FFF, 7), Bytes{4, 2}}}) {
        const auto records = class_records(1, items);
        const auto trace = class_trace(1, items);
        ASSERT_TRUE(records && trace);
        ff::Store store;
        auto numbers = store.replay(*trace);
        ASSERT_TRUE(numbers);
        // The replay returns the index record first and then the groups in order, which the
        // comparisons below rely on.
        ASSERT_EQ(numbers->size(), 1 + records->groups.size());
        EXPECT_EQ(store.record_bytes((*numbers)[0]), records->index);
        for (size_t g = 0; g < records->groups.size(); ++g)
            EXPECT_EQ(store.record_bytes((*numbers)[1 + g]), records->groups[g]);
    }
}

using testing::add_table;
using testing::Area;
using testing::CellSpec;

// A table of one column whose rows hold the given cells.
uint32_t add_table(Area& a, uint32_t style, uint32_t start, uint32_t end, uint16_t level,
                   const std::vector<std::vector<CellSpec>>& rows) {
    // The TableSpec argument selects the overload from the testing namespace, so this call does
    // not recurse.
    return add_table(a, testing::TableSpec{style, start, end, level, 1, 0}, rows);
}

TEST(SerialiseTables, RowSpansMakeBandsAndRepeatsAreCounted) {
    Area a;
    // Row 0: a cell spanning three rows; row 1 its part and a cell; row 2 empty; row 3 a plain row.
    const std::vector<std::vector<CellSpec>> rows{
        {{0, 1, 3, 1, 10}, {1, 1, 1, 2, 11}},
        {{0, 1, 1, 1, 12, true}, {1, 1, 1, 2, 13}},
        {},
        {{0, 1, 1, 2, 14}, {1, 1, 1, 2, 15}},
    };
    const uint32_t first = add_table(a, 3, 10, 16, 0, rows);
    const uint32_t second = add_table(a, 3, 20, 26, 0, rows);
    a.set32(first + area::kTableNext, second);
    CellState s;
    std::vector<kinds::Use> uses(4);
    ASSERT_TRUE(serialise_tables(s, a.bytes, uses));
    ASSERT_EQ(s.instances.size(), 2u);
    EXPECT_EQ(s.distinct_tables, 1u);
    // The two tables differ only in their positions, which are not part of the interned record, so
    // the second counts as another use of the first.
    EXPECT_EQ(s.tables.entries[0].uses, 2);
    EXPECT_EQ(s.distinct_bands, 2u);
    const Bytes& band = s.bands.entries[0].bytes;
    // The covered part in row 1 is not a cell of its own: the band holds the spanning cell and
    // those at 11 and 13.
    EXPECT_EQ(band[2], 3);        // cells
    EXPECT_EQ(band[4], 2);        // rows: the empty row shortened the span
    EXPECT_EQ(band[20 + 10], 2);  // the first cell's row span
    EXPECT_EQ(s.instances[0].bands, 2u);
    EXPECT_EQ(s.instances[0].cells, 5u);
    EXPECT_EQ(s.instances[0].greatest_first_start, 14u);
    // The bands start at 10 and 14. The greatest distance from a band's first start is 13 - 10 =
    // 3; the second band gives only 1.
    EXPECT_EQ(s.instances[0].greatest_distance, 3u);
    // Styles: 1 and 2 once per band run, 3 once for the table.
    EXPECT_EQ(uses[1].count, 1u);
    EXPECT_EQ(uses[2].count, 2u);
    EXPECT_EQ(uses[3].count, 1u);
    ASSERT_TRUE(order_tables(s));
    // After ordering, an instance's key is the rank of its table, and the only distinct table has
    // rank 0.
    EXPECT_EQ(s.instances[1].key, 0u);
    // Each band gives its cell count in two bytes and then each start in four: 3 cells at 10, 11
    // and 13, then 2 at 14 and 15. Only the first table's 24 bytes are compared.
    const Bytes cells_stream{3, 0, 10, 0, 0, 0, 11, 0, 0, 0, 13, 0, 0, 0, 2, 0, 14, 0, 0, 0, 15, 0, 0, 0};
    EXPECT_EQ(Bytes(s.cell_starts.begin(), s.cell_starts.begin() + 24), cells_stream);

    Area looped;
    const uint32_t t = add_table(looped, 0, 0, 1, 0, {{{0, 1, 1, 0, 0}}});
    // The table names itself as the next one. The walk must end with an error instead of going
    // round for ever.
    looped.set32(t + area::kTableNext, t);
    CellState s2;
    std::vector<kinds::Use> one(1);
    EXPECT_EQ(serialise_tables(s2, looped.bytes, one).error(), kinds::kNotEstablished);
}

}  // namespace
}  // namespace folvane::css_engine::cells
