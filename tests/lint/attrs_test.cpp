/*
 * Checks the table of HTML 4.01 attributes and the H03 diagnostics that come from it. The table
 * tests pin its size, lookup by name, the level of an attribute on an element and the attributes
 * each DTD requires. The check tests send small pages through the page judge, keep the H03
 * findings and compare them first as short strings of codes, then as full messages, causes and
 * fixes. The doctype at the head of a page selects the DTD, so one body can give different codes.
 */
#include "lint/attrs.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "lint/session.hpp"
#include "page_checks.hpp"

namespace folvane::lint::attrs {
namespace {

using diag::Diagnostic;
using dtd::Dtd;
namespace row = dtd::row;

constexpr std::string_view kStrict = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">";
constexpr std::string_view kLoose = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">";

// Puts a title after the doctype and then drops each finding outside the H03 group, so the small
// bodies may break other rules without disturbing the result. Columns in expected positions
// include the doctype and the title.
std::vector<Diagnostic> judge(std::string_view head, std::string_view body) {
    auto all = pagetest::judge_page(std::string(head) + "<title>t</title>" + std::string(body));
    std::erase_if(all, [](const Diagnostic& d) { return !d.code.starts_with("H03"); });
    return all;
}

// Joins findings as "code:attribute" in the order the judge gave them, so the comparisons check
// order too. Each finding must carry the field "attribute", as it is dereferenced without a test.
std::string codes(const std::vector<Diagnostic>& list) {
    std::string out;
    for (const Diagnostic& d : list) out += (out.empty() ? "" : " ") + d.code + ":" + *d.field("attribute");
    return out;
}

TEST(AttributeTable, RowsDeclarationsAndLookup) {
    ASSERT_EQ(ATTRIBUTES.size(), 121u);
    // There are more declarations than rows because one attribute can have different levels on
    // different elements: "type" is Deprecated on li but All on input.
    std::size_t declarations = 0;
    for (const AttributeRow& r : ATTRIBUTES) declarations += r.declarations.size();
    EXPECT_EQ(declarations, 143u);
    EXPECT_TRUE(std::is_sorted(ATTRIBUTES.begin(), ATTRIBUTES.end(),
                               [](const AttributeRow& a, const AttributeRow& b) { return a.name < b.name; }));
    ASSERT_NE(find("ONCLICK"), nullptr);
    EXPECT_EQ(find("onClick")->name, "onclick");
    for (std::string_view unknown : {"bordercolor", "xmlns", "onmouseenter", "accept-charsetxx", "a"})
        EXPECT_EQ(find(unknown), nullptr) << unknown;
    EXPECT_EQ(find("accept-charset-xyz"), nullptr);  // 18 bytes

    // The result of find is dereferenced here, so the attribute passed in must be one the table
    // holds.
    const auto level = [](std::string_view attribute, std::string_view element) {
        return attribute_level(find(attribute)->declarations, element);
    };
    EXPECT_EQ(level("dir", "bdo"), AttributeLevel::All);
    EXPECT_EQ(level("dir", "br"), AttributeLevel::Undeclared);
    EXPECT_EQ(level("onclick", "br"), AttributeLevel::Undeclared);
    EXPECT_EQ(level("onclick", "noframes"), AttributeLevel::All);
    EXPECT_EQ(level("target", "a"), AttributeLevel::Loose);
    EXPECT_EQ(level("type", "li"), AttributeLevel::Deprecated);
    EXPECT_EQ(level("type", "input"), AttributeLevel::All);
    EXPECT_EQ(level("alt", "applet"), AttributeLevel::Deprecated);
    EXPECT_EQ(level("href", "span"), AttributeLevel::Undeclared);
    // Unlike the attribute lookup, the element comparison respects case: "IMG" comes back as
    // Undeclared although "alt" is required on img. Callers have to pass element names in lower
    // case.
    EXPECT_EQ(level("alt", "IMG"), AttributeLevel::Undeclared);
}

TEST(AttributeTable, RequiredAttributesPerDtd) {
    const auto names = [](dtd::Row e, Dtd d) {
        std::string out;
        for (std::string_view n : required_attributes(e, d))
            out += std::string(out.empty() ? "" : " ") + std::string(n);
        return out;
    };
    for (Dtd d : {Dtd::Strict, Dtd::Transitional, Dtd::Frameset}) {
        EXPECT_EQ(names(row::img, d), "alt src");
        EXPECT_EQ(names(row::textarea, d), "cols rows");
        EXPECT_EQ(names(row::frameset, d), "");
    }
    // Strict does not declare the applet element, so nothing is required there, while the
    // Transitional DTD asks for its height and width.
    EXPECT_EQ(names(row::applet, Dtd::Strict), "");
    EXPECT_EQ(names(row::applet, Dtd::Transitional), "height width");
    EXPECT_EQ(names(row::basefont, Dtd::Frameset), "size");
    // Counts the elements with at least one required attribute, each adding 1 however many it
    // requires. A changed total points to a row gained or lost that the named cases above do not
    // cover.
    std::size_t with_required = 0;
    for (dtd::Row e = 0; e < dtd::ELEMENT_COUNT; ++e)
        with_required += !required_attributes(e, Dtd::Frameset).empty();
    EXPECT_EQ(with_required, 13u);
}

TEST(AttributeChecks, EachCodeUnderItsDtd) {
    const struct {
        std::string_view head;
        std::string_view body;
        std::string_view expected;
    } cases[] = {
        {"", "<body bgcolor=\"white\">", "H0305:bgcolor"},
        {kStrict, "<body bgcolor=\"white\">", "H0303:bgcolor"},
        {kStrict, "<p><a href=\"x\" target=\"_top\">x</a>", "H0303:target"},
        {kLoose, "<p><a href=\"x\" target=\"_top\">x</a>", ""},
        {kLoose, "<p><span href=\"x\">x</span>", "H0302:href"},
        {kLoose, "<p>a<br onclick=\"f()\">", "H0302:onclick"},
        {kLoose, "<div NAME=\"n\">x</div>", "H0302:name"},
        {kLoose, "<p bordercolor=\"red\" XMLNS=\"x\">", "H0301:bordercolor H0301:xmlns"},
        {kLoose, "<p><img src=\"a.gif\">", "H0304:alt"},
        {kLoose, "<p><img>", "H0304:alt H0304:src"},
        {kLoose, "<p><img ALT>", "H0304:src"},
        {kLoose, "<form action=x><p><textarea></textarea></form>", "H0304:cols H0304:rows"},
        {kLoose, "<p><font color=\"red\">x</font>", ""},
        {kStrict, "<p><font color=\"red\">x</font>", ""},
        {kLoose, "<form action=x><p><input type=\"text\" type=\"x\"></form>", ""},
        {kLoose, "<p><img src=\"a\" alt=\"b\"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.head) + std::string(c.body));
        EXPECT_EQ(codes(judge(c.head, c.body)), c.expected);
    }
}

TEST(AttributeChecks, MessagesCausesAndFixes) {
    // Uses EXPECT because a gtest ASSERT cannot return from a function that yields a value. An
    // empty list gives a default Diagnostic, so the test fails without calling front on an empty
    // vector.
    const auto first = [](std::string_view head, std::string_view body) {
        auto list = judge(head, body);
        EXPECT_FALSE(list.empty());
        return list.empty() ? Diagnostic{} : list.front();
    };
    const Diagnostic span = first(kLoose, "<p><span href=\"x\">x</span>");
    EXPECT_EQ(span.message, "attribute 'href' is not allowed on <span>");
    // The cause has two forms: it names the elements that declare the attribute, or, for one
    // declared nearly everywhere such as onclick, the exceptions.
    EXPECT_EQ(span.cause, "HTML 4.01 declares 'href' only on <a>, <area>, <base>, <link>");
    const Diagnostic br = first(kLoose, "<p>a<br onclick=\"f()\">");
    EXPECT_EQ(br.cause,
              "HTML 4.01 declares 'onclick' on every element but <applet>, <base>, <basefont>, <bdo>, <br>, "
              "<font>, "
              "<frame>, <frameset>, <head>, <html>, <iframe>, <isindex>, <meta>, <param>, <script>, <style>, "
              "<title>");
    // The exceptions follow the attribute, not a shared list: bdo is missing from this one because
    // it declares dir, while the list for onclick names it.
    const Diagnostic dir = first(kLoose, "<p>a<br dir=\"ltr\">");
    EXPECT_EQ(dir.cause,
              "HTML 4.01 declares 'dir' on every element but <applet>, <base>, <basefont>, <br>, <frame>, "
              "<frameset>, "
              "<iframe>, <param>, <script>");
    const Diagnostic target = first(kStrict, "<p><a href=\"x\" target=\"_top\">x</a>");
    EXPECT_EQ(target.message, "attribute 'target' of <a> is not in the HTML 4.01 Strict DTD");
    EXPECT_EQ(target.fix, "remove the attribute 'target', or declare the Transitional DTD");
    EXPECT_EQ(*target.field("dtd"), "HTML 4.01 Strict");
    // Without a doctype the page is measured against Transitional, and the finding is a Note.
    const Diagnostic bgcolor = first("", "<body bgcolor=\"white\">");
    EXPECT_EQ(bgcolor.severity, diag::Severity::Note);
    EXPECT_EQ(*bgcolor.field("dtd"), "HTML 4.01 Transitional");
    const Diagnostic alt = first(kLoose, "<p><img src=\"a.gif\">");
    EXPECT_EQ(alt.message, "<img> has no 'alt' attribute, which HTML 4.01 requires");
    EXPECT_EQ(alt.fix, "add alt=\"\" (or a short text that replaces the image)");
    // The position is that of the tag's '<': the doctype takes 63 columns, the title 16 and "<p>"
    // 3, so the img starts at column 83.
    EXPECT_EQ(alt.location->position, (diag::Position{1, 83}));
    const Diagnostic cols = first(kLoose, "<form action=x><p><textarea></textarea></form>");
    // Both cols and rows are missing, and cols comes first. An empty alt is a valid value and can
    // be offered as is, but cols needs a number, so the fix shows an ellipsis to fill in.
    EXPECT_EQ(cols.fix, "add cols=\"\u2026\"");
}

}  // namespace
}  // namespace folvane::lint::attrs
