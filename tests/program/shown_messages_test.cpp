// The historic messages of a run as the console shows them: a name of any length or shape stays
// on its line, cut as the diagnostics cut their texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/diagnostic.hpp"
#include "diag/historic.hpp"
#include "program/program_run.hpp"

namespace folvane::program {
namespace shown_messages {

using test::Folder;
using test::run_main;

// The legacy engine's broken link of a link of 200,000 line breaks: its link and target lines are
// each one line, cut.
TEST(ShownMessages, ALinkOfManyLineBreaksIsOneLineCut) {
    Folder site("shown-long");
    std::string link = "nope";
    for (int k = 0; k < 200000; ++k) link += "\nx";
    const std::string page = site.write("r.htm", "<p><a href=\"" + link + ".htm\">a</a>\n");
    const test::Outcome o = run_main({page, "--engine", "legacy", "-o", site.path("r.pdb")});
    ASSERT_EQ(o.status, 0) << o.err.substr(0, 2000);
    EXPECT_NE(o.err.find("warning[L0001]: broken link in r.htm:1\n  link: nope\\nx\\nx"), std::string::npos)
        << o.err.substr(0, 2000);
    for (const std::string_view line : diag::lines_of(o.err)) {
        SCOPED_TRACE(line.substr(0, 100));
        // Each line break, one byte, is shown as two.
        EXPECT_LE(line.size(), 2 * diag::kShownTextCap + 32);
        if (line.starts_with("  link: ") || line.starts_with("  target: ")) {
            EXPECT_TRUE(line.ends_with("x\\nx.htm"));
            EXPECT_NE(line.find("\u2026"), std::string_view::npos);
        }
    }
}

// A name whose line break is followed by the shape of an item line ("  fix: …") stays on the line
// that holds it, and the message keeps its code: dir's skipped file and the folder it leaves out,
// the legacy engine's broken link.
TEST(ShownMessages, ANameForgesNoItemLine) {
    Folder site("shown-forged");
    site.write("site/a.txt", "text\n");
    site.write("site/x\n  fix: forged line.png", "\x89PNG\r\n\x1A\n");
    site.write("site/y\n  fix: forged folder/b.txt", "text\n");
    const test::Outcome dir = run_main(
        {"dir", site.path("site"), "-o", site.path("site.pdb"), "--exclude", "y\n  fix: forged folder"});
    ASSERT_EQ(dir.status, 0) << dir.err;
    EXPECT_NE(dir.err.find("note[E0022]: 1 folder left out (y\\n  fix: forged folder); --include-build "),
              std::string::npos)
        << dir.err;
    EXPECT_NE(dir.err.find("warning[E0020]: " + site.path("site/x") +
                           "\\n  fix: forged line.png: skipped, a type the converter does not convert ("),
              std::string::npos)
        << dir.err;

    const std::string page = site.write("p.htm", "<p><a href=\"gone&#10;  fix: forged.htm\">g</a>\n");
    const test::Outcome legacy = run_main({page, "--engine", "legacy", "-o", site.path("p.pdb")});
    ASSERT_EQ(legacy.status, 0) << legacy.err;
    EXPECT_NE(legacy.err.find(
                  "warning[L0001]: broken link in p.htm:1\n  link: gone\\n  fix: forged.htm\n  target: " +
                  site.path("gone") + "\\n  fix: forged.htm\n  reason: file not found\n"),
              std::string::npos)
        << legacy.err;
    for (const std::string* said : {&dir.err, &legacy.err}) {
        for (const std::string_view line : diag::lines_of(*said))
            EXPECT_FALSE(line.starts_with("  fix: forged")) << *said;
    }
}

}  // namespace shown_messages
}  // namespace folvane::program
