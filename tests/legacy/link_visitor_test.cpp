// The rewriting of a page's links and anchors into the document's own notation.
#include "legacy/link_visitor.hpp"

#include <gtest/gtest.h>

#include "crawl/identity.hpp"

namespace folvane::legacy {
namespace {

using legacy::AnchorRun;
using legacy::BreakRun;
using legacy::ImageRun;
using legacy::RunList;
using legacy::TextRun;

// Three pages of /site: index.htm (0), guide/intro.htm (1), guide/more.htm (2).
LinkContext site_context() {
    LinkContext c;
    // Indexed by page number, each entry holding the anchors that page defines. "sec" belongs to
    // page 1 alone, so "../index.htm#sec" finds page 0 but not the anchor and becomes "#p0:", the
    // start of that page.
    c.anchors = {{"top"}, {"sec"}, {"intro"}};
    // Keyed by identity rather than by the path as written, which lets "../INDEX.HTM" find page 0.
    c.pages[crawl::page_identity("/site/index.htm")] = 0;
    c.pages[crawl::page_identity("/site/guide/intro.htm")] = 1;
    c.pages[crawl::page_identity("/site/guide/more.htm")] = 2;
    c.base_folder = "/site";
    // The position in this array becomes the number after "ext:s", so the order matters to the
    // expected strings: "../docs/x.htm#f" matches "Docs/" at index 1, whatever the case, and gives
    // "s1", then the lower-case path and the fragment, each after a \x01.
    const link::externals::ExternalDocument externals[] = {{"part2/", "Part two"}, {"Docs/", "Docs"}};
    c.externals = crawl::ExternalPrefixes(externals);
    return c;
}

TEST(LinkVisitor, LinksAndAnchors) {
    LinkContext context = site_context();
    struct Case {
        const char* link;
        std::optional<std::string> rewritten;  // none: unchanged
    };
    const Case kCases[] = {
        {"#intro", "#p2:intro"},
        {"#nowhere", "#p2:"},
        {"#Intro", "#p2:"},  // anchor names keep their letter case
        {"../index.htm#sec", "#p0:"},
        {"../index.htm#top", "#p0:top"},
        {"../INDEX.HTM", "#p0:"},
        {"./Intro.htm#sec", "#p1:sec"},
        {"../guide/../guide/more.htm", "#p2:"},
        {"../docs/x.htm#f", std::string("ext:s1\x01"
                                        "docs/x.htm\x01"
                                        "f")},
        {"../part2/A%20b.htm", std::string("ext:s0\x01"
                                           "part2/a%20b.htm\x01")},
        {"../../outside/part2/y.htm",
         std::nullopt},  // its key, outside/part2/y.htm, crawl::matches no prefix
        {"../other/z.htm", std::nullopt},
        {"mailto:someone@example.org", std::nullopt},
        {"http://example.org/", std::nullopt},
    };
    // Page 2 is the page holding the links: "#intro" is looked up among its anchors, and relative
    // paths start from /site/guide.
    const LinkVisitor visit =
        link_visitor(2, "/site/guide/more.htm", dom::charset::EncodingId::Utf8, context);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.link);
        // Text and break runs both carry links, and both must be rewritten alike.
        RunList runs{TextRun{"t", std::string(c.link), {}}, BreakRun{std::string(c.link), {}}};
        visit(runs);
        const std::string expected = c.rewritten ? *c.rewritten : c.link;
        EXPECT_EQ(std::get<TextRun>(value_of(runs[0])).link, expected);
        EXPECT_EQ(std::get<BreakRun>(value_of(runs[1])).link, expected);
    }
}

TEST(LinkVisitor, AnchorsImagesAndPlainRuns) {
    LinkContext context = site_context();
    // The anchor becomes "p2:intro" without the "#", matching what a link "#p2:intro" points at.
    RunList runs{AnchorRun{"intro"}, ImageRun{"pic.png", "alt"}, TextRun{"plain", std::nullopt, {}}};
    link_visitor(2, "/site/guide/more.htm", dom::charset::EncodingId::Utf8, context)(runs);
    EXPECT_EQ(runs, (RunList{AnchorRun{"p2:intro"}, ImageRun{"pic.png", "alt"},
                             TextRun{"plain", std::nullopt, {}}}));
}

TEST(LinkVisitor, WithoutABaseFolderLinksOutsideStay) {
    LinkContext context = site_context();
    // Page links still resolve through the page identities; only the match against external
    // prefixes needs the folder.
    context.base_folder.reset();
    const LinkVisitor visit = link_visitor(0, "/site/index.htm", dom::charset::EncodingId::Utf8, context);
    EXPECT_EQ(visit.rewrite("docs/x.htm"), std::nullopt);
    EXPECT_EQ(visit.rewrite("guide/intro.htm#sec"), "#p1:sec");
}

}  // namespace
}  // namespace folvane::legacy
