/*
 * Checks with literal inputs the helpers that turn builder ranges into document tables:
 * preformatted blocks, regions, nested paragraph groups, page starts and classes, and the
 * table-count warning. Most helpers are called directly and their whole result compared, so a
 * changed field or order shows up at once. Paragraph groups need two calls with shared state:
 * paragraph_groups counts format uses, the test then numbers them, and group_lists writes those
 * numbers out. Ranges are half-open text positions, while finished group entries hold a start and
 * a length.
 */
#include "css_engine/pre_blocks.hpp"

#include <gtest/gtest.h>

#include "css_engine/pages.hpp"
#include "css_engine/refusals.hpp"
#include "diag/text.hpp"
#include "sdoc/tables.hpp"

namespace folvane::css_engine::cells {
namespace {

using kinds::kParaSize;

// Zeroed apart from the low byte of flags and the top margin, so a test sees the effect of just
// those two settings.
Bytes para_format(uint32_t flags, uint8_t margin_top = 0) {
    Bytes f(kParaSize, 0);
    f[0] = static_cast<uint8_t>(flags);
    f[kinds::para::margins] = margin_top;
    return f;
}

// The colour bytes go in together with the set flag, which marks the background as given.
Bytes with_background(uint8_t r, uint8_t g, uint8_t b, uint8_t margin_top = 0) {
    Bytes f = para_format(0, margin_top);
    f[kinds::para::set_flags] = kinds::kSetBackground;
    f[kinds::para::background] = r, f[kinds::para::background + 1] = g, f[kinds::para::background + 2] = b;
    return f;
}

Bytes bytes_of(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

TEST(PreBlocks, LinesFontSizesAndRuns) {
    const std::vector<Bytes> paragraphs{para_format(0), para_format(kinds::para::kPreformatted),
                                        para_format(kinds::para::kPreformatted | kinds::para::kCentred)};
    Bytes big(kinds::kCharSize, 0);
    big[kinds::chars::font_size] = 14;
    const std::vector<Bytes> characters{Bytes(kinds::kCharSize, 0), big};
    const Bytes text = bytes_of("xab\ncdeab\nzz");
    // The preformatted runs cover 1 to 7, "ab\ncde", and 7 to 10, "ab\n". The first gives width 3
    // and 2 lines, the second width 2 and 1 line, as a final newline adds no line. The centred
    // format starts a new block though both are preformatted. Size 14 comes from character format
    // 1; the second block lies under the 0xFFFFFFFF run and gets 10.
    auto blocks = pre_blocks({{0, 0}, {1, 1}, {7, 2}, {10, 0}}, paragraphs, {{0, 1}, {6, 0xFFFFFFFF}},
                             characters, text);
    ASSERT_TRUE(blocks);
    EXPECT_EQ(*blocks, (std::vector<PreBlock>{{1, 7, 3, 2, 14}, {7, 10, 2, 1, 10}}));
    // Empty text under a preformatted run still yields one block, of zero width and lines, with
    // size 10 when there are no character runs.
    auto empty = pre_blocks({{0, 1}}, paragraphs, {}, characters, {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, (std::vector<PreBlock>{{0, 0, 0, 0, 10}}));
    // Paragraph format 3 is one past the three given, and is refused.
    EXPECT_EQ(pre_blocks({{0, 3}}, paragraphs, {}, characters, text).error(), kinds::kNotEstablished);
}

TEST(PreBlocks, RecordsOf1024Blocks) {
    std::vector<PreBlock> blocks;
    for (uint32_t i = 0; i < 1025; ++i) blocks.push_back({2 * i, 2 * i + 1, 1, 1, 10});
    // 300 does not fit in one byte; the block belongs to the first record.
    blocks[1].lines = 300;
    const auto records = pre_records(blocks);
    ASSERT_EQ(records.size(), 2u);
    Bytes extra{0x00, 0x04, 0, 10, 1, 1};
    const std::vector<uint32_t> starts{2048}, lengths{1};
    // The first record takes blocks 0 to 1023, leaving block 1024, which starts at 2 * 1024 = 2048
    // and ends at 2049.
    EXPECT_EQ(records[1],
              sdoc::table_record(2, starts, 2049, sdoc::TableColumns::list_and_bytes(3, lengths, extra)));
}

TEST(Regions, BlocksAndTablesMerge) {
    // Ranges that touch merge as well as those that overlap: 0 to 10 and 10 to 20 become start 0,
    // length 20. The last value is 3 where a block and a table joined and 2 for a table alone.
    EXPECT_EQ(merge_regions({{0, 10}, {30, 40}}, {{10, 20}, {25, 28}, {35, 50}}),
              (std::vector<sdoc::GroupEntry>{{0, 20, 3}, {25, 3, 2}, {30, 20, 3}}));
    EXPECT_TRUE(merge_regions({}, {}).empty());
}

TEST(ParagraphGroups, NestedBlocks) {
    const std::vector<Bytes> formats{para_format(0), with_background(1, 2, 3), para_format(0, 4),
                                     with_background(9, 9, 9)};
    std::vector<kinds::Use> uses(formats.size());
    // A box-less coloured parent holding: a block with a top margin, a transparent block, then two
    // siblings of one colour that touch.
    const std::vector<NestedBlock> blocks{
        {kLastChild, 0, 40, 1, 0 | kOpensChild},
        {0, 0, 10, 2, 1},
        {0, 10, 12, 0, 1},
        {0, 12, 20, 3, 1},
        {kLastChild, 20, 40, 3, 1},
    };
    auto groups = paragraph_groups(blocks, formats, uses);
    ASSERT_TRUE(groups);
    // Entries refer to formats until group_lists looks up their index here, so numbering must come
    // between the two calls.
    uses[1].index = 5, uses[2].index = 6, uses[3].index = 7;
    auto lists = group_lists(*groups, uses);
    ASSERT_TRUE(lists);
    // One list per depth. The transparent block at 10 to 12 leaves a gap, and the siblings 12 to
    // 20 and 20 to 40 become one entry of length 28, counted as a single use.
    EXPECT_EQ(*lists, (std::vector<sdoc::Group>{{{0, 40, 5}}, {{0, 10, 6}, {12, 28, 7}}}));
    EXPECT_TRUE(groups->entries[0].has_children);
    EXPECT_EQ(uses[3].count, 1u);

    // A child with its parent's colour and no box of its own makes no entry.
    std::vector<kinds::Use> more(formats.size());
    auto same =
        paragraph_groups({{kLastChild, 0, 9, 1, kOpensChild}, {kLastChild, 0, 9, 1, 1}}, formats, more);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->entries.size(), 1u);

    // A block at depth 1 with no parent before it fails.
    EXPECT_EQ(paragraph_groups({{kLastChild, 0, 9, 1, 1}}, formats, more).error(), kinds::kFailed);
}

TEST(PageTable, EntriesAndRefusals) {
    // The record from 5 to 5 is empty and gets no entry, so page starts stay distinct; flag 2 on
    // the third becomes class 1.
    auto table = page_table({{0, 0, 5, 0}, {1, 5, 5, 1}, {2, 5, 9, 2}, {3, 9, 12, 0}}, 12);
    ASSERT_TRUE(table);
    EXPECT_EQ(*table, (std::vector<sdoc::PageStart>{{0, 0}, {5, 1}, {9, 0}}));
    struct Case {
        const char* name;
        std::vector<PageRecord> pages;
        base::Refusal refusal;
    };
    const Case cases[] = {
        {"background", {{0, 0, 5, 0}, {0, 5, 8, 3}}, refusal::kPageBackground},
        {"flag", {{0, 0, 5, 4}}, refusal::kPageFlag},
        {"start past the text", {{0, 12, 14, 0}}, refusal::kPageStarts},
        {"no text", {{0, 0, 0, 0}}, refusal::kNoPageText},
        {"none", {}, refusal::kNoPageText},
        {"too many", std::vector<PageRecord>(0xFFFF), refusal::kTooManyPages},
    };
    for (const Case& c : cases) EXPECT_EQ(page_table(c.pages, 12).error(), c.refusal) << c.name;
    // One record fewer than the "too many" case passes the count limit and fails for lack of text
    // instead, so the limit applies to records before empty ones are dropped.
    EXPECT_EQ(page_table(std::vector<PageRecord>(0xFFFE), 12).error(), refusal::kNoPageText);
}

TEST(PageClasses, BothOrdersAgree) {
    const std::vector<std::vector<uint8_t>> cases{
        {1, 1, 1}, {0, 1, 0, 1, 0}, {1, 0, 0}, {1, 0, 1, 0, 1, 0, 1, 0, 0, 0}};
    for (const auto& flags : cases) {
        std::vector<sdoc::PageStart> table;
        // Starts all differ while flags repeat, so pages can share a class only through their
        // flag.
        for (size_t i = 0; i < flags.size(); ++i) table.push_back({static_cast<uint32_t>(i), flags[i]});
        EXPECT_EQ(css_engine::cells::page_classes(table), page_classes_stable(table));
    }
    const PageClasses two = page_classes_stable({{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}});
    EXPECT_EQ(two.classes, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(two.of_page, (std::vector<uint32_t>{0, 1, 0, 1, 0}));
}

TEST(TablesWarning, NamesThePageAndItsFile) {
    // Exactly 0x10000 instances is still within the limit; one more warns.
    EXPECT_FALSE(linking::tables_warning({}, {}, 0, 0x10000, 0));
    // Position 60 falls between the starts 50 and 90, so the second page is named, counting from
    // 1. Its name index 1 picks the second URL, shown as a Windows path with %20 decoded and the
    // query dropped.
    const auto w =
        linking::tables_warning({{0, 0}, {1, 50}, {0, 90}},
                                {"file:///C:/site/a.htm", "file:///C:/site/b%20c.htm?x=1"}, 2, 0x10001, 60);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->code, "E0019");
    EXPECT_EQ(diag::text_block(*w),
              "warning[E0019]: the document has 65537 table instances, more than the 65536 dIzev.exe reads\n"
              "  page: 2\n"
              "  file: C:\\site\\b c.htm\n"
              "  fix: split the document with 'folvane-builder init', or use fewer tables");
}

}  // namespace
}  // namespace folvane::css_engine::cells
