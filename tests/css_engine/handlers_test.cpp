/*
 * Checks the readers of attribute values on their own, then the tag handlers through whole pages.
 * Constructing a Converted runs the page; the tests then look at its outcome and at the text,
 * links and anchors left in the builder of its Converter. Pages that cannot be converted are
 * compared by the exact words of the refusal, so a change of wording fails here too.
 */
#include "css_engine/handlers.hpp"

#include <algorithm>
#include <initializer_list>

#include "engine_fixture.hpp"

namespace folvane::css_engine::testing {
namespace {

using builder::LengthKind;

TEST(AttributeReaders, Numbers) {
    struct Case {
        std::string_view value;
        std::optional<uint32_t> number;
    };
    // White space before the word is skipped and the word ends at the next white space, so " \t\n7
    // x" gives 7. A sign, a point or a letter inside the word spoils the whole value instead of
    // ending the number early.
    const Case cases[] = {
        {"12", 12},
        {" \t\n7 x", 7},
        {"007", 7},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1a", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1.5", std::nullopt},
        {"4294967295", 4294967295U},
        {"4294967296", 0},  // wraps modulo 2^32
        {"4294967297", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(builder::attr_number(c.value), c.number);
    }
    // Only the first 256 bytes of a word are read: a letter past them does not count.
    EXPECT_EQ(builder::attr_number(std::string(256, '0') + "x"), 0U);
    // With 255 zeros the x is the 256th byte, still inside the part that is read, and makes the
    // word no number.
    EXPECT_EQ(builder::attr_number(std::string(255, '0') + "x"), std::nullopt);
}

TEST(AttributeReaders, Keywords) {
    struct Case {
        std::string_view value;
        std::optional<uint32_t> code;
    };
    // The first word must match as a whole, with case ignored: "BORDER" gives 9 and "top\tx" gives
    // 64, while "lefty" is not taken for "left".
    const Case cases[] = {
        {"above", 1},         {"all", 2},          {"BORDER", 9},      {"bottom", 10},
        {"box", 11},          {"circle", 16},      {"cols", 19},       {"default", 21},
        {"groups", 28},       {"hsides", 30},      {" Left ", 33},     {"lhs", 34},
        {"none", 41},         {"poly", 45},        {"rect", 49},       {"rhs", 53},
        {"right", 54},        {"rows", 57},        {"top\tx", 64},     {"void", 65},
        {"vsides", 66},       {"yes", 69},         {"", std::nullopt}, {"lefty", std::nullopt},
        {"zz", std::nullopt}, {"a", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(builder::attr_keyword(c.value), c.code);
    }
}

TEST(AttributeReaders, Lengths) {
    struct Case {
        std::string_view value;
        bool relative;
        LengthKind kind;
        uint32_t number;
    };
    // The relative flag lets a star through: "3*" is Relative 3 with it and an error without it,
    // as the second loop shows. A lone "*" or "%" counts as 0, and an empty or blank value is
    // Absent, which is a result and not an error.
    const Case cases[] = {
        {"50", false, LengthKind::Pixels, 50},   {" 50% x", false, LengthKind::Percentage, 50},
        {"3*", true, LengthKind::Relative, 3},   {"*", true, LengthKind::Relative, 0},
        {"%", false, LengthKind::Percentage, 0}, {"", false, LengthKind::Absent, 0},
        {" \r\n", true, LengthKind::Absent, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto length = builder::attr_length(c.value, c.relative);
        ASSERT_TRUE(length);
        EXPECT_EQ(length->kind, c.kind);
        EXPECT_EQ(length->value, c.number);
    }
    // These must come back as errors and not as Absent, so that a caller can tell a value it
    // cannot read from no value.
    for (const std::string_view unit : {"12px", "3*", "5%%", "1.5", "-3"}) {
        SCOPED_TRACE(unit);
        const auto length = builder::attr_length(unit, false);
        ASSERT_FALSE(length);
        EXPECT_EQ(
            length.error(),
            base::Refusal("FUN_10075c30", "a length with a unit, read by the string service slot +0x48"));
    }
}

TEST(TagHandlers, FormElementsRefuseThePage) {
    struct Case {
        std::string_view page;
        std::string_view refusal;
    };
    // The first form element met decides the refusal: a select with an option inside reports the
    // select's 0x58, not the option's 0x4d, and a table after an input changes nothing.
    const Case cases[] = {
        {"<p>a<input type=text>b", "FUN_1001f5f0: tag handler of tag 0x35: not ported"},
        {"<form><p><input></form>", "FUN_1001f5f0: tag handler of tag 0x35: not ported"},
        {"<p>x<select></select>", "FUN_10020210: tag handler of tag 0x58: not ported"},
        {"<p>x<select><option>a</select>", "FUN_10020210: tag handler of tag 0x58: not ported"},
        {"<p>x<option>", "FUN_10020080: tag handler of tag 0x4d: not ported"},
        {"<p>a<input><table><tr><td width=50%>x</table><p>b",
         "FUN_1001f5f0: tag handler of tag 0x35: not ported"},
        // The cascade refuses before the walk, whatever comes first in the page.
        {"<p>a<input><font face=Arial>x</font>",
         "FUN_1006e9a0: face: the data stream +0x44 and the grid +0x3c of the engine"},
        {"<p>a<select></select><ul type=zigzag><li>x</ul>",
         "FUN_10068a50: the return of an unknown word (10068c16)"},
        {"<style>.a {color:red}</style><p>a<option><p class=''>x",
         "FUN_10075270: the candidate flag [ESP+0x24] read before it is written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const Converted p(c.page);
        // Asserted first, because error() may only be read when the outcome holds no value.
        ASSERT_FALSE(p.outcome);
        EXPECT_EQ(refusal_text(p.outcome.error()), c.refusal);
    }
}

TEST(TagHandlers, CodesWithoutHandlersPassThrough) {
    // One converter takes the calls of the whole loop, so the two checks after it cover each code,
    // opening and closing.
    Converter c = Converter::make({});
    for (const uint32_t element : std::initializer_list<uint32_t>{0U, dom::element::area, dom::element::map,
                                                                  dom::element::p, 113U, 114U, 200U}) {
        SCOPED_TRACE(element);
        // The node list is empty and the style null, so these codes have to return before anything
        // is looked up.
        EXPECT_TRUE(builder::tag_handlers({c, {}, 0, element, false, {}, nullptr}));
        EXPECT_TRUE(builder::tag_handlers({c, {}, 0, element, true, {}, nullptr}));
    }
    EXPECT_TRUE(c.builder.text.empty());
    EXPECT_TRUE(c.builder.links.empty());
}

TEST(TagHandlers, LineBreaksAddOneLineFeed) {
    struct Case {
        std::string_view page;
        std::string_view text;
    };
    // The last line feed in each text comes with the end of the paragraph, the others from the
    // breaks. In "<p>a <br> b" the space before the break stays and the one after it is dropped.
    const Case cases[] = {
        {"<p>a<br>b", "a\nb\n"},
        {"<p>a<br clear=all id=x>b", "a\nb\n"},
        {"<p>a<br><br>b", "a\n\nb\n"},
        {"<p>a <br> b", "a \nb\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const Converted p(c.page);
        ASSERT_TRUE(p.outcome) << refusal_text(p.outcome.error());
        EXPECT_EQ(p.text(), c.text);
    }
    // A rule is a line break and draws nothing: its attributes change nothing.
    const Converted plain("<p>a<hr>b");
    const Converted dressed("<p>a<hr size=8 width=50% noshade align=left>b");
    ASSERT_TRUE(plain.outcome);
    ASSERT_TRUE(dressed.outcome);
    EXPECT_EQ(plain.text(), dressed.text());
}

std::vector<std::string> link_targets(const Converter& c) {
    std::vector<std::string> out;
    for (const builder::LinkRecord& l : c.builder.links) {
        // A name index outside the table becomes "?", so a bad link fails the comparison instead
        // of reading past the names.
        out.push_back(l.name < c.builder.names.size() ? c.builder.names[l.name] : "?");
    }
    return out;
}

TEST(TagHandlers, AnchorNames) {
    // The text is "xyzw", one byte per anchor. A leading # is dropped, and a name left empty, as
    // in '#' or '', records nothing. The third tag carries two names, and both are kept at its
    // position 2.
    const Converted p(
        "<p><a name='#top'>x</a><a name='#'>y</a><a name=one href=b.htm name=two>z</a><a name=''>w</a>");
    ASSERT_TRUE(p.outcome) << refusal_text(p.outcome.error());
    ASSERT_EQ(p.c.builder.anchor_tables.size(), 1U);
    EXPECT_EQ(p.c.builder.anchor_tables[0].names, (std::vector<std::string>{"top", "one", "two"}));
    EXPECT_EQ(p.c.builder.anchor_tables[0].positions, (std::vector<uint32_t>{0, 2, 2}));

    // 2048 is 0x800, the longest value taken; one byte more refuses the page instead of cutting
    // the name.
    const Converted longest("<p><a name=" + std::string(2048, 'n') + ">x</a>");
    EXPECT_TRUE(longest.outcome);
    const Converted over("<p><a name=" + std::string(2049, 'n') + ">x</a>");
    ASSERT_FALSE(over.outcome);
    EXPECT_EQ(refusal_text(over.outcome.error()),
              "FUN_1001ede0: a name value longer than the 0x800 bytes read");
}

TEST(TagHandlers, LinksOfHrefs) {
    // The text is "abcdef", so "cd" covers bytes 2 to 4 and "f" 5 to 6, with the end exclusive. Of
    // two hrefs on one tag the first wins, the reverse of the start attribute of a list.
    const Converted p("<p>ab<a href='x.htm#f' href=y.htm>cd</a>e<a href='#top'>f</a>");
    ASSERT_TRUE(p.outcome) << refusal_text(p.outcome.error());
    const auto& links = p.c.builder.links;
    ASSERT_EQ(links.size(), 2U);
    // The stored name leaves out the fragment, which has a field of its own. A bare '#top'
    // resolves to the address of the page itself.
    EXPECT_EQ(link_targets(p.c), (std::vector<std::string>{"file:///t/x.htm", "file:///t/page.htm"}));
    EXPECT_EQ(links[0].start, 2U);
    EXPECT_EQ(links[0].end, 4U);
    EXPECT_EQ(links[1].start, 5U);
    EXPECT_EQ(links[1].end, 6U);
    EXPECT_NE(links[0].fragment, builder::kNone);
    EXPECT_EQ(p.c.builder.link_bytes, 2 * builder::kLinkRecordSize);
    // With both links closed no start position may remain, or later text could be taken for part
    // of a link.
    EXPECT_EQ(p.c.builder.open_link_position, builder::kNone);
}

TEST(TagHandlers, NestedLinksCloseTheOuterOne) {
    // Opening the second link ends the first at byte 1, and the first closing tag ends the second
    // at 2. That leaves "z" in no link and the last closing tag with nothing to close.
    const Converted p("<p><a href=a.htm>x<a href=b.htm>y</a>z</a>w");
    ASSERT_TRUE(p.outcome) << refusal_text(p.outcome.error());
    const auto& links = p.c.builder.links;
    ASSERT_EQ(links.size(), 2U);
    EXPECT_EQ(link_targets(p.c), (std::vector<std::string>{"file:///t/a.htm", "file:///t/b.htm"}));
    EXPECT_EQ(links[0].start, 0U);
    EXPECT_EQ(links[0].end, 1U);
    EXPECT_EQ(links[1].start, 1U);
    EXPECT_EQ(links[1].end, 2U);
}

// The address of a file's link and its page key share one buffer of 0x800 bytes: the key ends with
// a NUL there, the resolution's words say the address passes it.
TEST(TagHandlers, HrefLengths) {
    const std::string name(2047 - std::string_view("file:///t/").size(), 'h');
    const Converted longest("<p><a href=" + name + ">x</a>");
    ASSERT_TRUE(longest.outcome) << refusal_text(longest.outcome.error());
    ASSERT_EQ(longest.c.builder.links.size(), 1U);
    // One byte more makes the address 2048 long: it still fits, but the NUL of the key does not.
    const Converted filled("<p><a href=" + name + "h>x</a>");
    ASSERT_FALSE(filled.outcome);
    EXPECT_EQ(
        refusal_text(filled.outcome.error()),
        "FUN_1001ebe0: a link whose resolved address fills the 0x800 bytes of its buffer (a path that long): "
        "its page key, with the NUL that ends it, passes them");
    // At 2049 the address itself no longer fits, which is a different refusal from the one for the
    // key.
    const Converted over("<p><a href=" + name + "hh>x</a>");
    ASSERT_FALSE(over.outcome);
    EXPECT_EQ(refusal_text(over.outcome.error()),
              "FUN_1001ebe0: a link whose resolved address passes the 0x800 bytes of its buffer (a path, "
              "query or fragment that long): the length reported is the capacity word of FUN_10036b00");
    // Here the raw value already exceeds the read limit, so the refusal names the value and not
    // the resolved address.
    const Converted value_over("<p><a href=" + std::string(2049, 'h') + ">x</a>");
    ASSERT_FALSE(value_over.outcome);
    EXPECT_EQ(refusal_text(value_over.outcome.error()),
              "FUN_1001ebe0: an href value longer than the 0x800 bytes read");
}

TEST(TagHandlers, BodyBackgroundIsTheDocumentColour) {
    const Converted coloured("<body style='background-color: #102030'><p>x");
    ASSERT_TRUE(coloured.outcome) << refusal_text(coloured.outcome.error());
    EXPECT_TRUE(coloured.c.builder.document_colour.set);
    // The bytes are kept in the order red, green, blue, and describe prints them as six hex digits
    // in that same order.
    EXPECT_EQ(coloured.c.builder.document_colour.rgb, (std::array<uint8_t, 3>{0x10, 0x20, 0x30}));
    EXPECT_NE(engine::describe(coloured.c).find("document colour 102030\n"), std::string::npos);
    const Converted plain("<body><p>x");
    ASSERT_TRUE(plain.outcome);
    // The flag tells a body without a background from one whose colour happens to be black.
    EXPECT_FALSE(plain.c.builder.document_colour.set);
}

}  // namespace
}  // namespace folvane::css_engine::testing
