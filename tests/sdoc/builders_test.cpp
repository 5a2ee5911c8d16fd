// The byte vectors and edge cases of the record builders of assembly.
#include <gtest/gtest.h>

#include "format/deflate.hpp"
#include "sdoc/directory.hpp"
#include "sdoc/legacy_tables.hpp"
#include "sdoc/links.hpp"
#include "sdoc/maps.hpp"
#include "sdoc/positions.hpp"

namespace folvane::sdoc {
namespace {

namespace ff = folvane_format;

Bytes payload(const Bytes& record) {
    return Bytes(record.begin() + 4, record.end());
}

// The sealed head: 04, the type and the check of the payload.
void expect_sealed(const Bytes& record, uint8_t type) {
    ASSERT_GE(record.size(), 4u);
    EXPECT_EQ(record[0], 0x04);
    EXPECT_EQ(record[1], type);
    // Sealing the payload afresh and comparing whole records covers the two check bytes, which the
    // tests never spell out.
    EXPECT_EQ(record, ff::seal_record(type, payload(record)));
}

// Builds a stream of maps, each a little-endian 32-bit length followed by that many bytes counting
// up from 1. The EE filler before start has to be skipped: read from 0, it would be taken for a
// length.
MapDescriptions maps_of(std::initializer_list<uint32_t> lengths, size_t start = 0) {
    MapDescriptions m;
    m.stream.assign(start, 0xEE);
    m.start = start;
    for (uint32_t len : lengths) {
        ff::put_le32(m.stream, len);
        for (uint32_t i = 0; i < len; ++i) m.stream.push_back(static_cast<uint8_t>(i + 1));
        ++m.count;
    }
    return m;
}

TEST(MapTables, PrefixesAndRecordLimits) {
    auto one = map_tables(maps_of({10}, 3));
    ASSERT_TRUE(one);
    ASSERT_EQ(one->records.size(), 1u);
    expect_sealed(one->records[0], 0x11);
    // 23 is 4 head bytes, 8 more before the maps, 1 length byte and 10 map bytes.
    EXPECT_EQ(one->records[0].size(), 23u);
    EXPECT_EQ(Bytes(one->records[0].begin() + 4, one->records[0].begin() + 13),
              (Bytes{0x08, 0, 0, 0, 0, 0, 0, 0, 10}));

    auto prefixes = map_tables(maps_of({128, 0x4000, 0x4001, 2}));
    ASSERT_TRUE(prefixes);
    const Bytes& r = prefixes->records[0];
    // Bytes 8 to 11 are the numbers of the first and last map in the record, 0 and 3. Length 128
    // takes two bytes with the top bit set, 0x8000 + 128 = 80 80; 0x4000 becomes C0 00 in the same
    // way.
    EXPECT_EQ(Bytes(r.begin() + 8, r.begin() + 14), (Bytes{0, 0, 0, 3, 0x80, 0x80}));
    EXPECT_EQ(Bytes(r.begin() + 14 + 128, r.begin() + 16 + 128), (Bytes{0xC0, 0x00}));
    // The map over 0x4000 bytes is the single byte 00; the next map follows it.
    EXPECT_EQ(Bytes(r.begin() + 16 + 128 + 0x4000, r.end()), (Bytes{0x00, 2, 1, 2}));

    auto big = map_tables(maps_of({16000, 16000, 16000}));
    ASSERT_TRUE(big);
    // Two of these maps would take 12 + 2 * (2 + 16000) = 32016 bytes, over the 32000 of a record,
    // so each gets its own.
    ASSERT_EQ(big->records.size(), 3u);
    EXPECT_EQ(Bytes(big->records[2].begin() + 8, big->records[2].begin() + 12), (Bytes{0, 2, 0, 2}));
}

TEST(MapTables, Refusals) {
    MapDescriptions shorter = maps_of({10, 10});
    // Claims one map more than the stream holds. The next case instead cuts the last byte of a map
    // whose length still says 10.
    shorter.count = 3;
    auto r = map_tables(shorter);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kMapPastStream);
    MapDescriptions cut = maps_of({10});
    cut.stream.pop_back();
    EXPECT_FALSE(map_tables(cut));

