/*
 * Tests how number lists are packed, how table payloads are laid out and how sections are counted.
 * A list is packed under one of four codes, and a payload's header names the codes of the lists
 * behind it, so the byte layouts here build on the list cases. Expected bytes are literals, except
 * that decode unpacks lists on its own to prove them readable.
 */
#include "sdoc/tables.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "base/errors.hpp"

namespace folvane::sdoc {
namespace {

struct ListCase {
    const char* name;
    std::vector<uint32_t> values;
    uint8_t code;
    Bytes bytes;
};

TEST(IntegerList, PacksUnderTheCodeItsValuesNeed) {
    // In code 1 a value above 127 leaves its low 7 bits in place with 0x80 set, and the rest goes
    // to an extension byte: 300 gives 0x2C | 0x80 = 0xAC, then 300 >> 7 = 2. Those 7 + 8 bits end
    // at 0x7FFF, hence the 0x8000 row. Code 3 splits 15 + 16 bits, so 0xFFFFFFFF loses its top
    // bit.
    const ListCase cases[] = {
        {"empty", {}, 0, {}},
        {"largest 254", {254, 0}, 0, {0xFE, 0x00}},
        {"largest 255 leaves code 0", {255, 1, 1, 1, 1}, 1, {0xFF, 0x01, 0x01, 0x01, 0x01, 0x01}},
        {"one of five above 127", {300, 1, 1, 1, 1}, 1, {0xAC, 0x01, 0x01, 0x01, 0x01, 0x02}},
        {"one of four above 127", {300, 1, 1, 1}, 2, {0x01, 0x2C, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01}},
        {"0xFFFE still 16-bit", {0xFFFE}, 2, {0xFF, 0xFE}},
        {"0xFFFF needs an extension", {0xFFFF}, 3, {0xFF, 0xFF, 0x00, 0x01}},
        {"a wrapped difference", {0xFFFFFFFF}, 3, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"0x8000 forbids code 1",
         {0x8000, 1, 1, 1, 1},
         2,
         {0x80, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        const IntegerList l = integer_list(c.values);
        EXPECT_EQ(l.code, c.code);
        EXPECT_EQ(l.bytes, c.bytes);
    }
}

// Decodes a list as a reader does, to check every code round-trips.
std::vector<uint32_t> decode(uint8_t code, const Bytes& b, size_t n) {
    std::vector<uint32_t> out;
    // Extensions follow all the fixed-size entries: from n after one-byte entries, from 2 * n
    // after two-byte ones.
    size_t ext = code == 0 || code == 1 ? n : 2 * n;
    for (size_t i = 0; i < n; ++i) {
        if (code == 0) out.push_back(b[i]);
        if (code == 2) out.push_back(uint32_t(b[2 * i] << 8 | b[2 * i + 1]));
        if (code == 1) {
            uint32_t v = b[i];
            // Only a flagged entry moves ext, so extensions must be read in the order of their
            // values.
            if (v & 0x80) v = (v & 0x7F) | uint32_t(b[ext++]) << 7;
            out.push_back(v);
        }
        if (code == 3) {
            uint32_t v = uint32_t(b[2 * i] << 8 | b[2 * i + 1]);
            if (v & 0x8000) {
                v = (v & 0x7FFF) | uint32_t(b[ext] << 8 | b[ext + 1]) << 15;
                ext += 2;
            }
            out.push_back(v);
        }
    }
    return out;
}

TEST(IntegerList, EveryCodeReadsBackItsValues) {
    const std::vector<std::vector<uint32_t>> lists = {
        {1, 2, 3}, {200, 1, 2, 3, 4, 5}, {200, 300, 4000}, {0x7FFFFFFF, 0, 0x8000, 0xFFFF}};
    for (const auto& values : lists) {
        const IntegerList l = integer_list(values);
        EXPECT_EQ(decode(l.code, l.bytes, values.size()), values);
    }
}

TEST(TablePayload, ThreeGrowingKeysWithOneColumn) {
    const std::vector<uint32_t> keys{100, 101, 102};
    const std::vector<uint32_t> values{7, 8, 9};
    const Bytes p = table_payload(4, keys, 500, TableColumns::one_list(values));
    // After 16 header bytes come the key steps stored minus one (0, 0), padded to 4, then the
    // column. Its position reads 0x18 = 24 though it starts at payload byte 20, because record
    // positions count 4 bytes more.
    const Bytes expected{0x10, 0x04, 0x00, 0x00, 0x00, 0x18, 0x00, 0x03, 0x00, 0x00, 0x00, 0x64,
                         0x00, 0x00, 0x01, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x07, 0x08, 0x09};
    EXPECT_EQ(p, expected);
}

TEST(TablePayload, ColumnCodeBitsFollowTheLayout) {
    const std::vector<uint32_t> keys{5};
    const std::vector<uint32_t> values{1000};  // code 2
    // The code 2 lands at bit 2 here (2 << 2 = 0x08) and at bit 4 for one_list_high (2 << 4 =
    // 0x20).
    EXPECT_EQ(table_payload(0, keys, 0, TableColumns::one_list(values))[2], 0x08);
    EXPECT_EQ(table_payload(0, keys, 0, TableColumns::one_list_high(values))[2], 0x20);
    // One key: no differences, the column block starts at record position 20.
    const Bytes p = table_payload(0, keys, 0xFFFFFFFF, TableColumns::one_list_high(values));
    EXPECT_EQ(p[4], 0x00);
    EXPECT_EQ(p[5], 20);
    EXPECT_EQ(Bytes(p.begin() + 16, p.end()), (Bytes{0x03, 0xE8}));
}

TEST(TablePayload, TwoListsPutTheSecondAfterARoundedHeader) {
    const std::vector<uint32_t> keys{0, 10, 20, 30, 40};
    const std::vector<uint32_t> firsts{1, 2, 3, 4, 5};  // 5 bytes
    const std::vector<uint32_t> seconds{300, 0, 0, 0, 0};
    const Bytes p = table_payload(2, keys, 45, TableColumns::two_lists(kColumnLinks, firsts, seconds));
    EXPECT_EQ(p[2], 0x00);  // keys and first list code 0
    EXPECT_EQ(p[3], 0x01);  // second list code 1
    // differences 9, 9, 9, 9 padded to 4; column block at record position 24 (payload 20)
    EXPECT_EQ(p[5], 24);
    const Bytes block(p.begin() + 20, p.end());
    // Bytes 2 and 3 of the block locate the second list: 4 + 5 = 9, rounded up to 12 = 0x0C.
    const Bytes expected{0x04, 0x01, 0x00, 0x0C, 1, 2, 3, 4, 5, 0, 0, 0, 0xAC, 0, 0, 0, 0, 0x02};
    EXPECT_EQ(block, expected);
}

TEST(TablePayload, ListAndBytesKeepTheBytesUnchanged) {
    const std::vector<uint32_t> keys{1, 2};
    const std::vector<uint32_t> depths{0, 1};
    const Bytes tail{0xDE, 0xAD};
    const Bytes p = table_payload(3, keys, 3, TableColumns::list_and_bytes(kColumnDepths, depths, tail));
    const Bytes block(p.begin() + 20, p.end());
    // The depths end at 4 + 2 = 6, so the tail starts at 8; nothing is padded after it.
    EXPECT_EQ(block, (Bytes{0x04, 0x03, 0x00, 0x08, 0, 1, 0, 0, 0xDE, 0xAD}));
}

#ifndef NDEBUG
// Equal keys must fail like falling ones: a step is stored minus one, and 4 - 4 - 1 would wrap to
// 0xFFFFFFFF.
TEST(TablePayload, KeysThatDoNotGrowAreADefectOfTheProducer) {
    const std::vector<uint32_t> equal{4, 4};
    const std::vector<uint32_t> values{0, 0};
    EXPECT_THROW(table_payload(0, equal, 0, TableColumns::one_list(values)), base::InternalDefect);
    const std::vector<uint32_t> falling{9, 3};
    EXPECT_THROW(table_payload(0, falling, 0, TableColumns::one_list(values)), base::InternalDefect);
}
#endif

TEST(AddToSection, FirstGroupSetsTheFirstRecordLaterOnesOnlyCount) {
    SectionTable s;
    std::vector<Bytes> records(5);
    add_to_section(s, 3, {}, records);
    EXPECT_EQ(s, SectionTable{});
    add_to_section(s, 3, {Bytes{1}, Bytes{2}}, records);
    add_to_section(s, 3, {Bytes{3}}, records);
    // The first non-empty group found 5 records in place; the count then grows by 2 and by 1.
    EXPECT_EQ(s.first[3], 5);
    EXPECT_EQ(s.count[3], 3);
    EXPECT_EQ(records.size(), 8u);
    EXPECT_EQ(records.back(), Bytes{3});
}

}  // namespace
}  // namespace folvane::sdoc
