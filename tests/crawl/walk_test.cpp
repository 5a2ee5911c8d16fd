#include "crawl/walk.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "crawl/identity.hpp"
#include "site_fixture.hpp"

namespace folvane::crawl {
namespace {

struct Walk {
    WalkResult result;
    std::vector<WalkEvent> events;
    std::string out;
};

Walk walk(const std::vector<std::string>& starts, uint32_t depth = 99, std::vector<std::string> patterns = {},
          std::vector<link::externals::ExternalDocument> entries = {}, bool quiet = false) {
    auto filters = page_filters(depth, patterns, entries);
    EXPECT_TRUE(filters);
    Walk w;
    base::CapturedConsole console;
    w.result = follow_links(
        starts, *filters, quiet, [&](const WalkEvent& e) { w.events.push_back(e); }, console);
    w.out = console.out;
    return w;
}

std::vector<std::string> names(const testing::TempSite& site, const std::vector<std::string>& pages) {
    std::vector<std::string> out;
    for (const std::string& p : pages) out.push_back(p.substr(site.root().size() + 1));
    return out;
}

using Names = std::vector<std::string>;

TEST(FollowLinks, BreadthFirstOncePerPage) {
    testing::TempSite site;
    const std::string index =
        site.write("index.htm", "<a href=\"x.htm\">x</a> <a href=\"y.htm\">y</a> <a href=\"X.HTM#s\">");
    site.write("x.htm", "<a href=\"sub/z.htm\">z</a><a href=\"y.htm\">y</a><a href=\"x.htm\">self</a>");
    site.write("y.htm", "<a href=\"index.htm\">cycle</a>");
    site.write("sub/z.htm", "<a href=\"../index.htm\">up</a>");
    const Walk w = walk({index, site.path("./INDEX.htm")});
    EXPECT_EQ(names(site, w.result.pages), (Names{"index.htm", "x.htm", "y.htm", "sub/z.htm"}));
    EXPECT_TRUE(w.result.missing.empty());
    EXPECT_EQ(w.result.keys.at(page_identity(site.path("sub/z.htm"))), "sub/z.htm");
    EXPECT_EQ(w.out,
              "Followed links: 4 pages, 0 links to other documents, 0 links excluded, 0 missing files\n");
    ASSERT_EQ(w.events.size(), 5u);
    const auto& first = std::get<WalkReading>(w.events[0]);
    EXPECT_EQ(first.pages_read, 1u);
    EXPECT_EQ(first.waiting, 0u);  // sent before the page's links are read
    EXPECT_EQ(std::get<WalkReading>(w.events[1]).waiting, 1u);
    EXPECT_EQ(std::get<WalkClosing>(w.events[4]).pages_found, 4u);
}

TEST(FollowLinks, DepthLimitsWhatIsRead) {
    testing::TempSite site;
    const std::string index = site.write("index.htm", "<a href=\"b.htm\">");
    site.write("b.htm", "<a href=\"c.htm\">");
    site.write("c.htm", "");
    EXPECT_EQ(names(site, walk({index}, 1).result.pages), (Names{"index.htm", "b.htm"}));
    EXPECT_EQ(names(site, walk({index}, 0).result.pages), (Names{"index.htm"}));
}

TEST(FollowLinks, MissingStartAndLinkedPagesAreCountedNotFatal) {
    testing::TempSite site;
    // Written before any lookup: this thread keeps the first listing of a folder.
    const std::string index = site.write(
        "index.htm",
        "<a href=\"gone.htm\"><a href=\"gone.htm\"><a href=\"Wrong/CASE.HTM\"><a href=\"pipe.htm\">");
    // Not a regular file: read as missing, without waiting for a writer.
    EXPECT_EQ(::mkfifo(site.path("pipe.htm").c_str(), 0600), 0);
    site.write("wrong/case.htm", "");

    const Walk none = walk({site.path("nothing.htm")});
    EXPECT_TRUE(none.result.pages.empty());
    EXPECT_EQ(none.result.missing, (Names{site.path("nothing.htm")}));
    EXPECT_EQ(none.out,
              "Followed links: 0 pages, 0 links to other documents, 0 links excluded, 1 missing files\n");

    const Walk w = walk({index});
    EXPECT_EQ(names(site, w.result.pages), (Names{"index.htm", "Wrong/CASE.HTM"}));
    EXPECT_EQ(w.result.missing, (Names{site.path("gone.htm"), site.path("pipe.htm")}));
}

TEST(FollowLinks, CountsAndDrops) {
    testing::TempSite site;
    const std::string index = site.write(
        "index.htm",
        "<a href=\"notes.txt\"><a href=\"notes.txt\"><a href=\"logo.gif\"><a href=\"page.php\"><a "
        "href=\"sub/\">"
        "<a href=\"mailto:x@y\"><a href=\"//h/a.htm\"><a href=\"#top\"><a href=\"\"><a href=\"skip.htm\">"
        "<a href=\"x/skip.htm\"><a href=\"secret.txt\"><a href=\"ok.htm\">");
    site.write("ok.htm", "");
    // A text file is a page, never read for links.
    site.write("notes.txt", "<a href=\"never.htm\">");
    site.write("never.htm", "");
    const Walk w = walk({index}, 99, {"skip.htm", "*/secret.txt", "WC::*/x/skip.htm"});
    // skip.htm on its written form; x/skip.htm and secret.txt on their addresses.
    EXPECT_EQ(w.result.excluded, 3u);
    EXPECT_EQ(w.result.other_documents, 0u);
    EXPECT_EQ(names(site, w.result.pages), (Names{"index.htm", "notes.txt", "ok.htm"}));
    EXPECT_TRUE(w.result.missing.empty());
}

TEST(FollowLinks, ExternalPrefixes) {
    testing::TempSite site;
    const std::string index =
        site.write("index.htm",
                   "<a href=\"part2/x.htm\"><a href=\"PART2/X.HTM\"><a href=\"../part2/x.htm\">"
                   "<a href=\"part2%2Fy.htm\"><a href=\"docs/a.htm\">");
    site.write("part2/y.htm", "");
    site.write("docs/a.htm", "");
    const Walk w = walk({index}, 99, {}, {{"part2/", "second.pdb"}});
    EXPECT_EQ(w.result.other_documents, 3u);
    EXPECT_EQ(names(site, w.result.pages), (Names{"index.htm", "part2/y.htm", "docs/a.htm"}));
    EXPECT_EQ(w.result.keys.at(page_identity(site.path("part2/y.htm"))), "part2%2Fy.htm");

    const Walk all = walk({index}, 99, {}, {{"", "everything.pdb"}});
    EXPECT_EQ(names(site, all.result.pages), (Names{"index.htm"}));
    EXPECT_EQ(all.result.other_documents, 5u);
}

// Under SubDirOnly the pages lie in the folder of a start page or below it, whatever letter case a
// link writes it in (a page keeps the spelling of the link that reached it): a page outside is not
// read, nor what only it links to; a text file obeys too.
TEST(FollowLinks, SubDirOnlyKeepsThePagesBelowTheStartFolders) {
    testing::TempSite site;
    const std::string index = site.write(
        "en/index.htm",
        "<a href=\"mod/a.htm\"><a href=\"../ko/b.htm\"><a href=\"../up.htm\"><a href=\"../notes.txt\">");
    site.write("en/mod/a.htm", "<a href=\"../../EN/c.htm\"><a href=\"../../extra/more/d.htm\">");
    site.write("en/c.htm", "");
    site.write("ko/b.htm", "<a href=\"../en/only-from-ko.htm\">");
    site.write("en/only-from-ko.htm", "");
    site.write("up.htm", "");
    site.write("notes.txt", "");
    const std::string extra = site.write("extra/start.htm", "");
    site.write("extra/more/d.htm", "");
    auto filters = page_filters(99, {}, {});
    ASSERT_TRUE(filters);
    filters->sub_dir_only = true;
    base::CapturedConsole console;
    const WalkResult below =
        follow_links(std::vector<std::string>{index, extra}, *filters, true, {}, console);
    EXPECT_EQ(names(site, below.pages),
              (Names{"en/index.htm", "extra/start.htm", "en/mod/a.htm", "EN/c.htm", "extra/more/d.htm"}));
    // Without it the walk goes where the links lead.
    filters->sub_dir_only = false;
    const WalkResult anywhere = follow_links(std::vector<std::string>{index}, *filters, true, {}, console);
    EXPECT_EQ(names(site, anywhere.pages),
              (Names{"en/index.htm", "en/mod/a.htm", "ko/b.htm", "up.htm", "notes.txt", "EN/c.htm",
                     "extra/more/d.htm", "en/only-from-ko.htm"}));
}

// A link text is followed once per folder of the pages that hold it, yet counted each time it is met:
// the same text from a page of another folder names another file.
TEST(FollowLinks, SameLinkTextsInTwoFolders) {
    testing::TempSite site;
    const std::string links = "<a href=\"x.htm\"><a href=\"skip.htm\"><a href=\"part2/y.htm\">";
    const std::string index = site.write("index.htm", links + "<a href=\"a.htm\"><a href=\"b/b.htm\">");
    site.write("a.htm", links);
    site.write("b/b.htm", links);
    site.write("x.htm", "");
    site.write("b/x.htm", "");
    const Walk w = walk({index}, 99, {"skip.htm"}, {{"part2/", "second.pdb"}});
    EXPECT_EQ(names(site, w.result.pages), (Names{"index.htm", "x.htm", "a.htm", "b/b.htm", "b/x.htm"}));
    EXPECT_EQ(w.result.excluded, 3u);
    // b/part2/y.htm is no page of part2/ from the start folder: only the two from there count.
    EXPECT_EQ(w.result.other_documents, 2u);
    EXPECT_EQ(w.result.missing, (Names{site.path("b/part2/y.htm")}));
}

TEST(FollowLinks, QuietPrintsNothingButSendsEvents) {
    testing::TempSite site;
    const std::string notes = site.write("notes.txt", "<a href=\"a.htm\">");
    site.write("a.htm", "");
    const Walk w = walk({notes}, 99, {}, {}, true);
    EXPECT_EQ(w.out, "");
    EXPECT_EQ(w.events.size(), 3u);
    // A start page of any type is scanned for links.
    EXPECT_EQ(names(site, w.result.pages), (Names{"notes.txt", "a.htm"}));
}

TEST(FollowLinks, ALinkDecodingToANulIsMissing) {
    testing::TempSite site;
    const std::string index = site.write("index.htm", "<a href=\"notes.txt%00.htm\"><a href=\"ok.htm%00\">");
    site.write("notes.txt", "not a page");
    site.write("ok.htm", "");
    const Walk w = walk({index}, 99, {"*.txt"});
    EXPECT_EQ(names(site, w.result.pages), (Names{"index.htm"}));
    // notes.txt%00.htm is an HTML page by its name, and no file; ok.htm%00 is no page by its name.
    EXPECT_EQ(w.result.missing, (Names{site.path("notes.txt") + std::string(1, '\0') + ".htm"}));
}

TEST(FollowLinks, FolderLinkLoopsReadEachFileOnce) {
    // One page file and ten folders that are links to their own folder: every path c3/c1/.../p.htm
    // leads to the same file, which is read once however many spellings reach it.
    testing::TempSite site;
    std::string links = "<a href=\"p.htm\"><a href=\"../p.htm\">";
    for (int k = 0; k < 10; ++k) {
        std::filesystem::create_directory_symlink(".", site.path(fmt::format("c{}", k)));
        links += fmt::format("<a href=\"c{}/p.htm\">", k);
    }
    const std::string start = site.write("p.htm", links + "<a href=\"c1/c2/c3/q.htm\">");
    site.write("q.htm", "<a href=\"c4/c4/p.htm\"><a href=\"./self/q.htm\">");
    std::filesystem::create_directory_symlink(".", site.path("self"));
    const Walk w = walk({start}, 5, {}, {}, true);
    EXPECT_EQ(names(site, w.result.pages), (Names{"p.htm", "c1/c2/c3/q.htm"}));
    EXPECT_EQ(w.result.missing.size(), 1u);  // the start page's ../p.htm
}

TEST(FollowLinks, FilesDifferingOnlyInCaseAreTwoPages) {
    testing::TempSite site;
    const std::string index =
        site.write("index.htm",
                   "<a href=\"FAQ.html\"><a href=\"faq.html\"><a href=\"Faq.HTML\"><a href=\"Index.html\">");
    site.write("FAQ.html", "upper");
    site.write("faq.html", "lower");
    site.write("Index.html", "");
    const Walk w = walk({index});
    // A wrong-case link finds the first of the two in byte order, already read.
    EXPECT_EQ(names(site, w.result.pages), (Names{"index.htm", "FAQ.html", "faq.html", "Index.html"}));
}

}  // namespace
}  // namespace folvane::crawl
