// A document's name is in Windows-1252, whatever its text: on every road that gives a title (the
// page's file name, -t, a list's <Title>, the legacy engine's <title>, dir's folder), the "Title: "
// line shows what the name holds, as `info` and the report read it back, a warning (P0027) names the
// first character it could not hold, and the report counts them with the text's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "program/program_run.hpp"

namespace folvane::program {
namespace title_roads {

namespace fs = std::filesystem;

using test::Outcome;
using test::run_main;
using test::write_file;

class Title : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("folvane-title-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "Ωdir");
        write_file(m_dir / "Ωmega.html", "<p>hi</p>");
        write_file(m_dir / "plain.html", "<p>hi</p>");
        write_file(m_dir / "titled.html",
                   "<html><head><title>Справка</title></head><body><p>x</p></body></html>");
        write_file(m_dir / "Ωdir" / "a.txt", "x\n");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(std::string_view name) const { return (m_dir / name).string(); }

    fs::path m_dir;
};

bool holds(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

TEST_F(Title, TheTitleLineShowsWhatTheNameHoldsAndTheLossIsSaid) {
    struct Case {
        std::vector<std::string> args;  // -o and the output follow
        std::string output;
        std::string held;      // the document's name, read back
        std::string first;     // the first character lost, as the warning names it; empty for none
        std::string replaced;  // the report's count; empty where the run writes no report
    };
    const std::vector<Case> cases = {
        {{path("Ωmega.html"), "--report", "json"}, "o1.pdb", "?mega", "U+03A9 \"Ω\"", "1"},
        {{path("plain.html"), "-t", "Привет мир", "--report", "json"},
         "o2.pdb",
         "?????? ???",
         "U+041F \"П\"",
         "9"},
        {{path("plain.html"), "-t", "a→b", "--report", "json"}, "o3.pdb", "a->b", "U+2192 \"→\"", "1"},
        {{path("titled.html"), "--engine", "legacy", "--report", "json"},
         "o4.pdb",
         "???????",
         "U+0421 \"С\"",
         "7"},
        {{path("plain.html"), "-t", "Ωdoc", "--format", "doc", "--report", "json"},
         "o5.pdb",
         "?doc",
         "U+03A9 \"Ω\"",
         "1"},
        {{"dir", path("Ωdir")}, "o6.pdb", "?dir", "U+03A9 \"Ω\"", ""},
        {{path("list.ixl")}, "o8.pdb", "?list", "U+03A9 \"Ω\"", ""},
        // A title the name holds: no word, no count, the bytes as ever.
        {{path("plain.html"), "-t", "Café – 5 €", "--report", "json"}, "o7.pdb", "Café – 5 €", "", "0"},
    };
    // The list, as crawl writes it with the title given.
    ASSERT_EQ(run_main({"crawl", path("plain.html"), "-t", "Ωlist", "-q", "-o", path("list.ixl")}).status, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        std::vector<std::string> args = c.args;
        args.push_back("-o");
        args.push_back(path(c.output));
        const std::string written = path(c.output);
        const Outcome run = run_main(args);
        ASSERT_EQ(run.status, 0) << run.err;
        // Under --report json, standard output holds the report alone: the Title: line goes beside
        // the warnings.
        const bool report = std::find(c.args.begin(), c.args.end(), "--report") != c.args.end();
        const std::string& human = report ? run.err : run.out;
        EXPECT_TRUE(holds(human, "Title: " + c.held + "\n")) << human;
        const Outcome info = run_main({"info", written});
        EXPECT_TRUE(holds(info.out, "Title:    " + c.held + "\n")) << info.out;
        if (c.first.empty()) {
            EXPECT_FALSE(holds(run.err, "P0027")) << run.err;
        } else {
            EXPECT_TRUE(holds(run.err, "warning[P0027]: the document's name cannot hold")) << run.err;
            EXPECT_TRUE(holds(run.err, "  name: " + c.held + "\n")) << run.err;
            EXPECT_TRUE(holds(run.err, "the first: " + c.first + "\n")) << run.err;
        }
        if (!c.replaced.empty()) {
            EXPECT_TRUE(holds(run.out, "{\"type\":\"report\",\"title\":\"" + c.held + "\"")) << run.out;
            EXPECT_TRUE(holds(run.out, "\"characters_replaced\":" + c.replaced + "}")) << run.out;
        }
    }
}

// The check of a page tells what its document's name would lose, as a coded line.
TEST_F(Title, CheckSaysTheNameLossInJson) {
    const Outcome run = run_main({"check", path("Ωmega.html"), "--diagnostics", "json"});
    EXPECT_TRUE(holds(run.out, R"("code":"P0027","severity":"warning")")) << run.out;
    EXPECT_TRUE(holds(run.out, R"("title":"Ωmega","name":"?mega")")) << run.out;
}

// The one title the css engine refuses: dir's failure asks for another title, and another converts.
TEST_F(Title, DirAsksForAnotherTitleWhereTheEngineRefusesTheOneGiven) {
    Outcome run = run_main({"dir", path("Ωdir"), "-t", "dIzev", "-o", path("d.pdb")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(holds(run.err, "error[P0001]: the folder cannot be converted\n")) << run.err;
    EXPECT_TRUE(holds(run.err, "\n  fix: give another title with -t\n")) << run.err;
    EXPECT_FALSE(fs::exists(m_dir / "d.pdb"));
    run = run_main({"dir", path("Ωdir"), "-t", "dIzev notes", "-o", path("d.pdb")});
    EXPECT_EQ(run.status, 0) << run.err;
}

}  // namespace title_roads
}  // namespace folvane::program
