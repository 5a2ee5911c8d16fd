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

}  // namespace shown_messages
}  // namespace folvane::program
