// A path reaches a message as its bytes: the console shows a byte that is not UTF-8 as "\xE9" on
// every road, so that a user can tell which byte it was and a file has one spelling in a run, and
// the JSON form writes it as it always has (U+FFFD).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "program/program_run.hpp"

namespace folvane::program {
namespace shown_bytes {

namespace fs = std::filesystem;

using test::Folder;
using test::Outcome;
using test::run_main;
using test::run_main_in;

// A file name that is not UTF-8 (Latin-1's "é"), as it stands on disk, as the console shows it and
// as a JSON reader reads it.
constexpr std::string_view kOnDisk = "caf\xE9.html";
constexpr std::string_view kShown = "caf\\xE9.html";
constexpr std::string_view kInJson = "caf\xEF\xBF\xBD.html";

// A page read as Windows-1252 that links the page named in Latin-1, which has a fault of its own, and a
// page named with a '\'.
void write_site(const Folder& site) {
    site.write("site/x\\y.html", "<p>named with a backslash\n");
    site.write("site/index.html", "<title>T</title><p>hi <a href=\"caf\xE9.html\">c</a>\n");
    site.write("site/" + std::string(kOnDisk),
               "<title>C</title><p>caf<b>x</b></i> <a href=\"gone.html\">g</a>\n");
}

TEST(ShownBytes, APathIsShownWithItsBytes) {
    Folder site("shown-bytes");
    write_site(site);
    fs::create_directories(site.path("start\xE9"));
    site.write("start\xE9/index.html", "<title>S</title><p>start\n");
    struct Case {
        std::string_view name;
        std::string folder;  // the current folder of the run; the test's own when empty
        std::vector<std::string> args;
        std::string text;  // a line or a part of one that the text form writes
        std::string json;  // what the JSON form writes of the same message, as it always has
    };
    const std::string pages = site.path("site");
    const Case cases[] = {
        {"dir's skipped file (E0020)",
         "",
         {"dir", pages, "-o", site.path("site.pdb")},
         "/site/" + std::string(kShown) + ": skipped, a path the converter cannot name (not UTF-8)",
         ""},
        // A name holding a '\' is read in the verbatim form, which only the program reads.
        {"a path in the system's spelling",
         "",
         {"dir", pages, "-o", site.path("again.pdb")},
         "warning[E0020]: " + site.path("site/x\\y.html") + ": skipped, a path the converter cannot name",
         ""},
        {"an argument that is not UTF-8 (E0004)",
         pages,
         {"check", std::string(kOnDisk)},
         "\n  argument: " + std::string(kShown) + "\n",
         "\"fields\":{\"argument\":\"" + std::string(kInJson) + "\"}"},
        {"the place of a page check",
         "",
         {"check", site.path("site/index.html"), "--follow"},
         "/site/" + std::string(kShown) + ":1:1: warning[H0001]: ",
         "/site/" + std::string(kInJson) + "\",\"line\":1,\"column\":1,"},
        {"a path a list cannot hold (E0039)",
         site.path("start\xE9"),
         {"init", "index.html"},
         // The current folder as the system gives it: only its end is known.
         "/start\\xE9/index.html\": its path is not UTF-8, which a list cannot hold\n  file: ",
         "/start\xEF\xBF\xBD/index.html\\\": its path is not UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome text = run_main_in(c.folder, c.args);
        EXPECT_NE(text.err.find(c.text), std::string::npos) << text.err;
        if (c.json.empty()) continue;
        std::vector<std::string> args = c.args;
        args.emplace_back("--diagnostics");
        args.emplace_back("json");
        const Outcome json = run_main_in(c.folder, args);
        EXPECT_NE(json.out.find(c.json), std::string::npos) << json.out;
        EXPECT_EQ(json.err, "");
    }
}

// crawl names the page it leaves out of its list and the page of a broken link with the same
// bytes, and a broken link's target as the checks name it.
TEST(ShownBytes, AFileHasOneSpellingInARun) {
    Folder site("shown-bytes-crawl");
    write_site(site);
    const Outcome crawl = run_main({"crawl", site.path("site/index.html"), "-o", site.path("site.ixl")});
    EXPECT_NE(crawl.err.find("/site/" + std::string(kShown) + "\n  fix: rename the file or the folder"),
              std::string::npos)
        << crawl.err;
    EXPECT_NE(crawl.err.find("warning[L0001]: broken link in " + std::string(kShown) + ":1\n"),
              std::string::npos)
        << crawl.err;

    const Outcome check = run_main({"check", site.path("site/index.html"), "--follow"});
    EXPECT_NE(check.err.find("/site/" + std::string(kShown) + ":1:31: warning[H0202]: "), std::string::npos)
        << check.err;
    EXPECT_NE(check.err.find("/site/" + std::string(kShown) + ":1:45: warning[L0001]: "), std::string::npos)
        << check.err;
}

// A list names the folder of its pages as text: crawl refuses to write one into a folder whose name
// is not UTF-8 rather than name another folder in it.
TEST(ShownBytes, AListIsNotWrittenIntoAFolderItCannotName) {
    Folder site("shown-bytes-list-folder");
    write_site(site);
    fs::create_directories(site.path("out\xE9"));
    // An argument must be UTF-8: the folder's bytes come from the current folder.
    const Outcome crawl =
        run_main_in(site.path("out\xE9"), {"crawl", site.path("site/index.html"), "-o", "site.ixl"});
    EXPECT_EQ(crawl.status, 1);
    EXPECT_NE(crawl.err.find("error[E0039]: a list cannot hold the folder \""), std::string::npos)
        << crawl.err;
    EXPECT_NE(crawl.err.find("out\\xE9\": its path is not UTF-8"), std::string::npos) << crawl.err;
    EXPECT_FALSE(fs::exists(site.path("out\xE9/site.ixl")));
}

// dir in a folder whose path is not UTF-8 names none of its files: it says so once, for the folder,
// naming the folder on its path to rename, rather than skip each file and then find none; the same
// pages are converted by a run that can name them otherwise (the legacy engine after --follow).
TEST(ShownBytes, DirSaysTheFolderItCannotName) {
    Folder site("shown-bytes-dir-folder");
    const std::string folder = site.path("caf\xE9");
    site.write("caf\xE9/site/index.html", "<title>I</title><p>index words <a href=\"a.html\">a</a>\n");
    site.write("caf\xE9/site/a.html", "<title>A</title><p>a words\n");
    const Outcome dir = run_main_in(folder, {"dir", "site", "-o", site.path("site.pdb")});
    EXPECT_EQ(dir.status, 1);
    EXPECT_NE(dir.err.find("error[E0004]: the folder's path is not valid UTF-8: the converter names none of "
                           "its files\n  file: " +
                           site.path("caf\\xE9/site") + "\n"),
              std::string::npos)
        << dir.err;
    EXPECT_NE(dir.err.find("fix: rename " + site.path("caf\\xE9") + " so that its name is valid UTF-8"),
              std::string::npos)
        << dir.err;
    EXPECT_EQ(dir.err.find("E0020"), std::string::npos) << dir.err;
    EXPECT_EQ(dir.err.find("E0047"), std::string::npos) << dir.err;
    EXPECT_FALSE(fs::exists(site.path("site.pdb")));
    // Deeper down, the folder named is still the one whose own name is not UTF-8.
    site.write("caf\xE9/a/site/index.html", "<title>I</title><p>index words\n");
    const Outcome deeper = run_main_in(site.path("caf\xE9/a"), {"dir", "site", "-o", site.path("site.pdb")});
    EXPECT_EQ(deeper.status, 1);
    EXPECT_NE(deeper.err.find("fix: rename " + site.path("caf\\xE9") + " so that its name is valid UTF-8"),
              std::string::npos)
        << deeper.err;

    const Outcome followed =
        run_main_in(folder, {"site/index.html", "--follow", "-o", site.path("followed.pdb"), "-q"});
    EXPECT_EQ(followed.status, 0) << followed.err;
    EXPECT_NE(test::document_text(site.path("followed.pdb")).find("a words"), std::string::npos);
}

// A run started in a folder whose name is not UTF-8 reaches pages the css engine does not take: the
// legacy engine converts them, a text page among them, and the checks judge them, their sheet and
// their links as they judge the same site in another folder.
TEST(ShownBytes, PagesUnderAFolderNotUtf8AreJudgedWhole) {
    Folder root("shown-bytes-judged");
    for (const std::string folder : {"plain", "caf\xE9"}) {
        root.write(folder + "/site/index.html",
                   "<html><head><title>I</title><link rel=\"stylesheet\" href=\"s.css\"></head><body>"
                   "<p><a href=\"b.html\">b</a> <a href=\"gone.html\">g</a> <a href=\"n.txt\">n</a>"
                   "</body></html>\n");
        root.write(folder + "/site/b.html", "<title>B</title><p>b<b>x</b></i>\n");
        root.write(folder + "/site/s.css", "p { color: sideways }\n");
        root.write(folder + "/site/n.txt", "THE NOTES OF THE SITE\n");
    }
    // The codes of a run's diagnostics, in order.
    const auto codes = [](const Outcome& o) {
        std::vector<std::string> said;
        for (size_t at = o.out.find("\"code\":\""); at != std::string::npos;
             at = o.out.find("\"code\":\"", at + 1))
            said.push_back(o.out.substr(at + 8, 5));
        return said;
    };
    const std::vector<std::string> args = {"site/index.html", "--follow",      "-o",
                                           "out.pdb",         "--diagnostics", "json"};
    std::vector<std::string> legacy = args;
    legacy.insert(legacy.end(), {"--engine", "legacy"});
    const Outcome plain = run_main_in(root.path("plain"), legacy);
    const Outcome named = run_main_in(root.path("caf\xE9"), args);
    ASSERT_EQ(plain.status, 0) << plain.out;
    ASSERT_EQ(named.status, 0) << named.out;
    std::vector<std::string> expected = codes(plain);
    // The css engine's refusal of the path, which chose the legacy engine.
    expected.insert(expected.begin(), "P0003");
    EXPECT_EQ(codes(named), expected) << named.out;
    for (const std::string_view code : {"C0102", "H0202", "L0001"})
        EXPECT_NE(named.out.find("\"code\":\"" + std::string(code) + "\""), std::string::npos) << code;
    // The text page it links is a page of the document, as it is of the same site elsewhere.
    // (An argument is UTF-8: the document is read back under another name.)
    fs::rename(root.path("caf\xE9/out.pdb"), root.path("named.pdb"));
    EXPECT_NE(test::document_text(root.path("named.pdb")).find("THE NOTES OF THE SITE"), std::string::npos);
}

}  // namespace shown_bytes
}  // namespace folvane::program
