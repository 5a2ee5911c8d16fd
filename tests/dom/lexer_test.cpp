/*
 * Feeds small pages to read_page and checks the two things it yields: the tree, printed on one
 * line by outline or body_of, and the tokens, which a Collector passed as observer keeps both as
 * text lines and as values. Cases about shape go through check_shapes, which looks at the body
 * alone; tests that need offsets, name lengths or flags read the Collector. Its first line records
 * the start of the pass, so the first token is lines[1] but tokens[0]. A page the reader stops on
 * gives a Refusal in place of a tree.
 */
#include <gtest/gtest.h>

#include <string>

#include "dom/build.hpp"
#include "support.hpp"

namespace folvane::dom {
namespace {

using testing::body_of;
using testing::bytes_of;
using testing::Collector;

// A page and the outline expected for its body. Quoted strings in the outline are text nodes and
// bare names are elements, so "a " "< b" means two text nodes side by side. The page is a C string
// and ends at its first NUL.
struct ShapeCase {
    const char* page;
    const char* body;
};

void check_shapes(std::span<const ShapeCase> cases) {
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(body_of(c.page), c.body);
    }
}

TEST(Lexer, TextRunsLineFeedsAndPre) {
    constexpr ShapeCase cases[] = {
        // A lone '<' ends the run: the second node starts with it.
        {"a < b", R"(body("a " "< b"))"},
        {"a <", R"(body("a " "<"))"},
        {"x<3", R"(body("x" "<3"))"},
        // A LF before an end tag belongs to the markup; before a start tag it stays.
        {"<p>x\n</p>", R"(body(p("x")))"},
        {"<p>x\n<b>y</b></p>", R"(body(p("x\n" b("y"))))"},
        {"<p>x\r\n</p>", R"(body(p("x")))"},
        {"a\rb", R"(body("a\nb"))"},
        // The LF right after a start tag is dropped, except inside a pre.
        {"<div>\nx</div>", R"(body(div("x")))"},
        {"<pre>\nx<br>\ny</pre>", R"(body(pre("x" br "\ny")))"},
        {"<pre>\r\n\r\nx</pre>", R"(body(pre("\nx")))"},
        {"<br>\n<br>\n", R"(body(br br))"},
        // An end tag of pre without its start tag wraps the depth: no LF is dropped any more.
        {"</pre><div>\nx</div>", R"(body(div("\nx")))"},
        {"</pre><pre><div>\nx</div>", R"(body(pre(div("x"))))"},
        // NUL bytes are skipped; one right before a tag still leaves a text node.
        {std::string_view("a\0b", 3).data(), R"(body("a"))"},
        {"x &amp y &ampz", R"(body("x & y &z"))"},
    };
    check_shapes(cases);
    // Pages with NUL bytes are passed as views with an explicit length, because the table's C
    // strings would stop at the NUL, as its "a" case does.
    EXPECT_EQ(body_of(std::string_view("a\0b", 3)), R"(body("ab"))");
    EXPECT_EQ(body_of(std::string_view("\0<b>x</b>", 9)), R"(body("" b("x")))");
}

TEST(Lexer, CommentsAndDeclarations) {
    constexpr ShapeCase cases[] = {
        {"a<!-- x > y -->b", R"(body("a" "b"))"},
        // Without "-->" the comment ends at its first '>' and what follows is markup again.
        {"a<!-- x > <b>y", R"(body("a" " " b("y")))"},
        {"a<!-- x <b", R"(body("a"))"},
        {"<!DOCTYPE html><p>x", R"(body(p("x")))"},
        {"a<!x", R"(body("a"))"},
        {"<!-->x", R"(body("x"))"},
    };
    check_shapes(cases);

    Collector c;
    ASSERT_TRUE(read_page(bytes_of("<!-- a > b -->"), {.reading = Reading::Root, .observer = &c}));
    // The whole comment is one token after the begin line, though it contains a '>'. That '>' is
    // at offset 7, so counting three back from the 8 just past it gives the body end of 5.
    ASSERT_EQ(c.lines.size(), 2u);
    // The body end is measured from the first '>', three bytes back.
    EXPECT_EQ(c.lines[1], "Comment 0..14 body=4..5 ending=0");

    // The three pages cover the values of ending: 0 when "-->" closes the comment, 1 when only a
    // plain '>' does, 2 when the page runs out. Here the '>' at 7 ends the token at 8 and the body
    // at 7.
    c = {};
    ASSERT_TRUE(read_page(bytes_of("<!-- a > b"), {.reading = Reading::Root, .observer = &c}));
    EXPECT_EQ(c.lines[1], "Comment 0..8 body=4..7 ending=1");
    c = {};
    ASSERT_TRUE(read_page(bytes_of("<!-- a"), {.reading = Reading::Root, .observer = &c}));
    EXPECT_EQ(c.lines[1], "Comment 0..6 body=4..6 ending=2");
    c = {};
    ASSERT_TRUE(read_page(bytes_of("<!doctype x"), {.reading = Reading::Root, .observer = &c}));
    EXPECT_EQ(c.lines[1], "Declaration 0..11 unclosed");
}

TEST(Lexer, SavedFromUrlCommentRefuses) {
    const base::Refusal saved("FUN_10078110", "\"saved from url=\" (+0x44 not read)");
    // The phrase is in mixed case here and is still recognised, so the search ignores case.
    auto r = read_page(bytes_of("<!-- Saved From URL=(0022)http://x/ -->"), {.reading = Reading::Root});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), saved);
    // Only the first 512 bytes of the body are searched.
    std::string late = "<!--" + std::string(500, ' ') + "saved from url=x -->";
    EXPECT_TRUE(read_page(bytes_of(late), {.reading = Reading::Root}));
    // The 497 spaces and the 15 characters of "saved from url=" fill exactly 512 bytes, so the
    // phrase is still seen. With 500 spaces it would end at 515, past the limit.
    std::string early = "<!--" + std::string(497, ' ') + "saved from url=x -->";
    EXPECT_FALSE(read_page(bytes_of(early), {.reading = Reading::Root}));
}

