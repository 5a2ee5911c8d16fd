// The pages the program generates (dir's index, init's start and bookmark pages) show a name's control
// characters as the messages do, in the page's own code page, and no message asks the user to mend a
// page the program made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "program/program_run.hpp"
#include "short_folder.hpp"

namespace folvane::program {
namespace generated_pages {

namespace fs = std::filesystem;

using test::document_text;
using test::Outcome;
using test::printed_command;
using test::run_main;
using test::write_file;

class GeneratedPages : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = folvane::test::short_temp_directory() / ("folvane-generated-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(std::string_view name) const { return (m_dir / name).string(); }

    fs::path m_dir;
};

bool holds(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

TEST_F(GeneratedPages, DirsIndexShowsAControlCharacterAsTheMessagesDo) {
    fs::create_directories(m_dir / "src");
    write_file(m_dir / "src" / "esc\x1B[31mred.txt", "x\n");
    const Outcome run = run_main({"dir", path("src"), "-o", path("d.pdb")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The index holds nothing past ASCII: the document stays in Windows-1252, and nothing is said.
    EXPECT_FALSE(holds(run.err, "P0013")) << run.err;
    EXPECT_TRUE(holds(run.out, "Windows-1252)")) << run.out;
    const std::string text = document_text(m_dir / "d.pdb");
    EXPECT_TRUE(holds(text, "esc\\x1B[31mred.txt")) << text;
    EXPECT_FALSE(holds(text, "\xEF\xBF\xBD")) << text;
}

// A document that goes to UTF-8 for a page after the index says so, but asks no one to save the
// index, which only the program writes.
TEST_F(GeneratedPages, TheNoteOfADocumentInUtf8AsksNothingOfTheIndex) {
    fs::create_directories(m_dir / "src");
    write_file(m_dir / "src" / "a.txt", "Привет\n");
    const Outcome run = run_main({"dir", path("src"), "-o", path("d.pdb")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(holds(run.err, "note[P0013]")) << run.err;
    EXPECT_FALSE(holds(run.err, "save the first page")) << run.err;
    EXPECT_TRUE(holds(run.err, "fix: none: the first page is one this program generates")) << run.err;
    EXPECT_TRUE(holds(document_text(m_dir / "d.pdb"), "Привет"));
}

// The pages each document of a run's JSON report holds, in order.
std::vector<int> reported_pages(const std::string& report) {
    const std::regex pages("\"type\":\"report\".*\"pages\":([0-9]+),");
    std::vector<int> out;
    for (auto m = std::sregex_iterator(report.begin(), report.end(), pages); m != std::sregex_iterator(); ++m)
        out.push_back(std::stoi((*m)[1].str()));
    return out;
}

// Files whose names a link reads otherwise unless they are escaped: a blank, a C1 control (which a
// numeric reference names as the Windows-1252 character of its number: "&#147;" is U+201C), '%',
// '#', '?', and what ends or begins the attribute's markup: '&', '"', '<'. Each page says its own word.
const std::vector<std::string> kOddNames = {"my page.html",
                                            "a\xC2\x93"
                                            "b.html",
                                            "c\xC2\x80.html",
                                            "c\xC2\x85.html",
                                            "c\xC2\x9B.html",
                                            "c\xC2\x9F.html",
                                            "100%.html",
                                            "a#b.html",
                                            "q?.html",
                                            "a&b.html",
                                            "a\"b<c>.html",
                                            "nb\xC2\xA0sp.html"};

void write_odd_pages(const fs::path& folder) {
    fs::create_directories(folder);
    for (size_t k = 0; k < kOddNames.size(); ++k)
        write_file(folder / kOddNames[k],
                   "<title>Page " + std::to_string(k) + "</title><p>word" + std::to_string(k));
}

// Every link of the pages init writes names the file it lists, whatever its name, in pages of
// either charset (init's follow the start page's): its printed command notes nothing of init's
// pages and holds each page.
TEST_F(GeneratedPages, InitsPagesLinkEveryFileTheyList) {
    const std::pair<const char*, const char*> starts[] = {
        {"ASCII", "<title>Home</title><p>home"},
        {"UTF-8",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; "
         "charset=utf-8\"><title>Home</title><p>h\xC3\xA9"},
    };
    for (const auto& [charset, start] : starts) {
        SCOPED_TRACE(charset);
        fs::remove_all(m_dir / "site");
        write_odd_pages(m_dir / "site");
        write_file(m_dir / "site" / "index.htm", start);
        const Outcome init = run_main({"init", path("site/index.htm"), "--name", "s"});
        ASSERT_EQ(init.status, 0) << init.err;
        std::vector<std::string> command = printed_command(init.out);
        ASSERT_FALSE(command.empty()) << init.out;
        command.insert(command.end(), {"--report", "json"});
        const Outcome converted = run_main(command);
        ASSERT_EQ(converted.status, 0) << converted.err;
        for (const char* code : {"L0001", "L0004", "L0005", "P0007"})
            EXPECT_FALSE(holds(converted.err, code)) << converted.err;
        // sommaire.htm, the start page and every page of the folder.
        EXPECT_EQ(reported_pages(converted.out), std::vector<int>{static_cast<int>(kOddNames.size()) + 2})
            << converted.out;
    }
}

// dir's index links the same files: each is a page of the document.
TEST_F(GeneratedPages, DirsIndexLinksEveryFileItLists) {
    write_odd_pages(m_dir / "site");
    const Outcome run = run_main({"dir", path("site"), "-o", path("d.pdb")});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* code : {"L0001", "L0004", "L0005", "P0007"})
        EXPECT_FALSE(holds(run.err, code)) << run.err;
    // The index and every page of the folder, and no page of links that lead nowhere.
    EXPECT_TRUE(holds(run.out, "(" + std::to_string(kOddNames.size() + 1) + " pages,")) << run.out;
    EXPECT_FALSE(holds(document_text(m_dir / "d.pdb"), "Unresolved links")) << document_text(m_dir / "d.pdb");
}

// A document that goes to UTF-8 for a page after init's start page asks no one to save that
// page, which only the program writes; the site's own first page is still the user's to mend.
TEST_F(GeneratedPages, TheNoteOfADocumentInUtf8AsksNothingOfInitsPages) {
    fs::create_directories(m_dir / "site");
    write_file(m_dir / "site" / "index.htm", "<title>Home</title><p>home <a href=\"ru.htm\">ru</a>");
    write_file(m_dir / "site" / "ru.htm",
               "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
               "<title>Ru</title></head><body><p>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
    const Outcome init = run_main({"init", path("site/index.htm"), "--name", "s"});
    ASSERT_EQ(init.status, 0) << init.err;
    const std::vector<std::string> command = printed_command(init.out);
    ASSERT_FALSE(command.empty()) << init.out;
    const Outcome converted = run_main(command);
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_TRUE(holds(converted.err, "note[P0013]")) << converted.err;
    EXPECT_FALSE(holds(converted.err, "save the first page")) << converted.err;
    EXPECT_TRUE(holds(converted.err, "fix: none: the first page is one this program generates"))
        << converted.err;

    // The same site converted from its own start page: that page is the user's.
    const Outcome own = run_main({path("site/index.htm"), "--follow", "-o", path("own.pdb")});
    ASSERT_EQ(own.status, 0) << own.err;
    EXPECT_TRUE(holds(own.err, "save the first page")) << own.err;
}

}  // namespace generated_pages
}  // namespace folvane::program
