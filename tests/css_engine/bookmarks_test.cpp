// The bookmark record, as golden bytes and read back by the document reader.
#include "css_engine/bookmarks.hpp"

#include <gtest/gtest.h>

#include <string>

#include "format/read/doc.hpp"
#include "format/read/fixtures.hpp"
#include "format/read/page.hpp"

namespace folvane::css_engine::builder {
namespace {

using folvane_format::Bytes;

// Names are packed without separators, and an entry holds the start and length of its name. The
// entry must be pushed before the name is appended, since names.size() is its start: "ab" and
// "cde" give starts 0 and 2 over "abcde".
BookmarkGroup group_of(const std::vector<std::pair<std::string, uint32_t>>& marks) {
    BookmarkGroup g;
    for (const auto& [name, target] : marks) {
        g.entries.push_back(
            {static_cast<uint32_t>(g.names.size()), static_cast<uint32_t>(name.size()), 0, target});
        g.names.insert(g.names.end(), name.begin(), name.end());
    }
    return g;
}

TEST(BookmarkRecord, NoBookmarksNoRecord) {
    EXPECT_FALSE(bookmark_names(BookmarkGroup{}));
}

TEST(BookmarkRecord, NamesArePaddedToAnEvenLengthBeforeTheTargets) {
    // Names of 2 and 3 bytes: T = 3 + 4 = 7, one pad byte, the targets from offset 16.
    const auto r = bookmark_names(group_of({{"ab", 0x11223344}, {"cde", 5}}));
    ASSERT_TRUE(r);
    // Numbers are big-endian: the count 2 is at offset 4, T at offset 6, and the names begin at
    // offset 8, each closed by a 0 byte.
    const Bytes expected{0,   8,   0, 0, 0,    2,    0,    7,    'a', 'b', 0, 'c',
                         'd', 'e', 0, 0, 0x11, 0x22, 0x33, 0x44, 0,   0,   0, 5};
    EXPECT_EQ(*r, expected);
}

TEST(BookmarkRecord, EmptyNamesAndLongNames) {
    const std::string forty(40, 'x');
    const auto r = bookmark_names(group_of({{"", 1}, {forty, 2}}));
    ASSERT_TRUE(r);
    // An empty name is its 0 byte alone; a 40-byte name keeps 31 bytes: T = 1 + 32 = 33, padded.
    ASSERT_EQ(r->size(), 8U + 33 + 1 + 8);
    EXPECT_EQ((*r)[7], 33);
    EXPECT_EQ((*r)[8], 0);
    // The long name starts at 9, behind the empty name's 0 byte, and its 31 bytes end at 39.
    // Offset 40 is its terminator and 41 the pad byte.
    EXPECT_EQ(std::string(r->begin() + 9, r->begin() + 40), std::string(31, 'x'));
    EXPECT_EQ((*r)[40], 0);
    EXPECT_EQ((*r)[41], 0);
}

TEST(BookmarkRecord, AtMost1024Bookmarks) {
    std::vector<std::pair<std::string, uint32_t>> marks;
    for (uint32_t i = 0; i < 1025; ++i) marks.emplace_back("b", i);
    const auto r = bookmark_names(group_of(marks));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[4] << 8 | (*r)[5], 1024);
    // Each "b" takes 2 bytes with its terminator, so T is 2048, already even, and no pad byte is
    // added.
    EXPECT_EQ(r->size(), 8U + 2 * 1024 + 4 * 1024);
    EXPECT_EQ((*r)[r->size() - 1], 1023 & 0xFF);  // the last target written is the 1024th
}

TEST(BookmarkRecord, ReadBackByTheDocumentReader) {
    const auto record =
        bookmark_names(group_of({{"Chapter 1", 0}, {"Caf\xE9", 120}, {std::string(35, 'L'), 0xFFFFFFFF}}));
    ASSERT_TRUE(record);
    fixtures::Record0 r0;
    r0.mib = 2252;
    // The bookmark record is number 2, behind the closing record at 1. Record 0 is filled in last
    // because it is built from r0, whose closing values must be set first.
    std::vector<Bytes> records{Bytes{}, fixtures::closing_record(), *record};
    r0.closing[0] = 1;
    r0.closing[1] = 2;
    records[0] = fixtures::record0(r0);
    auto doc = folvane_format::read::doc::open_bytes(fixtures::pdb("SDocZazI", records));
    ASSERT_TRUE(doc) << doc.error().text();
    const auto marks = folvane_format::read::page::read_bookmarks(**doc);
    ASSERT_TRUE(marks) << marks.error().text();
    // The single byte E9 comes back as the UTF-8 pair C3 A9, the 35 letters are cut to 31, and the
    // greatest target survives unchanged.
    const std::vector<folvane_format::read::page::Bookmark> expected{
        {"Chapter 1", 0}, {"Caf\xC3\xA9", 120}, {std::string(31, 'L'), 0xFFFFFFFF}};
    EXPECT_EQ(marks->get(), expected);
}

TEST(BookmarkRecord, EntriesAreFoundByTheirByteOffset) {
    BookmarkGroup g = group_of({{"a", 0}, {"b", 0}});
    // An entry takes 16 bytes: offset 16 is the second one, 8 falls inside the first, and 32 is
    // just past the last.
    EXPECT_EQ(g.at_offset(16), &g.entries[1]);
    EXPECT_EQ(g.at_offset(8), nullptr);
    EXPECT_EQ(g.at_offset(32), nullptr);
}

}  // namespace
}  // namespace folvane::css_engine::builder
