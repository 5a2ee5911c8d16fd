#include "crawl/broken_links.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "crawl/identity.hpp"
#include "crawl/walk.hpp"
#include "site_fixture.hpp"

namespace folvane::crawl {
namespace {

using diag::BrokenLink;
using testing::TempSite;

TEST(BrokenLinks, ReportsEachMissingTargetOncePerPageWithItsLine) {
    TempSite site;
    site.write("ok.htm", "");
    site.write("Sub/Real.htm", "");
    site.write("folder/x.htm", "");
    const std::string text =
        "<p>\n<a href=\"gone.htm\">1</a>\n<a href=\"gone.htm\">2</a>\n"
        "<a href=\"ok.htm\"><a href=\"sub/real.HTM\">\n"
        "<a href=\"folder\">\n"
        "<a href=\"a&amp;b.htm\">\n"
        "<a href=\"skip.htm\"><a href=\"part2/x.htm\"><a href=\"mailto:x\"><a href=\"#top\"><a "
        "href=\"PART2/y.htm\">\n"
        "<a href=\"last.htm\"><a href=\"pipe.htm\">";
    const std::string page = site.path("index.htm");
    ASSERT_EQ(::mkfifo(site.path("pipe.htm").c_str(), 0600), 0);  // no regular file: never opened
    const link::externals::ExternalDocument other_documents[] = {{"PART2/", "two.pdb"}};
    auto filters = page_filters(0, {"skip.htm"}, other_documents);
    ASSERT_TRUE(filters);
    KnownTargets known;
    const auto broken =
        broken_links(site.root(), page, text, *filters, known, dom::charset::EncodingId::Utf8);
    const std::vector<BrokenLink> expected = {
        {2, "index.htm", "gone.htm", site.path("gone.htm"), "file not found", page, 1},
        {5, "index.htm", "folder", site.path("folder"), "a folder, not a file", page, 1},
        {6, "index.htm", "a&b.htm", site.path("a&b.htm"), "file not found", page, 1},
        // The prefix takes this link only by folding its letters: it names no file.
        {7, "index.htm", "part2/x.htm", site.path("part2/x.htm"), "file not found", page, 20},
        {8, "index.htm", "last.htm", site.path("last.htm"), "file not found", page, 1},
        {8, "index.htm", "pipe.htm", site.path("pipe.htm"), "not a regular file: cannot be opened", page, 20},
    };
    EXPECT_EQ(broken, expected);

    // A second page reports the same target again, from what the run already knows.
    known.files[page_identity(site.path("gone.htm"))] = false;
    const auto again = broken_links(std::nullopt, site.path("other.htm"), "<a href=\"GONE.htm\">", *filters,
                                    known, dom::charset::EncodingId::Utf8);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].page, site.path("other.htm"));
    EXPECT_EQ(again[0].line, 1u);
}

// What a run knows of a link holds for the pages of the folder that met it, not for another folder.
TEST(BrokenLinks, SameLinkTextInAnotherFolder) {
    TempSite site;
    site.write("sub/there.htm", "");
    auto filters = crawl::page_filters(0, {}, {});
    ASSERT_TRUE(filters);
    KnownTargets known;
    const std::string text = "<a href=\"there.htm\">\n<a href=\"there.htm\">";
    for (const char* page : {"index.htm", "other.htm"}) {
        const auto broken =
            broken_links(site.root(), site.path(page), text, *filters, known, dom::charset::EncodingId::Utf8);
        const std::vector<BrokenLink> expected = {
            {1, page, "there.htm", site.path("there.htm"), "file not found", site.path(page), 1}};
        EXPECT_EQ(broken, expected);
    }
    EXPECT_TRUE(broken_links(site.root(), site.path("sub/page.htm"), text, *filters, known,
                             dom::charset::EncodingId::Utf8)
                    .empty());
}

// The links the walk found serve the text it read, unscanned; a page changed since is scanned again.
TEST(BrokenLinks, TakesTheWalksLinksOfTheTextItRead) {
    TempSite site;
    const std::string read = "<p>\n<a href=\"gone.htm\">";
    const std::string index = site.write("index.htm", read);
    auto filters = crawl::page_filters(99, {}, {});
    ASSERT_TRUE(filters);
    base::CapturedConsole console;
    WalkResult walked = follow_links(std::span(&index, 1), *filters, true, {}, console, true);
    ASSERT_EQ(walked.links.count(index), 1u);
    ASSERT_EQ(walked.links.at(index).links.size(), 1u);
    EXPECT_EQ(walked.links.at(index).links[0].value, "gone.htm");
    walked.links.at(index).links[0].value = "marked.htm";  // what a scan could not find
    KnownTargets known;
    known.walked = &walked.links;
    const std::vector<BrokenLink> marked = {
        {2, "index.htm", "marked.htm", site.path("marked.htm"), "file not found", index, 1}};
    EXPECT_EQ(broken_links(site.root(), index, read, *filters, known, dom::charset::EncodingId::Utf8),
              marked);
    const std::vector<BrokenLink> lost = {
        {1, "index.htm", "lost.htm", site.path("lost.htm"), "file not found", index, 1}};
    EXPECT_EQ(broken_links(site.root(), index, "<a href=\"lost.htm\">\n", *filters, known,
                           dom::charset::EncodingId::Utf8),
              lost);
}

TEST(BrokenLinks, LineIsThatOfTheLinkNotOfItsTextEarlierInThePage) {
    TempSite site;
    auto filters = crawl::page_filters(0, {}, {});
    ASSERT_TRUE(filters);
    KnownTargets known;
    const std::string text =
        "<p>See <VAR>sysid</VAR>,\nand sysid again.\n\n<A HREF=\"sysid\">x</A>\n<a\nhref=sysid>";
    const auto broken = broken_links(site.root(), site.path("spent.htm"), text, *filters, known,
                                     dom::charset::EncodingId::Utf8);
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0].line, 4u);
}

// A broken link is located where an editor finds it: the page as the disk spells it (the walk may
// hold it in another letter case) and the column of the link's tag in 16-bit units, as the page
// checks count them.
TEST(BrokenLinks, LocatedInThePageAsTheDiskSpellsItAtItsTagsColumn) {
    TempSite site;
    const std::string spelled = site.write("Guide/MyPage.htm", "");
    auto filters = crawl::page_filters(0, {}, {});
    ASSERT_TRUE(filters);
    struct Case {
        const char* text;
        size_t line;
        size_t column;
    };
    const Case cases[] = {
        {"<a href=gone.htm>", 1, 1},
        {"x\n  <a href=gone.htm>", 2, 3},
        {"<p>\xC3\xA9t\xC3\xA9 <a href=gone.htm>", 1, 8},  // two units fewer than bytes
        {"\xF0\x9F\x98\x80<a href=gone.htm>", 1, 3},       // one character, two units
        {"\xE2\x82\xAC\n\xE2\x82\xAC\xE2\x82\xAC<a href=gone.htm>", 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KnownTargets known;
        const auto broken = broken_links(site.root(), site.path("guide/mypage.htm"), c.text, *filters, known,
                                         dom::charset::EncodingId::Utf8);
        ASSERT_EQ(broken.size(), 1u);
        EXPECT_EQ(broken[0].file, spelled);
        EXPECT_EQ(broken[0].line, c.line);
        EXPECT_EQ(broken[0].column, c.column);
    }
}

}  // namespace
}  // namespace folvane::crawl
