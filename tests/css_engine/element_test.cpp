/*
 * Converts small pages and checks the block, paragraph and character formats the builder recorded
 * for them. The Converted constructor closes the page and its runs, so a test can read finished
 * tables straight away. Margin checks look a text position up in the block records, take the
 * paragraph format that block points at, and decode one byte of it. Positions count characters of
 * the document text, line feeds included, so with two one-letter paragraphs the second letter is
 * at 2.
 */
#include <algorithm>

#include "engine_fixture.hpp"

namespace folvane::css_engine::testing {
namespace {

using builder::ParaFormat;

// The paragraph format of the block that holds text position `at`, the innermost one.
ParaFormat format_at(const Converted& p, uint32_t at) {
    const builder::BlockRecord* found = nullptr;
    for (const builder::BlockRecord& r : p.c.builder.blocks.records) {
        // Ranges are half open and nested blocks can cover the same position, so the deepest wins;
        // on equal depth >= lets the later record win.
        if (r.start <= at && at < r.end && (found == nullptr || r.depth >= found->depth)) found = &r;
    }
    // A text search that fails gives npos, cast to 0xFFFFFFFF, which no block end can exceed, so
    // it stops here instead of reading through a null pointer.
    if (found == nullptr) throw std::runtime_error("no block");
    return p.c.builder.para_formats.records.at(found->para);
}

// A side takes two signed bytes, points then percent: side 3, the left, has its points at margins
// + 6 and its percent at margins + 7.
int8_t margin_points(const ParaFormat& f, uint32_t side) {
    return static_cast<int8_t>(f[builder::para::margins + side * 2]);
}
int8_t margin_percent(const ParaFormat& f, uint32_t side) {
    return static_cast<int8_t>(f[builder::para::margins + side * 2 + 1]);
}

TEST(Blocks, TopMarginBeforeTheFirstText) {
    const Converted p("<p>a<p>b");
    ASSERT_TRUE(p.outcome);
    EXPECT_EQ(margin_points(format_at(p, 0), 0), 0);
    EXPECT_EQ(margin_points(format_at(p, 2), 0), 13);  // 1.33em of 10 points
}

TEST(Blocks, MarginOptions) {
    struct Case {
        uint32_t options;
        int8_t body;
        int8_t p;
    };
    // x sits in the body alone and y in a paragraph inside it, so with no options y gets 10 + 5 =
    // 15; without the body's 10 the two are 0 and 5.
    for (const Case c : {Case{0, 10, 15}, Case{box_bit::kIgnoreBody, 0, 5},
                         Case{box_bit::kIgnoreBodyDivP, 0, 0}, Case{box_bit::kIgnore, 0, 0}}) {
        SCOPED_TRACE(c.options);
        ConverterOptions o;
        o.margin_options = c.options;
        const Converted p("<style>body { margin: 10pt } p { margin: 5pt }</style>x<p>y", o);
        ASSERT_TRUE(p.outcome);
        EXPECT_EQ(margin_points(format_at(p, 0), 3), c.body);
        EXPECT_EQ(margin_points(format_at(p, 2), 3), c.p);
    }
}

TEST(Blocks, MarginsAddUpAndAreHeld) {
    const Converted nested("<blockquote><blockquote><p>x</blockquote></blockquote>");
    ASSERT_TRUE(nested.outcome);
    EXPECT_EQ(margin_points(format_at(nested, 0), 3), 60);  // 40px twice, 0.75 point a pixel
    const Converted wide("<style>div { margin-left: 100pt }</style><div><div>x</div></div>");
    // 100 + 100 points is held at 127, the largest value of the signed byte, where wrapping would
    // give -56.
    EXPECT_EQ(margin_points(format_at(wide, 0), 3), 127);
    const Converted percent("<style>div { margin-left: 150% }</style><div>x</div>");
    EXPECT_EQ(margin_percent(format_at(percent, 0), 3), 100);
    const Converted halves("<style>div { margin-left: 50% }</style><div><div>x</div></div>");
    EXPECT_EQ(margin_percent(format_at(halves, 0), 3), 75);  // 50 of the 50 left, plus 50
}

TEST(Blocks, RulesKeepTheirSize) {
    const Converted p("<p>x<hr width=50%><p style='width: 20px'>y");
    ASSERT_TRUE(p.outcome) << refusal_text(p.outcome.error());
    const auto& records = p.c.builder.para_formats.records;
    const auto rule = std::find_if(records.begin(), records.end(), [](const ParaFormat& f) {
        return (builder::get_u32(f, builder::para::flags) & builder::para::kRule) != 0;
    });
    ASSERT_NE(rule, records.end());
    const ParaFormat hr = *rule;
    EXPECT_EQ(
        builder::get_u32(hr, builder::para::flags) & (builder::para::kRule | builder::para::kWidthPercent),
        builder::para::kRule | builder::para::kWidthPercent);
    EXPECT_EQ(hr[builder::para::width], 50);
    EXPECT_EQ(margin_points(hr, 0), 3);
    const ParaFormat para = format_at(p, static_cast<uint32_t>(p.text().find('y')));
    EXPECT_EQ(para[builder::para::width], 0);
}

TEST(Blocks, ABreakWithDisplayBlockEndsTheParagraph) {
    const Converted inline_br("<p>a<br>b");
    EXPECT_EQ(inline_br.text(), "a\nb\n");  // the tag handler's line feed
    const Converted block_br("<style>br { display: block }</style><p>a<br>b");
    EXPECT_EQ(block_br.text(), "a\n\nb\n");  // the paragraph's end, then the handler's
    EXPECT_EQ(block_br.c.builder.blocks.records.size(), inline_br.c.builder.blocks.records.size() + 1);
}

TEST(Blocks, DeepNestingIsCountedNotRecorded) {
    std::string page;
    for (int i = 0; i < 300; ++i) page += "<div>";
    page += "x";
    const Converted p(page);
    ASSERT_TRUE(p.outcome) << refusal_text(p.outcome.error());
    // The 300 nested blocks stop adding records at 256, but the depth must still count the rest,
    // or closing them would not bring it back to 0.
    EXPECT_EQ(p.c.builder.blocks.records.size(), 256U);
    EXPECT_EQ(p.c.builder.blocks.depth, 0U);
    EXPECT_EQ(p.text(), "x\n");
}

TEST(Blocks, TheLastBlockOfACellLosesItsBottomMargin) {
    const Converted last("<table><tr><td><p>x</td></tr></table><p>y");
    ASSERT_TRUE(last.outcome);
    EXPECT_EQ(margin_points(format_at(last, static_cast<uint32_t>(last.text().find('x'))), 2), 0);
    const Converted more("<table><tr><td><p>x</p>z</td></tr></table><p>y");
    ASSERT_TRUE(more.outcome);
    // The table's own line feed may come first: look at the paragraph's text.
    const auto x = static_cast<uint32_t>(more.text().find('x'));
    EXPECT_EQ(margin_points(format_at(more, x), 2), 13);
}

TEST(Blocks, CharacterFormatsOfInlineElements) {
    const Converted p("<p>a <b>b <i>c</i></b> <a href='x.htm'>d</a>");
    ASSERT_TRUE(p.outcome);
    const auto& b = p.c.builder;
    // The last run that starts at or before the position decides, which relies on the runs being
    // in order of start.
    auto flags_at = [&](uint32_t at) {
        uint32_t format = 0;
        for (const builder::Run& r : b.char_runs) {
            if (r.start <= at) format = r.format;
        }
        return builder::get_u32(b.char_formats.records[format], builder::chr::style_flags);
    };
    EXPECT_EQ(flags_at(0), 0U);
    EXPECT_EQ(flags_at(2), builder::chr::kBold);
    EXPECT_EQ(flags_at(4), builder::chr::kBold | builder::chr::kItalic);
    EXPECT_EQ(flags_at(6), builder::chr::kLinkText | 0x10U);  // underlined by the built-in sheet
}

}  // namespace
}  // namespace folvane::css_engine::testing
