// A page is read as what its name says on every road, whatever its path's length and however its
// name ends: the css engine, which addresses no path past 259 bytes, refuses a document holding
// such a page and says why, and every other road reads the page as HTML.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/program_outcome.hpp"
#include "program/program_run.hpp"

namespace folvane::program {
namespace long_paths {

namespace fs = std::filesystem;

using test::document_text;
using test::Folder;
using test::Outcome;
using test::run_main;
using test::slurp;

// Longer than the css engine addresses, whatever the length of the test's own folder.
constexpr size_t kLongPath = 300;
constexpr std::string_view kPastBound = "a page whose path is longer than the converter addresses";
constexpr std::string_view kShorterFolder = "convert the pages from a shorter folder";

// A folder under `root` deep enough that a file named `name` in it has a path of `at_least` bytes
// or more: names of at most 100 bytes, the last one as long as the rest needs.
std::string deep_folder(const fs::path& root, size_t at_least, std::string_view name) {
    fs::path folder = root;
    while (folder.string().size() + 1 + name.size() < at_least) {
        const size_t missing = at_least - (folder.string().size() + 2 + name.size());
        folder /= std::string(std::min<size_t>(std::max<size_t>(missing, 1), 100), 'd');
    }
    fs::create_directories(folder);
    return folder.string();
}

std::string html_page(std::string_view title, std::string_view body) {
    return fmt::format(
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head><title>{}</title></head>"
        "<body>{}</body></html>\n",
        title, body);
}

// The document's text holds the page's words and none of its tags.
void expect_read_as_html(const fs::path& pdb, std::string_view words) {
    const std::string text = document_text(pdb);
    EXPECT_NE(text.find(words), std::string::npos) << text;
    EXPECT_EQ(text.find("<p>"), std::string::npos) << text;
    EXPECT_EQ(text.find("<title>"), std::string::npos) << text;
}

struct Road {
    std::string name;
    std::vector<std::string> args;  // after the page or the folder
    int status = 0;
    std::string_view code;  // the coded word on the long path, empty for none
    bool follows = false;   // the start page links the long one
};

// Every road that converts a page reads the deep page as HTML, or refuses it with the cause named
// and a fix that works; none drops it without a coded word, or calls it no regular file.
TEST(LongPaths, EveryRoadReadsADeepPageAsHtmlOrSaysWhyNot) {
    Folder site("long-paths");
    const std::string folder = deep_folder(site.root(), kLongPath, "deep.html");
    const std::string deep = (fs::path(folder) / "deep.html").string();
    ASSERT_GT(deep.size(), 259U);
    test::write_file(deep, html_page("Deep", "<p>deep page words</p>"));
    const std::string link = fs::relative(deep, site.root()).generic_string();
    const std::string start = site.write(
        "index.html", html_page("Start", fmt::format("<p>start words <a href=\"{}\">deep</a></p>", link)));

    const std::vector<Road> roads = {
        {"default engine", {}, 0, "P0003", false},
        {"legacy engine", {"--engine", "legacy"}, 0, "", false},
        {"css engine", {"--engine", "css"}, 1, "P0001", false},
        {"followed, default engine", {"--follow"}, 0, "P0003", true},
        {"followed, legacy engine", {"--follow", "--engine", "legacy"}, 0, "", true},
        {"followed, css engine", {"--follow", "--engine", "css"}, 1, "P0001", true},
    };
    int n = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const std::string pdb = site.path(fmt::format("out{}.pdb", n++));
        std::vector<std::string> args = {road.follows ? start : deep, "-o", pdb};
        args.insert(args.end(), road.args.begin(), road.args.end());
        const Outcome o = run_main(args);
        ASSERT_EQ(o.status, road.status) << o.err;
        EXPECT_EQ(o.err.find("no regular file"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("[P0007]"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("no page with text"), std::string::npos) << o.err;
        if (road.code.empty()) {
            EXPECT_EQ(o.err.find(kPastBound), std::string::npos) << o.err;
        } else {
            EXPECT_NE(o.err.find(fmt::format("[{}]", road.code)), std::string::npos) << o.err;
            EXPECT_NE(o.err.find(kPastBound), std::string::npos) << o.err;
            EXPECT_NE(o.err.find(kShorterFolder), std::string::npos) << o.err;
        }
        if (road.status != 0) continue;
        expect_read_as_html(pdb, "deep page words");
        if (road.follows) expect_read_as_html(pdb, "start words");
    }

    // check judges the page as HTML (its checks see it) and says why the css engine cannot convert it.
    const Outcome checked = run_main({"check", deep});
    EXPECT_EQ(checked.status, 2) << checked.err;
    EXPECT_NE(checked.err.find("[P0001]"), std::string::npos) << checked.err;
    EXPECT_NE(checked.err.find(kPastBound), std::string::npos) << checked.err;
    EXPECT_NE(checked.err.find(kShorterFolder), std::string::npos) << checked.err;
}

// dir lists each file of its folder in its index: a deep one the css engine cannot address ends
// the run with the cause and a fix, never a document whose index leads nowhere.
TEST(LongPaths, DirSaysWhyADeepFileIsNoPage) {
    Folder site("long-paths-dir");
    const std::string folder = deep_folder(site.root() / "site", kLongPath, "deep.html");
    test::write_file(fs::path(folder) / "deep.html", html_page("Deep", "<p>deep page words</p>"));
    site.write("site/top.html", html_page("Top", "<p>top words</p>"));
    const std::string pdb = site.path("site.pdb");
    const Outcome o = run_main({"dir", site.path("site"), "-o", pdb});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("error[P0001]: the folder cannot be converted"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(kPastBound), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("convert the folder from a shorter path"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(pdb));
}

// init's command converts the deep page as HTML: the part that holds it goes to the legacy engine.
TEST(LongPaths, InitsCommandReadsADeepPageAsHtml) {
    Folder site("long-paths-init");
    const std::string folder = deep_folder(site.root() / "site", kLongPath, "deep.html");
    const std::string deep = (fs::path(folder) / "deep.html").string();
    test::write_file(deep, html_page("Deep", "<p>deep page words</p>"));
    const std::string link = fs::relative(deep, site.root() / "site").generic_string();
    const std::string start =
        site.write("site/index.html",
                   html_page("Start", fmt::format("<p>start words <a href=\"{}\">deep</a></p>", link)));
    const std::string list = site.path("site.ixl");
    const Outcome init = run_main({"init", start, "-o", list, "--name", "site"});
    ASSERT_EQ(init.status, 0) << init.err;
    const Outcome converted = run_main({list, "-o", site.path("out/"), "-q"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(site.path("out"))) written.push_back(entry.path());
    ASSERT_FALSE(written.empty());
    std::string texts;
    for (const fs::path& pdb : written) texts += document_text(pdb);
    EXPECT_NE(texts.find("deep page words"), std::string::npos) << texts;
    EXPECT_EQ(texts.find("<p>"), std::string::npos) << texts;
}

// A picture the css engine cannot address is not left out without a word: the engine refuses the
// document, names the picture, and its fix leaves that picture out alone to keep the engine.
TEST(LongPaths, ADeepPictureIsNamedNotDroppedWithoutAWord) {
    constexpr std::string_view kPixel(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00!\xF9\x04\x01\x00\x00\x00\x00,"
        "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
        43);
    Folder site("long-paths-picture");
    const std::string folder = deep_folder(site.root(), kLongPath, "pic.gif");
    test::write_file(fs::path(folder) / "pic.gif", kPixel);
    test::write_file(site.root() / "near.gif", kPixel);
    const std::string link = fs::relative(fs::path(folder) / "pic.gif", site.root()).generic_string();
    const std::string page =
        site.write("index.html",
                   html_page("Pictures", fmt::format("<p>picture words <img src=\"near.gif\" alt=\"near\"> "
                                                     "<img src=\"{}\" alt=\"deep\"></p>",
                                                     link)));
    const Outcome refused = run_main({page, "--engine", "css", "-o", site.path("css.pdb")});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("a picture whose path is longer than the converter addresses"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("  picture: "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("  fix: leave the picture out with --exclude "), std::string::npos)
        << refused.err;

    const Outcome fell_back = run_main({page, "-o", site.path("default.pdb")});
    ASSERT_EQ(fell_back.status, 0) << fell_back.err;
    EXPECT_NE(fell_back.err.find("warning[P0003]"), std::string::npos) << fell_back.err;
    EXPECT_NE(fell_back.err.find("a picture whose path is longer than the converter addresses"),
              std::string::npos)
        << fell_back.err;
    expect_read_as_html(site.path("default.pdb"), "picture words");
}

// A page whose name ends in a blank, linked with the blank escaped, is the page it names on every
// road: both engines read it as HTML, and crawl finds it and says that its list cannot name it.
TEST(LongPaths, APageNamedWithABlankAtItsEndIsReadOnEveryRoad) {
    Folder site("blank-end");
    site.write("end.html ", html_page("End", "<p>end page words</p>"));
    const std::string start =
        site.write("index.html", html_page("Start", "<p>start words <a href=\"end.html%20\">end</a></p>"));
    for (const char* engine : {"css", "legacy"}) {
        SCOPED_TRACE(engine);
        const std::string pdb = site.path(fmt::format("{}.pdb", engine));
        const Outcome o = run_main({start, "--follow", "--engine", engine, "-o", pdb});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err.find("[P0005]"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("[L0004]"), std::string::npos) << o.err;
        expect_read_as_html(pdb, "end page words");
        const std::string text = document_text(pdb);
        EXPECT_EQ(text.find("Unresolved"), std::string::npos) << text;

        // Named on the command line, it is the same page of HTML.
        const std::string alone = site.path(fmt::format("{}-alone.pdb", engine));
        const Outcome named = run_main({site.path("end.html "), "--engine", engine, "-o", alone});
        ASSERT_EQ(named.status, 0) << named.err;
        expect_read_as_html(alone, "end page words");
    }
    const std::string list = site.path("found.ixl");
    const Outcome crawl = run_main({"crawl", start, "-o", list});
    ASSERT_EQ(crawl.status, 0) << crawl.err;
    EXPECT_NE(crawl.err.find("warning[E0021]: page left out of the list: its path begins or ends in white "
                             "space, which the list's reader trims"),
              std::string::npos)
        << crawl.err;
    EXPECT_NE(crawl.out.find("Followed links: 2 pages"), std::string::npos) << crawl.out;
    EXPECT_EQ(slurp(list).find("end.html"), std::string::npos) << slurp(list);
}

}  // namespace long_paths
}  // namespace folvane::program
