/*
 * Runs small HTML pages through the style cascade and checks the computed styles, the refusals and
 * the registry of style sheets. Cascaded gives the outcome, the element tree and a style for each
 * looked-up element; Converted takes a page through to its text. A slot is read in two steps: its
 * kind tells what it holds, and its words or bytes then give the value. The later tests work on
 * the sheets themselves, first through add_sheet and parse_sheet on a bare Converter, then through
 * style elements, link elements and files on disk.
 */
#include <fstream>
#include <string>

#include "css_engine/handlers.hpp"
#include "engine_fixture.hpp"

namespace folvane::css_engine::testing {
namespace {

namespace el = dom::element;

// In a number slot, word 0 is the type of the number and word 3 its value; the tests below rely on
// this layout.
uint32_t word(const engine::Style& s, css::Slot slot, uint32_t i = 0) {
    return s.word(slot, i);
}

TEST(Cascade, BuiltInSheetAndInheritance) {
    const Cascaded p("<style>h1 { color: red; font-family: serif }</style><h1>a <b>b</b></h1>");
    ASSERT_TRUE(p.outcome) << refusal_text(p.outcome.error());
    const engine::Style& h1 = p.style(el::h1);
    EXPECT_EQ(h1.kind(css::Slot::display), css::kind::display);
    EXPECT_EQ(word(h1, css::Slot::display), css::value_code(css::Display::block));
    EXPECT_EQ(h1.kind(css::Slot::font_size), css::kind::number);
    EXPECT_EQ(word(h1, css::Slot::font_size, 0), css::number_type::em);
    EXPECT_EQ(word(h1, css::Slot::font_size, 3), 2U);
    // The b has no colour or font rule of its own on this page, so both kinds must come from the
    // h1 by inheritance. Display is not inherited: b stays inline inside a block.
    const engine::Style& b = p.style(el::b);
    EXPECT_EQ(b.kind(css::Slot::color), css::kind::colour);
    EXPECT_EQ(b.kind(css::Slot::font_family), css::kind::list);
    EXPECT_EQ(word(b, css::Slot::display), css::value_code(css::Display::inline_));
    // A relative size of the parent becomes 100 percent, not the same factor again.
    EXPECT_EQ(word(b, css::Slot::font_size, 0), css::number_type::percentage);
    EXPECT_EQ(word(b, css::Slot::font_size, 3), 100U);
}

TEST(Cascade, OrderOfSheetsAndRules) {
    struct Case {
        std::string_view page;
        uint32_t expected_blue;  // the blue byte of the p's colour
    };
    // In turn: with equal selectors the later rule wins, a type selector beats '*' even when it
    // comes first, and !important beats the more specific selector.
    const Case cases[] = {
        {"<style>P { color: rgb(0,0,1) } P { color: rgb(0,0,2) }</style><p>x", 2},
        {"<style>P { color: rgb(0,0,2) } * { color: rgb(0,0,1) }</style><p>x", 2},
        {"<style>* { color: rgb(0,0,1) !important } P { color: rgb(0,0,2) }</style><p>x", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const Cascaded p(c.page);
        ASSERT_TRUE(p.outcome);
        // A colour lies in the values as single bytes from the slot's offset, in the order red,
        // green, blue, so + 2 reaches the blue one.
        EXPECT_EQ(p.style(el::p).values[css::SLOT_OFFSETS[css::slot_number(css::Slot::color)] + 2],
                  c.expected_blue);
    }
    // The page's sheet is walked before the built-in one: its margin stays.
    const Cascaded p("<style>P { margin: 0 }</style><p>x");
    EXPECT_EQ(word(p.style(el::p), css::Slot::margin_top, 3), 0U);
    // The unitless 0 has the plain type. Checking the type along with the value shows that the
    // whole slot came from the page's rule.
    EXPECT_EQ(word(p.style(el::p), css::Slot::margin_top, 0), css::number_type::plain);
}

TEST(Cascade, PresentationalAttributes) {
    struct Case {
        std::string_view page;
        uint32_t element;
        css::Slot slot;
        uint32_t word_index;
        uint32_t value;
    };
    // An attribute outranks a rule with one type selector (TD) but loses to one with two (TR TD)
    // and to !important. Absolute font sizes outside the range are held at its ends, 9 at xx-large
    // and 0 at xx-small. A width of 2* is accepted on a colgroup, whereas RefusedAttributes shows
    // 3* refused on a td.
    const Case cases[] = {
        {"<style>TD { text-align: left }</style><table><tr><td align=right>x</table>", el::td,
         css::Slot::text_align, 0, css::value::align_right},
        {"<style>TR TD { text-align: left }</style><table><tr><td align=right>x</table>", el::td,
         css::Slot::text_align, 0, css::value::align_left},
        {"<style>UL { list-style-type: disc }</style><ul type=square><li>x</ul>", el::ul,
         css::Slot::list_style_type, 0, css::value_code(css::ListType::square)},
        {"<style>UL { list-style-type: disc !important }</style><ul type=square><li>x</ul>", el::ul,
         css::Slot::list_style_type, 0, value_code(css::ListType::disc)},
        {"<img hspace=5 src=a.gif>", el::img, css::Slot::margin_left, 3, 5},
        {"<img hspace=5 src=a.gif>", el::img, css::Slot::margin_right, 0, css::number_type::absolute},
        {"<img vspace=5 src=a.gif>", el::img, css::Slot::margin_bottom, 3, 5},
        {"<font size=+2>x</font>", el::font, css::Slot::font_size, 3, 144},
        {"<font size=-9>x</font>", el::font, css::Slot::font_size, 3, 33},
        {"<font size=9>x</font>", el::font, css::Slot::font_size, 0, css::value::font_size_xx_large},
        {"<font size=0>x</font>", el::font, css::Slot::font_size, 0, css::value::font_size_xx_small},
        {"<table width=50%><tr><td>x</table>", el::table, css::Slot::width, 0, css::number_type::percentage},
        {"<table><colgroup width=2*></colgroup><tr><td>x</table>", el::colgroup, css::Slot::width, 0,
         css::number_type::plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const Cascaded p(c.page);
        ASSERT_TRUE(p.outcome) << refusal_text(p.outcome.error());
        // Each row checks a single word, which is why hspace=5 needs two rows: the value 5 on the
        // left margin and the number type on the right one.
        EXPECT_EQ(word(p.style(c.element), c.slot, c.word_index), c.value);
    }
}

// Both attributes set the background colour. With the two source orders, a cascade that simply let
// the first or the last attribute win would fail one of the pages.
TEST(Cascade, StyleAttributeBeatsAttributesInEitherOrder) {
    for (const std::string_view page :
         {"<table><tr><td bgcolor=red style='background-color: blue'>x</table>",
          "<table><tr><td style='background-color: blue' bgcolor=red>x</table>"}) {
        SCOPED_TRACE(page);
        const Cascaded p(page);
        ASSERT_TRUE(p.outcome);
        const engine::Style& td = p.style(el::td);
        // The bytes are read directly: blue has 0 in the red byte at the offset and 0xFF in the
        // blue byte two further on.
        const size_t at = css::SLOT_OFFSETS[css::slot_number(css::Slot::background_color)];
        EXPECT_EQ(td.kind(css::Slot::background_color), css::kind::colour);
        EXPECT_EQ(td.values[at], 0);
        EXPECT_EQ(td.values[at + 2], 0xFF);
    }
}

TEST(Cascade, TableBorders) {
    struct Case {
        std::string_view attributes;
        // The sides run top, right, bottom, left, so frame=rhs fills index 1 and frame=lhs index
        // 3.
        std::array<uint32_t, 4> widths;  // 0 where no border is set
    };
    // A border attribute without a value counts as 1. The frame word picks the sides whether it
    // comes before or after border, and an unknown word leaves all four sides on.
    const Case cases[] = {
        {"border=2 frame=vsides", {0, 2, 0, 2}},
        {"border=0", {0, 0, 0, 0}},
        {"border", {1, 1, 1, 1}},
        {"border=3 frame=void", {0, 0, 0, 0}},
        {"frame=above border=4", {4, 0, 0, 0}},
        {"border=5 frame=below", {0, 0, 5, 0}},
        {"border=1 frame=hsides", {1, 0, 1, 0}},
        {"border=2 frame=lhs", {0, 0, 0, 2}},
        {"border=2 frame=rhs", {0, 2, 0, 0}},
        {"border=2 frame=box", {2, 2, 2, 2}},
        {"border=2 frame=nonsense", {2, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const Cascaded p("<table " + std::string(c.attributes) + "><tr><td>x</table>");
        ASSERT_TRUE(p.outcome);
        const engine::Style& t = p.style(el::table);
        for (uint32_t side = 0; side < 4; ++side) {
            // side_slot turns the slot of the top side into the one for the given side, so one
            // loop covers the four widths and the four styles.
            const css::Slot w = css::side_slot(css::Slot::border_top_width, side);
            const css::Slot s = side_slot(css::Slot::border_top_style, side);
            // A slot that holds no number is read as width 0, since word 3 would mean nothing
            // there. This lets one table express both "no border" and a width.
            EXPECT_EQ(t.kind(w) == css::kind::number ? word(t, w, 3) : 0U, c.widths[side]) << side;
            // The border style must be set on exactly the sides that have a width: a width without
            // a style, or a style without a width, fails here.
            EXPECT_EQ(t.kind(s) == css::kind::border_style, c.widths[side] != 0) << side;
        }
    }
}

TEST(Cascade, RefusedAttributes) {
    struct Case {
        std::string_view page;
        std::string_view refusal;  // empty: converted
    };
    // A refusal text is compared by its start only, so a bare function name is enough where the
    // rest of the message does not matter. A face of one blank is no refusal, although a real font
    // name is.
    const Case cases[] = {
        {"<font face=Arial>x</font>", "FUN_1006e9a0"},
        {"<font face=' '>x</font>", ""},
        {"<ul type=circle><li>x</ul>", ""},
        {"<ul type=zigzag><li>x</ul>", "FUN_10068a50: the return of an unknown word (10068c16)"},
        {"<ul type=top><li>x</ul>",
         "FUN_10068a50: a known word other than circle, disc or square leaves [ESP+0x74] unwritten"},
        {"<table><tr><td width=10em>x</table>", "FUN_10075c30"},
        {"<table><tr><td width=3*>x</table>", "FUN_10075c30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const Cascaded p(c.page);
        // The empty text needs its own branch, because starts_with("") is true for any message and
        // would accept every refusal.
        if (c.refusal.empty()) {
            EXPECT_TRUE(p.outcome);
        } else {
            ASSERT_FALSE(p.outcome);
            EXPECT_TRUE(refusal_text(p.outcome.error()).starts_with(c.refusal));
        }
    }
}

TEST(Cascade, EqualStylesShareAHandle) {
    const Cascaded p("<p>a<p>b<p style='color: red'>c");
    ASSERT_TRUE(p.outcome);
    // The number passed to element counts the p elements from 0, so handle(2) belongs to the red
    // paragraph.
    const auto handle = [&](size_t n) { return p.styles[p.element(el::p, n)].handle; };
    EXPECT_EQ(handle(0), handle(1));
    EXPECT_NE(handle(0), handle(2));
    // Handles lie at whole strides from the base, so the remainder must be 0 for a newly added
    // style too.
    EXPECT_EQ((handle(2) - engine::kHandleBase) % engine::kHandleStride, 0U);
}

// Past the first buckets of the style table, the table grows and equal styles still meet.
TEST(Cascade, ManyStylesKeepTheirHandles) {
    constexpr size_t kStyles = 3000;
    std::string html;
    // Margins run from 0 to 2999 twice, so paragraph i and paragraph i + 3000 have equal styles:
    // paragraphs 1 and 3001 both get 1px.
    for (size_t i = 0; i < 2 * kStyles; ++i)
        html += "<p style='margin-left: " + std::to_string(i % kStyles) + "px'>x";
    const Cascaded p(html);
    ASSERT_TRUE(p.outcome);
    EXPECT_EQ(p.c.styles.blocks.size(), kStyles + 1);  // and the body's
    for (size_t i = 0; i < kStyles; ++i) {
        const uint32_t first = p.styles[p.element(el::p, i)].handle;
        // ASSERT stops at the first mismatch, where EXPECT could print thousands of lines.
        ASSERT_EQ(p.styles[p.element(el::p, i + kStyles)].handle, first) << i;
        // Equal handles alone would also pass if different styles had been merged. Reading the
        // margin back shows that each handle still leads to its own style.
        ASSERT_EQ(word(p.style(el::p, i), css::Slot::margin_left, 3), i);
    }
}

// The cascade of a page that a form element refuses ends there, unless an element after it
// could make the cascade refuse first.
TEST(Cascade, EndsAtAnElementThatAlwaysRefuses) {
    struct Case {
        std::string_view page;
        bool ends;
    };
    // The elements that keep the cascade going are those it could refuse itself: a font face, an
    // unknown list type, a td width of 3*. A width of 50% is not one, so the cascade may end
    // before it. An empty class after the input counts only while the page has a class rule such
    // as .a.
    const Case cases[] = {
        {"<p>a<input>b<p>c", true},
        {"<p>a<select><option>b</select><font face=Arial>c</font>", false},
        {"<font face=Arial>a</font><input>", true},  // refused before the end, by the cascade itself
        {"<p>a<input><ul type=zigzag><li>b</ul>", false},
        {"<p>a<input><table><tr><td width=50%>b</table>", true},
        {"<p>a<input><table><tr><td width=3*>b</table>", false},
        {"<style>.a {color:red}</style><p>a<input><p class='b'>c", true},
        {"<style>.a {color:red}</style><p>a<input><p class=''>c", false},
        {"<style>.a {color:red}</style><p class=' b'>a<input>", false},
        {"<p>a<input><p class=''>c", true},  // no word-list condition in the built-in sheet
        {"<p>a<p>b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const Cascaded p(c.page);
        // The outcome is not asserted, since some of these pages are refused by the cascade.
        // cascade_end is asked directly and answers NONE when there is no place to stop.
        const dom::NodeIndex end = engine::cascade_end(p.c.styles, p.tree.nodes, p.tree.body_root);
        EXPECT_EQ(end != dom::NONE, c.ends);
        if (end != dom::NONE) {
            // The end must lie on an element whose handler refuses whatever its content. Stopping
            // at any other element could lose styles that the conversion still needs.
            EXPECT_TRUE(builder::handler_always_refuses(p.tree.nodes[end].element));
        }
    }
}

TEST(Sheets, RegistryOfAPage) {
    Converter c = Converter::make({});
    engine::StyleEngine& e = c.styles;
    const uint32_t built_in = engine::add_sheet(e, engine::kHtml40Name, false);
    // The built-in sheet was added before this one, yet the counter in the name checked below is
    // still 0: a sheet added with false does not use up a number.
    const uint32_t first = engine::add_sheet(e, "p {}", true);
    EXPECT_EQ(engine::add_sheet(e, "p {}", true), first + 1);  // the counter names a new sheet
    EXPECT_EQ(e.rules.sheet_names[first], "00000000p {}");
    // A new sheet is linked in front of the earlier ones, so the page's sheet points on to the
    // built-in one.
    EXPECT_EQ(e.rules.sheets[first].next, built_in);
    engine::reset_page(e);
    // The reset empties the chain but not the registry: the built-in sheet is found again under
    // its old number and now stands alone, without a next sheet. The next new sheet accordingly
    // gets first + 2.
    EXPECT_EQ(engine::add_sheet(e, engine::kHtml40Name, false), built_in);
    EXPECT_EQ(e.rules.sheets[built_in].next, css::kNoIndex);
    EXPECT_EQ(engine::add_sheet(e, std::string(3000, 'x'), true), first + 2);
    // The stored name is cut to 2048 bytes, though the text passed in has 3000.
    EXPECT_EQ(e.rules.sheet_names.back().size(), 2048U);
}

TEST(Sheets, WideSheetTextAndTheStyleElementFilter) {
    const Cascaded wide("<p>x");
    Converter c = Converter::make({});
    const uint32_t s = engine::add_sheet(c.styles, "w", false);
    // The length must be given, because the literal contains zero bytes and would otherwise end at
    // the first one. FF FE is the byte order mark of little-endian UTF-16, so each character takes
    // two bytes.
    const std::string text("\xFF\xFE*\0{\0c\0o\0l\0o\0r\0:\0r\0e\0d\0}\0", 24);
    EXPECT_EQ(engine::parse_sheet(c.styles, s, text), 0U);
    EXPECT_EQ(c.styles.rules.sheets[s].flags & css::kSheetParsed, css::kSheetParsed);
    // A rule for '*' goes into the sheet's universal list. A head other than kNoIndex shows that
    // the wide text was really read as a rule, not merely marked as parsed.
    EXPECT_NE(c.styles.rules.sheets[s].universal_head, css::kNoIndex);
    // An absent text is reported with 1, whereas a parsed one returns 0.
    EXPECT_EQ(engine::parse_sheet(c.styles, s, std::nullopt), 1U);

    const Cascaded print(
        "<style media=print>p { color: red }</style><style>p { font-style: italic }</style><p>x");
    EXPECT_NE(print.style(el::p).kind(css::Slot::color), css::kind::colour);
    EXPECT_EQ(print.style(el::p).kind(css::Slot::font_style), css::kind::font_keyword);
    // The same two sheets without media=print: here the colour does arrive, so it was the media
    // attribute that kept it out above.
    const Cascaded two("<style>p { color: red }</style><style>p { font-style: italic }</style><p>x");
    EXPECT_EQ(two.style(el::p).kind(css::Slot::color), css::kind::colour);
    EXPECT_EQ(two.style(el::p).kind(css::Slot::font_style), css::kind::font_keyword);
}

TEST(Sheets, EachStyleElementEndsItsOwnText) {
    // A block or a comment left open in one <style> ends there: the next one's rules stay rules.
    for (const char* first : {"p { color: red", "p { color: red } /* open"}) {
        SCOPED_TRACE(first);
        const Cascaded p(std::string("<style>") + first +
                         "</style><style>b { font-style: italic }</style><style>i { color: blue }</style>"
                         "<p><b>x</b><i>y</i>");
        ASSERT_TRUE(p.outcome) << refusal_text(p.outcome.error());
        EXPECT_EQ(p.style(el::p).kind(css::Slot::color), css::kind::colour);
        EXPECT_EQ(p.style(el::b).kind(css::Slot::font_style), css::kind::font_keyword);
        // The b inherits red from the p and the i is set to blue. If the open text had swallowed
        // the third sheet, the i would inherit red as well and the two words would be equal.
        EXPECT_NE(word(p.style(el::i), css::Slot::color), word(p.style(el::b), css::Slot::color));
    }
}

TEST(Sheets, LinkReadingStopsAtAnHrefTooLongToResolve) {
    // The resolved url passes 2048 bytes: the later links are not read (the http sheet would be
    // held back as a refusal), and the page converts.
    const std::string href(2040, 'a');
    // The href itself is shorter than 2048 bytes; only what resolving adds in front takes it past
    // the limit.
    const Converted p("<link rel=stylesheet href='" + href +
                      "'><link rel=stylesheet href='http://x/a.css'><p>text");
    ASSERT_TRUE(p.outcome) << refusal_text(p.outcome.error());
    EXPECT_EQ(p.text(), "text\n");
}

TEST(Sheets, ASheetThatCannotBeOpenedIsLeftOut) {
    // A file of the kernel (/proc/self/mem, which would open and fail to read) is not opened, as
    // no file that is not there is.
    for (const std::string_view href : {"file:////proc/self/mem", "file:////nonexistent/folvane/a.css"}) {
        SCOPED_TRACE(href);
        // Unlike the http links in the next test, a file that cannot be used leaves no refusal
        // behind, and the page converts as if the link were absent.
        const Converted p("<link rel=stylesheet href='" + std::string(href) + "'><p>text");
        ASSERT_TRUE(p.outcome) << refusal_text(p.outcome.error());
        EXPECT_EQ(p.text(), "text\n");
    }
}

TEST(Sheets, LinkedSheetsOfOtherSchemesAreHeldBack) {
    // The mixed case of StyleSheet is deliberate input: the rel word must be recognised whatever
    // its case, or no refusal would arise.
    const Converted p("<link rel=StyleSheet href='http://x/a.css'><p>text");
    ASSERT_FALSE(p.outcome);
    EXPECT_EQ(p.outcome.error().function().function, "FUN_100102b0");
    EXPECT_EQ(p.text(), "text\n");  // the page was converted to its end first
    // The href is the same as before, so the missing refusal comes from the media list: this link
    // is not read at all.
    const Converted media("<link rel=stylesheet media='screen, print' href='http://x/a.css'><p>text");
    EXPECT_TRUE(media.outcome);
}

}  // namespace
}  // namespace folvane::css_engine::testing

namespace folvane::css_engine::testing {
namespace {

TEST(Sheets, LinkedFilesAreLocalFilesOnly) {
    const std::string dir = ::testing::TempDir();
    const std::string path = dir + "/linked.css";
    // The stream is a temporary, destroyed at the end of the statement. That flushes and closes
    // the file before it is read below.
    std::ofstream(path, std::ios::binary) << "p { color: red }";
    // Urls as the program writes them for a path: "file:///" and the path, whose own first '/'
    // follows.
    const std::string url = "file:///" + path;
    // The query is dropped before the file is opened. The result has two levels: the outer one
    // tells that nothing was refused, the inner one whether there are bytes.
    auto read = engine::read_linked_file(url + "?v=2");
    ASSERT_TRUE(read);
    ASSERT_TRUE(*read);
    EXPECT_EQ(std::string((*read)->begin(), (*read)->end()), "p { color: red }");
    auto local = engine::read_linked_file("file://localhost/" + path);
    ASSERT_TRUE(local);
    EXPECT_TRUE(*local);
    // Another host, another scheme, a directory and a missing file all give the same answer:
    // success without bytes. Of the hosts tried here, only an empty one and localhost lead to the
    // local file.
    const std::vector<std::string> elsewhere_urls{"file://server/" + path, "http://x/a.css", "file:///" + dir,
                                                  "file:///" + dir + "/none.css"};
    for (const std::string& elsewhere : elsewhere_urls) {
        SCOPED_TRACE(elsewhere);
        auto none = engine::read_linked_file(elsewhere);
        ASSERT_TRUE(none);
        EXPECT_FALSE(*none);
    }
}

}  // namespace
}  // namespace folvane::css_engine::testing