TEST(Lexer, RawAndEscapableText) {
    Collector c;
    auto tree = read_page(bytes_of("<script><!--\nif (a<b) x();\n-->\n</SCRIPT>t"),
                          {.reading = Reading::Root, .observer = &c});
    ASSERT_TRUE(tree);
    // Node 7 is the body in a tree read with Reading::Root. The script leaves nothing in it, only
    // the text after the end tag.
    EXPECT_EQ(outline(*tree, 7), R"(body("t"))");
    // The opener "<!--" is dropped, "-->" kept; the content is detached from every root.
    std::string detached;
    // The scan starts just past the body and keeps nodes without a parent, which is where the
    // script's text ends up.
    for (NodeIndex i = 8; i < tree->size(); ++i)
        if (tree->node(i).parent == NONE) detached += outline(*tree, i);
    EXPECT_EQ(detached, R"("\nif (a<b) x();\n-->\n")");
    // "<script>" takes 8 bytes and the content 23, giving 8..31, and "</SCRIPT>" takes the next 9.
    // The content range still counts the "<!--" that the text node leaves out.
    EXPECT_EQ(c.lines[2], "RawText element=87 content=8..31 end_tag=31..40");

    // References are decoded in textarea but kept as written in xmp, and tags inside either one
    // are plain text. A script tag closed by its own slash starts no raw text, so the x after it
    // is body text.
    constexpr ShapeCase cases[] = {
        {"<textarea>a<b &lt; </b></textarea>x", R"(body("a<b < </b>" "x"))"},
        {"<xmp><b>&amp;</xmp>", R"(body(xmp("<b>&amp;")))"},
        {"<style></style>x", R"(body("x"))"},
        {"<listing>\na</listing>", R"(body(listing("a")))"},
        {"<plaintext><p>x", R"(body("<p>x"))"},
        {"<script/>x", R"(body("x"))"},
    };
    check_shapes(cases);

    auto titled = read_page(bytes_of("<title>A &amp; B</title><style>p{}</style><style>q</style>"),
                            {.reading = Reading::Root});
    ASSERT_TRUE(titled);
    // Titles and styles hang from nodes of their own, 0 and 4, rather than from the body; two
    // style elements become two children in page order.
    EXPECT_EQ(outline(*titled, 0), R"(title(title("A & B")))");
    EXPECT_EQ(outline(*titled, 4), R"(style(style("p{}") style("q")))");

    const base::Refusal raw(
        "FUN_1006cbc0",
        "a '<' at the end of raw text (FUN_1006bbd0 steps back after the end: the DLL loops)");
    const base::Refusal esc(
        "FUN_1006ce40",
        "a '<' at the end of title or textarea (FUN_1006bbd0 steps back after the end: the DLL loops)");
    // The first pair fixes the element type that the braced ones after it convert to. Each page
    // ends in a lone '<', with and without text before it.
    for (auto [page, refusal] :
         {std::pair{"<script>x<", raw}, {"<style><", raw}, {"<title>x<", esc}, {"<textarea><", esc}}) {
        SCOPED_TRACE(page);
        auto r = read_page(bytes_of(page), {.reading = Reading::Root});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), refusal);
    }
}

