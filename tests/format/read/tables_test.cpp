/*
 * Checks the reading of 04 02 table records at each level: packed integer lists, one record, rows
 * of a section spread over several records, groupings named by record 0, and page starts taken
 * from section 1. The lower tests feed bytes straight to the reader and compare values or exact
 * error texts. The upper ones build a whole document in memory with `doc_with`, which numbers the
 * given records from 1, so section ranges and expected rows must be worked out from that
 * numbering. `keys_of` then reduces the rows to their keys for comparison.
 */
#include "format/read/tables.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fixtures.hpp"
#include "format/read/page.hpp"

namespace fr = folvane_format::read;
namespace tables = folvane_format::read::tables;
using fixtures::Bytes;

namespace {

using fixtures::table_record;

// Gives "read" on success, so a good record and a faulty one can both be checked by comparing one
// string.
std::string table_error(const Bytes& r) {
    auto t = tables::read_table(r);
    return t ? "read" : t.error().text();
}

struct Doc {
    std::unique_ptr<fr::Document> doc;
};

// A dIzev document with the given records after record 0 (numbered from 1), the closing record
// last, and section `s` over records [first, first + count).
std::unique_ptr<fr::Document> doc_with(std::vector<Bytes> records,
                                       std::map<int, std::pair<uint16_t, uint16_t>> sections,
                                       uint32_t text_length = 1000, uint16_t grouping0 = 0) {
    // The empty entry holds place 0 so that the given records keep numbers from 1. The real record
    // 0 can only be made after the closing record is added, because it stores that record's
    // number: with three given records there are five in all and the closing one is number 4.
    records.insert(records.begin(), Bytes{});
    records.push_back(fixtures::closing_record());
    fixtures::Record0 r0;
    r0.text_length = text_length;
    r0.sections = std::move(sections);
    r0.closing[0] = r0.closing[1] = static_cast<uint16_t>(records.size() - 1);
    r0.grouping[0] = grouping0;
    records[0] = fixtures::record0(r0);
    auto doc = fr::doc::open_bytes(fixtures::pdb("SDocZazI", records));
    EXPECT_TRUE(doc) << doc.error().text();
    return std::move(*doc);
}

// A failed read gives an empty list as well, so an expectation with keys in it also shows that the
// read succeeded.
std::vector<uint32_t> keys_of(const std::expected<std::vector<tables::Row>, fr::Error>& rows) {
    std::vector<uint32_t> out;
    if (rows)
        for (const auto& r : *rows) out.push_back(r.key);
    return out;
}

}  // namespace

TEST(IntegerList, Codes) {
    // Code 1 stores one byte per value. A set high bit means that the upper part follows after the
    // whole list, not after the value: 0xC8 gives 72, and the trailing 0x01 adds 128 to make 200,
    // while 0x07 stays the third value. All four bytes count as used.
    auto one = tables::integer_list(1, Bytes{0x05, 0xC8, 0x07, 0x01}, 3);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->values, (std::vector<uint32_t>{5, 200, 7}));
    EXPECT_EQ(one->used, 4u);
    // Code 3 does the same with 16-bit units: 0x8001 gives 1, and the unit 3 behind both values
    // adds 3 * 32768.
    auto three = tables::integer_list(3, Bytes{0x80, 0x01, 0x00, 0x02, 0x00, 0x03}, 2);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->values, (std::vector<uint32_t>{1 + 32768 * 3, 2}));
    EXPECT_EQ(tables::integer_list(4, Bytes{}, 0).error(), fr::Error::damaged("integer list code"));
    EXPECT_EQ(tables::integer_list(2, Bytes{1, 2, 3}, 2).error(), fr::Error::truncated("integer list"));
    // The high bit of 0x80 calls for an upper part, but the bytes end with the list.
    EXPECT_EQ(tables::integer_list(1, Bytes{0x80}, 1).error(), fr::Error::truncated("integer list"));
    EXPECT_EQ(tables::integer_list(0, Bytes{}, 0)->values.size(), 0u);
}

TEST(ReadTable, Layouts) {
    auto two = tables::read_table(table_record({10, 11, 20}, {1, 2, 3}, {7, 8, 9}));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->keys, (std::vector<uint32_t>{10, 11, 20}));
    EXPECT_EQ(two->column1, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(two->column2, (std::vector<uint32_t>{7, 8, 9}));
    EXPECT_EQ(two->value_16, 0x11223344u);
    auto single = tables::read_table(table_record({42}, {5}, {6}));
    ASSERT_TRUE(single);
    EXPECT_EQ(single->keys, (std::vector<uint32_t>{42}));

    // Without a column header: one column from the area.
    Bytes plain = table_record({1, 2}, {3, 4}, {});
    // Byte 5 is cleared so that the codes in byte 6 describe the columns in place of a column
    // header.
    plain[5] = 0;
    plain[6] = 2 << 4;  // the second code
    // The 16-bit value at offset 8 says where the column area starts. Cutting there drops the
    // fixture's own columns, and the two values appended next become the new area, one 16-bit
    // number per key.
    plain.resize(folvane_format::get_be16(plain, 8).value());
    folvane_format::put_be16(plain, 30);
    folvane_format::put_be16(plain, 31);
    auto one = tables::read_table(plain);
    ASSERT_TRUE(one) << one.error().text();
    EXPECT_EQ(one->column1, (std::vector<uint32_t>{30, 31}));
    EXPECT_TRUE(one->flag);
}

