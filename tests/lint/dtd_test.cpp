/*
 * Checks the tables and small readers that the HTML 4 nesting checks rest on: the element table,
 * the reading of a DOCTYPE, the content models under each DTD, and the text of a range of the
 * page. A Row is an index into ELEMENTS and is also what the content models are asked about, so
 * the order of that table matters to the rest.
 */
#include "lint/dtd.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "lint/nest.hpp"

namespace folvane::lint::dtd {
namespace {

TEST(Elements, NinetyOneRowsInAsciiOrderAndNamedRowsMatch) {
    ASSERT_EQ(ELEMENTS.size(), 91u);
    EXPECT_TRUE(std::is_sorted(ELEMENTS.begin(), ELEMENTS.end(),
                               [](const Element& a, const Element& b) { return a.name < b.name; }));
    // Each constant has to be the index of its element in the sorted table; an element added to
    // the table shifts the rows after it.
    const std::pair<Row, std::string_view> named[] = {
        {row::a, "a"},
        {row::applet, "applet"},
        {row::body, "body"},
        {row::button, "button"},
        {row::dd, "dd"},
        {row::frameset, "frameset"},
        {row::html, "html"},
        {row::img, "img"},
        {row::noframes, "noframes"},
        {row::p, "p"},
        {row::script, "script"},
        {row::table, "table"},
        {row::td, "td"},
        {row::textarea, "textarea"},
        {row::tr, "tr"},
        {row::title, "title"},
    };
    for (const auto& [r, name] : named) EXPECT_EQ(ELEMENTS[r].name, name);
    // The lookup ignores case, and a name outside the table gives no row.
    EXPECT_EQ(element_row("TBODY"), row::tbody);
    EXPECT_EQ(element_row("blink"), std::nullopt);
    // Six names of HTML 4 sort before b: a, abbr, acronym, address, applet and area.
    EXPECT_EQ(element_row("b"), Row{6});
}

TEST(CheckDoctype, ReadsThePublicIdentifierAlone) {
    // By these rows, 0, 1 and 2 stand for the strict, transitional and frameset identifiers, 5 for
    // a DOCTYPE without one of them, and 3 for a declaration that is no DOCTYPE. Case and runs of
    // white space inside the identifier do not matter, but a missing closing quote does.
    const struct {
        std::string_view text;
        uint8_t status;
    } cases[] = {
        {R"(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01//EN" "http://www.w3.org/TR/html4/strict.dtd">)", 0},
        {R"(<!doctype html public '-//w3c//dtd html 4.01//en'>)", 0},
        {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD   HTML\n4.01//EN\">", 0},
        {R"(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0 Transitional//EN">)", 1},
        {R"(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Frameset//EN">)", 2},
        {"<!DOCTYPE html>", 5},
        {R"(<!DOCTYPE HTML SYSTEM "about:legacy-compat">)", 5},
        {R"(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" "x">)", 5},
        {R"(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01//EN)", 5},
        {"<!ELEMENT p - O (%inline;)*>", 3},
        {"<!>", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(check_doctype(c.text), c.status);
    }
}

TEST(Allows, ModelsUnderEachDtd) {
    using namespace nest;
    EXPECT_TRUE(allows(kInline, row::ins, Dtd::Strict));
    EXPECT_FALSE(allows(kList, row::ins, Dtd::Strict));
    // An empty row asks about content that is no element, such as text: a strict body refuses it,
    // the other two DTDs take it.
    EXPECT_FALSE(allows(kBody, std::nullopt, Dtd::Strict));
    EXPECT_TRUE(allows(kBody, std::nullopt, Dtd::Transitional));
    EXPECT_TRUE(allows(kBody, std::nullopt, Dtd::Frameset));
    for (Dtd d : {Dtd::Strict, Dtd::Transitional, Dtd::Frameset})
        EXPECT_TRUE(allows(kNoframes, row::body, d));
    // Under the frameset DTD noframes holds a body, so loose content is refused there while the
    // strict DTD allows it.
    EXPECT_FALSE(allows(kNoframes, std::nullopt, Dtd::Frameset));
    EXPECT_TRUE(allows(kNoframes, std::nullopt, Dtd::Strict));
    EXPECT_FALSE(allows(kTable, row::tr, Dtd::Transitional));
    EXPECT_EQ(content_model(row::p), kInline);
    EXPECT_EQ(content_model(row::img), kNothing);
}

TEST(RangeText, WideSurrogatesBecomeReplacementCharacters) {
    // U+1F600 as a surrogate pair, then "a".
    const std::vector<uint8_t> units = {0x3D, 0xD8, 0x00, 0xDE, 0x61, 0x00, 0x62};
    const auto text = diag::lint_pos::line_starts(units, true);
    EXPECT_EQ(nest::range_text(text, 0, 100), "\uFFFD\uFFFDa");
    const auto narrow = diag::lint_pos::line_starts({0x41, 0xE9}, false);
    EXPECT_EQ(nest::range_text(narrow, 0, 2), "A\u00E9");
    // A range that starts at the end of the two bytes gives empty text.
    EXPECT_EQ(nest::range_text(narrow, 2, 1), "");
}

}  // namespace
}  // namespace folvane::lint::dtd
