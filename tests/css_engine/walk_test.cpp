/*
 * Runs whole pages and plain text through the converter and checks the builder it leaves behind:
 * text, anchors, code page, titles, blocks, runs and formats. Many page tests go through
 * Converted, which holds both the outcome and the converter, so refusals and results can be
 * examined alike. Tests that call lower entry points do the earlier steps themselves, such as
 * listing a page with name_key before open_page.
 */
#include <utility>

#include "engine_fixture.hpp"

namespace folvane::css_engine::testing {
namespace {

// The rule replaces the whole pre_options byte, so no other default bit carries into the case.
ConverterOptions pre_rule(PreBreaks rule, uint8_t tab = 8) {
    ConverterOptions o;
    o.pre_options = static_cast<uint8_t>(rule);
    o.tab_width = tab;
    return o;
}

struct TextCase {
    std::string_view page;
    std::string_view text;
    ConverterOptions options{};
};

TEST(Walk, WhiteSpaceAndCase) {
    // RemoveAll turns a single break into a space but keeps a double one; KeepIfSpaceTab keeps the
    // break that a space follows. A tab fills to the next stop: with width 8, ab takes 6 spaces,
    // while abcdefgh already stands on a stop and takes 8. Capitalizing acts at the start of the
    // text or after white space, so bc straight after a stays small even in its own span.
    const TextCase cases[] = {
        {"<p>  a  \n b </p>", "a b\n"},
        {"<p><b>x</b> y", "x y\n"},
        {"<p>x<p>  y", "x\ny\n"},
        {"<pre>a\nb\n\nc</pre>", "a b\n\nc\n", pre_rule(PreBreaks::RemoveAll)},
        {"<pre>a\n b</pre>", "a\n b\n", pre_rule(PreBreaks::KeepIfSpaceTab)},
        {"<pre>a\nb</pre>", "a b\n", pre_rule(PreBreaks::KeepIfSpaceTab)},
        {"<pre>a\nb</pre>", "a\nb\n", pre_rule(PreBreaks::KeepAll)},
        {"<pre>x\n</pre>", "x\n", pre_rule(PreBreaks::KeepAll)},
        {"<pre>ab\tc</pre>", "ab      c\n", pre_rule(PreBreaks::KeepAll)},
        {"<pre>abcdefgh\tc</pre>", "abcdefgh        c\n", pre_rule(PreBreaks::KeepAll)},
        {"<pre>a b</pre>", "a b\n", pre_rule(PreBreaks::KeepAll, 0)},
        {"<p style='text-transform: capitalize'>hello world it's (x) a-b", "Hello World It's (x) A-b\n"},
        {"<p style='text-transform: uppercase'>caf\xE9 x", "CAF\xE9 X\n"},
        {"<p style='text-transform: lowercase'>ABC <b>D</b>", "abc d\n"},
        {"<p>a<span style='text-transform: capitalize'>bc de</span>", "abc De\n"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.page);
        const Converted p(c.page, c.options);
        ASSERT_TRUE(p.outcome) << refusal_text(p.outcome.error());
        EXPECT_EQ(p.text(), c.text);
    }
}

TEST(Walk, PreTextAfterRemoveAllEndsWithItsElement) {
    // The pre depth falls at the end of every element that raised it, so the text after it is
    // collapsed again.
    const Converted p("<pre>a\nb</pre><p>c   d", pre_rule(PreBreaks::RemoveAll));
    ASSERT_TRUE(p.outcome);
    EXPECT_EQ(p.text(), "a b\nc d\n");
}

TEST(Walk, TabInPreWithoutTabStopsIsRefused) {
    // Width 0 gives no stops to fill to. The same width passes in the cases above when the pre
    // text holds no tab, so the tab itself causes the refusal.
    const Converted p("<pre>a\tb</pre>", pre_rule(PreBreaks::KeepAll, 0));
    ASSERT_FALSE(p.outcome);
    EXPECT_EQ(p.outcome.error().function().function, "FUN_1000ac50");
}

TEST(Walk, IdsBecomeAnchors) {
    // A leading # is dropped, so #a repeats a and adds nothing; A differs by case, and an empty id
    // gives no anchor. Each letter is followed by a break, which puts the third paragraph at 4.
    const Converted p("<p id=a>x<p id='#a'>y<p id=A>z<p id=''>w");
    ASSERT_TRUE(p.outcome);
    ASSERT_EQ(p.c.builder.anchor_tables.size(), 1U);
    EXPECT_EQ(p.c.builder.anchor_tables[0].names, (std::vector<std::string>{"a", "A"}));
    EXPECT_EQ(p.c.builder.anchor_tables[0].positions, (std::vector<uint32_t>{0, 4}));

    // An id of 2048 characters is the longest taken; one more refuses the page instead of cutting
    // the name.
    const Converted longest("<p id=" + std::string(2048, 'i') + ">x");
    EXPECT_TRUE(longest.outcome);
    const Converted over("<p id=" + std::string(2049, 'i') + ">x");
    ASSERT_FALSE(over.outcome);
    EXPECT_EQ(over.outcome.error().function().function, "FUN_1000b3b0");
}

TEST(Walk, TextInTheDocumentsCodePage) {
    // Text stays in the document's encoding: the UTF-8 bytes come out unchanged, and the page that
    // names no charset gets windows1252.
    const Converted utf8(
        "<meta http-equiv=Content-Type content='text/html; charset=utf-8'><body><p>caf\xC3\xA9 \xE4\xB8\xAD");
    ASSERT_TRUE(utf8.outcome) << refusal_text(utf8.outcome.error());
    EXPECT_EQ(utf8.c.builder.code_page, builder::mib::utf8);
    EXPECT_EQ(utf8.text(), "caf\xC3\xA9 \xE4\xB8\xAD\n");
    const Converted latin("<p>caf\xE9");
    EXPECT_EQ(latin.c.builder.code_page, builder::mib::windows1252);
    EXPECT_EQ(latin.text(), "caf\xE9\n");
}

TEST(Walk, APageOpensOnce) {
    Converter c = Converter::make({});
    ASSERT_TRUE(convert_source(c, bytes_of("<p>x"), kPageUrl));
    // The URL in capitals counts as the page already opened, and the refusal leaves the current
    // page as it was.
    const auto again = convert_source(c, bytes_of("<p>x"), "FILE:///T/PAGE.HTM");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code(), std::to_underlying(builder::BuildError::PageOpenedBefore));
    EXPECT_EQ(c.builder.current_page, 0U);
    const auto elsewhere = convert_source(c, bytes_of("<p>x"), "http://x/a.htm");
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(elsewhere.error().function().function, "FUN_100105f0");
}

// A link pattern the filter cannot take and one outside the expression subset fail apart: each
// names its own routine in the refusal of the page.
TEST(Walk, LinkPatternFailuresRefuseApart) {
    struct Case {
        std::string_view pattern;
        std::string_view function;  // empty: the page converts
    };
    for (const Case k : {Case{"RE", "FUN_10015440"}, Case{"WC", "FUN_10015440"},
                         Case{"RE::(a|b)", "FUN_100303e0"}, Case{"RE::a.*", ""}, Case{"WC::*.gif", ""}}) {
        SCOPED_TRACE(k.pattern);
        ConverterOptions options;
        options.exclude = {std::string(k.pattern)};
        Converter c = Converter::make(std::move(options));
        const auto converted = convert_source(c, bytes_of("<p><a href='a.htm'>a</a>"), kPageUrl);
        if (k.function.empty()) {
            EXPECT_TRUE(converted) << refusal_text(converted.error());
            continue;
        }
        ASSERT_FALSE(converted);
        // A refusal may carry a plain code instead of a function, as in the test above, so the
        // form is checked before function() is read.
        ASSERT_TRUE(converted.error().is_function()) << converted.error().code();
        EXPECT_EQ(converted.error().function().function, k.function);
    }
}

TEST(Pages, CodePageOfTheFirstPage) {
    struct Case {
        uint32_t page;
        uint32_t document;
    };
    // The first page opened decides for the document: 4 and 0 give 2252, the other values pass
    // through, and opening the second page with 106 changes nothing.
    for (const Case k : {Case{2251, 2251}, Case{4, 2252}, Case{0, 2252}, Case{106, 106}, Case{8000, 8000}}) {
        SCOPED_TRACE(k.page);
        Converter c = Converter::make({});
        builder::name_key(c.builder, "file:///a", {});
        builder::name_key(c.builder, "file:///b", {});
        EXPECT_TRUE(c.open_page("file:///a", k.page));
        EXPECT_TRUE(c.open_page("file:///b", 106));
        EXPECT_EQ(c.builder.code_page, k.document);
        EXPECT_EQ(c.open_page("file:///c", 106), std::unexpected(builder::BuildError::PageNotListed));
    }
    Converter c = Converter::make({});
    // With the options cleared, opening a page leaves the document's code page at 0.
    c.builder.options = 0;
    builder::name_key(c.builder, "file:///a", {});
    EXPECT_TRUE(c.open_page("file:///a", 2251));
    EXPECT_EQ(c.builder.code_page, 0U);
}

TEST(Pages, Titles) {
    const Converted empty("<title></title><p>x");
    EXPECT_EQ(empty.c.builder.title_pool.size(), 0U);
    const Converted long_title("<title>" + std::string(600, 't') + "</title><p>x");
    ASSERT_TRUE(long_title.outcome);
    // A pool entry is a two-byte count, low byte first, then two bytes for each unit. The 600
    // characters are cut to 512, so the entry takes 2 + 1024 bytes.
    EXPECT_EQ(long_title.c.builder.title_pool.size(), 2U + 512U * 2U);
    EXPECT_EQ(long_title.c.builder.pages.at(0).title, 0U);

    builder::Builder b = builder::make_builder();
    const std::array<uint16_t, 3> units{'a', 'b', 0};
    EXPECT_EQ(engine::title_length(b, units, 3, 0), 0);  // read up to the zero unit
    EXPECT_EQ(b.title_pool, (std::vector<uint8_t>{2, 0, 'a', 0, 'b', 0}));
    EXPECT_EQ(engine::title_length(b, std::span(units).first(2), 2, 0), -1);  // no zero unit
    EXPECT_EQ(engine::title_length(b, units, 2, 3), -1);
}

TEST(TextPages, LineEndsTabsAndNul) {
    using namespace text_bit;
    struct Case {
        std::string_view in;
        std::string_view out;
        uint8_t flags = kProcessLineBreaks;
        uint8_t tab = 8;
    };
    // CR LF is one break but LF CR is two. With single breaks converted, a lone break becomes a
    // space, yet it stays before a tab and vanishes at the end of the text. A NUL is dropped but
    // still parts CR from LF, giving two breaks; that input states its length because a view of
    // the bare literal would end at the NUL.
    const Case cases[] = {
        {"a\r\nb", "a\nb"},
        {"a\n\rb", "a\n\nb"},
        {"a\r\nb", "a\r\nb", 0},
        {"a\nb", "a b", kProcessLineBreaks | kConvertSingleLineBreaks},
        {"a\n\nb", "a\n\nb", kProcessLineBreaks | kConvertSingleLineBreaks},
        {"a\n\n\nb", "a\n\n\nb", kProcessLineBreaks | kConvertSingleLineBreaks},
        {"a\n\tb", "a\n        b", kProcessLineBreaks | kConvertSingleLineBreaks},
        {"a\tb\tc", "a       b       c"},
        {"a\tb", "ab", kProcessLineBreaks, 0},
        {std::string_view("a\r\0\nb", 5), "a\n\nb"},
        {"a\n", "a\n"},
        {"a\n", "a", kProcessLineBreaks | kConvertSingleLineBreaks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        ConverterOptions o;
        o.text_flags = c.flags;
        o.tab_width = c.tab;
        Converter conv = Converter::make(o);
        conv.builder.code_page = builder::mib::windows1252;
        ASSERT_TRUE(engine::plain::convert_text(conv, bytes_of(c.in)));
        EXPECT_EQ(std::string(conv.builder.text.begin(), conv.builder.text.end()), c.out);
        // The block opened for the text must be closed again and end exactly where the text does.
        EXPECT_EQ(conv.builder.blocks.depth, 0U);
        EXPECT_EQ(conv.builder.blocks.records.at(0).end, c.out.size());
    }
}

TEST(TextPages, FormatsFromTheOptions) {
    using namespace text_bit;
    ConverterOptions o;
    o.text_flags = kProcessLineBreaks | kPreformatted | kUseMonospaceFont;
    o.monospace_size = 12;
    Converter c = Converter::make(o);
    ASSERT_TRUE(engine::plain::convert_text(c, bytes_of("x")));
    // Runs are closed before the lists are read. The format of a run is an index into the matching
    // format records.
    builder::close_runs(c.builder);
    const builder::Run para = c.builder.para_runs.at(0);
    const builder::Run chr = c.builder.char_runs.at(0);
    EXPECT_EQ(builder::get_u32(c.builder.para_formats.records[para.format], builder::para::flags),
              builder::para::kPreformatted);
    EXPECT_EQ(builder::get_u32(c.builder.char_formats.records[chr.format], builder::chr::style_flags),
              builder::chr::kMonospace);
    EXPECT_EQ(c.builder.char_formats.records[chr.format][builder::chr::font_size], 12);
}

TEST(TextPages, LongTextEncodedInRunsIsTheSame) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text.push_back(static_cast<char>('a' + i % 26));
    // One character outside ASCII sits inside the long text. The expected bytes come from encoding
    // everything in one call, so pieces joined wrongly around it would differ.
    text[700] = '\xE9';
    Converter c = Converter::make({});
    c.builder.code_page = builder::mib::utf8;
    ASSERT_TRUE(engine::plain::convert_text(c, bytes_of(text)));
    builder::NotKept lost;
    EXPECT_EQ(c.builder.text, *builder::text(builder::mib::utf8, bytes_of(text), lost));
}

TEST(TextPages, TitleFromTheFileName) {
    Converter c = Converter::make({});
    builder::name_key(c.builder, "file:///d/readme.text", {});
    ASSERT_TRUE(engine::convert_text_page(c, bytes_of("x"), "file:///d/readme.text"));
    // The title is the file name without its extension: a count of 6, then the units of readme.
    EXPECT_EQ(c.builder.title_pool,
              (std::vector<uint8_t>{6, 0, 'r', 0, 'e', 0, 'a', 0, 'd', 0, 'm', 0, 'e', 0}));
}

}  // namespace
}  // namespace folvane::css_engine::testing
