/*
 * Checks how a Builder turns style pushes, raw text and block pushes into interned formats, runs
 * and block records. The tests append bytes straight to b.text, so run starts and block ends are
 * byte offsets in it. Styles set what the following bytes look like, and close_runs has to come
 * after the last text, since it records the run still open at that point.
 */
#include <gtest/gtest.h>

#include "css_engine/builder.hpp"

namespace folvane::css_engine::builder {
namespace {

using Runs = std::vector<builder::Run>;

void write(Builder& b, std::string_view s) {
    b.text.insert(b.text.end(), s.begin(), s.end());
}

// The rest of the format stays zero, so indented(0) equals a default ParaFormat, which the run
// test below uses as its plain case.
ParaFormat indented(int8_t points) {
    ParaFormat p{};
    p[para::indent_points] = static_cast<uint8_t>(points);
    return p;
}

TEST(Formats, InterningKeepsOneRecordPerDistinctByteString) {
    Builder b = make_builder();
    // Taken before the first intern, because only the growth of the store counts, not what a new
    // builder already holds.
    const size_t store = b.strings.size();
    CharFormat c = default_char_format();
    c[chr::font_size] = 12;
    const uint32_t first = intern_char_format(b, c);
    EXPECT_EQ(intern_char_format(b, c), first);
    // Two interns add one record: the format itself plus two bytes.
    EXPECT_EQ(b.strings.size(), store + 2 + kCharFormatSize);
    // A byte that no property reads still makes a format of its own.
    ParaFormat separator{};
    put_u32(separator, para::flags, para::kSeparatorCell);
    EXPECT_NE(intern_para_format(b, separator), intern_para_format(b, ParaFormat{}));
    // The zero format has index 0 even though the order of the two calls in the line above is
    // unspecified.
    EXPECT_EQ(intern_para_format(b, ParaFormat{}), 0U);
}

TEST(Formats, PushAndPopWithoutTextEmitNoRun) {
    Builder b = make_builder();
    CharFormat bold = default_char_format();
    put_u32(bold, chr::style_flags, chr::kBold);
    push_style(b, 0, nullptr, &bold);
    pop_style(b);
    EXPECT_TRUE(b.char_runs.empty());
    write(b, "abc");
    close_runs(b);
    // A Run is a start and a format index: one run from byte 0 in format 0, with no trace of the
    // bold.
    EXPECT_EQ(b.char_runs, (Runs{{0, 0}}));
    EXPECT_EQ(b.para_runs, (Runs{{0, 0}}));
}

TEST(Formats, CharacterRunsFollowTheStack) {
    Builder b = make_builder();
    CharFormat bold = default_char_format();
    put_u32(bold, chr::style_flags, chr::kBold);
    write(b, "ab");
    push_style(b, 0, nullptr, &bold);
    write(b, "cd");
    pop_style(b);
    write(b, "e");
    close_runs(b);
    // "ab" fills bytes 0 and 1, "cd" starts at 2 in bold and "e" at 4 goes back to format 0. The
    // uses count runs, not bytes.
    EXPECT_EQ(b.char_runs, (Runs{{0, 0}, {2, 1}, {4, 0}}));
    EXPECT_EQ(b.char_formats.uses[0], 2U);
    EXPECT_EQ(b.char_formats.uses[1], 1U);
}

TEST(Formats, IndentedParagraphsEachStartARun) {
    for (const int8_t indent : {int8_t{0}, int8_t{5}}) {
        SCOPED_TRACE(indent);
        Builder b = make_builder();
        const ParaFormat p = indented(indent);
        for (int i = 0; i < 2; ++i) {
            push_style(b, tag::block, &p, nullptr);
            write(b, "x\n");
            pop_style(b);
        }
        close_runs(b);
        // Equal bytes give the index they already have, so this only looks the format up.
        const uint32_t index = intern_para_format(b, p);
        if (indent == 0) {
            EXPECT_EQ(b.para_runs, (Runs{{0, 0}}));
        } else {
            // Each "x\n" is two bytes, so the second run starts at 2 with the same index instead
            // of merging as the unindented case does.
            EXPECT_EQ(b.para_runs, (Runs{{0, index}, {2, index}}));
            EXPECT_EQ(b.para_formats.uses[index], 2U);
        }
    }
}

TEST(Formats, PopOnAnEmptyStackLeavesNoFormat) {
    Builder b = make_builder();
    pop_style(b);
    EXPECT_EQ(b.current.para, kNone);
    EXPECT_EQ(b.current.chr, kNone);
    EXPECT_TRUE(b.para_runs.empty());
}

TEST(Blocks, RecordsChainSiblingsAndMarkParents) {
    Builder b = make_builder();
    EXPECT_EQ(push_block(b, 0), 1U);
    EXPECT_EQ(push_block(b, 0), 2U);
    write(b, "ab");
    EXPECT_TRUE(pop_block(b));
    EXPECT_EQ(push_block(b, kBlockCaption), 2U);
    EXPECT_TRUE(pop_block(b));
    EXPECT_TRUE(pop_block(b));
    EXPECT_EQ(pop_block(b).error(), BuildError::NoBlockOpen);
    ASSERT_EQ(b.blocks.records.size(), 3U);
    EXPECT_EQ(b.blocks.records[0].flags, kBlockHasChildren);
    // Links are byte offsets: 40 for the third record fits 20 bytes a record. So 3 below falls
    // inside a record, and 60 lies just past the last one.
    EXPECT_EQ(b.blocks.records[1].next, 40);
    EXPECT_EQ(b.blocks.records[1].end, 2U);
    EXPECT_EQ(b.blocks.records[2].flags, kBlockCaption);
    EXPECT_EQ(read_block_record(b, 3).error(), BuildError::NotEstablished);
    EXPECT_EQ(read_block_record(b, 60).error(), BuildError::BadBlockRecord);
}

TEST(Blocks, DeeperThan256AreOnlyCounted) {
    Builder b = make_builder();
    // The 44 pushes past 256 store no record but raise the depth, so 300 pops still balance.
    for (int i = 0; i < 300; ++i) push_block(b, 0);
    EXPECT_EQ(b.blocks.records.size(), 256U);
    for (int i = 0; i < 300; ++i) EXPECT_TRUE(pop_block(b));
    EXPECT_EQ(b.blocks.depth, 0U);
}

}  // namespace
}  // namespace folvane::css_engine::builder
