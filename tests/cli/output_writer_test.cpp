/*
 * Sends run events through session::emit_event and checks what reaches each stream and what the
 * emitter counts. The same event can act differently by form: a message is counted in the JSON
 * form but only written in the text form. DocumentBegins comes first in each event test, since the
 * later events belong to the document it opens. The last test checks print_timings, which reads
 * phase counters shared by the whole process.
 */
#include "cli/output_writer.hpp"

#include <gtest/gtest.h>

#include "lint/render.hpp"

namespace folvane::cli {
namespace {

// Ties one console, emitter and progress together for a run, so that a test can send events as
// calls and then inspect all three.
struct Writer {
    explicit Writer(bool json, bool quiet = false)
        : emitter(lint::emit::Flags{.json = json, .grouping = true, .report = false}),
          progress(progress::for_run(console, quiet, json)) {}
    void operator()(const RunEvent& e) { session::emit_event(progress, emitter, console, e); }
    // The console must stay declared before progress: members are built in declaration order, and
    // progress is made from the console.
    base::CapturedConsole console;
    lint::Emitter emitter;
    progress::Progress progress;
};

TEST(EmitEvent, JsonFormWritesOnlyJsonLinesOnStandardOutput) {
    Writer run(true);
    run(progress::DocumentBegins{1, 1, "Guide"});
    run(progress::Step{"converting"});
    run(progress::PageProgress{1, 2, "a.htm"});
    const diag::Message chosen =
        diag::Message::of("P0003", "legacy engine chosen: the css engine does not port this document");
    run(progress::Message{chosen});
    run(progress::Done{10, "a.pdb"});
    EXPECT_EQ(run.console.err, "");
    // Of the five events only the message gives a line; the document's start, the step, the page
    // progress and the end write nothing here.
    ASSERT_EQ(std::count(run.console.out.begin(), run.console.out.end(), '\n'), 1);
    EXPECT_NE(run.console.out.find(R"("code":"P0003","severity":"warning")"), std::string::npos);
    // The message carries no document name; it comes from the DocumentBegins event before it.
    EXPECT_NE(run.console.out.find(R"("document":"Guide")"), std::string::npos);
    EXPECT_EQ(run.emitter.run_warnings(), 1u);
}

TEST(EmitEvent, TextFormWritesMessagesAboveTheProgressLine) {
    Writer run(false);
    run(progress::DocumentBegins{1, 1, "Guide"});
    const diag::Message something = diag::Message::of("P0003", "something");
    run(progress::Message{something});
    // The path holds a real escape character, which would act on a terminal; the expected text
    // shows it as the four characters \x1B.
    run(progress::Message{
        diag::Message::of("P0020", "the page has no text to convert").file("/a\x1B[2J.htm")});
    run(progress::DiagnosticEvent{
        diag::diagnostic_of(diag::Message::of("E0005", "output file already exists"))});
    EXPECT_EQ(run.console.out, "");
    // Each with its code in its head when its message has one of its own, its names shown safely.
    EXPECT_EQ(
        run.console.err,
        "warning[P0003]: something\nerror[P0020]: the page has no text to convert\n  file: /a\\x1B[2J.htm\n"
        "error[E0005]: output file already exists\n");
    // Two error heads are written, but only the diagnostic event for E0005 is counted; P0020 came
    // as a message.
    EXPECT_EQ(run.emitter.run_errors(), 1u);
    // A message event in the text form is not counted: it is only written, with its code in its
    // head and its control characters escaped.
    EXPECT_EQ(run.emitter.run_warnings(), 0u);
}

TEST(EmitEvent, QuietTextFormWritesNothing) {
    Writer run(false, true);
    run(progress::DocumentBegins{1, 1, "Guide"});
    const diag::Message something = diag::Message::of("P0003", "something");
    run(progress::Message{something});
    diag::Diagnostic d = diag::Diagnostic::of("H0201", "x");
    // H0201 would be written without quiet; here neither the message nor the diagnostic reaches a
    // stream.
    run(progress::DiagnosticEvent{d});
    EXPECT_EQ(run.console.err, "");
    EXPECT_EQ(run.console.out, "");
}

TEST(EmitEvent, CodeCountsAreCountedWithoutALine) {
    // The JSON form is used so that a line written for a count would show up on standard output.
    Writer run(true);
    run(progress::DocumentBegins{1, 1, "Guide"});
    run(progress::CodeCount{3, "E0015"});  // a warning code
    run(progress::CodeCount{2, "Z9999"});  // not in the catalogue: an error
    EXPECT_EQ(run.console.out, "");
    // The number in the event is added, not one per event: 3 for E0015 as warnings, 2 for Z9999 as
    // errors.
    EXPECT_EQ(run.emitter.run_warnings(), 3u);
    EXPECT_EQ(run.emitter.run_errors(), 2u);
    // The counts go to the open document as well as to the run.
    EXPECT_EQ(run.emitter.document_counts().warnings, 3u);
}

TEST(EmitEvent, ExternalsPartClosesTheDocumentAndOpensItsPart) {
    Writer run(true);
    run(progress::DocumentBegins{1, 2, "A"});
    // The externals part keeps the title "A", so the part name is what sets it apart from the
    // document itself.
    run(progress::ExternalsBegins{1, 2, "A"});
    EXPECT_EQ(run.emitter.part(), "externals");
    EXPECT_EQ(run.emitter.document(), "A");
    // The closing of the first document gave its summary line.
    EXPECT_NE(run.console.out.find(R"("type":"summary")"), std::string::npos) << run.console.out;
}

TEST(PrintTimings, ThirteenLinesAndTheCountersGoBackToZero) {
    base::CapturedConsole console;
    // Without a start time nothing is printed.
    session::print_timings(console, "Guide", std::nullopt);
    EXPECT_EQ(console.err, "");
    // Times are cut to whole milliseconds, not rounded: 1,900,000 ns prints as 1 ms. The other two
    // come out even, at 3000 and 25 ms.
    base::add_phase_nanoseconds(base::Phase::Dom, 1'900'000);
    base::add_phase_nanoseconds(base::Phase::LintWait, 3'000'000'000);
    base::add_phase_nanoseconds(base::Phase::Walk, 25'000'000);
    // The start is taken right at the call, so the total stays below one millisecond and prints as
    // 0; it is not the sum of the phases.
    session::print_timings(console, "Guide", base::MonotonicClock::now());
    EXPECT_EQ(console.err,
              "timing: Guide: read 0 ms\ntiming: Guide: dom 1 ms\ntiming: Guide: css 0 ms\n"
              "timing: Guide: builder 0 ms\ntiming: Guide: deflate 0 ms\ntiming: Guide: names 0 ms\n"
              "timing: Guide: assemble 0 ms\ntiming: Guide: serialize 0 ms\ntiming: Guide: write 0 ms\n"
              "timing: Guide: lint 0 ms\ntiming: Guide: lint-wait 3000 ms\ntiming: Guide: walk 25 ms\n"
              "timing: Guide: total 0 ms\n");
    // Printing took the counters with it, so the next document's timings start from zero.
    for (const uint64_t ns : base::take_phase_nanoseconds()) EXPECT_EQ(ns, 0u);
}

}  // namespace
}  // namespace folvane::cli
