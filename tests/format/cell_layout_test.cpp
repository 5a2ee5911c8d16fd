#include "format/cell_layout.hpp"

#include <gtest/gtest.h>

namespace folvane_format {
namespace {

// Builds the position stream and the entries of a writer table by table.
struct Tables {
    std::vector<TableLayoutEntry> entries;
    Bytes stream;

    // Groups of `cells` cells each; group g starts at text_start + 10 g, its cells end 1, 2, ...
    // bytes after it.
    TableLayoutEntry& add(uint32_t groups, uint32_t cells, uint32_t text_start = 1000,
                          bool equal_marks = false, uint32_t end_scale = 1) {
        TableLayoutEntry t;
        t.row_groups = groups;
        t.cells = groups * cells;
        t.text_start = text_start;
        t.start_bound = text_start + 100;
        t.end_bound = (cells - 1) * end_scale;
        t.stream_offset = static_cast<uint32_t>(stream.size());
        t.mark_a = 1;
        t.mark_b = equal_marks ? 1 : 2;
        for (uint32_t g = 0; g < groups; ++g) {
            put_le16(stream, static_cast<uint16_t>(cells));
            const uint32_t start = text_start + 10 * g;
            put_le32(stream, start);
            for (uint32_t c = 1; c < cells; ++c) put_le32(stream, start + c * end_scale);
        }
        entries.push_back(t);
        return entries.back();
    }

    std::expected<CellLayoutRecords, uint32_t> write(Store& store, uint32_t first = 0) {
        RecordWriter w(entries, stream);
        return std::move(w).write_cell_layout(first, store);
    }
};

Bytes payload_of(const Bytes& record) {
    return Bytes(record.begin() + 4, record.end());
}

TEST(CellLayout, SmallTableWidthsAndPadding) {
    Tables t;
    t.add(3, 2);
    Store store;
    auto r = t.write(store);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->cell_layouts.size(), 1u);
    // Starts 0, 10, 20 from the text start (2 bytes each), ends 1, 1, 1 (1 byte each), a pad byte.
    EXPECT_EQ(payload_of(r->cell_layouts[0]), (Bytes{0, 0, 0, 10, 0, 20, 1, 1, 1, 0}));
    ASSERT_EQ(r->instances.size(), 1u);
    EXPECT_EQ(payload_of(r->instances[0]), (Bytes{0x06, 0x01, 0, 0, 0, 0, 0, 6, 0x03, 0, 0, 0, 0, 4}));

    Tables equal;
    equal.add(3, 2, 1000, true);
    Store store2;
    auto e = equal.write(store2);
    ASSERT_TRUE(e);
    EXPECT_EQ(payload_of(e->cell_layouts[0]), (Bytes{0, 10, 0, 20, 1, 1, 1, 0}));
}

TEST(CellLayout, SmallTablesShareARecordUntilItIsFull) {
    Tables t;
    t.add(3, 2);
    t.add(1, 3);                      // 2 one-byte ends: 2 bytes
    t.add(1, 0x1FF9, 1000, true, 1);  // 0x1FF8 two-byte ends: 0x3FF0 bytes, more than the record has left
    Store store;
    store.new_record(212);  // record 0
    auto r = t.write(store, 1);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->cell_layouts.size(), 2u);
    const Bytes& inst = r->instances[0];
    // table 1: record 1, offset 4; table 2: record 1, offset 14; table 3: record 2, offset 4
    EXPECT_EQ(Bytes(inst.begin() + 12, inst.end()),
              (Bytes{0x03, 0, 0, 1, 0, 4, 0x03, 0, 0, 1, 0, 14, 0x05, 0, 0, 2, 0, 4}));
}

TEST(CellLayout, LargeTableIsSplitAndTakesTheLongForm) {
    Tables t;
    t.add(1, 20001, 1000, true).end_bound = 200;  // 20000 one-byte ends
    t.add(1, 3);                                  // joins the open cell-end record
    Store store;
    auto r = t.write(store);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->cell_layouts.size(), 2u);
    EXPECT_EQ(r->cell_layouts[0].size(), 4u + 16384);
    EXPECT_EQ(r->cell_layouts[1].size(), 4u + 3616 + 4);  // the next table: one start, two ends
    const Bytes p = payload_of(r->instances[0]);
    // kind 0x08 | 0x02 | 0x01 with the long form; no start records, cell records from 0, two of them
    EXPECT_EQ(Bytes(p.begin() + 8, p.begin() + 14), (Bytes{0x1B, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(p.begin() + 14, p.begin() + 20), (Bytes{0x03, 0, 0, 1, 0x0E, 0x24}));  // 4 + 3616
    EXPECT_EQ(Bytes(p.begin() + 20, p.end()), (Bytes{0, 0, 0, 0, 0, 2}));
}

TEST(CellLayout, NoTablesAndManyTables) {
    Tables none;
    Store store;
    auto r = none.write(store);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->cell_layouts.empty());
    EXPECT_TRUE(r->instances.empty());

    Tables many;
    for (int i = 0; i < 513; ++i) many.add(1, 1);
    Store store2;
    auto m = many.write(store2);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->instances.size(), 2u);
    EXPECT_EQ(Bytes(m->instances[1].begin() + 4, m->instances[1].begin() + 12),
              (Bytes{0x06, 0x01, 0x02, 0x00, 0x02, 0x00, 0x00, 0x06}));
}

TEST(CellLayout, Failures) {
    Tables t;
    t.add(1, 2);
    Store store;
    store.new_record(10);  // the store is ahead of the number the writer expects
    auto r = t.write(store, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), 0x80000000u);

    Tables short_stream;
    short_stream.add(2, 2);
    short_stream.stream.pop_back();
    Store store2;
    auto s = short_stream.write(store2);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace folvane_format
