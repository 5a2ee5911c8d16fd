/*
 * Checks the results of writing an output file and the filter on diagnostics kept for the css
 * engine. The first test works in a real temporary directory and compares failure words, codes and
 * the printed block. The second sends diagnostics through a RunOutputCell into a captured console
 * and looks for their codes in the JSON lines.
 */
#include "cli/output_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli/output_writer.hpp"
#include "diag/text.hpp"

namespace folvane::cli {
namespace {

namespace fs = std::filesystem;

// The content does not matter: the tests look at the result of each write and do not read the
// bytes back.
const base::Bytes kData{1, 2, 3};

TEST(OutputFile, FailureTextsAndTheirCodes) {
    // The process id keeps test processes running at the same time apart; the directory is cleared
    // first in case an earlier process had the same id.
    const fs::path dir = fs::temp_directory_path() / ("folvane-outfile-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string target = (dir / "Guide.pdb").string();
    base::output::Journal journal;
    ASSERT_TRUE(cli::write_output_file(journal, target, kData, false).has_value());

    // The same journal wrote this file a moment ago, yet without force the second write is still
    // refused.
    auto again = cli::write_output_file(journal, target, kData, false);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(diag::text_block(again.error()),
              "error[E0005]: output file already exists (it is never replaced without --force)\n  file: " +
                  target + "\n  fix: add --force to replace it, or give another output path with -o");

    // The path check gives the same E0005 refusal without any data to write, and force lifts it.
    auto refused = session::check_output_path(target, false);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, "E0005");
    EXPECT_TRUE(session::check_output_path(target, true).has_value());

    // The directory "no" is not created, and the write does not create it either, so the system's
    // error 2 comes back under E0006.
    const std::string missing = (dir / "no" / "Guide.pdb").string();
    auto failed = cli::write_output_file(journal, missing, kData, false);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().words, "cannot write " + missing + ": No such file or directory (os error 2)");
    EXPECT_EQ(failed.error().code, "E0006");
    fs::remove_all(dir);
}

TEST(KeepCssHtmlDiagnostics, OnlyTheChecksThatStillApply) {
    base::CapturedConsole console;
    // With json set, a diagnostic that passes the filter leaves its code on standard output, where
    // the searches below can find it.
    lint::Emitter emitter(lint::emit::Flags{.json = true, .grouping = true, .report = false});
    progress::Progress progress = progress::for_run(console, false, true);
    RunOutput output(progress, emitter, console);
    RunOutputCell cell(output);
    output(progress::DocumentBegins{1, 1, "Guide"});
    // The first letter does not decide alone: P0008 is kept while P0005 is dropped. The empty code
    // is only passed through, with no check on what it writes.
    for (const char* code : {"H0201", "X0101", "L0001", "P0008", "C0001", "P0005", ""}) {
        keep_css_html_diagnostics(cell, diag::Diagnostic::of(code, "m"));
    }
    EXPECT_NE(console.out.find(R"("code":"H0201")"), std::string::npos);
    EXPECT_NE(console.out.find(R"("code":"P0008")"), std::string::npos);
    EXPECT_NE(console.out.find(R"("code":"C0001")"), std::string::npos);
    EXPECT_EQ(console.out.find("X0101"), std::string::npos);
    EXPECT_EQ(console.out.find("L0001"), std::string::npos);
    EXPECT_EQ(console.out.find("P0005"), std::string::npos);
}

}  // namespace
}  // namespace folvane::cli
