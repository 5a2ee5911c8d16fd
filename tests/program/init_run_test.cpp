// init on a site it splits: what it says while it works and in its report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "program/program_run.hpp"
#include "short_folder.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using test::Outcome;
using test::printed_command;
using test::run_main;

// A site of three folders that init splits into three parts: the pages of one part link to
// pages of another, and one page links nowhere.
class SplitSite : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = folvane::test::short_temp_directory() / ("folvane-init-run-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        put("index.htm", "<title>Home</title><p>home <a href=\"a/x.htm\">x</a> <a href=\"b/y.htm\">y</a>");
        put("a/x.htm", "<title>X</title><p>x words <a href=\"../b/y.htm\">y</a>");
        put("a/z.htm", "<title>Z</title><p>z words, no link");
        put("b/y.htm", "<title>Y</title><p>y words <a href=\"../index.htm\">home</a>");
    }
    void TearDown() override { fs::remove_all(m_dir); }
    void put(const std::string& name, std::string_view text) const {
        fs::create_directories((m_dir / name).parent_path());
        test::write_file(m_dir / name, text);
    }
    Outcome init() const {
        return run_main({"init", (m_dir / "index.htm").string(), "--name", "s", "--title", "Site", "--author",
                         "a", "--year", "2020", "--max-records", "1"});
    }
    fs::path m_dir;
};

// init shows the conversion it tries, document by document; it counts the site's pages once (the
// link walk's count is not a second one, nor the documents' pages summed); a part it converted is
// given the figures of that conversion, not the estimate beside them.
TEST_F(SplitSite, InitShowsItsTrialAndTellsItsFiguresOnce) {
    const Outcome o = init();
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* step :
         {"trying the command: document 1/3, s...", "trying the command: document 3/3, s_part_3..."})
        EXPECT_NE(o.err.find(step), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("pages found"), std::string::npos) << o.err;
    EXPECT_NE(o.out.find("Pages: 4 in 3 folders\n"), std::string::npos) << o.out;
    EXPECT_TRUE(
        std::regex_search(o.out, std::regex(R"(\nconverted in memory [^:]*: \d+ records in 3 documents\n)")))
        << o.out;
    const std::regex part_line(R"(  part \d+: [^\n]*\n)");
    size_t parts = 0;
    for (auto m = std::sregex_iterator(o.out.begin(), o.out.end(), part_line); m != std::sregex_iterator();
         ++m) {
        ++parts;
        const std::string line = m->str();
        EXPECT_TRUE(
            std::regex_search(line, std::regex(R"(; \d+ pages?, \d+ records by the (css|legacy) engine\n$)")))
            << line;
        EXPECT_EQ(line.find("estimated"), std::string::npos) << line;
    }
    EXPECT_EQ(parts, 3u) << o.out;
}

// The figures of each part line of init's report: "N pages, R records, engine".
std::vector<std::string> announced_parts(const std::string& report) {
    const std::regex part_line(
        "  part [0-9]+: [^\n]*; ([0-9]+) pages?, ([0-9]+) records by the ([a-z]+) engine\n");
    std::vector<std::string> out;
    for (auto m = std::sregex_iterator(report.begin(), report.end(), part_line); m != std::sregex_iterator();
         ++m)
        out.push_back((*m)[1].str() + " pages, " + (*m)[2].str() + " records, " + (*m)[3].str());
    return out;
}

// The same figures of each document a run's JSON report gives.
std::vector<std::string> written_parts(const std::string& report) {
    const std::regex document("\"records\":([0-9]+),.*\"pages\":([0-9]+),.*\"engine\":\"([a-z]+)\"");
    std::vector<std::string> out;
    for (auto m = std::sregex_iterator(report.begin(), report.end(), document); m != std::sregex_iterator();
         ++m)
        out.push_back((*m)[2].str() + " pages, " + (*m)[1].str() + " records, " + (*m)[3].str());
    return out;
}

