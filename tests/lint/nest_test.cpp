// The structure and nesting checks over pages read by the HTML reader.
#include "lint/nest.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lint/session.hpp"
#include "page_checks.hpp"

namespace folvane::lint::nest {
namespace {

using diag::Diagnostic;

constexpr std::string_view kStrict = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n";
constexpr std::string_view kLoose = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n";
constexpr std::string_view kFrames = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\">\n";

// Runs the page through the whole session, then keeps only the diagnostics these tests are about,
// still in the order the session pushed them.
std::vector<Diagnostic> judge(std::string_view page) {
    auto all = pagetest::judge_page(page);
    // The attribute, encoding and zAdozA passes have tests of their own.
    std::erase_if(all, [](const Diagnostic& d) {
        // Codes compare as text, so "H0213" sorts below "H03" and stays, while "H03" and
        // everything after it up to "P" goes. Codes from "P" on stay too, except those starting
        // with X. A new check numbered H03 or higher would be dropped here unseen.
        return (d.code >= "H03" && d.code < "P") || d.code.starts_with('X');
    });
    return all;
}

std::string summary(const std::vector<Diagnostic>& list) {
    return pagetest::positions(list);
}

// Gives the first diagnostic with this code and ignores the others, so a page may raise more than
// the one being examined. It returns a copy because callers pass the temporary list from judge(),
// which is gone once the statement ends.
Diagnostic only(const std::vector<Diagnostic>& list, std::string_view code) {
    for (const Diagnostic& d : list) {
        if (d.code == code) return d;
    }
    // The summary in the failure text shows what the page did raise. ADD_FAILURE does not leave
    // the function, and the fatal ASSERT macros cannot be used in one that returns a value, so a
    // blank Diagnostic follows and the caller's own expectations run against it.
    ADD_FAILURE() << "no " << code << " in " << summary(list);
    return Diagnostic{};
}

std::string field(const Diagnostic d, diag::FieldKey key) {
    const std::string* v = d.field(key);
    return v ? *v : std::string("<none>");
}

TEST(Structure, WhichDiagnosticsWhere) {
    // Each expectation is the complete list of kept diagnostics, in order; an empty string means
    // the page raises none of them. To check a column, count on from 2:17: in "<p>a < b" the <p>
    // takes 17 to 19, "a" is 20, the blank 21, and the stray "<" is 22, hence H0014@2:22.
    const struct {
        std::string page;
        std::string expected;
    } cases[] = {
        // DOCTYPE
        {"<p>x", "H0001@1:1"},
        {"  <!-- c --><?xml version=\"1.0\"?>" + std::string(kStrict) + "<title>t</title><p>x", ""},
        {"<p>" + std::string(kStrict) + "<title>t</title>", "H0003@1:4 H0211@2:1"},
        {std::string(kStrict) + std::string(kStrict) + "<title>t</title><p>x", "H0003@2:1"},
        {"<!DOCTYPE html><title>t</title><p>x", "H0002@1:1"},
        // lexicon
        {std::string(kLoose) + "<title>t</title><p>a < b", "H0014@2:22"},
        {std::string(kLoose) + "<title>a<b c < d</title><p>x", "H0014@2:14"},
        {std::string(kLoose) +
             "<title>t</title><script type=\"text/javascript\">if (a < b) x();</script><p>x",
         ""},
        {std::string(kLoose) + "<title>t</title><table><tr><td nowrap>x</table>", ""},
        {std::string(kLoose) + "<title>t</title><table><tr><td width=50%>x</table>", "H0016@2:38"},
        {std::string(kLoose) + "<title>t</title><IMG SRC=a.gif alt=\"\" src=b.gif>", "H0015@2:39"},
        {std::string(kLoose) + "<title>t</title><p>x</p class=x>", "H0017@2:25"},
        {std::string(kLoose) + "<title>t</title><p>x<!-- never closed > y", "H0012@2:21"},
        {std::string(kLoose) + "<title>t</title><p title=\"x", "H0011@2:26"},
        {std::string(kLoose) + "<title>t</title><p>x<b", "H0010@2:21"},
        {std::string(kLoose) + "<title>t", "H0013@2:8"},
        // elements
        {std::string(kLoose) + "<title>t</title><blink>x</blink>", "H0101@2:17"},
        {std::string(kStrict) + "<title>t</title><p><font>x</font>", "H0102@2:20"},
        {std::string(kStrict) + "<title>t</title><frameset></frameset>", "H0102@2:17"},
        {std::string(kLoose) + "<title>t</title><p><font>x</font>", "H0103@2:20"},
        {std::string(kLoose) + "<title>t</title><noframes><p>x</noframes>", ""},
        {std::string(kFrames) + "<title>t</title><frameset><frame src=a.htm></frameset>", ""},
        // nesting
        {std::string(kLoose) + "<title>t</title><p><b>x<div>y</div></b>", "H0210@2:24"},
        {std::string(kLoose) + "<title>t</title><p>x<div>y</div></p>", "H0202@2:33"},
        {std::string(kLoose) + "<title>t</title><p><b>x</p>", "H0201@2:20"},
        {std::string(kLoose) + "<title>t</title><b><i>x</b></i>", "H0203@2:28"},
        {std::string(kLoose) + "<title>t</title><b>x</b><b>y</b></b>", "H0202@2:33"},
        {std::string(kLoose) + "<title>t</title><table><td>a<td>b</table>", "H0211@2:24"},
        {std::string(kLoose) + "<title>t</title><table><tr><td>a</td>&nbsp;<td>b</table>", "H0211@2:38"},
        {std::string(kLoose) + "<title>t</title><ul><p>a<p>b</ul>", "H0211@2:21"},
        {std::string(kStrict) + "<title>t</title><body>text</body>", "H0212@2:23"},
        {std::string(kStrict) + "<title>t</title>text", "H0212@2:17"},
        {std::string(kLoose) + "<title>t</title><body>text</body>", ""},
        {std::string(kLoose) + "<title>t</title><a href=x><a href=y>z</a></a>", "H0213@2:27"},
        {std::string(kLoose) + "<title>t</title><pre><img src=a alt=b></pre>", "H0213@2:22"},
        {std::string(kLoose) + "<title>t</title><p>a<br></br>", "H0204@2:25"},
        {std::string(kLoose) + "<title>t</title><p>a</body><p>b<p>c", "H0211@2:28"},
        {std::string(kLoose) + "<head><title>t</title></head><head></head><p>x", "H0211@2:30 H0202@2:36"},
        {std::string(kLoose) + "<title>t</title><div>x", "H0201@2:17"},
        {std::string(kLoose) + "<title>t</title><ul><li>x</ul><p>y", ""},
    };
    for (const auto& c : cases) {
        // Names the page in a failure message, since all cases share one EXPECT line. That EXPECT
        // is not fatal, so the remaining cases still run.
        SCOPED_TRACE(c.page);
        EXPECT_EQ(summary(judge(c.page)), c.expected);
    }
}

TEST(Structure, MessagesFieldsCausesAndFixes) {
    const std::string loose(kLoose);
    {
        const Diagnostic d = only(judge("<p>x"), "H0001");
        EXPECT_EQ(d.message, "the page has no DOCTYPE: it is read as HTML 4.01 Transitional");
        // Must be fatal: the next line dereferences the fix. A failure here ends the whole test,
        // including the blocks below.
        ASSERT_TRUE(d.fix);
        EXPECT_EQ(d.fix->size(), 110u);
        EXPECT_EQ(d.severity, diag::Severity::Warning);
        EXPECT_EQ(d.location->file, "/site/p.htm");
    }
    {
        const Diagnostic d =
            only(judge(loose + "<title>t</title><table><tr><td width=50%>x</table>"), "H0016");
        EXPECT_EQ(d.message, "the value of attribute 'width' needs quotes");
        EXPECT_EQ(d.fix, "write width=\"50%\"");
        EXPECT_EQ(field(d, "element"), "td");
    }
    {
        // The same code covers a second case with its own message: an equals sign with nothing
        // after it.
        const Diagnostic d = only(judge(loose + "<title>t</title><td width=>x"), "H0016");
        EXPECT_EQ(d.message, "attribute 'width' has no value after '='");
    }
    {
        const Diagnostic d =
            only(judge(loose + "<title>t</title><IMG SRC=a.gif alt=\"\" src=b.gif>"), "H0015");
        // The page writes IMG and SRC in capitals, yet the fields are in lower case, and SRC and
        // src count as one attribute. The diagnostic sits on the second one at 2:39, and the cause
        // points back to the first.
        EXPECT_EQ(field(d, "element"), "img");
        EXPECT_EQ(field(d, "attribute"), "src");
        EXPECT_EQ(d.cause, "first given at 2:22");
    }
    {
        const Diagnostic d = only(judge(loose + "<title>t</title><p>x<!-- never closed > y"), "H0012");
        EXPECT_EQ(d.cause, "it ends at the first '>', at 2:39");
    }
    {
        const std::string strict(kStrict);
        // One code, two remedies: the fix for H0102 depends on whether the element belongs to the
        // Frameset DTD or, like <font>, to the Transitional one.
        const Diagnostic font = only(judge(strict + "<title>t</title><p><font>x</font>"), "H0102");
        EXPECT_EQ(font.message, "<font> is not allowed by the HTML 4.01 Strict DTD");
        EXPECT_EQ(font.fix, "use CSS or an element of the Strict DTD, or declare the Transitional DTD");
        const Diagnostic frames = only(judge(strict + "<title>t</title><frameset></frameset>"), "H0102");
        EXPECT_EQ(frames.fix, "declare the Frameset DTD, or remove the element");
        // No <body> tag is written, so the body is implied where the text begins, and the cause
        // gives that same position.
        const Diagnostic text = only(judge(strict + "<title>t</title>text"), "H0212");
        EXPECT_EQ(text.cause,
                  "<body> implied at 2:17 holds only blocks, script, ins and del in the Strict DTD");
    }
    {
        const Diagnostic d = only(judge(loose + "<title>t</title><p><b>x<div>y</div></b>"), "H0210");
        EXPECT_EQ(d.message, "the block <div> is inside the inline element <b>");
        EXPECT_EQ(field(d, "element"), "div");
        EXPECT_EQ(field(d, "parent"), "b");
        EXPECT_EQ(d.cause, "<b> opened at 2:20 holds only text and inline elements");
    }
    {
        const Diagnostic d = only(judge(loose + "<title>t</title><p>x<div>y</div></p>"), "H0202");
        EXPECT_EQ(d.cause, "the <p> opened at 2:17 is already ended by <div> at 2:21, which <p> cannot hold");
    }
    {
        // The diagnostic itself is placed at the unclosed <b>, 2:20; the end tag that forced it
        // shut appears only in the cause.
        const Diagnostic d = only(judge(loose + "<title>t</title><p><b>x</p>"), "H0201");
        EXPECT_EQ(d.cause, "</p> at 2:24 closes <p> opened at 2:17 while <b> opened at 2:20 is still open");
        EXPECT_EQ(d.fix, "add </b> before </p>");
    }
    {
        const Diagnostic d = only(judge(loose + "<title>t</title><b><i>x</b></i>"), "H0203");
        EXPECT_EQ(d.message, "the elements <b> and <i> overlap");
        // The element is the one whose end tag comes too late, </i> at 2:28; the other is the one
        // closed across it.
        EXPECT_EQ(field(d, "element"), "i");
        EXPECT_EQ(field(d, "other"), "b");
    }
    {
        const Diagnostic d = only(judge(loose + "<title>t</title><table><td>a<td>b</table>"), "H0211");
        EXPECT_EQ(d.message, "<td> is not allowed in <table>");
        EXPECT_EQ(d.fix, "add <tr> before <td>");
    }
    {
        // Two <p> follow </body>, but the table above expects a single H0211 for this page, at the
        // first of them.
        const Diagnostic d = only(judge(loose + "<title>t</title><p>a</body><p>b<p>c"), "H0211");
        EXPECT_EQ(d.message, "<p> comes after the end of the body");
        EXPECT_EQ(d.cause, "</body> at 2:21 ends the body");
    }
    {
        const Diagnostic d = only(judge(loose + "<title>t</title><div>x"), "H0201");
        // The end of the page is the column after its last character: <div> takes 17 to 21, x is
        // 22, so the end is 23.
        EXPECT_EQ(d.cause, "the page ends at 2:23 while <div> opened at 2:17 is still open");
    }
}

TEST(Structure, PastOneHundredACapLineCountsTheRest) {
    std::string page(kLoose);
    page += "<title>t</title><p>";
    // Each round adds one stray "<", so 150 H0014 arise: 100 are listed and one cap line stands
    // for the other 50, which makes 101.
    for (int i = 0; i < 150; ++i) page += "a < ";
    const auto list = judge(page);
    // Fatal because back() on an empty list is undefined.
    ASSERT_EQ(list.size(), 101u);
    EXPECT_EQ(list.back().message, "\u2026 and 50 more H0014 in this page");
    EXPECT_EQ(list.back().page_cap_hidden, 50u);
    // The cap line still has a location, but no position in it, so positions() prints its code
    // without "@line:column".
    EXPECT_FALSE(list.back().location->position);
}

TEST(Structure, ARefusedPageIsJudgedAsFarAsItWasRead) {
    // UTF-16 with a mark but an odd length is what the reader refuses; whatever it read of the
    // page, the end is not judged: no H0201 for what is still open.
    const std::vector<uint8_t> bytes = {0xFF, 0xFE, '<', 0, 'd', 0, 'i', 0, 'v', 0, '>', 0, 'x'};
    session::Session s;
    // Calls the session directly, so the list is unfiltered. Only the absence of H0201 is
    // required; other codes may appear.
    const auto list =
        session::check_html(s, image::Page{image::PageKind::Html, bytes, "file:///p.htm"}, "/p.htm");
    for (const Diagnostic& d : list) EXPECT_NE(d.code, "H0201");
}

}  // namespace
}  // namespace folvane::lint::nest