TEST(Lexer, TagTokens) {
    Collector c;
    const std::string long_name(200, 'q');
    const std::string page =
        "<P Class=x TITLE=\"a\nb\" " + long_name + "=1 checked id='' /><" + long_name + "><br/><a href=x/>";
    ASSERT_TRUE(read_page(bytes_of(page), {.reading = Reading::Root, .observer = &c}));
    ASSERT_GE(c.tokens.size(), 4u);
    const auto& p = std::get<StartTag>(c.tokens[0]);
    // The token keeps the name as written, while the element code is found without regard to case.
    EXPECT_EQ(p.name, "P");
    EXPECT_EQ(p.element, 78u);
    EXPECT_TRUE(p.self_closing);
    ASSERT_EQ(p.attributes.size(), 5u);
    EXPECT_EQ(p.attributes[0].code, 21u);
    EXPECT_EQ(p.attributes[1].value_state, ValueState::Complete);
    EXPECT_EQ(p.attributes[1].quote, '"');
    // Names are cut to 128 characters: the 200 written here shrink for an attribute, and likewise
    // for a tag name below.
    EXPECT_EQ(p.attributes[2].name.size(), 128u);
    EXPECT_EQ(p.attributes[3].value_state, ValueState::NoValue);
    // An empty quoted value is a value with equal start and end, unlike "checked" above, which has
    // none at all.
    EXPECT_EQ(p.attributes[4].value_start, p.attributes[4].value_end);
    EXPECT_EQ(std::get<StartTag>(c.tokens[1]).name.size(), 128u);
    EXPECT_TRUE(std::get<StartTag>(c.tokens[2]).self_closing);
    // A slash right after an unquoted value does not make the tag self-closing, whereas the one in
    // "<br/>" does.
    EXPECT_FALSE(std::get<StartTag>(c.tokens[3]).self_closing);

    c = {};
    auto tree = read_page(bytes_of("<a href=\"x>y"), {.reading = Reading::Root, .observer = &c});
    ASSERT_TRUE(tree);
    const auto& a = std::get<StartTag>(c.tokens[0]);
    // The quote is never closed, so the value runs to the end of the page and takes the '>' with
    // it. The tag still makes its node with that value.
    EXPECT_TRUE(a.unterminated);
    EXPECT_EQ(a.attributes[0].value_state, ValueState::CutByEnd);
    EXPECT_EQ(outline(*tree, 7), R"(body(a[href="x>y"]))");
}

TEST(Lexer, AttributeValues) {
    constexpr ShapeCase cases[] = {
        // A LF inside a value is dropped, a first one kept.
        {"<p title=\"\nab\ncd\">", R"(body(p[title="\nabcd"]))"},
        {"<p title='a\"b' lang=en>", R"(body(p[title="a\"b" lang="en"]))"},
        {"<p title=>", R"(body(p[title=""]))"},
        {"<p title=\"\" lang=x>", R"(body(p[title="" lang="x"]))"},
        {"<p Foo=1 fOO=2>", R"(body(p[Foo="1" fOO="2"]))"},
        // 8-bit characters are written as the code point of the byte.
        {"<p title=\xE9>", R"(body(p[title="\xC3\xA9"]))"},
        {"<p title=&#8364;>", R"(body(p[title="\xE2\x82\xAC"]))"},
        {"<p title=&#x10FFFF;>", R"(body(p[title="\xF4\x8F\xBF\xBF"]))"},
        {"<p title=&#x110000;&#0;>", R"(body(p[title="\xEF\xBF\xBD\xEF\xBF\xBD"]))"},
        // Strict references in known attributes, lenient in unknown ones.
        {"<a href=\"?a=1&amp=2&amp;b\">", R"(body(a[href="?a=1&amp=2&b"]))"},
        {"<a data-x=\"&amp x&ampy\">", R"(body(a[data-x="& x&y"]))"},
        {"<a href=\"&copy2\" name=&lt>", R"(body(a[href="&copy2" name="&lt"]))"},
    };
    check_shapes(cases);
    // Numbers past U+10FFFF are not all treated alike in an attribute: 0x110000 above becomes
    // U+FFFD, but from 0x200000 on the whole read is refused.
    auto r = read_page(bytes_of("<p title=\"&#x200000;\">"), {.reading = Reading::Root});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), base::Refusal("FUN_10077cc0", "a character >= 0x200000 (forms not read)"));
    // Attributes of a tag that makes no node are read and dropped, wide or not.
    EXPECT_EQ(body_of("<form title=\"&#x200000;\">x"), R"(body("x"))");
}