TEST(ReadTable, Faults) {
    const Bytes good = table_record({10, 11}, {1, 2}, {3, 4});
    // Changes one byte in a copy of the good record, so `good` stays intact for the cases that
    // follow.
    auto with = [&](size_t at, uint8_t v) {
        Bytes r = good;
        r[at] = v;
        return r;
    };
    // A step between keys is stored as one less than its size, so 0xFFFFFFFF follows 0xFFFFFFF0
    // with a stored 0x0E. This is the highest key that fits in 32 bits, and the last check of the
    // test expects it to be read.
    Bytes past = table_record({0xFFFFFFF0u, 0xFFFFFFFFu}, {1, 2}, {3, 4});
    Bytes over = past;
    folvane_format::set_be16(over, 20, 0x10);  // 0xFFFFFFF0 + 0x10 + 1 passes 2^32
    Bytes no_keys = good;
    folvane_format::set_be16(no_keys, 10, 0);
    Bytes area_past = good;
    folvane_format::set_be16(area_past, 8, 200);
    // Both two-bit codes in byte 6 are set at once (0x28), and byte 5 is cleared below so that
    // they are looked at. Only one of them may be set.
    Bytes both_codes = with(6, 2 << 2 | 2 << 4);
    both_codes[5] = 0;
    const struct {
        const char* what;
        Bytes record;
        const char* error;
    } cases[] = {
        {"19 bytes", Bytes(good.begin(), good.begin() + 19), "truncated file: 04 02 table"},
        {"04 03", with(1, 3), "damaged file: not a 04 02 record"},
        {"byte 4", with(4, 12), "damaged file: 04 02 header length"},
        {"no keys", no_keys, "damaged file: 04 02 table without keys"},
        {"keys past 2^32", over, "damaged file: 04 02 keys past 2^32"},
        {"area past the end", area_past, "truncated file: 04 02 table"},
        {"column header", with(folvane_format::get_be16(good, 8).value(), 5),
         "damaged file: 04 02 column header"},
        {"two codes", both_codes, "damaged file: 04 02 codes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(table_error(c.record), c.error);
    }
    EXPECT_EQ(table_error(past), "read");
}

TEST(SectionRows, RangesAcrossRecords) {
    auto doc = doc_with({table_record({0, 5, 9}, {1, 2, 3}, {10, 20, 30}),
                         table_record({20, 25}, {4, 5}, {40, 50}), table_record({40}, {6}, {60})},
                        {{5, {1, 3}}});
    EXPECT_EQ(keys_of(tables::section_rows(*doc, 5, 0, 100)), (std::vector<uint32_t>{0, 5, 9, 20, 25, 40}));
    // The range is half open and need not start or end on a key: [6, 26) skips 0 and 5, then
    // crosses from record 1 into record 2.
    EXPECT_EQ(keys_of(tables::section_rows(*doc, 5, 6, 26)), (std::vector<uint32_t>{9, 20, 25}));
    // Key 40 is the excluded end, and no key lies between 26 and 39.
    EXPECT_EQ(keys_of(tables::section_rows(*doc, 5, 26, 40)), (std::vector<uint32_t>{}));
    EXPECT_TRUE(tables::section_rows(*doc, 5, 7, 7)->empty());
    auto rows = tables::section_rows(*doc, 5, 20, 21);
    ASSERT_EQ(rows->size(), 1u);
    // Key 20 opens the second given record, so the row ends with record number 2 and row 0.
    EXPECT_EQ(rows->front(), (tables::Row{20, 4, true, 40, 2, 0}));
    // An empty section has no rows.
    EXPECT_TRUE(tables::section_rows(*doc, 6, 0, 100)->empty());
}

TEST(SectionRows, DamagedRecordsOfARun) {
    // The second record's first key is below the first's.
    auto doc = doc_with({table_record({100, 105, 109}, {1, 2, 3}, {1, 2, 3}), table_record({50}, {1}, {1}),
                         table_record({200}, {1}, {1})},
                        {{5, {1, 3}}, {6, {3, 3}}});
    EXPECT_EQ(keys_of(tables::section_rows(*doc, 5, 0, 110)), (std::vector<uint32_t>{100, 105, 109}));
    EXPECT_EQ(keys_of(tables::section_rows(*doc, 5, 100, 110)), (std::vector<uint32_t>{100, 105, 109}));
    // Up to 300 the range takes in key 200 of record 3, beyond the record that breaks the order,
    // so the damage can't be passed over as it was for 110.
    EXPECT_EQ(tables::section_rows(*doc, 5, 0, 300).error(),
              fr::Error::damaged("04 02 first keys out of order"));
    // Section 6 runs into the closing record (not 04 02) and past the last record: rows before
    // the damage are still given when the range ends within what was read.
    EXPECT_EQ(tables::section_rows(*doc, 6, 0, 1000).error(), fr::Error::truncated("04 02 table"));
    EXPECT_EQ(keys_of(tables::section_rows(*doc, 6, 0, 201)), (std::vector<uint32_t>{200}));
}

TEST(SectionRows, SectionOfTextRecords) {
    auto doc = doc_with({fixtures::text_record({}), table_record({0}, {1}, {1})}, {{0, {1, 1}}, {1, {2, 1}}});
    // A text record in the section is reported as unsupported, not as damage.
    EXPECT_EQ(tables::section_rows(*doc, 0, 0, 10).error(),
              fr::Error::unsupported("section without 04 02 tables"));
    EXPECT_EQ(keys_of(tables::section_rows(*doc, 1, 0, 10)), (std::vector<uint32_t>{0}));
}

TEST(Groupings, FromRecord0) {
    Bytes g{0x04, 0x03, 0, 0, 4, 7};
    folvane_format::put_be16(g, 0);  // g = 0: one group
    folvane_format::put_be16(g, 1);
    folvane_format::put_be16(g, 1);
    auto doc = doc_with({table_record({3}, {1}, {2}), g}, {}, 1000, 2);
    const auto& index = doc->tables_index();
    // The outer optional tells whether record 0 names a grouping at all, the inner result whether
    // that grouping could be read.
    ASSERT_TRUE(index.groupings[0].has_value());
    ASSERT_TRUE(*index.groupings[0]);
    EXPECT_EQ((*index.groupings[0])->byte_5, 7);
    ASSERT_EQ((*index.groupings[0])->runs.size(), 1u);
    EXPECT_EQ(keys_of(tables::rows_in_range((*index.groupings[0])->runs[0], *doc, 0, 10)),
              (std::vector<uint32_t>{3}));
    EXPECT_FALSE(index.groupings[1].has_value());

    Bytes too_many = g;
    // The value at offset 10 goes from 1 to 9, while the last record is number 3.
    folvane_format::set_be16(too_many, 10, 9);
    auto bad = doc_with({table_record({3}, {1}, {2}), too_many}, {}, 1000, 2);
    EXPECT_EQ(bad->tables_index().groupings[0]->error(),
              fr::Error::damaged("04 03 groups past the last record"));
    auto missing = doc_with({}, {}, 1000, 40);
    EXPECT_EQ(missing->tables_index().groupings[0]->error(),
              fr::Error::damaged("04 03 past the last record"));
}

TEST(PageStarts, FromSection1) {
    // Gives the page starts as one string, each followed by a space, or the error text. Without
    // keys the document gets no section 1, and the expected answer is then a single page starting
    // at 0.
    auto starts = [](std::vector<uint32_t> keys, uint32_t text_length) -> std::string {
        std::vector<uint32_t> zeros(keys.size(), 0);
        auto doc = keys.empty() ? doc_with({}, {}, text_length)
                                : doc_with({table_record(keys, zeros, zeros)}, {{1, {1, 1}}}, text_length);
        auto s = fr::page::page_starts(*doc);
        if (!s) return s.error().text();
        std::string out;
        for (uint32_t v : s->get()) out += std::to_string(v) + " ";
        return out;
    };
    EXPECT_EQ(starts({}, 100), "0 ");
    // A page may start exactly at the text length, 100, but not one past it.
    EXPECT_EQ(starts({0, 10, 100}, 100), "0 10 100 ");
    EXPECT_EQ(starts({0, 10, 101}, 100), "damaged file: section-1 page starts out of order or past the text");
}

TEST(PageStarts, BuiltOnceForConcurrentCallers) {
    auto doc = doc_with({table_record({0, 10}, {0, 0}, {0, 0})}, {{1, {1, 1}}});
    // The vector has its full size before the threads start, so each writes its own element
    // without a lock.
    std::vector<const fr::PageStarts*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &fr::page::page_starts(*doc)->get(); });
    for (auto& t : threads) t.join();
    // Equal addresses, not just equal contents, show that all callers got the same list.
    for (auto* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(*seen[0], (fr::PageStarts{0, 10}));
}