// Each part's specifications name the pages of the other parts; the list init writes keeps in each
// document only those its conversion applies, on either engine, so that the printed command notes
// none as never applied and still writes what init announced. On the css engine a link counts as
// it is written; a link from a page's own folder (../own.htm) names no prefix and brings the page
// into the part; the legacy engine, which converts a part the css engine refuses, stops its walk
// at a page of another part by its path from the site's folder.
TEST(InitSpecifications, TheCommandAppliesEverySpecificationOfInitsList) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> pages;
        std::vector<std::string> parts;
    };
    const std::string home = "<title>Home</title><p><a href=\"a/x.htm\">x</a> <a href=\"b/y.htm\">y</a>";
    const auto upward = [](std::string tail) {
        return std::vector<std::pair<std::string, std::string>>{
            {"index.htm", "<title>Site</title><p><a href=\"d/own.htm\">own</a>"},
            {"d/own.htm", "<title>Own</title><p><a href=\"sub/p.htm\">p</a>"},
            {"d/sub/p.htm", "<title>P</title><p><a href=\"../own.htm\">own</a>" + tail}};
    };
    const Case cases[] = {
        {"links across folders",
         {{"index.htm", home},
          {"a/x.htm", "<title>X</title><p>x <a href=\"../b/y.htm\">y</a>"},
          {"a/z.htm", "<title>Z</title><p>z, no link"},
          {"b/y.htm", "<title>Y</title><p>y <a href=\"../index.htm\">home</a>"}},
         {"2 pages, 23 records, css", "3 pages, 23 records, css", "2 pages, 23 records, css"}},
        {"links from their own folder",
         upward(""),
         {"2 pages, 23 records, css", "3 pages, 23 records, css", "3 pages, 23 records, css"}},
        {"a page the css engine refuses",
         upward("<form><input></form>"),
         {"2 pages, 23 records, css", "2 pages, 23 records, legacy", "2 pages, 23 records, legacy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Folder site("init-specifications");
        for (const auto& [name, text] : c.pages) site.write(name, text);
        const Outcome init =
            run_main({"init", site.path("index.htm"), "--name", "site", "--max-records", "1"});
        ASSERT_EQ(init.status, 0) << init.err;
        EXPECT_EQ(announced_parts(init.out), c.parts) << init.out;
        std::vector<std::string> command = printed_command(init.out);
        ASSERT_EQ(command.size(), 3u) << init.out;
        command.insert(command.end(), {"--report", "json"});
        const Outcome converted = run_main(command);
        ASSERT_EQ(converted.status, 0) << converted.err;
        EXPECT_EQ(converted.err.find("L0301"), std::string::npos) << converted.err;
        EXPECT_EQ(written_parts(converted.out), c.parts) << converted.out;
    }
}

// A part left out of the list by an exclude is tried again alone: the trial goes on from it, and
// the parts before it keep the figures of their conversion.
TEST(InitSpecifications, TheTrialGoesOnFromThePartItLeftAPageOutOf) {
    const test::Folder site("init-resumed");
    site.write("index.htm", "<title>Home</title><p>home <a href=\"a/p.htm\">p</a> <a href=\"b/s.htm\">s</a>");
    site.write("a/p.htm", "<title>P</title><p>p words <a href=\"../b/s.htm\">s</a>");
    site.write(
        "b/s.htm",
        "<title>S</title><p><input> s words <a href=\"q.htm\">q</a> <a href=\"../index.htm\">home</a>");
    site.write("b/q.htm",
               "<html><body><input>\n<table><tr><td>" + std::string(70000, 'x') + "<tr><td>b</table>");
    const Outcome init = run_main({"init", site.path("index.htm"), "--name", "s", "--max-records", "1"});
    ASSERT_EQ(init.status, 0) << init.err;
    EXPECT_NE(init.out.find("left out of s_part_3: --exclude"), std::string::npos) << init.out;
    const auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = init.err.find(text); at != std::string::npos; at = init.err.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("trying the command: document 1/3"), 1u) << init.err;
    EXPECT_EQ(count("trying the command: document 2/3"), 1u) << init.err;
    EXPECT_EQ(count("trying the command: document 3/3"), 2u) << init.err;
    const std::vector<std::string> parts = {"2 pages, 23 records, css", "2 pages, 23 records, css",
                                            "2 pages, 23 records, legacy"};
    EXPECT_EQ(announced_parts(init.out), parts) << init.out;
    std::vector<std::string> command = printed_command(init.out);
    ASSERT_EQ(command.size(), 3u) << init.out;
    command.insert(command.end(), {"--report", "json"});
    const Outcome converted = run_main(command);
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(written_parts(converted.out), parts) << converted.out;
}

}  // namespace
}  // namespace folvane
