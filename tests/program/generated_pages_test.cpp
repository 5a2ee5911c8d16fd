// The pages the program generates (dir's index, init's start and bookmark pages) show a name's control
// characters as the messages do, in the page's own code page, and no message asks the user to mend a
// page the program made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program/program_run.hpp"

namespace folvane::program {
namespace generated_pages {

namespace fs = std::filesystem;

using test::document_text;
using test::Outcome;
using test::run_main;
using test::write_file;

class GeneratedPages : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("folvane-generated-" + std::to_string(::getpid()));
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

}  // namespace generated_pages
}  // namespace folvane::program