    // Maps filling a record to exactly 32000 bytes with a map over 0x4000 among them.
    // 12 + 1 + (2 + 0x4000) + (2 + 15599) = 32000.
    auto exact = map_tables(maps_of({0x4001, 0x4000, 15599}));
    ASSERT_FALSE(exact);
    EXPECT_EQ(exact.error(), kMapInFullRecord);
    EXPECT_TRUE(map_tables(maps_of({0x4001, 0x4000, 15598})));
}

TEST(Directory, EntriesByKind) {
    // Entries are written in the order given, with kind 6 last here, so a caller that needs them
    // by kind has to sort first.
    const Bytes d = directory_record({{20, 0, 1}, {21, 1, 1}, {30, 9, 3}, {31, 11, 1}, {19, 6, 1}});
    expect_sealed(d, 0x06);
    const Bytes expected{0x04, 0x00, 0x05, 0x08,                                       //
                         0x00, 0x00, 0x08, 0x00, 0, 20, 0, 1, 0x02, 0x00,              //
                         0x01, 0x00, 0x04, 0x00, 0, 21, 0, 1, 0x04, 0x00,              //
                         0x09, 0x02, 0x02, 0x00, 0, 30, 0, 3, 0x08, 0x04, 0x04, 0x00,  //
                         0x0B, 0x01, 0x02, 0x00, 0, 31, 0, 1, 0x06, 0x06,              //
                         0x06, 0x03, 0x04, 0x00, 0, 19, 0, 1, 0x04, 0x04, 0x04, 0x04};
    EXPECT_EQ(payload(d), expected);

    std::vector<DirectoryEntry> entries{{5, 7, 1}, {1, 2, 1}, {3, 7, 2}, {2, 0, 1}};
    sort_directory(entries);
    // The two entries of kind 7 keep their input order, record 5 before 3, so record numbers do
    // not decide between equal kinds.
    EXPECT_EQ(entries, (std::vector<DirectoryEntry>{{2, 0, 1}, {1, 2, 1}, {5, 7, 1}, {3, 7, 2}}));
}

TEST(ClassList, OneIndexAndOneClassRecord) {
    const std::vector<Bytes> items{Bytes{0x06, 0x00, 0, 0, 0, 0}};
    EXPECT_EQ(payload(type7_record(2, 1)), (Bytes{0x02, 0x02, 0x00, 0x00, 0x00, 0x01}));
    const Bytes r8 = type8_record(2, items);
    expect_sealed(r8, 0x08);
    EXPECT_EQ(payload(r8), (Bytes{0x06, 0x02, 0, 0, 0, 1, 0, 0, 0, 6, 0x06, 0x00, 0, 0, 0, 0}));
    EXPECT_EQ(payload(type7_record(2, 0)), (Bytes{0x02, 0x02, 0x00, 0x00, 0x00, 0x00}));
    // Without items the record stops after eight payload bytes; the 00 06 in the longer one above
    // belongs to its single six-byte item.
    EXPECT_EQ(payload(type8_record(2, {})), (Bytes{0x06, 0x02, 0, 0, 0, 0, 0, 0}));
}

TEST(PageStarts, CutAt1024WithTheNextRecordsFirstKey) {
    std::vector<uint32_t> keys, classes;
    for (uint32_t i = 0; i < 1025; ++i) {
        keys.push_back(i * 2);
        classes.push_back(i % 2);
    }
    const auto records =
        one_column_table(kKindPageStarts, keys, classes, false, NextKey::FollowingFirst, 5000);
    ASSERT_EQ(records.size(), 2u);
    // The value at 16 is the key that follows the record's range, and the tables here fill it by
    // three rules. Page starts use the next record's first key, 1024 * 2 = 2048, and in the last
    // record the end passed in.
    EXPECT_EQ(*ff::get_be32(records[0], 16), 2048u);  // the 1025th start
    EXPECT_EQ(*ff::get_be32(records[1], 16), 5000u);  // the text length
    EXPECT_EQ(*ff::get_be16(records[1], 10), 1);

    std::vector<RunEntry> entries;
    for (uint32_t i = 0; i < 1024; ++i) entries.push_back({i, 1});
    const auto runs = run_table(kKindFirstRuns, entries);
    ASSERT_EQ(runs.size(), 1u);
    // A run table is given no end, so its last record says FFFFFFFF.
    EXPECT_EQ(*ff::get_be32(runs[0], 16), 0xFFFFFFFFu);
    entries.push_back({5000, 1});
    const auto marks = entry_table(entries);
    EXPECT_EQ(*ff::get_be32(marks[0], 16), 1024u);  // its own last key + 1, not the next record's
    EXPECT_TRUE(run_table(kKindFirstRuns, {}).empty());
}

TEST(Links, EntriesOfSection5) {
    AnchorMap anchors{{"top", 7}, {"", 3}};
    const std::string ext = std::string("ext:w\x01page", 10);
    ff::TargetNumbers numbers;
    numbers[*ff::names::parse_ext_target(
        ByteView(reinterpret_cast<const uint8_t*>(ext.data()), ext.size()))] = 4;
    const std::vector<ModelLink> links{{0, 1, "top"},  {2, 1, "#top"}, {4, 1, "##top"},          {6, 1, "#"},
                                       {8, 1, "gone"}, {10, 1, ext},   {12, 1, "ext:w\x01other"}};
    const std::vector<ResolvedLink> resolved{{1, 1, 99}};
    // Up to two leading # are dropped before the lookup, so # alone finds the empty name and its
    // value 3. A numbered ext target becomes 0x40000000 plus its number. Targets with no match are
    // left out, and the resolved entries come last as they are, not sorted in by position.
    const auto out = link_entries(links, resolved, anchors, numbers);
    EXPECT_EQ(out, (std::vector<ResolvedLink>{
                       {0, 1, 7}, {2, 1, 7}, {4, 1, 7}, {6, 1, 3}, {10, 1, 0x40000004u}, {1, 1, 99}}));
    EXPECT_EQ(link_entries(links, {}, {}, numbers).size(), 1u);
}

TEST(PageNames, GroupsOfPagesWithTheirAnchors) {
    const AnchorMap anchors{{"p0:", 5},   {"p0:intro", 7}, {"p1:x", 9}, {"p2:a", 1},  {"p01:a", 1},
                            {"p+1:a", 1}, {"p0:b", 1},     {"p0:a", 9}, {"p0:a:b", 2}};
    const std::vector<std::string> names{"index.htm", "two.htm"};
    // A name splits at its first colon, so p0:a:b is anchor a:b of page 0, and p0: gives the value
    // of the page itself. Page 1 has an anchor but no p1: entry and yields no group. The anchors
    // come out in name order.
    const auto groups = page_names(names, anchors);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].page_name, "index.htm");
    EXPECT_EQ(groups[0].page_value, 5u);
    using A = std::vector<std::pair<std::string, uint32_t>>;
    EXPECT_EQ(groups[0].anchors, (A{{"a", 9}, {"a:b", 2}, {"b", 1}, {"intro", 7}}));
}

