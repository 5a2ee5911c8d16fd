/*
 * Checks the bytes that the record builders produce for record 0, group records and property
 * records, and the order in which property items are written. The tests build small inputs in
 * place, share no state and can run in any order. Record 0 is read back field by field at fixed
 * offsets with big-endian reads, while the shorter payloads are compared whole, so a moved field
 * or a changed padding byte fails.
 */
#include <gtest/gtest.h>

#include "format/bytes.hpp"
#include "format/mib.hpp"
#include "sdoc/directory.hpp"
#include "sdoc/groups.hpp"
#include "sdoc/record0.hpp"

namespace folvane::sdoc {
namespace {

namespace mib = folvane_format::mib;

using folvane_format::get_be16;
using folvane_format::get_be32;

TEST(Record0, HeadDateCountsAndSectionTable) {
    Record0Fields f;
    // The year takes the low 16 bits and the other parts one byte each from bit 16 up. The casts
    // to `uint64_t` are needed because shifting a 32-bit value by 32 or more is undefined.
    f.date = 2024u | uint64_t{7} << 16 | uint64_t{9} << 24 | uint64_t{13} << 32 | uint64_t{45} << 40 |
             uint64_t{30} << 48;
    f.text_length = 0x123456789ull;  // only the low 32 bits are kept
    f.page_start_count = 70000;
    f.first_closing = 40;
    f.charset = DocCharset::Windows1252;
    f.name_chunk_records = 2;
    f.link_target_records = 3;
    f.directory = 39;
    f.paragraph_groups = 12;
    f.table_groups = 30;
    // Sections 0 and 17 are the two ends of the table, so a wrong entry size or table length
    // shows.
    f.sections.first[0] = 1;
    f.sections.count[0] = 2;
    f.sections.first[17] = 20;
    f.sections.count[17] = 1;
    const Bytes r = record0(f);
    ASSERT_EQ(r.size(), kRecord0Size);
    const Bytes head{0x00, 0x80, 0x03, 0x00, 0x03, 0x00, 0x7A, 0x61, 0x44, 0x61, 0x72, 0x61};
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 12), head);
    EXPECT_EQ(*get_be16(r, 0x0C), 2024);
    EXPECT_EQ(Bytes(r.begin() + 0x0E, r.begin() + 0x14), (Bytes{7, 9, 13, 45, 30, 0}));
    EXPECT_EQ(*get_be32(r, 0x14), 0x23456789u);
    EXPECT_EQ(*get_be16(r, 0x18), 8);
    EXPECT_EQ(*get_be16(r, 0x1A), 0x1000);
    EXPECT_EQ(*get_be16(r, 0x1E), 0xFFFF);
    EXPECT_EQ(*get_be16(r, 0x20), 40);
    EXPECT_EQ(*get_be16(r, 0x22), 41);
    EXPECT_EQ(*get_be16(r, 0x24), 0);
    EXPECT_EQ(Bytes(r.begin() + 0x2E, r.begin() + 0x3A),
              (Bytes{0x06, 0x15, 0xF0, 0, 1, 1, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(*get_be16(r, 0x3A), mib::windows1252);
    EXPECT_EQ(*get_be16(r, 0x3C), 2);
    EXPECT_EQ(*get_be16(r, 0x40), 3);
    EXPECT_EQ(*get_be16(r, 0x80), 4);
    EXPECT_EQ(*get_be16(r, 0x82), 39);
    EXPECT_EQ(*get_be16(r, 0x84), 12);
    EXPECT_EQ(*get_be16(r, 0x86), 30);
    EXPECT_EQ(*get_be16(r, 0x8A), 18);
    // The first record numbers of the 18 sections start at 0x8C and their counts at 0xB0, 2 bytes
    // each: section 17 lies 17 * 2 = 34 bytes in, and 0x8C + 36 = 0xB0.
    EXPECT_EQ(*get_be16(r, 0x8C), 1);
    EXPECT_EQ(*get_be16(r, 0x8C + 34), 20);
    EXPECT_EQ(*get_be16(r, 0xB0), 2);
    EXPECT_EQ(*get_be16(r, 0xB0 + 34), 1);
}

TEST(Record0, CharsetFields) {
    struct Case {
        DocCharset charset;
        uint16_t flags;
        uint16_t mib;
    };
    // Latin1 and Windows1252 both leave the flags at 0, so only the mib field tells them apart;
    // UTF-8 sets both fields.
    for (const Case c :
         {Case{DocCharset::Latin1, 0, mib::none}, Case{DocCharset::Windows1252, 0, mib::windows1252},
          Case{DocCharset::Utf8, 8, mib::utf8}}) {
        Record0Fields f;
        f.charset = c.charset;
        const Bytes r = record0(f);
        EXPECT_EQ(*get_be16(r, 0x24), c.flags);
        EXPECT_EQ(*get_be16(r, 0x3A), c.mib);
    }
}

TEST(GroupRecord, NumbersItsTableRecordsAfterItself) {
    // After the first two bytes come the number of groups less one, then each group's first record
    // number and record count, all in 16 bits. Here one group starts at record 41 (0x29) and takes
    // one record.
    const std::vector<Group> one{Group(3)};
    EXPECT_EQ(group_record_payload(0, one, 41), (Bytes{0x04, 0x00, 0x00, 0x00, 0x00, 0x29, 0x00, 0x01}));
    // 1500 entries are over the 1024 keys of one table record, so the first group takes records
    // 101 and 102 and the second starts at 103.
    const std::vector<Group> two{Group(1500), Group(10)};
    EXPECT_EQ(group_record_payload(1, two, 101),
              (Bytes{0x04, 0x01, 0x00, 0x01, 0x00, 101, 0x00, 0x02, 0x00, 103, 0x00, 0x01}));
    // An empty group takes no record: its count is 0 and the next group has the same first number,
    // 1.
    const std::vector<Group> with_empty{Group(0), Group(2)};
    EXPECT_EQ(group_record_payload(0, with_empty, 1), (Bytes{0x04, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1}));
}

TEST(PropertyRecord, EntriesThenPaddedSlots) {
    const PropertyItem colour{{Bytes{1, 2, 3, 4}}, 1, {}};
    EXPECT_EQ(property_payload(colour), (Bytes{0x06, 0x01, 0, 0, 0, 0, 1, 2, 3, 4}));

    // Slot offsets count from the first entry byte. The 5 entry bytes are padded to 6, where slot
    // 0 starts; its 3 bytes are padded to 4, so the empty slot 1 and slot 2 both start at 10.
    const PropertyItem style{{Bytes{1, 2, 3, 4, 5}}, 6, {{Bytes{7, 8, 9}}, {}, {Bytes{10}, Bytes{11}}}};
    const Bytes expected{0x06, 0x06, 0, 0, 0, 0, 0, 6, 0, 10, 0, 10, 1, 2, 3, 4, 5, 0, 7, 8, 9, 0, 10, 11};
    EXPECT_EQ(property_payload(style), expected);

    // No entries: the count field holds 0; a missing slot points at the data's end.
    const PropertyItem empty{{}, 2, {}};
    EXPECT_EQ(property_payload(empty), (Bytes{0x06, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(PropertyOrder, SecondListJoinsAndSortsOnlyWithLinks) {
    const std::vector<PropertyItem> first{{{}, 7, {}}, {{}, 0, {}}};
    const std::vector<PropertyItem> second{{{Bytes{1}}, 1, {}}, {{Bytes{2}}, 0, {}}};
    // Codes each item as its kind times ten plus the first byte of its first entry, or plus 0
    // without entries: kind 1 with entry byte 1 gives 11.
    auto kinds = [](const std::vector<const PropertyItem*>& v) {
        std::vector<int> k;
        for (auto* p : v) k.push_back(p->kind * 10 + (p->entries.empty() ? 0 : p->entries[0][0]));
        return k;
    };
    EXPECT_EQ(kinds(property_order(first, second, false)), (std::vector<int>{70, 0}));
    // With links the items are sorted by kind across both lists; of the two of kind 0, the one
    // from the first list comes first.
    EXPECT_EQ(kinds(property_order(first, second, true)), (std::vector<int>{0, 2, 11, 70}));
}

}  // namespace
}  // namespace folvane::sdoc
