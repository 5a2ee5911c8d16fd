/*
 * Feeds small HTML pages to the checker and compares the diagnostics about attribute values and
 * repeated ids with what each page should give. Page tests go through judge, which builds a
 * complete page around a body and keeps the codes beginning with H03; summary then flattens the
 * list to one string, so a table row can state codes, values and order at once. Other tests read
 * single fields, positions, or a session that checks two pages in turn. The last one calls the
 * parsing helpers directly, without a page.
 */
#include "lint/values.hpp"

#include <gtest/gtest.h>

#include "page_checks.hpp"

namespace folvane::lint::attrs {
namespace {

using diag::Diagnostic;

constexpr std::string_view kStrict = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">";
constexpr std::string_view kLoose = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">";
constexpr std::string_view kFrameset = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\">";

// The value diagnostics of a page (H0310, H032x), and H030x so that the one-defect-one-diagnostic
// rule shows.
std::vector<Diagnostic> judge(std::string_view doctype, std::string_view body) {
    // The title belongs to the frame of the page, so each body has to supply only the markup under
    // test. The doctype decides which attributes are allowed, as the Strict and Transitional rows
    // with the same paragraph show.
    auto all = pagetest::judge_page(std::string(doctype) + "<title>t</title>" + std::string(body));
    std::erase_if(all, [](const Diagnostic& d) { return !d.code.starts_with("H03"); });
    return all;
}

// Codes are joined by a space in the order of the list, so a changed order fails a comparison as
// much as a missing code does.
std::string summary(const std::vector<Diagnostic>& list) {
    std::string out;
    for (const Diagnostic& d : list) {
        out += (out.empty() ? "" : " ") + d.code;
        // A diagnostic without the field shows as a bare code, such as H0305, while one whose
        // value is empty shows as H0322=''. The two cases stay distinct.
        if (const auto* v = d.field("value")) out += "='" + *v + "'";
    }
    return out;
}

// Rows pair a refused value with an accepted neighbour: '%' fails where '50%' passes, and '+2'
// fails where a reference to the digit 2 passes, since the value is judged after references are
// decoded. Letter case and outer spaces do not matter for ' Middle '.
TEST(AttributeValues, EachTypeAcceptsAndRefuses) {
    const struct {
        std::string_view doctype;
        std::string_view body;
        // The presence code of an attribute comes before the code of its value, and attributes
        // follow in page order. So two bad colors on one body give H0305 H0323 H0305 H0323, not
        // the two kinds grouped.
        std::string_view expected;
    } cases[] = {
        {kLoose, "<table><tr><td valign=\"center\">x</table>", "H0320='center'"},
        {kLoose, "<table><tr><td VALIGN=\" Middle \">x</table>", ""},
        {kLoose, "<ol type=\"A\"><li>x</ol>", "H0305"},
        {kLoose, "<ul type=\"1\"><li>x</ul>", "H0305 H0320='1'"},
        {kLoose, "<form action=\"a\" method=\"put\"><p>x</form>", "H0320='put'"},
        {kLoose, "<p><input checked=\"true\">", "H0320='true'"},
        {kLoose, "<p><input checked><input checked=\"CHECKED\">", ""},
        {kLoose, "<p><input checked=\"\">", "H0320=''"},
        {kLoose, "<table width=\"100px\"><tr><td>x</table>", "H0321='100px'"},
        {kLoose, "<table width=\"50%\"><tr><td>x</table>", ""},
        {kLoose, "<table width=\"%\"><tr><td>x</table>", "H0321='%'"},
        {kLoose, "<table><col width=\"2*\"><col width=\"*\"><tr><td>x</table>", ""},
        {kFrameset, "<frameset cols=\"20%, *,100\"><frame src=\"a\"></frameset>", ""},
        {kFrameset, "<frameset rows=\"50,,50\"><frame src=\"a\"></frameset>", "H0321='50,,50'"},
        {kLoose, "<pre width=\"80%\">x</pre>", "H0305 H0321='80%'"},
        {kLoose, "<table><tr><td colspan=\"\">x</table>", "H0321=''"},
        {kLoose, "<table><tr><td colspan=\"+2\">x<td rowspan=\"2.0\">y</table>", "H0321='+2' H0321='2.0'"},
        {kLoose, "<table><tr><td colspan=\"&#50;\">x</table>", ""},
        {kLoose, "<div id=\"1a\">x</div>", "H0322='1a'"},
        {kLoose, "<div id=\"\">x</div>", "H0322=''"},
        {kLoose, "<p><label for=\"a b\">x</label>", "H0322='a b'"},
        {kLoose, "<table><tr><td headers=\"h1 2x h3\">x</table>", "H0322='h1 2x h3'"},
        {kLoose, "<table><tr><td headers=\"  \">x</table>", ""},
        {kLoose, "<body bgcolor=\"Navy\" text=\"#00ff00\">", "H0305 H0305"},
        {kLoose, "<body bgcolor=\"#fff\">", "H0305 H0323='#fff'"},
        {kLoose, "<body bgcolor=\"darkblue\" text=\"#navy\">", "H0305 H0323='darkblue' H0305 H0323='#navy'"},
        // Under Strict a Transitional-only attribute has its H0303 and no judgement of its value.
        {kStrict, "<p align=\"middle\">x</p>", "H0303"},
        {kLoose, "<p align=\"middle\">x</p>", "H0305 H0320='middle'"},
        // Unknown and undeclared attributes are judged by the presence pass only.
        {kLoose, "<p valign=\"x\" colour=\"x\">y</p>", "H0302 H0301"},
        // A repeated attribute is judged once: the first.
        {kLoose, "<table><tr><td valign=\"top\" valign=\"x\">y</table>", ""},
    };
    for (const auto& c : cases) {
        // The rows share the assertion below, so the trace is what tells which body failed.
        SCOPED_TRACE(c.body);
        EXPECT_EQ(summary(judge(c.doctype, c.body)), c.expected);
    }
}

// The message quotes only the offending part: for headers 'h1 2x h3' it names '2x', though the
// value field seen in the table above holds the whole list. A long value is cut too: the last
// row's 49 characters appear as the first 40 and an ellipsis.
TEST(AttributeValues, MessagesFieldsAndFixes) {
    const struct {
        std::string_view body;
        std::string_view message;
        std::string_view expected;
        // The fix is built from the value where a repair can be derived: '100px' gives 100, '#fff'
        // gives '#ffffff', and 'ffffff' only gains its '#'. For '%' or '#navy' nothing can be
        // derived, and the fix describes the accepted form instead.
        std::string_view fix;
    } cases[] = {
        {"<table><tr><td valign=\"center\">x</table>",
         "the value 'center' of attribute 'valign' of <td> is not one of: top, middle, bottom, baseline",
         "top, middle, bottom, baseline",
         "write valign=\"top\" (or another of: top, middle, bottom, baseline)"},
        {"<p><input checked=\"true\">",
         "the value 'true' of the boolean attribute 'checked' of <input> is not 'checked'", "checked",
         "write the attribute alone (<input checked>) or checked=\"checked\"; remove it to turn it off"},
        {"<table width=\"100px\"><tr><td>x</table>",
         "the value '100px' of attribute 'width' of <table> is not well formed",
         "a number of pixels (\"50\") or a percentage (\"50%\")",
         "write width=\"100\" (HTML lengths have no unit)"},
        {"<table width=\"%\"><tr><td>x</table>",
         "the value '%' of attribute 'width' of <table> is not well formed",
         "a number of pixels (\"50\") or a percentage (\"50%\")",
         "write width as a number of pixels (\"50\") or a percentage (\"50%\")"},
        {"<div id=\"1a\">x</div>", "the value '1a' of attribute 'id' of <div> is not a valid ID",
         "an ID or NAME token: a letter (A-Z, a-z), then letters, digits, '-', '_', ':' or '.'",
         "rename it so that it begins with a letter and holds only letters, digits, '-', '_', ':' and '.', "
         "and "
         "update the links to it"},
        {"<p><label for=\"a b\">x</label>",
         "the value 'a b' of attribute 'for' of <label> is not a valid IDREF",
         "an ID or NAME token: a letter (A-Z, a-z), then letters, digits, '-', '_', ':' or '.'",
         "write in 'for' the id of an element, as that id is written"},
        {"<table><tr><td headers=\"h1 2x h3\">x</table>",
         "the value '2x' of attribute 'headers' of <td> is not a valid IDREF",
         "an ID or NAME token: a letter (A-Z, a-z), then letters, digits, '-', '_', ':' or '.'",
         "write in 'headers' the id of an element, as that id is written"},
        {"<body bgcolor=\"#fff\">",
         "the value '#fff' of attribute 'bgcolor' of <body> is not a color of HTML 4.01",
         "#rrggbb (six hexadecimal digits) or one of the 16 names: black, silver, gray, white, maroon, red, "
         "purple, "
         "fuchsia, green, lime, olive, yellow, navy, blue, teal, aqua",
         "write bgcolor=\"#ffffff\" (HTML 4.01 has no 3-digit form)"},
        {"<body bgcolor=\"ffffff\">",
         "the value 'ffffff' of attribute 'bgcolor' of <body> is not a color of HTML 4.01", "",
         "write bgcolor=\"#ffffff\""},
        {"<body bgcolor=\"#navy\">", "", "", "write bgcolor=\"#rrggbb\" or one of the 16 color names"},
        {"<div id=\"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKL!\">x</div>",
         "the value 'abcdefghijklmnopqrstuvwxyz0123456789ABCD\u2026' of attribute 'id' of <div> is not a "
         "valid ID",
         "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto list = judge(kLoose, c.body);
        // The bgcolor rows also get H0305 for the attribute itself. Dropping it leaves one
        // diagnostic in every row, which the next check relies on.
        std::erase_if(list, [](const Diagnostic& d) { return d.code == "H0305"; });
        // An assertion that ends the test, because list[0] below must not be read from an empty
        // list.
        ASSERT_EQ(list.size(), 1u) << summary(list);
        const Diagnostic& d = list[0];
        // An empty string in a row means that this part is not compared, so a row can test the fix
        // alone, as the '#navy' one does.
        if (!c.message.empty()) {
            EXPECT_EQ(d.message, c.message);
        }
        if (!c.expected.empty()) {
            EXPECT_EQ(*d.field("expected"), c.expected);
        }
        if (!c.fix.empty()) {
            EXPECT_EQ(d.fix.value_or(""), c.fix);
        }
        // Value diagnostics carry no cause, unlike the H0310 of a repeated id, whose cause tells
        // where the first use stands.
        EXPECT_FALSE(d.cause.has_value());
    }
}

TEST(AttributeValues, ThePositionIsTheFirstCharacterOfTheValue) {
    const auto list = judge(kLoose, "\n<table>\n<tr><td\n  valign = 'x'>y</table>");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(pagetest::positions(list), "H0320@4:13");
}

TEST(IdsAndAnchorNames, GivenTwiceInOnePage) {
    {
        // The ids differ only in case and still collide. The diagnostic falls on the second one
        // and keeps its spelling, 'Home'.
        const auto list = judge(kLoose, "<p id=\"home\">x</p>\n<div id=\"Home\">y</div>");
        ASSERT_EQ(list.size(), 1u) << summary(list);
        const Diagnostic& d = list[0];
        EXPECT_EQ(d.code, "H0310");
        EXPECT_EQ(d.message, "id 'Home' of <div> is already used in the page");
        EXPECT_EQ(*d.field("value"), "Home");
        // Column 87 is the h of 'home': the doctype takes 63 characters, the title element 16, and
        // the text from the start of the paragraph tag to the opening quote 7.
        EXPECT_EQ(*d.field("first"), "1:87");
        EXPECT_EQ(d.cause.value_or(""),
                  "first given at 1:87, as the id of <p> ('home', which differs only in case); ids and "
                  "anchor names "
                  "share one namespace in HTML 4.01, and each must be unique, the case ignored");
        EXPECT_EQ(d.fix.value_or(""),
                  "give this id a value of its own, and update the links to #Home that mean it");
    }
    // An id and a name on the same anchor may be equal, and if both repeat an earlier id, one
    // diagnostic is given, with the value of the attribute written first. Empty ids do not collide
    // with each other, and ' a ' is compared as 'a'.
    const struct {
        std::string_view body;
        std::string_view expected;
    } cases[] = {
        {"<h1 id=\"top\">x</h1><a name=\"top\">y</a>", "H0310='top'"},
        {"<p><a id=\"x\" name=\"x\">y</a>", ""},
        {"<p id=\"x\">y<a id=\"x\" name=\"x\">z</a>", "H0310='x'"},
        {"<p id=\"x\">y<a name=\"X\" id=\"x\">z</a>", "H0310='X'"},
        {"<p id=\"\">y</p><p id=\"\">z</p>", "H0322='' H0322=''"},
        {"<p id=\" a \">y</p><p id=\"a\">z</p>", "H0310='a'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(summary(judge(kLoose, c.body)), c.expected);
    }
    const auto anchor = judge(kLoose, "<h1 id=\"top\">x</h1><a name=\"top\">y</a>");
    ASSERT_EQ(anchor.size(), 1u);
    EXPECT_EQ(anchor[0].message, "anchor name 'top' of <a> is already used in the page");
    // The semicolon right after the tag is part of the check: with equal spelling, the remark
    // about a difference in case must not stand between them.
    EXPECT_NE(anchor[0].cause.value_or("").find("as the id of <h1>;"), std::string::npos);
}

// The same bytes are checked twice in one session under two addresses. Ids remembered beyond the
// end of a page would make the second page report its 'a' as repeated.
TEST(IdsAndAnchorNames, PagesDoNotShareIds) {
    const std::string page = std::string(kLoose) + "<title>t</title><p id=\"a\">x</p>";
    const std::vector<uint8_t> bytes(page.begin(), page.end());
    session::Session s;
    for (std::string_view url : {"file:///site/a.htm", "file:///site/b.htm"}) {
        session::check_page(s, image::Page{image::PageKind::Html, bytes, url});
    }
    // Both pages' diagnostics are looked through for this one code; others may be present without
    // failing the test.
    for (const Diagnostic& d : s.output.outbox) EXPECT_NE(d.code, "H0310");
}

TEST(ValueForms, NumericTypesAndNameTokens) {
    // Spaces around an item of a list are allowed.
    EXPECT_TRUE(well_formed(NumericType::MultiLengths, "1*, 2 ,3%"));
    // A trailing comma leaves an empty last item, refused like the gap in '50,,50'.
    EXPECT_FALSE(well_formed(NumericType::MultiLengths, "1*,"));
    EXPECT_FALSE(well_formed(NumericType::MultiLength, "**"));
    EXPECT_FALSE(well_formed(NumericType::Pixels, "2%"));
    // Only ASCII digits count; these two bytes are a digit in Unicode, encoded as UTF-8.
    EXPECT_FALSE(well_formed(NumericType::Number, "\xd9\xa3"));  // an Arabic-Indic three
    EXPECT_TRUE(is_name_token("a:b.c-d_e9"));
    // An underscore is accepted inside a token, as the line above shows, but not as its first
    // character.
    EXPECT_FALSE(is_name_token("_a"));
    EXPECT_FALSE(is_name_token("\xc3\xa9t\xc3\xa9"));
    // The form feed and the space before it go, but the vertical tab is not trimmed, so it also
    // shields the space that follows it.
    EXPECT_EQ(trim_value("\v a \f"), "\v a");
    // Each digit is doubled in place, f to ff, 0 to 00, c to cc, as in the fix that turns '#fff'
    // into '#ffffff'.
    EXPECT_EQ(double_digits("f0c"), "ff00cc");
}

}  // namespace
}  // namespace folvane::lint::attrs
