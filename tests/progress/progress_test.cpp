/*
 * Feeds run events one at a time to the progress drawer and compares the text it writes with the
 * exact bytes expected. Away from a console the drawer writes finished lines, thinned by
 * percentage or page count; on a console it redraws one line after a carriage return, padding over
 * leftovers and holding back page events by time. Each test's fixture joins a captured console to
 * a hand-moved clock, so no test waits. Event order matters: DocumentBegins comes first because
 * later lines carry its header, and the drawn width and time persist between events.
 */
#include "progress/progress.hpp"

#include <gtest/gtest.h>

#include "base/utf8.hpp"

namespace folvane::progress {
namespace {

using namespace std::chrono_literals;

// The clock stands still until a test adds to it. The lambda keeps this fixture's address, so a
// copied or moved fixture would go on reading the old one's clock. `captured` must stay declared
// before `progress`, which is built from it.
struct Fixture {
    explicit Fixture(bool console) {
        captured.terminal = console;
        progress.console_mode = console;
        progress.now = [this] { return clock; };
    }
    void operator()(const RunEvent& e) { draw(progress, e); }
    base::CapturedConsole captured;
    Progress progress{captured, true};
    Clock::time_point clock{};
};

TEST(Progress, AwayFromAConsoleOnlyFinishedLines) {
    Fixture f(false);
    f(DocumentBegins{1, 1, "Guide"});
    EXPECT_EQ(f.captured.err, "");  // no "starting" line
    // The clock never moves here, so the percentage alone thins the lines: it is rounded down, so
    // page 1 of 200 gives 0, and pages 2 and 3 both give 1 and share one line.
    for (uint64_t n = 1; n <= 200; ++n) f(PageProgress{n, 200, "p.htm"});
    f(Step{"converting"});
    f(Done{1234, "out/Guide.pdb"});
    const std::string& err = f.captured.err;
    EXPECT_EQ(err.find('\r'), std::string::npos);
    // One line per percentage point, 0 to 100.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 101 + 2);
    EXPECT_TRUE(err.starts_with(
        "[doc 1/1 Guide]    0 %  page 1/200  p.htm\n[doc 1/1 Guide]    1 %  page 2/200  p.htm\n"));
    EXPECT_TRUE(
        err.ends_with("[doc 1/1 Guide]  100 %  page 200/200  p.htm\n[doc 1/1 Guide]  converting...\n"
                      "[doc 1/1 Guide]  done, 1234 bytes  out/Guide.pdb\n"));
}

TEST(Progress, WalkProgressEveryThousandPagesAwayFromAConsole) {
    Fixture f(false);
    f(DocumentBegins{2, 3, "D"});
    // Neither 0 nor 2500 gives a line.
    for (uint64_t n = 0; n <= 2500; ++n) f(WalkProgress{n, 7});
    f(WalkFinished{2501});
    EXPECT_EQ(f.captured.err,
              "[doc 2/3 D]  exploring links... 1000 pages read, 7 waiting\n"
              "[doc 2/3 D]  exploring links... 2000 pages read, 7 waiting\n"
              "[doc 2/3 D]  exploring links... 2501 pages found\n");
}

TEST(Progress, NothingWhenNotShown) {
    base::CapturedConsole c;
    c.terminal = true;
    Progress p = for_run(c, false, true);
    draw(p, DocumentBegins{1, 1, "x"});
    const diag::Message x = diag::Message::of("P0003", "x");
    draw(p, Message{x});
    draw(p, PageProgress{1, 1, "a"});
    EXPECT_EQ(c.err, "");
    Progress q = for_run(c, true, false);
    draw(q, Message{x});
    EXPECT_EQ(c.err, "");
}

TEST(Progress, ConsoleLinesAreRedrawnInPlace) {
    Fixture f(true);
    f(DocumentBegins{1, 1, "Guide"});
    EXPECT_EQ(f.captured.err, "\r[doc 1/1 Guide]  starting");
    f.captured.err.clear();
    // "go..." is three characters shorter than "starting", hence three blanks.
    f(Step{"go"});
    // The shorter line blanks out what is left of the longer one.
    EXPECT_EQ(f.captured.err, "\r[doc 1/1 Guide]  go...   ");
    f.captured.err.clear();
    // A message clears the line and stands on its own; the next drawing starts below it.
    const diag::Message careful = diag::Message::of("P0003", "careful");
    f(Message{careful});
    // The 22 blanks cover the 15 of the header, two spaces and "go..."; the padding drawn earlier
    // is not counted.
    EXPECT_EQ(f.captured.err, "\r" + std::string(22, ' ') + "\rwarning[P0003]: careful\n");
    f.captured.err.clear();
    f(Done{5, "a.pdb"});
    EXPECT_EQ(f.captured.err, "\r[doc 1/1 Guide]  done, 5 bytes  a.pdb\n");
    EXPECT_EQ(f.progress.width, 0u);
}

TEST(Progress, PageEventsAreThrottledButTheLastIsDrawn) {
    Fixture f(true);
    f(DocumentBegins{1, 1, "G"});
    f.captured.err.clear();
    // The line DocumentBegins drew at this same instant does not hold the first page back.
    f(PageProgress{1, 3, "a"});
    EXPECT_NE(f.captured.err.find("page 1/3"), std::string::npos);
    f.clock += 10ms;
    f(PageProgress{2, 3, "b"});
    EXPECT_EQ(f.captured.err.find("page 2/3"), std::string::npos);
    f.clock += 10ms;
    // Only 20 ms have passed, but the page number equals the total, so it is drawn.
    f(PageProgress{3, 3, "c"});
    EXPECT_NE(f.captured.err.find("100 %  page 3/3  c"), std::string::npos);
    // The late last page kept the old drawing time: 100 ms after the first, drawing resumes.
    f.clock += 80ms;
    f(PageProgress{1, 2, "d"});
    EXPECT_NE(f.captured.err.find("page 1/2"), std::string::npos);
}

TEST(Progress, LongPageNamesAreCutInTheirMiddle) {
    const std::string name = "folder/" + std::string(100, 'x') + "/\xC3\xA9t\xC3\xA9.htm";
    const std::string line = page_line("[doc 1/1 G]", 5, 10, name);
    EXPECT_EQ(base::utf8::count_scalars(line), 79u);
    EXPECT_NE(line.find("..."), std::string::npos);
    EXPECT_TRUE(line.starts_with("[doc 1/1 G]   50 %  page 5/10  folder/xxx"));
    EXPECT_TRUE(line.ends_with("/\xC3\xA9t\xC3\xA9.htm"));
    // A short name is written whole.
    EXPECT_EQ(page_line("[doc 1/1 G]", 1, 0, "a.htm"), "[doc 1/1 G]  100 %  page 1/0  a.htm");
    // A prefix of 76 characters or more leaves no room for the name.
    const std::string header = "[doc 1/1 " + std::string(47, 'T') + "]";
    // The prefix is 57 + 7 + 2 + 8 + 2 = 76 characters, leaving 3 of the 79, no more than the dots
    // alone would fill.
    const std::string prefix_only = page_line(header, 1, 1, "a.htm");
    EXPECT_EQ(base::utf8::count_scalars(prefix_only), 76u);
    EXPECT_TRUE(prefix_only.ends_with("page 1/1  "));
    // One character less of prefix: room for 4, so the name is cut to "..." and its last character.
    EXPECT_TRUE(
        page_line("[doc 1/1 " + std::string(46, 'T') + "]", 1, 1, "a.htm").ends_with("page 1/1  ...m"));
}

TEST(Progress, DiagnosticsAreWrittenAsMessages) {
    Fixture f(false);
    const diag::Diagnostic d =
        diag::diagnostic_of(diag::Message::of("E0005", "output file already exists").fix("add --force"));
    f(DiagnosticEvent{d});
    // The count adds nothing to the expected text.
    f(CodeCount{3, "H0201"});
    EXPECT_EQ(f.captured.err, "error[E0005]: output file already exists\n  fix: add --force\n");
}

}  // namespace
}  // namespace folvane::progress
