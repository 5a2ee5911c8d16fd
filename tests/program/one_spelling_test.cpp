// A path or a name has one spelling in a run: its bytes, which the console escapes ("\xE9",
// "\x01"), on the legacy engine's road, in E0039's words and on init's lines as in every other
// message; init's trial converts the list at its own path; the words of a warning or a fix name
// what is at fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "link/url.hpp"
#include "program/program_run.hpp"
#include "short_folder.hpp"

namespace folvane::program {
namespace one_spelling {

namespace fs = std::filesystem;

using test::Outcome;
using test::run_main;
using test::run_main_in;
using test::ShortFolder;

// U+FFFD, which a decoded path shows in place of a byte that is not UTF-8 or a control character.
constexpr std::string_view kReplaced = "\xEF\xBF\xBD";

std::string spelled_page(std::string_view title, std::string_view body) {
    return "<html><head><title>" + std::string(title) + "</title></head><body><p>" + std::string(body) +
           "</p></body></html>\n";
}

// Writes a page at a path below the folder, its folders made.
std::string put(const fs::path& root, const std::string& relative, std::string_view bytes) {
    const fs::path p = root / relative;
    fs::create_directories(p.parent_path());
    test::write_file(p, bytes);
    return p.string();
}

TEST(OneSpelling, APathKeepsItsBytesOnEveryLine) {
    const ShortFolder folder("spelling");
    const fs::path& root = folder.path();
    // A page named in Latin-1 that a start page links, with faults of its own the checks place.
    const std::string index =
        put(root, "site/index.html",
            spelled_page("I", "<a href=\"caf%E9.html\">c</a> <a href=\"p/a.html\">a</a>"));
    put(root, "site/caf\xE9.html", spelled_page("C", "<img src=\"gone.gif\"> <a href=\"none.html\">n</a>"));
    put(root, "site/p/a.html", spelled_page("A", "a"));
    // The same pages in a folder whose name is not UTF-8, in one whose name holds a control
    // character, and a site split by its folders, one of them named in Latin-1.
    put(root, "start\xE9/index.html", spelled_page("S", "<b>x</i>"));
    const std::string control = put(root, "s\x01x/index.html", spelled_page("S", "s"));
    put(root, "start\xE9/broken.ixl", "<zAdozADocumentList>");
    const std::string split =
        put(root, "split/index.html", spelled_page("Split", "<a href=\"b/1.html\">b</a>"));
    for (const std::string folder_name : {"b", "caf\xE9"})
        for (const std::string name : {"1.html", "2.html", "3.html"})
            put(root, "split/" + folder_name + "/" + name, spelled_page(name, "text of the page"));

    struct Case {
        std::string_view name;
        std::string folder;  // the current folder of the run; the test's own when empty
        std::vector<std::string> args;
        std::string shown;  // a line or a part of one, as the run writes it
    };
    const Case cases[] = {
        {"the places of the legacy engine's checks",
         "",
         {index, "--engine", "legacy", "--follow", "-o", (root / "legacy.pdb").string()},
         "/site/caf\\xE9.html:1:"},
        {"the legacy engine in a folder whose name is not UTF-8",
         (root / "start\xE9").string(),
         {"index.html", "--engine", "legacy", "-o", (root / "start.pdb").string()},
         "/start\\xE9/index.html:1:"},
        {"a list the run cannot read",
         (root / "start\xE9").string(),
         {"broken.ixl", "-o", (root / "broken.pdb").string()},
         "/start\\xE9/broken.ixl"},
        {"E0039's words",
         "",
         {"init", control},
         "a list cannot hold the path \"" + (root / "s\\x01x/index.html").string() +
             "\": U+0001 is no character of XML 1.0\n  file: " + (root / "s\\x01x/index.html").string()},
        {"init's part lines", "", {"init", split, "--max-records", "1"}, " - folders: caf\\xE9/; "},
        {"init's page lines",
         "",
         {"init", split, "--max-records", "1", "--force"},
         "  page 5/7  caf\\xE9/1.html"},
        {"E0041's folder", "", {"init", split, "--max-records", "1", "--force"}, "\n  folder: caf\\xE9/\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = run_main_in(c.folder, c.args);
        const std::string said = o.out + o.err;
        EXPECT_NE(said.find(c.shown), std::string::npos) << said;
        EXPECT_EQ(said.find(kReplaced), std::string::npos) << said;
    }
}

// init converts the list it wrote at its path's bytes, as the command it prints would name it: a
// list in a folder whose name is not UTF-8 is one that command cannot name, and is refused before a
// file is written, where the trial once looked for the list under another name.
TEST(OneSpelling, InitsListIsNamedByItsBytes) {
    const ShortFolder folder("spelling-list");
    const fs::path& root = folder.path();
    const std::string index = put(root, "site/index.html", spelled_page("I", "<a href=\"a.html\">a</a>"));
    put(root, "site/a.html", spelled_page("A", "a"));
    fs::create_directories(root / "out\xE9");
    const Outcome o = run_main_in((root / "out\xE9").string(), {"init", index, "-o", "l.ixl"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("error[E0004]: command-line argument is not valid UTF-8\n  argument: " +
                         (root / "out\\xE9/l.ixl").string() + "\n"),
              std::string::npos)
        << o.err;
    EXPECT_FALSE(fs::exists(root / "out\xE9/l.ixl"));
    EXPECT_FALSE(fs::exists(root / "site/sommaire.htm"));
}

// E0041 names a page file as a page and a folder as a folder, and asks to rename the one at fault.
TEST(OneSpelling, E0041NamesWhatIsAtFault) {
    const ShortFolder folder("spelling-percent");
    const fs::path& root = folder.path();
    const std::string index = put(root, "site/index.html", spelled_page("I", "<a href=\"b/1.html\">b</a>"));
    put(root, "site/caf\xC3\xA9.html", spelled_page("C", "c"));
    for (const std::string folder_name : {"b", "d\xC3\xA9j\xC3\xA0"})
        for (const std::string name : {"1.html", "2.html", "3.html"})
            put(root, "site/" + folder_name + "/" + name, spelled_page(name, "text of the page"));
    const Outcome o = run_main({"init", index, "--max-records", "1"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string head = "warning[E0041]: the name holds characters a link may write as %XX\n";
    for (const auto& [item, thing] :
         {std::pair<std::string, std::string>{"page: caf\xC3\xA9.html", "page file"},
          {"folder: d\xC3\xA9j\xC3\xA0/", "folder"}}) {
        SCOPED_TRACE(item);
        const size_t at = o.err.find(head + "  " + item + "\n");
        ASSERT_NE(at, std::string::npos) << o.err;
        const size_t fix = o.err.find("  fix: ", at);
        ASSERT_NE(fix, std::string::npos);
        EXPECT_EQ(o.err.substr(fix, o.err.find('\n', fix) - fix),
                  "  fix: rename the " + thing +
                      " in ASCII (letters, digits, '.', '_' and '-') and run init again");
    }
}

// A page whose path passes the bytes the css engine addresses: dir's fix names what dir can do
// of that page, whose --exclude takes a folder's name.
TEST(OneSpelling, DirsFixForALongPathFitsThePage) {
    constexpr size_t kPastBound = link::kMaxFilePath + 1;
    struct Case {
        std::string_view name;
        std::string folder;  // the folder of the page at fault, below the converted one ("" at its top)
        std::string fix;
    };
    const Case cases[] = {
        {"at the top of the folder", "", "or give that file a shorter name, or move it out of the folder"},
        {"in a folder of it", "deep", "or leave the page's folder out with --exclude 'deep'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShortFolder folder("spelling-dir");
        const fs::path site = folder.path() / "site";
        put(site, "short.html", spelled_page("S", "s"));
        const fs::path place = c.folder.empty() ? site : site / c.folder;
        const size_t used = place.string().size() + 1 + std::string_view(".html").size();
        ASSERT_LT(used, kPastBound);
        put(place, std::string(kPastBound - used, 'n') + ".html", spelled_page("L", "l"));
        const Outcome o = run_main({"dir", site.string(), "-o", (folder.path() / "d.pdb").string()});
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(
            o.err.find("  fix: convert the folder from a shorter path, where each file's path has at most " +
                       std::to_string(link::kMaxFilePath) + " bytes, " + c.fix + "\n"),
            std::string::npos)
            << o.err;
        EXPECT_EQ(o.err.find("deepest"), std::string::npos) << o.err;
    }
}

}  // namespace one_spelling
}  // namespace folvane::program
