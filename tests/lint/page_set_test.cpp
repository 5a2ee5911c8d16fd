/*
 * Runs check_pages over small sites written to a temporary folder and compares what it hands its
 * writer. The helper check() turns names relative to the site into full paths, sorts the events
 * into diagnostics and text lines, and returns both. Together the tests pin the wording of a
 * broken link, the limit of one hundred shown, and the closing count line.
 */
#include "lint/page_set.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../crawl/site_fixture.hpp"
#include "diag/text.hpp"
#include "lint/link_diagnostic.hpp"

namespace folvane::lint::links {
namespace {

using crawl::testing::TempSite;

// What check_pages hands its writer: each diagnostic, and each text line as "line: …".
struct Written {
    std::vector<diag::Diagnostic> diagnostics;
    std::vector<std::string> lines;
};

Written check(const TempSite& site, std::vector<std::string> pages, bool all) {
    for (std::string& p : pages) p = site.path(p);
    Written out;
    const auto filters = crawl::page_filters(0, {}, {});
    // The lambda fills `out` by reference while check_pages runs; an event of a third kind fails
    // the test but does not stop it.
    check_pages(pages, *filters, all, [&](const progress::RunEvent& event) {
        if (const auto* d = std::get_if<progress::DiagnosticEvent>(&event))
            out.diagnostics.push_back(d->diagnostic);
        else if (const auto* l = std::get_if<progress::Line>(&event))
            out.lines.emplace_back(l->text);
        else
            ADD_FAILURE() << "unexpected event";
    });
    return out;
}

std::string links_to_missing(int n) {
    std::string page;
    // Names restart at gone0.htm on each page built, so two pages of 75 links name the same 75
    // files; the expected total of 150 shows that links are counted, not distinct targets.
    for (int i = 0; i < n; ++i) page += fmt::format("<a href=\"gone{}.htm\">x</a>\n", i);
    return page;
}

TEST(CheckPages, OneBrokenLinkInItsHistoricWords) {
    TempSite site;
    site.write("a.htm",
               "<p>one\n<p>two\n<a href=\"nope.htm\">x</a> <a href=\"b.htm\">b</a> <a href=\"sub\">s</a>");
    site.write("b.htm", "<a href=\"a.htm\">back</a>");
    site.write("sub/x.htm", "");
    const Written w = check(site, {"a.htm", "b.htm"}, false);
    ASSERT_EQ(w.diagnostics.size(), 2u);
    const diag::Diagnostic& d = w.diagnostics[0];
    EXPECT_EQ(d.code, "L0001");
    EXPECT_EQ(d.severity, diag::Severity::Warning);
    ASSERT_TRUE(d.run_message);
    EXPECT_EQ(d.kind(), diag::Diagnostic::Kind::RunMessage);
    EXPECT_EQ(diag::text_block(d),
              fmt::format("warning[L0001]: broken link in a.htm:3\n  link: nope.htm\n  target: {}\n"
                          "  reason: file not found",
                          site.path("nope.htm")));
    EXPECT_EQ(d.location, (diag::Location{site.path("a.htm"), diag::Position{3, 1}}));
    EXPECT_EQ(*w.diagnostics[1].field("reason"), "a folder, not a file");
    // The two are nope.htm and sub: b.htm exists, and so does the a.htm it links back to.
    EXPECT_EQ(w.lines, std::vector<std::string>{"warning[L0001]: 2 broken links (see warnings above)"});
}

TEST(CheckPages, TheTextFormShowsTheFirstHundred) {
    struct Case {
        int broken;
        bool all;
        size_t shown;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {0, false, 0, {}},
        {1, false, 1, {"warning[L0001]: 1 broken link (see warnings above)"}},
        {100, false, 100, {"warning[L0001]: 100 broken links (see warnings above)"}},
        {150, false, 100, {"warning[L0001]: 150 broken links (the first 100 are shown above)"}},
        {150, true, 150, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} broken, all {}", c.broken, c.all));
        TempSite site;
        // Split over two pages: the count runs across the pages of the call.
        site.write("a.htm", links_to_missing(c.broken / 2));
        // An odd count puts the extra link here: for 1, a.htm gets 0 and b.htm gets 1. The link
        // put in front goes to a page that exists, so it adds nothing to the count.
        site.write("b.htm", links_to_missing(c.broken - c.broken / 2).insert(0, "<a href=\"a.htm\">a</a>"));
        const Written w = check(site, {"a.htm", "b.htm"}, c.all);
        EXPECT_EQ(w.diagnostics.size(), c.shown);
        EXPECT_EQ(w.lines, c.lines);
    }
}

TEST(CheckPages, PagesThatCannotBeReadArePassedOver) {
    TempSite site;
    site.write("a.htm", "<a href=\"gone.htm\">x</a>");
    const Written w = check(site, {"missing.htm", "a.htm", "also-missing.htm"}, false);
    ASSERT_EQ(w.diagnostics.size(), 1u);
    EXPECT_EQ(w.diagnostics[0].message, "broken link in a.htm:1");
    // With no pages there is nothing to count, hence no closing line.
    EXPECT_TRUE(check(site, {}, false).lines.empty());
}

}  // namespace
}  // namespace folvane::lint::links