TEST(LegacyTables, RanksFollowTheDesktopShellSort) {
    // The result holds the rank of the entry at each index, 0 for the highest count.
    EXPECT_EQ(rank_by_count({1, 2}), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(rank_by_count({3, 3, 3}), (std::vector<uint32_t>{0, 1, 2}));
    // Nine entries: a gap-4 pass first, which can reorder equal counts.
    EXPECT_EQ(rank_by_count({1, 1, 1, 1, 2, 1, 1, 1, 1}), (std::vector<uint32_t>{4, 1, 2, 3, 0, 5, 6, 7, 8}));
    const std::vector<uint32_t> big(40, 1);
    const auto r = rank_by_count(big);
    EXPECT_EQ(r.size(), 40u);
}

TEST(LegacyTables, PackedClass0Entries) {
    const Bytes head(14, 0);
    Bytes listed = head;
    listed[1] = 4;
    Bytes single = head;
    single[1] = 2;
    // Ranks replace the row-group indices: 0 becomes 2 and 1 becomes 0. With 4 in byte 1 of the
    // head they are single bytes filled to an even length, 2 0 2 and a 0; with 2 there, the one
    // rank takes 16 bits.
    auto packed = class0_entries({{listed, {0, 1, 0}}, {single, {1}}}, {2, 0});
    ASSERT_TRUE(packed);
    EXPECT_EQ(Bytes((*packed)[0].begin() + 14, (*packed)[0].end()), (Bytes{2, 0, 2, 0}));
    EXPECT_EQ(Bytes((*packed)[1].begin() + 14, (*packed)[1].end()), (Bytes{0, 0}));

    std::vector<uint32_t> ranks(300);
    // The limit applies to the stored rank, 256, and not to the index 7: the byte list refuses it,
    // while the 16-bit form writes 01 00.
    ranks[7] = 256;
    auto over8 = class0_entries({{listed, {7}}}, ranks);
    ASSERT_FALSE(over8);
    EXPECT_EQ(over8.error(), (FieldError{"class0_bytes", field_overflow(kRowGroupIndex, std::nullopt, 8)}));
    EXPECT_EQ(field_error_reason(over8.error().overflow),
              "the row-group index of a table is over the 255 its 8-bit field holds");
    auto wide = class0_entries({{single, {7}}}, ranks);
    ASSERT_TRUE(wide);
    EXPECT_EQ(Bytes((*wide)[0].begin() + 14, (*wide)[0].end()), (Bytes{0x01, 0x00}));
}

TEST(LegacyTables, RecordsOfThreeTables) {
    LegacyTableLayout t;
    Bytes head(14, 0);
    head[0] = 0x0E;
    head[1] = 2;
    t.class0 = {{head, {0}}, {Bytes(head.begin(), head.end() - 1), {0}}};
    // Gives the second head the same 14 bytes but a different last one, so the two entries stay
    // distinct.
    t.class0[1].head.push_back(1);
    t.class1 = {{Bytes{0x04, 0x12, 1, 1, 0, 1}, Bytes{0}}};
    t.table_data = Bytes{};
    t.instances = {{0, 3, 4}, {1, 3, 4}, {1, 3, 4}};
    t.ranges = {{0, 10}, {10, 5}, {20, 1}};
    std::vector<Bytes> records(3);
    SectionTable sections;
    std::vector<DirectoryEntry> directory;
    auto group = legacy_tables(t, records, sections, directory);
    ASSERT_TRUE(group);
    EXPECT_EQ(sections.first[11], 3);
    EXPECT_EQ(sections.first[12], 5);
    EXPECT_EQ(*group, 8);
    // The group points at its first table record, 9, right after itself, and counts 1.
    EXPECT_EQ(payload(records[*group]), (Bytes{0x04, 0x01, 0x00, 0x00, 0x00, 0x09, 0x00, 0x01}));
    EXPECT_EQ(sections.first[6], 10);
    // Section 6 merges adjacent ranges: (0, 15) and (20, 1).
    EXPECT_EQ(*ff::get_be16(records[10], 10), 2);
    EXPECT_EQ(directory, (std::vector<DirectoryEntry>{{11, kDirectoryTableInstances, 1}}));
    // Entry 1 is used twice and comes first.
    EXPECT_EQ(payload(records[11]),
              (Bytes{0x06, 0x01, 0, 0, 0, 2, 0, 18, 3, 1, 0, 7, 0, 4, 3, 0, 0, 7, 0, 4, 3, 0, 0, 7, 0, 4}));
}

}  // namespace
}  // namespace folvane::sdoc
