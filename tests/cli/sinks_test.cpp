/*
 * Tests how page urls are folded to one identity and how a chain of page sinks uses it to convert
 * each page once. Pages enter at the top of the chain, a PageCounter or a Once, and what gets
 * through lands in a Recorder, whose lists the tests compare. The set of seen pages lives outside
 * Once, so that several filters can share it.
 */
#include "cli/sinks.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "base/paths.hpp"

namespace folvane::cli {
namespace {

struct Recorder final : image::PageSink {
    void page(const image::Page& p) override { urls.emplace_back(p.url); }
    void image_unloaded(std::string_view url, image::ImageCode code) override {
        images.emplace_back(std::string(url), code);
    }
    std::vector<std::string> urls;
    std::vector<std::pair<std::string, image::ImageCode>> images;
};

image::Page page_of(image::PageKind kind, std::string_view url) {
    return image::Page{kind, {}, url, 0, 0, image::kNoReferrer};
}

TEST(PageIdentity, FileUrlsMeetTheirPaths) {
    // The scheme and its slashes go, %20 becomes a space and letters fold to lower case.
    EXPECT_EQ(page_identity("file:///D:/Site/A%20B.htm"), "d:/site/a b.htm");
    EXPECT_EQ(page_identity("FILE:///D:\\Site\\a%20b.HTM"), "d:/site/a b.htm");
    EXPECT_EQ(page_identity("file:////srv/Site/A.htm"), "/srv/site/a.htm");
    // A path without a drive is the rooted path it spells, wherever the run starts.
    EXPECT_EQ(page_identity("file:///A.HTM"), "/a.htm");
    // A host keeps two leading slashes, while the four-slash url above keeps one.
    EXPECT_EQ(page_identity("file://Host/Share/X.htm"), "//host/share/x.htm");
    // Not a file URL, or bytes that are not UTF-8: the url itself, folded.
    EXPECT_EQ(page_identity("HTTP://Example.ORG\\A"), "http://example.org/a");
    // %FF decodes to a byte that UTF-8 never holds, so the escape stays and only its letters fold.
    EXPECT_EQ(page_identity("file:///a%FF.htm"), "file:///a%ff.htm");
}

TEST(Once, LetsEachPageThroughOnceAndOtherKindsAlways) {
    Recorder below;
    SeenPages seen;
    Once once(below, seen);
    once.page(page_of(image::PageKind::Html, "file:///D:/Site/a.htm"));
    // Text after Html for the same page is dropped: the two kinds share one identity.
    once.page(page_of(image::PageKind::Text, "file:///d:\\site\\A.HTM"));
    once.page(page_of(image::PageKind::Skipped, "file:///D:/Site/b.htm"));
    // Skipped passes each time and does not mark the page as seen, so the Html for b.htm below
    // still gets through.
    once.page(page_of(image::PageKind::Skipped, "file:///D:/Site/b.htm"));
    once.page(page_of(image::PageKind::Html, "file:///D:/Site/b.htm"));
    once.page(page_of(image::PageKind::Unopened, "file:///D:/Site/a.htm"));
    once.image_unloaded("i.gif", image::ImageCode::BadFormat);
    EXPECT_EQ(below.urls, (std::vector<std::string>{"file:///D:/Site/a.htm", "file:///D:/Site/b.htm",
                                                    "file:///D:/Site/b.htm", "file:///D:/Site/b.htm",
                                                    "file:///D:/Site/a.htm"}));
    EXPECT_EQ(
        below.images,
        (std::vector<std::pair<std::string, image::ImageCode>>{{"i.gif", image::ImageCode::BadFormat}}));

    // A second filter of the same document (the legacy fall back) shares the set.
    Once again(below, seen);
    // The first filter let b.htm through as Html, so the count stays at five.
    again.page(page_of(image::PageKind::Html, "file:///D:/SITE/B.htm"));
    EXPECT_EQ(below.urls.size(), 5u);
}

// Two paths to one file (a folder link back to the site) are one page, judged once.
TEST(Once, KnowsAFileByAnyPath) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("folvane-once-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "Page.htm") << "<p>";
    // The link's target is relative to the folder that holds it, so self/self/Page.htm is still
    // Page.htm.
    fs::create_directory_symlink(".", dir / "self");
    Recorder below;
    SeenPages seen;
    Once once(below, seen);
    const std::string site = "file:///" + dir.string();
    // The third url needs both the link resolved and the letter case matched.
    for (const std::string& url : {site + "/Page.htm", site + "/self/Page.htm", site + "/SELF/self/page.HTM"})
        once.page(page_of(image::PageKind::Html, url));
    EXPECT_EQ(below.urls, std::vector<std::string>{site + "/Page.htm"});
    // remove_all deletes the link without following it.
    fs::remove_all(dir);
}

TEST(PageCounter, CountsBeforeOnceDecides) {
    Recorder below;
    SeenPages seen;
    Once once(below, seen);
    PageCounter counter(once);
    for (image::PageKind kind :
         {image::PageKind::Html, image::PageKind::Html, image::PageKind::Text, image::PageKind::Unopened,
          image::PageKind::Untyped, image::PageKind::Skipped}) {
        counter.page(page_of(kind, "file:///x.htm"));
    }
    EXPECT_EQ(counter.seen, 6u);
    // Both Html pages and the Text count, though Once passes on just the first of these three.
    EXPECT_EQ(counter.converted, 3u);
    EXPECT_EQ(counter.skipped, 2u);
    EXPECT_EQ(counter.unopened, 1u);
    // The first Html, then Unopened, Untyped and Skipped, which pass though the url was seen.
    EXPECT_EQ(below.urls.size(), 4u);
}

}  // namespace
}  // namespace folvane::cli
