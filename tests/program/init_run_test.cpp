// init on a site it splits: what it says while it works and in its report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "program/program_run.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using test::Outcome;
using test::run_main;

// A site of three folders that init splits into three parts: the pages of one part link to
// pages of another, and one page links nowhere.
class SplitSite : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("folvane-init-run-" + std::to_string(::getpid()));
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

}  // namespace
}  // namespace folvane
