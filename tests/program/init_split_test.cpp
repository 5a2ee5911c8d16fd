// init on a site the css engine refuses, whose pages the legacy engine converts: a page is left
// out only when it fails alone, by its own path, and a document too large for the engine's tables
// is split, never cut down.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "program/program_run.hpp"

namespace folvane {
namespace {

using test::Outcome;
using test::printed_command;
using test::run_main;
using test::run_printed_command;
using test::written_pages;

// A start page the css engine refuses, linking to each of `links`.
std::string refused_start(const std::vector<std::string>& links) {
    std::string page = "<title>Home</title><form><input></form><p>";
    for (const std::string& link : links) page += "<a href=\"" + link + "\">" + link + "</a> ";
    return page;
}

// A page whose one cell is wider than the legacy engine's 16-bit offsets within a table, and that
// the css engine refuses (a form element): no road converts it, even alone.
std::string wide_table_page() {
    return "<html><body><input>\n<table><tr><td>" + std::string(70000, 'x') + "<tr><td>b</table>";
}

// `count` tables that differ from one another and from those of other `shape`s: the legacy engine
// writes one table entry for each, and a document holds 255.
std::string entry_tables(int shape, int count = 100) {
    std::string tables;
    for (int border = 1; border <= count; ++border) {
        tables += "<table border=" + std::to_string(border) + ">";
        for (int row = 0; row < shape; ++row) tables += "<tr><td>x";
        tables += "</table>";
    }
    return tables;
}

// A page of 100 such tables.
std::string entries_page(const std::string& words, int shape) {
    return "<title>" + words + "</title><p>" + words + "<input>" + entry_tables(shape);
}

// The patterns init's report says it left out.
std::vector<std::string> split_left_out(const std::string& report) {
    const std::regex line(R"(left out of [^:]*: --exclude '([^']*)' in the list \(1 page, )");
    std::vector<std::string> out;
    for (auto m = std::sregex_iterator(report.begin(), report.end(), line); m != std::sregex_iterator(); ++m)
        out.push_back((*m)[1].str());
    return out;
}

size_t split_count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A page the legacy engine cannot lay out is left out by its own path: the pages that share its
// name in other folders, or its name in another case in its own, each convert and stay.
TEST(InitSplit, APageIsLeftOutByItsOwnPathAlone) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> pages;  // beside the start page
        std::string failing;
        bool own_case = false;
    };
    const std::vector<Case> cases = {
        {"the same name in three folders",
         {{"a/index.htm", "<title>A</title><p>alpha words"},
          {"b/index.htm", wide_table_page()},
          {"c/index.htm", "<title>C</title><p>gamma words"}},
         "b/index.htm"},
        {"the same name in another case",
         {{"b/Q1.htm", wide_table_page()}, {"b/q1.htm", "<title>q</title><p>kept words"}},
         "b/Q1.htm",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Folder site("init-own-path");
        std::vector<std::string> links;
        for (const auto& [name, text] : c.pages) {
            site.write(name, text);
            links.push_back(name);
        }
        site.write("index.htm", refused_start(links));
        const Outcome init = run_main({"init", site.path("index.htm"), "--name", "s"});
        ASSERT_EQ(init.status, 0) << init.err;
        // The page's own path; where another page's reads the same ignoring case, in its own case.
        const std::vector<std::string> patterns = split_left_out(init.out);
        ASSERT_EQ(patterns.size(), 1u) << init.out;
        if (c.own_case)
            EXPECT_TRUE(patterns[0].starts_with("RE:C:file://") && patterns[0].ends_with("/b/Q1\\.htm"))
                << patterns[0];
        else
            EXPECT_EQ(patterns[0], "file://" + site.path(c.failing));
        const std::vector<std::string> command = printed_command(init.out);
        ASSERT_EQ(command.size(), 3u) << init.out;
        const Outcome converted = run_main(command);
        ASSERT_EQ(converted.status, 0) << converted.err;
        // The contents page, the start page and every page but the one left out.
        EXPECT_EQ(written_pages(converted.out), std::vector<int>{static_cast<int>(c.pages.size()) + 1})
            << converted.out;
    }
}

// Pages that each convert alone but whose table entries, counted over the whole document, pass
// what its field holds: the document is too large, and no page of it is at fault.
class TooLargeTogether : public ::testing::Test {
  protected:
    void SetUp() override {
        m_site.write("index.htm", refused_start({"a/p.htm", "b/p.htm", "c/p.htm"}));
        m_site.write("a/p.htm", entries_page("alpha words", 1));
        m_site.write("b/p.htm", entries_page("beta words", 2));
        m_site.write("c/p.htm", entries_page("gamma words", 3));
    }
    const test::Folder m_site{"init-too-large"};
};

// init splits the site until each document converts: no page is left out, and the printed
// command writes every page.
TEST_F(TooLargeTogether, InitSplitsTheSiteAndKeepsEveryPage) {
    const Outcome init = run_main({"init", m_site.path("index.htm"), "--name", "s"});
    ASSERT_EQ(init.status, 0) << init.err;
    EXPECT_EQ(init.out.find("left out of"), std::string::npos) << init.out;
    EXPECT_NE(init.out.find("split: too large for the tables of the legacy engine"), std::string::npos)
        << init.out;
    const std::vector<std::string> command = printed_command(init.out);
    ASSERT_EQ(command.size(), 3u) << init.out;
    const Outcome converted = run_main(command);
    ASSERT_EQ(converted.status, 0) << converted.err;
    const std::vector<int> pages = written_pages(converted.out);
    ASSERT_GE(pages.size(), 2u) << converted.out;
    // The four pages of the site, and the page that starts each document.
    int written = 0;
    for (int n : pages) written += n;
    EXPECT_EQ(written, 4 + static_cast<int>(pages.size())) << converted.out;
}

// The same pages converted by following the links: the failure says the document is too large,
// and offers no page to leave out, since each converts alone.
TEST_F(TooLargeTogether, TheFailureSaysTheDocumentIsTooLarge) {
    const Outcome o = run_main({m_site.path("index.htm"), "--follow", "-q", "-o", m_site.path("out.pdb")});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("error[P0021]: the legacy engine cannot write this document: the document is too "
                         "large for the legacy engine's tables: the table-entry index of a table is 256"),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("fix: convert fewer pages in each document"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("--exclude"), std::string::npos) << o.err;
    EXPECT_FALSE(std::filesystem::exists(m_site.path("out.pdb")));
}

// Pages that fail alone are found in one pass over the pages the part's document found at fault,
// each shown, and the part is converted once more without them: not once for each page left out.
TEST(InitSplit, PagesThatFailAloneAreFoundInOnePass) {
    const test::Folder site("init-one-pass");
    std::vector<std::string> links;
    for (const char* name : {"a/one.htm", "b/two.htm", "c/three.htm"}) {
        site.write(name, wide_table_page());
        links.push_back(name);
    }
    site.write("d/kept.htm", "<title>D</title><p>kept words");
    links.push_back("d/kept.htm");
    site.write("index.htm", refused_start(links));
    const Outcome init = run_main({"init", site.path("index.htm"), "--name", "s"});
    ASSERT_EQ(init.status, 0) << init.err;
    EXPECT_EQ(split_left_out(init.out).size(), 3u) << init.out;
    EXPECT_EQ(split_count(init.err, "trying the command: document 1/1"), 2u) << init.err;
    // The pages the document found at fault, each tried alone: the page that fits is not.
    EXPECT_EQ(split_count(init.err, "trying 3 pages of s alone"), 1u) << init.err;
    EXPECT_NE(init.err.find("page 3/3"), std::string::npos) << init.err;
    const std::vector<std::string> command = printed_command(init.out);
    ASSERT_EQ(command.size(), 3u) << init.out;
    const Outcome converted = run_main(command);
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(written_pages(converted.out), std::vector<int>{3}) << converted.out;
}

// A part whose page fails alone while its document is also too large for the tables: the page is
// left out and the part cut in the same round when the document passes the field even without
// what that page added; when the page's own tables are what passed it, the part is converted once
// more whole, and kept in one document.
TEST(InitSplit, APartTooLargeEvenWithoutItsFailingPageIsCutInTheSameRound) {
    struct Case {
        const char* name;
        std::string failing;  // the page that fails alone, the first of the site's folders
        std::vector<std::string> others;
        bool cut;
    };
    const std::vector<Case> cases = {
        {"the other pages pass the field together",
         wide_table_page(),
         {entries_page("alpha words", 1), entries_page("beta words", 2), entries_page("gamma words", 3)},
         true},
        {"the failing page's own tables pass it",
         "<title>w</title><p>wide words" + entry_tables(4, 200) + wide_table_page(),
         {entries_page("alpha words", 1)},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Folder site("init-same-round");
        std::vector<std::string> links = {"a/wide.htm"};
        site.write("a/wide.htm", "<input>" + c.failing);
        for (size_t k = 0; k < c.others.size(); ++k) {
            const std::string name = "p" + std::to_string(k) + "/page.htm";
            site.write(name, c.others[k]);
            links.push_back(name);
        }
        site.write("index.htm", refused_start(links));
        const Outcome init = run_main({"init", site.path("index.htm"), "--name", "s"});
        ASSERT_EQ(init.status, 0) << init.err;
        EXPECT_EQ(split_left_out(init.out), std::vector<std::string>{"file://" + site.path("a/wide.htm")})
            << init.out;
        EXPECT_EQ(split_count(init.err, "trying 1 page of s alone"), 1u) << init.err;
        // One failing trial of the whole site, then the documents that convert.
        EXPECT_EQ(split_count(init.err, "trying the command: document 1/1,"), c.cut ? 1u : 2u) << init.err;
        EXPECT_EQ(split_count(init.err, "cutting it into") > 0, c.cut) << init.err;
        const std::vector<std::string> command = printed_command(init.out);
        ASSERT_EQ(command.size(), 3u) << init.out;
        const Outcome converted = run_main(command);
        ASSERT_EQ(converted.status, 0) << converted.err;
        const std::vector<int> pages = written_pages(converted.out);
        EXPECT_EQ(pages.size() > 1, c.cut) << converted.out;
        // Every page but the one left out, and the page that starts each document.
        int written = 0;
        for (int n : pages) written += n;
        EXPECT_EQ(written, static_cast<int>(c.others.size() + 1 + pages.size())) << converted.out;
    }
}

// A site init splits into parts, two of which hold a page that fails alone: one trial converts
// every part, the one after a part that stops too, and both pages are tried alone before the
// parts are converted again. A part whose document did not change is converted once.
TEST(InitSplit, OneTrialFindsEveryPartThatStops) {
    const test::Folder site("init-every-stop");
    const std::vector<std::string> links = {"a/wide.htm", "a/form.htm", "b/wide.htm", "b/form.htm"};
    for (const char* folder : {"a", "b"}) {
        site.write(std::string(folder) + "/wide.htm", wide_table_page());
        site.write(std::string(folder) + "/form.htm", "<title>F</title><p>form words<input>");
    }
    site.write("index.htm", refused_start(links));
    const Outcome init = run_main({"init", site.path("index.htm"), "--name", "s", "--max-records", "40"});
    ASSERT_EQ(init.status, 0) << init.err;
    EXPECT_EQ(split_left_out(init.out).size(), 2u) << init.out;
    EXPECT_EQ(split_count(init.err, "trying the command: document 1/3,"), 1u) << init.err;
    EXPECT_EQ(split_count(init.err, "trying the command: document 2/3,"), 2u) << init.err;
    EXPECT_EQ(split_count(init.err, "trying the command: document 3/3,"), 2u) << init.err;
    const size_t first_third = init.err.find("trying the command: document 3/3,");
    const size_t second_part = init.err.find("trying the command: document 2/3,", first_third);
    const size_t alone_a = init.err.find("trying 1 page of s_part_2 alone");
    const size_t alone_b = init.err.find("trying 1 page of s_part_3 alone");
    EXPECT_TRUE(first_third < alone_a && alone_a < alone_b && alone_b < second_part &&
                second_part != std::string::npos)
        << init.err;
    const std::vector<std::string> command = printed_command(init.out);
    ASSERT_EQ(command.size(), 3u) << init.out;
    const Outcome converted = run_main(command);
    ASSERT_EQ(converted.status, 0) << converted.err;
    // Each part's start page, and the two pages of forms.
    EXPECT_EQ(written_pages(converted.out), (std::vector<int>{2, 2, 2})) << converted.out;
}

// A page whose table the legacy engine cannot lay out but that the css engine converts alone, in a
// site whose start page the css engine refuses: init sets it apart in a part the css engine
// converts, and leaves no page out.
TEST(InitSplit, APageTheCssEngineConvertsAloneIsSetApartNotLeftOut) {
    const test::Folder site("init-set-apart");
    site.write(
        "a/wide.htm",
        "<title>W</title><p><a href=\"other.htm\">other</a> <a href=\"../b/b.htm\">b</a>\n<table><tr><td>" +
            std::string(70000, 'x') + "<tr><td>b</table>");
    site.write("a/other.htm", "<title>O</title><p>other words <a href=\"wide.htm\">wide</a>");
    site.write("b/b.htm", "<title>B</title><p>b words");
    site.write("index.htm", refused_start({"a/wide.htm", "a/other.htm", "b/b.htm"}));
    const Outcome init = run_main({"init", site.path("index.htm"), "--name", "s"});
    ASSERT_EQ(init.status, 0) << init.err;
    EXPECT_EQ(init.out.find("left out of"), std::string::npos) << init.out;
    EXPECT_NE(init.err.find("the css engine converts 1 page of s alone: setting it apart"), std::string::npos)
        << init.err;
    std::vector<std::string> command = printed_command(init.out);
    ASSERT_EQ(command.size(), 3u) << init.out;
    command.insert(command.end(), {"--report", "json"});
    const Outcome converted = run_main(command);
    ASSERT_EQ(converted.status, 0) << converted.err;
    // The part set apart holds its start page and the wide page alone, and the css engine writes it.
    EXPECT_NE(converted.out.find(R"("title":"s_part_2",)"), std::string::npos) << converted.out;
    const size_t apart = converted.out.find(R"("title":"s_part_2",)");
    const std::string line = converted.out.substr(apart, converted.out.find('\n', apart) - apart);
    EXPECT_NE(line.find(R"("pages":2,)"), std::string::npos) << line;
    EXPECT_NE(line.find(R"("engine":"css")"), std::string::npos) << line;
    EXPECT_NE(line.find(R"("read_errors":[])"), std::string::npos) << line;
}

// A page that fails alone and that the walk reaches by two paths (a symbolic link to it in another
// folder) is left out by both in the round that finds it: the whole site is converted twice, and no
// contents page lists it.
TEST(InitSplit, EveryNameOfAFileThatFailsAloneIsLeftOutInOneRound) {
    namespace fs = std::filesystem;
    const test::Folder site("init-every-name");
    site.write("en/q.htm", wide_table_page());
    site.write("en/p.htm", "<title>P</title><p>p words");
    fs::create_directories(site.root() / "da");
    fs::create_symlink(site.root() / "en" / "q.htm", site.root() / "da" / "q.htm");
    site.write("index.htm", refused_start({"en/q.htm", "da/q.htm", "en/p.htm"}));
    const Outcome init = run_main({"init", site.path("index.htm"), "--name", "s"});
    ASSERT_EQ(init.status, 0) << init.err;
    EXPECT_NE(
        init.out.find("left out of s: --exclude 'file://" + site.path("da/q.htm") + "' --exclude 'file://" +
                      site.path("en/q.htm") + "' in the list (1 page by 2 paths, "),
        std::string::npos)
        << init.out;
    EXPECT_EQ(split_count(init.err, "trying the command: document 1/1,"), 2u) << init.err;
    const std::string contents = test::slurp(site.path("sommaire.htm"));
    EXPECT_EQ(contents.find("q.htm"), std::string::npos) << contents;
    const std::vector<std::string> command = printed_command(init.out);
    ASSERT_EQ(command.size(), 3u) << init.out;
    const Outcome converted = run_main(command);
    ASSERT_EQ(converted.status, 0) << converted.err;
    // The contents page, the start page and p.htm.
    EXPECT_EQ(written_pages(converted.out), std::vector<int>{3}) << converted.out;
}

// A page that fails alone which the walk reached by a link while the site's listing holds no page
// of it (an .xhtml file): it is left out of every document, once, and the trial ends.
TEST(InitSplit, APageTheListingDoesNotHoldIsLeftOutOnce) {
    const test::Folder site("init-unlisted");
    site.write("ok/bad.xhtml", wide_table_page());
    site.write("ok/good.htm", "<title>G</title><p>good words");
    site.write("index.html", refused_start({"ok/bad.xhtml", "ok/good.htm"}));
    const Outcome init = run_main({"init", site.path("index.html"), "--name", "s"});
    ASSERT_EQ(init.status, 0) << init.err;
    EXPECT_EQ(split_left_out(init.out), std::vector<std::string>{"file://" + site.path("ok/bad.xhtml")})
        << init.out;
    EXPECT_EQ(split_count(init.err, "trying 1 page of s alone"), 1u) << init.err;
    const std::vector<std::string> command = printed_command(init.out);
    ASSERT_EQ(command.size(), 3u) << init.out;
    const Outcome converted = run_main(command);
    ASSERT_EQ(converted.status, 0) << converted.err;
}

// A page that fails alone but that no pattern leaves out alone (another page of the site, in
// another part or in its own folder, reads the same to a pattern), or the start page itself: init
// says why at once, without cutting the site again and again, and offers what can help.
TEST(InitSplit, APageInitCannotLeaveOutEndsTheRunAtOnce) {
    struct Case {
        const char* name;
        std::string failing;              // the page that fails alone
        std::vector<std::string> others;  // pages beside it
        std::vector<std::string> args;    // more arguments
        std::string said;                 // what the failure says
    };
    const std::vector<Case> cases = {
        {"a name read the same in another part",
         "w\xE9.htm",
         {"w\xEF\xBF\xBD.htm"},
         {"--max-records", "1"},
         "  cause: no --exclude pattern leaves this page out alone"},
        {"a name read the same in its folder",
         "v/v\xFF.htm",
         {"v/v\xFE.htm"},
         {},
         "  cause: no --exclude pattern"},
        {"the start page", "", {"a/a.htm"}, {}, "  fix: split the table of the start page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Folder site("init-cannot-leave");
        std::vector<std::string> links;
        if (!c.failing.empty()) {
            site.write(c.failing, wide_table_page());
            links.push_back(c.failing);
        }
        for (const std::string& other : c.others) {
            site.write(other, "<title>O</title><p>other words");
            links.push_back(other);
        }
        site.write("index.htm", c.failing.empty() ? refused_start(links) + "\n" + wide_table_page()
                                                  : refused_start(links));
        std::vector<std::string> args = {"init", site.path("index.htm"), "--name", "s"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome init = run_main(args);
        EXPECT_EQ(init.status, 1) << init.out;
        EXPECT_NE(init.err.find("error[P0021]: "), std::string::npos) << init.err;
        EXPECT_NE(init.err.find(c.said), std::string::npos) << init.err;
        EXPECT_EQ(init.err.find("subfolders"), std::string::npos) << init.err;
        EXPECT_EQ(split_count(init.err, "cutting it into"), 0u) << init.err;
        EXPECT_FALSE(std::filesystem::exists(site.path("s.ixl")));
    }
}

// Pages of tables in the site's own folder, beside a start page the css engine refuses: init cuts
// the folder by its pages, by its trial and by --max-records, the start page in the first part, and
// the printed command writes every page.
TEST(InitSplit, TheSitesOwnFolderIsCutByItsPages) {
    const test::Folder site("init-own-folder");
    std::string rows;
    for (int r = 0; r < 1000; ++r) rows += "<tr><td>row " + std::to_string(r) + "<td>cell";
    for (int k = 0; k < 40; ++k)
        site.write("p" + std::to_string(k) + ".htm",
                   "<title>P" + std::to_string(k) + "</title><table>" + rows + "</table>");
    site.write("index.htm", refused_start({}));
    for (const std::vector<std::string>& more : {std::vector<std::string>{}, {"--max-records", "70"}}) {
        SCOPED_TRACE(more.empty() ? "by the trial" : "by --max-records");
        std::vector<std::string> args = {"init", site.path("index.htm"), "--name", "s", "--force"};
        args.insert(args.end(), more.begin(), more.end());
        const Outcome init = run_main(args);
        ASSERT_EQ(init.status, 0) << init.err;
        EXPECT_EQ(init.out.find("left out of"), std::string::npos) << init.out;
        const std::optional<Outcome> converted = run_printed_command(init.out);
        ASSERT_TRUE(converted) << init.out;
        ASSERT_EQ(converted->status, 0) << converted->err;
        const std::vector<int> pages = written_pages(converted->out);
        ASSERT_GE(pages.size(), 2u) << converted->out;
        // The 40 pages, the start page, the contents page and each later part's start page.
        const int written = std::accumulate(pages.begin(), pages.end(), 0);
        EXPECT_EQ(written, 40 + 2 + static_cast<int>(pages.size()) - 1) << converted->out;
    }
}

}  // namespace
}  // namespace folvane
