/*
 * Checks how formats are broken into records by kind and how those records are compiled into
 * property items. The CompileKinds tests intern records directly and compare the head and slot
 * bytes that come out. Most KindTable tests hand whole formats with their use counts to
 * kind_table, then read the tables it fills and the index it writes back for each use. Tables are
 * numbered by kind, and an index counts from 1, with 0 for no record.
 */
#include "css_engine/kinds.hpp"

#include <gtest/gtest.h>

namespace folvane::css_engine::kinds {
namespace {

using Slots = std::vector<std::vector<Bytes>>;

// One record of a kind, compiled.
sdoc::PropertyItem compiled(Kind kind, const Bytes& record) {
    KindState s;
    EXPECT_TRUE(intern_property(s, kind, record));
    // Dereferenced without a check, so the kind must hold a record; the intern above puts one
    // there.
    return *compile_kind(s, kind);
}

TEST(CompileKinds, RecordsBecomeHeadsAndColumns) {
    struct Case {
        const char* name;
        Kind kind;
        Bytes record;
        Bytes head;
        Slots slots;
    };
    // A head flag marks each filled slot: 0x10 for the first, 0x20 for the second, 0x40 for the
    // third. Padding 4 2 4 2 keeps 4 in the head and 2 in the first slot, because the other sides
    // repeat them, while 1 2 3 4 needs both slots. Two-byte numbers are low byte first in records
    // and high byte first in slots, so 0x2C 0x01 in the paragraph becomes 0x01 0x2C. The font
    // record has no slots, and its first byte passes through unchanged.
    const Case cases[] = {
        {"pair, small indexes", Kind::colour_pair, {0, 0, 5, 0, 0, 0}, {0x00, 0x05}, {{}, {}}},
        {"pair, second index 300",
         Kind::colour_pair,
         {0, 0, 5, 0, 0x2C, 0x01},
         {0x30, 0x05},
         {{{0x00, 0x2C}}, {{0x01}}}},
        {"padding all equal", Kind::padding, {0, 4, 4, 4, 4}, {0, 4}, {{}, {}}},
        {"padding in pairs", Kind::padding, {0, 4, 2, 4, 2}, {0x10, 4}, {{{2}}, {}}},
        {"padding 1 2 3 4", Kind::padding, {0, 1, 2, 3, 4}, {0x30, 1}, {{{2}}, {{3, 4}}}},
        {"margins only on the sides", Kind::margins, {0, 0, 0, 7, 0, 7, 0, 0, 0, 0}, {0, 7}, {{}, {}}},
        {"margins with percents",
         Kind::margins,
         {0, 0, 1, 7, 0, 7, 0, 9, 0, 0},
         {0x30, 7},
         {{{0, 1, 0, 7}}, {{0, 9, 0, 0}}}},
        {"paragraph with an alignment",
         Kind::paragraph,
         Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {2, 0, 0, 0},
         {{}, {}, {}}},
        {"paragraph of a rule",
         Kind::paragraph,
         Bytes{0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2C, 0x01, 3, 0},
         {0x40, 8, 0, 0},
         {{}, {}, {{0x01, 0x2C, 0x00, 0x03}}}},
        {"font variant", Kind::font, {0x12, 10}, {0x12, 10}, {}},
        {"character with padding",
         Kind::character,
         Bytes{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0},
         {0x21, 0, 1, 0},
         {{}, {{0, 0, 0, 2}}}},
        {"borders, one side",
         Kind::borders,
         Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0x70, 0},
         {0x10, 0, 0, 0},
         {{{0, 0, 0, 3, 0, 0, 0x70, 0}}, {}}},
        {"borders, colours differ",
         Kind::borders,
         Bytes{0, 0, 1, 0, 2, 0, 1, 0, 1, 0, 1, 1, 1, 1, 2, 2, 2, 2},
         {0x20, 1, 1, 2},
         {{}, {{0, 2, 0, 1, 0, 1}}}},
        {"cell with a height",
         Kind::cell,
         Bytes{3, 1, 0, 0, 0, 0, 0, 0, 40, 0},
         {0x13, 0},
         {{{1, 0, 0, 40}}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sdoc::PropertyItem item = compiled(c.kind, c.record);
        EXPECT_EQ(item.kind, static_cast<uint8_t>(c.kind));
        // One interned record gives one entry, and the slots hold only what that entry could not.
        ASSERT_EQ(item.entries.size(), 1u);
        EXPECT_EQ(item.entries[0], c.head);
        EXPECT_EQ(item.slots, c.slots);
    }
}

TEST(CompileKinds, KindsWithoutRecordsGiveNoItem) {
    KindState s;
    ASSERT_TRUE(intern_colour(s, 1, 2, 3));
    // A record of zeros interned directly still counts as a record, so its kind gets an item. The
    // items come in order of kind number.
    ASSERT_TRUE(intern_property(s, Kind::paragraph, Bytes(16, 0)));
    const auto items = compile_kinds(s);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].kind, 1);
    EXPECT_EQ(items[1].kind, 6);
}

Bytes default_character() {
    Bytes f(kCharSize, 0);
    f[chars::font_size] = 10;
    return f;
}

TEST(KindTable, DefaultFormats) {
    const std::vector<Bytes> paragraphs{Bytes(kParaSize, 0)}, characters{default_character()}, cells;
    KindState s;
    // A use is a count and an index; the count is set here and kind_table fills in the index.
    s.paragraph_uses = {{1, 0}};
    s.character_uses = {{3, 0}};
    ASSERT_TRUE(kind_table(s, {&paragraphs, &characters, &cells}));
    // The zero paragraph needs no record and keeps index 0, while the default character gets one
    // for its font size.
    EXPECT_EQ(s.paragraph_uses[0].index, 0u);
    EXPECT_EQ(s.character_uses[0].index, 1u);
    EXPECT_EQ(s.tables[0].records, (std::vector<Bytes>{{0, 10}}));
    // The 1 in the third byte is the index of the font record {0, 10} checked above, so fonts must
    // be interned before the characters that name them.
    EXPECT_EQ(s.tables[7].records, (std::vector<Bytes>{{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));
}

TEST(KindTable, UnusedFormatsAndUnreadBytesShareRecords) {
    Bytes a = default_character(), b = default_character(), unused = default_character();
    a[chars::style_flags + 1] = 0x02;  // bold
    // Copied after the bold bit is set, so a and b differ only in the byte changed next.
    b = a;
    b[5] = 0x77;  // a byte the kinds do not read
    // Size 30 would give a record of its own if the format were used; its use count of 0 keeps it
    // out and leaves its index at 0.
    unused[chars::font_size] = 30;
    const std::vector<Bytes> paragraphs, characters{a, b, unused}, cells;
    KindState s;
    s.character_uses = {{1, 0}, {1, 0}, {0, 0}};
    ASSERT_TRUE(kind_table(s, {&paragraphs, &characters, &cells}));
    EXPECT_EQ(s.character_uses[0].index, s.character_uses[1].index);
    EXPECT_EQ(s.character_uses[2].index, 0u);
    EXPECT_EQ(s.tables[7].records.size(), 1u);
    EXPECT_EQ(s.tables[7].records[0][0], 0x04);  // bold is bit 2 of the first style byte
}

TEST(KindTable, ColourClassWord) {
    struct Case {
        uint8_t r, g, b;
        uint32_t bits;
    };
    // 0x88 is a multiple of 0x11, the step between sixteen grey levels, and 0x55 is the step
    // between four; 0x87 is neither. 0x55 is also five times 0x11, yet only the narrower class is
    // set, and white sets no bit at all.
    const Case cases[] = {{0x88, 0x88, 0x88, kSixteenLevelGrey},
                          {0x55, 0x55, 0x55, kFourLevelGrey},
                          {0x12, 0x34, 0x56, kOtherColour},
                          {0x20, 0x40, 0xA0, 0},
                          {0xFF, 0xFF, 0xFF, 0},
                          {0x87, 0x87, 0x87, kOtherColour}};
    for (const Case& c : cases) {
        // A new state for each colour keeps the bits of one case from showing in the next.
        KindState s;
        ASSERT_TRUE(intern_colour(s, c.r, c.g, c.b));
        EXPECT_EQ(s.colour_class, c.bits) << int{c.r};
    }
}

TEST(KindTable, BorderSideWithoutColour) {
    KindState s;
    const uint8_t widths[4] = {0, 0, 3, 0}, colours[12] = {}, styles[4] = {0, 0, 4, 0};
    // The set word has one bit per property and side. Only the width and style of side 2 are set,
    // so the zeros in colours mean no colour and not black.
    const uint32_t set = 1u << (kSetBorderWidth + 2) | 1u << (kSetBorderStyle + 2);
    auto index = intern_borders(s, widths, colours, styles, set);
    ASSERT_TRUE(index);
    EXPECT_EQ(*index, 1u);
    // This is the record that the "borders, one side" case above compiles. The colour table stays
    // empty because nothing was interned for it.
    EXPECT_EQ(s.tables[5].records[0], (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0x70, 0}));
    EXPECT_TRUE(s.tables[1].records.empty());
}

TEST(KindTable, CellHeightFollowsTheRecord) {
    Bytes style(cell::kSize, 0);
    style[cell::kAlignment] = 0x21;  // vertical alignment 1: top
    style[cell::kHeightPoints] = 40;
    const std::vector<Bytes> none, cells{style};
    // The option drops the height from the record, both the 40 and the 1 in the second byte, but
    // leaves the alignment in the first byte.
    for (uint32_t options : {0u, table_bit::kIgnorePixelWidths}) {
        KindState s;
        s.cell_uses = {{1, 0}};
        s.table_options = options;
        ASSERT_TRUE(kind_table(s, {&none, &none, &cells}));
        const Bytes want =
            options ? Bytes{3, 0, 0, 0, 0, 0, 0, 0, 0, 0} : Bytes{3, 1, 0, 0, 0, 0, 0, 0, 40, 0};
        EXPECT_EQ(s.tables[8].records.at(0), want);
    }
    KindState s;
    s.cell_uses = {{1, 0}};
    // A style too short for its fields fails the whole call rather than being read past its end.
    const std::vector<Bytes> short_style{Bytes(43, 0)};
    EXPECT_EQ(kind_table(s, {&none, &none, &short_style}).error(), kFailed);
}

TEST(KindTable, MoreThan255RecordsOfAKind) {
    for (uint32_t n : {255u, 256u}) {
        std::vector<Bytes> characters;
        KindState s;
        for (uint32_t i = 0; i < n; ++i) {
            Bytes f = default_character();
            // The sizes run from 1 to 255 and then start again, so format 255 has size 1 like
            // format 0. The extra style bit keeps the two apart, which makes 256 distinct records.
            f[chars::font_size] = static_cast<uint8_t>(i % 255 + 1);
            f[chars::style_flags + 1] =
                static_cast<uint8_t>(i >= 255 ? 0x10 : 0);  // a font family past 255 sizes
            characters.push_back(f);
            s.character_uses.push_back({1, 0});
        }
        const std::vector<Bytes> none;
        auto r = kind_table(s, {&none, &characters, &none});
        // 255 records are the most a kind can hold; one more is an error.
        if (n == 255)
            EXPECT_TRUE(r);
        else
            EXPECT_EQ(r.error(), kKindTooLarge);
    }
}

TEST(KindTable, UseTableShorterThanTheFormats) {
    const std::vector<Bytes> paragraphs{Bytes(kParaSize, 0), Bytes(kParaSize, 0)}, none;
    KindState s;
    // One use entry for two formats: the call refuses instead of reading past the end of the uses.
    s.paragraph_uses = {{1, 0}};
    EXPECT_EQ(kind_table(s, {&paragraphs, &none, &none}).error(), kNotEstablished);
}

}  // namespace
}  // namespace folvane::css_engine::kinds
