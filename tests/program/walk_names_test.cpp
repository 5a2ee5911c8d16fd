// Each file is reached by its name on disk, once, on every road: a name a folder listing gives is one
// name, whatever it holds; a list or a page the program writes reads back to the files it was made
// from, or leaves a page out and says so; a file url is read one way by every engine.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/program_outcome.hpp"
#include "program/program_run.hpp"

namespace folvane::program {
namespace walk_names {

namespace fs = std::filesystem;

using test::document_text;
using test::Folder;
using test::Outcome;
using test::run_main;
using test::slurp;

size_t count_of(std::string_view text, std::string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The value of a whole-number key of the report line.
std::string report_value(const std::string& out, std::string_view key) {
    const std::string head = fmt::format("\"{}\":", key);
    const size_t at = out.find(head);
    if (at == std::string::npos) return "absent";
    const size_t end = out.find_first_of(",}", at);
    return out.substr(at + head.size(), end - at - head.size());
}

// A folder named with a '\' is one folder, and a file so named one file: `dir` and `init` walk
// into the one and see the other, and say why a page they cannot link is left out.
TEST(WalkNames, ANameHoldingABackslashIsOneName) {
    Folder site("walk-backslash");
    const std::string start = site.write("site/index.html", "<title>Home</title><p>home text\n");
    site.write("site/a\\b/p.html", "<p>under the backslash\n");
    site.write("site/x\\y.html", "<p>named with a backslash\n");
    site.write("site/sub/q.html", "<p>in sub\n");
    const std::string pdb = site.path("site.pdb");
    const Outcome converted = run_main({"dir", site.path("site"), "-o", pdb});
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.err.find("cannot read"), std::string::npos) << converted.err;
    for (const std::string_view file : {"site/a\\b/p.html", "site/x\\y.html"}) {
        SCOPED_TRACE(file);
        EXPECT_NE(
            converted.err.find(fmt::format("{}: skipped, a path the converter cannot name (a name holding "
                                           "a '\\', which an address reads as a separator)",
                                           site.path(std::string(file)))),
            std::string::npos)
            << converted.err;
    }
    const std::string text = document_text(pdb);
    EXPECT_NE(text.find("home text"), std::string::npos) << text;
    EXPECT_NE(text.find("in sub"), std::string::npos) << text;

    const std::string list = site.path("site.ixl");
    const Outcome init = run_main({"init", start, "-o", list});
    ASSERT_EQ(init.status, 0) << init.err;
    EXPECT_EQ(count_of(init.err, "page left out of the list: its path holds a name with a '\\'"), 2)
        << init.err;
    const std::string contents = slurp(site.path("site/sommaire.htm"));
    EXPECT_NE(contents.find("href=\"sub/q.html\""), std::string::npos) << contents;
    EXPECT_EQ(contents.find("a\\b"), std::string::npos) << contents;
}

// A name with a control character, or with white space at an end, is written where a list or a
// link reads it back to the same file, or the page is left out with a warning and the rest written.
TEST(WalkNames, ListsAndPagesReadBackToTheFilesTheyName) {
    Folder site("walk-controls");
    const std::string start =
        site.write("site/index.html", "<title>Home</title><p>home <a href=\"a%01b.html\">control</a>\n");
    site.write(
        "site/a\x01"
        "b.html",
        "<p>control page\n");
    site.write("site/ lead.html", "<p>leading blank\n");
    site.write("site/tail.html ", "<p>trailing blank\n");

    // crawl: the page a list cannot hold is said, and the others listed.
    const std::string crawled = site.path("crawled.ixl");
    const Outcome crawl = run_main({"crawl", start, site.path("site/tail.html "), "-o", crawled});
    ASSERT_EQ(crawl.status, 0) << crawl.err;
    EXPECT_NE(crawl.err.find("warning[E0021]: page left out of the list: its path holds U+0001"),
              std::string::npos)
        << crawl.err;
    EXPECT_NE(crawl.err.find("warning[E0021]: page left out of the list: its path begins or ends in white "
                             "space"),
              std::string::npos)
        << crawl.err;
    const Outcome listed = run_main({crawled, "-o", site.path("out/"), "--report", "json", "-q"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(report_value(listed.out, "pages_converted"), "1") << listed.out;

    // init: each link of its pages names its file, escaped where a reader would take it otherwise.
    const std::string list = site.path("site.ixl");
    const Outcome init = run_main({"init", start, "-o", list});
    ASSERT_EQ(init.status, 0) << init.err;
    for (const std::string& page : {site.path("site/sommaire.htm"), site.path("site/bookmarks.htm")}) {
        SCOPED_TRACE(page);
        const std::string bytes = slurp(page);
        EXPECT_EQ(bytes.find("href=\"a\xEF\xBF\xBD"), std::string::npos) << bytes;
        EXPECT_EQ(bytes.find("href=\"a&#65533;"), std::string::npos) << bytes;
    }
    const std::string contents = slurp(site.path("site/sommaire.htm"));
    EXPECT_NE(contents.find("href=\"a%01b.html\""), std::string::npos) << contents;
    EXPECT_NE(contents.find("href=\"%20lead.html\""), std::string::npos) << contents;
    EXPECT_NE(contents.find("href=\"tail.html%20\""), std::string::npos) << contents;
    const Outcome checked = run_main({"check", site.path("site/sommaire.htm"), "--follow"});
    EXPECT_EQ(checked.err.find("[L0001]"), std::string::npos) << checked.err;
    // The list converts every page of the folder, each once: the contents, the start page and the
    // three (a name ending in white space is a page of HTML too).
    const Outcome converted = run_main({list, "-o", site.path("site"), "--report", "json", "-q"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(report_value(converted.out, "pages_converted"), "5") << converted.out;
    EXPECT_EQ(report_value(converted.out, "unresolved_links"), "0") << converted.out;
}

// "file:/abs" (no authority) and "file://localhost/abs" name the file that "t.html" names: both
// engines hold it once, its text once, and crawl lists it once.
TEST(WalkNames, AFileUrlIsReadOneWayOnEveryRoad) {
    Folder site("walk-file-url");
    const std::string target = site.write("site/t.html", "<p>target text\n");
    const std::string start =
        site.write("site/index.html",
                   fmt::format("<title>Home</title><p>home <a href=\"file:{0}\">one slash</a> <a "
                               "href=\"file://localhost{0}\">localhost</a> <a href=\"t.html\">relative</a>\n",
                               fs::path(target).string()));
    for (const char* engine : {"css", "legacy"}) {
        SCOPED_TRACE(engine);
        const std::string pdb = site.path(fmt::format("{}.pdb", engine));
        const Outcome o =
            run_main({start, "--follow", "--engine", engine, "-o", pdb, "--report", "json", "-q"});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(report_value(o.out, "pages"), "2") << o.out;
        EXPECT_EQ(report_value(o.out, "internal_links"), "3") << o.out;
        EXPECT_EQ(report_value(o.out, "unresolved_links"), "0") << o.out;
        const std::string text = document_text(pdb);
        EXPECT_EQ(count_of(text, "target text"), 1U) << text;
        EXPECT_EQ(text.find("Unresolved"), std::string::npos) << text;
    }
    const std::string list = site.path("crawled.ixl");
    const Outcome crawl = run_main({"crawl", start, "-o", list});
    ASSERT_EQ(crawl.status, 0) << crawl.err;
    EXPECT_EQ(count_of(slurp(list), "t.html</Path>"), 1U) << slurp(list);
}

}  // namespace walk_names
}  // namespace folvane::program