TEST(Entities, ReferencesInText) {
    struct Case {
        const char* text;
        const char* body;
    };
    // Expected bodies are raw strings, so \xA9 is the outline's own escape and w"..." marks a wide
    // text node. Without a semicolon the longest known name wins: "&notit;" gives the sign for
    // "not" and then "it;". Numbers 128 to 159 map as in windows-1252, so 150 becomes U+2013, and
    // the ones that code page leaves undefined, such as 129, stay as they are. A number that fits
    // 32 bits but names no character becomes U+FFFD, while 4294967296 overflows and stays literal
    // text.
    constexpr Case cases[] = {
        {"a &amp b", R"(body("a & b"))"},
        {"&ampx", R"(body("&x"))"},
        {"&apos;", R"(body("'"))"},
        {"&Amp;", R"(body("&Amp;"))"},
        {"&copy2", R"(body("\xA92"))"},
        {"&notit;", R"(body("\xACit;"))"},
        {"&notin;", R"(body(w"\u{2209}"))"},
        {"&#150;&#x96;", R"(body(w"\u{2013}\u{2013}"))"},
        {"&#129;", R"(body("\x81"))"},
        {"&#128;&#159;", R"(body(w"\u{20AC}\u{178}"))"},
        {"&#141;&#143;&#144;&#157;", R"(body("\x8D\x8F\x90\x9D"))"},
        {"&#127;&#160;", R"(body("\x7F\xA0"))"},
        // A reference that names no character is U+FFFD, as HTML reads it.
        {"&#0; &#x0;", R"(body(w"\u{FFFD}" " " w"\u{FFFD}"))"},
        {"&#xD800;&#x110000;", R"(body(w"\u{FFFD}\u{FFFD}"))"},
        {"&#00065;", R"(body("A"))"},
        {"&#12345678901;", R"(body("&#12345678901;"))"},
        {"&#4294967295;x", R"(body(w"\u{FFFD}" "x"))"},
        {"&#4294967296;", R"(body("&#4294967296;"))"},
        {"&#xFFFFFFFF;", R"(body(w"\u{FFFD}"))"},
        {"&#x100000000;", R"(body("&#x100000000;"))"},
        {"&#", R"(body("&#"))"},
        {"&#y", R"(body("&#y"))"},
        {"&#x;", R"(body("&#x;"))"},
        {"&lt", R"(body("<"))"},
        {"&zwnj", R"(body(w"\u{200C}"))"},
        {"&Fo;&Q", R"(body("&Fo;&Q"))"},
        {"a&", R"(body("a&"))"},
        {"x\xC3&eacute;", R"(body("x\xC3\xE9"))"},
        {"&lang;&rang;", R"(body(w"\u{2329}\u{232A}"))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(body_of(c.text), c.body);
    }
}

TEST(Entities, EntityRecords) {
    Collector c;
    ASSERT_TRUE(read_page(bytes_of("&amp;&ampx&#65&bogus;"), {.reading = Reading::Root, .observer = &c}));
    // One begin line and four references; the x at offset 9 makes no record.
    ASSERT_EQ(c.lines.size(), 5u);
    EXPECT_EQ(c.lines[1], "Entity 0..5 recognised=1 semicolon=1 character=U+0026");
    EXPECT_EQ(c.lines[2], "Entity 5..9 recognised=1 semicolon=0 character=U+0026");
    EXPECT_EQ(c.lines[3], "Entity 10..14 recognised=1 semicolon=0 character=U+0041");
    // An unknown name yields a record for the '&' alone, 14..15, and the rest of "&bogus;" goes on
    // as text.
    EXPECT_EQ(c.lines[4], "Entity 14..15 recognised=0 semicolon=0 character=U+0026");
}

}  // namespace
}  // namespace folvane::dom
