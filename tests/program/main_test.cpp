#include "program/main.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <new>

#include "cli/help.hpp"
#include "lint/session.hpp"

namespace folvane::program {
namespace {

using cli::kMainHelp;

using Args = std::vector<std::string>;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome run_main(const Args& args) {
    base::CapturedConsole console;
    const int status = main(args, console);
    return {status, console.out, console.err};
}

TEST(Main, HelpAndVersion) {
    const std::string help = std::string(kMainHelp) + "\n";
    for (const Args& args : {Args{}, Args{"--help"}, Args{"-h"}, Args{"page.htm", "-h"},
                             Args{"check", "--help"}, Args{"info", "-h"}}) {
        const Outcome o = run_main(args);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, help);
        EXPECT_EQ(o.err, "");
    }
    const Outcome v = run_main({"-V"});
    EXPECT_EQ(v.status, 0);
    EXPECT_TRUE(v.out.starts_with("Folvane Builder 0.1.29\n"));
    EXPECT_EQ(std::count(v.out.begin(), v.out.end(), '\n'), 2);
    // The help text: its head, its last option line and a closing line after a blank one.
    EXPECT_TRUE(help.starts_with("Folvane Builder - convert HTML into an dIzev document (.pdb)\n\nUSAGE:\n"));
    EXPECT_NE(help.find("\n    -V, --version             Show the version\n\nSeveral input files"),
              std::string::npos);
    EXPECT_NE(help.find("the usage of each command.\n\n"), std::string::npos);
}

TEST(Main, ParsingFailuresInBothForms) {
    Outcome o = run_main({"-o"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "error: -o needs a value\n");

    o = run_main({"--diagnostics", "json", "--bogus", "--help"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1);
    EXPECT_TRUE(o.out.starts_with(
        R"({"type":"diagnostic","code":"E0003","severity":"error","message":"unknown option '--bogus'")"));

    // The pre-scan did not choose JSON: the failure is text.
    o = run_main({"--diagnostics", "yaml"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "error: unknown diagnostics format 'yaml' (use text or json)\n");

    o = run_main({"check", "--bogus"});
    EXPECT_EQ(o.status, 2);
}

TEST(Main, ArgumentsThatAreNotUtf8) {
    Outcome o = run_main({"a\xFF.htm", "--diagnostics", "json"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1);
    EXPECT_NE(o.out.find(R"("code":"E0004")"), std::string::npos);
    EXPECT_NE(o.out.find(R"("fields":{"argument":"a)"
                         "\xEF\xBF\xBD"
                         R"(.htm"})"),
              std::string::npos);

    o = run_main({"--diagnostics", "json", "x\xC0"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("E0004"), std::string::npos);

    o = run_main({"a\xFF.htm"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.err.starts_with(
        "error: command-line argument is not valid UTF-8\n  argument: a\xEF\xBF\xBD.htm\n"));
    EXPECT_EQ(o.err.find("error: error:"), std::string::npos);
}

TEST(Main, EveryCommandWordReachesItsCommand) {
    for (const auto& [word, help] : {std::pair{"dir", cli::kDirHelp}, std::pair{"init", cli::kInitHelp}}) {
        const Outcome o = run_main({word, "--help"});
        EXPECT_EQ(o.status, 0) << word;
        EXPECT_EQ(o.out, std::string(help) + "\n") << word;
    }
    EXPECT_EQ(run_main({"capabilities"}).status, 0);
    EXPECT_EQ(run_main({"check"}).status, 2);
}

TEST(Main, InfoDescribesADocumentOrSaysWhyItCannot) {
    const std::string doc = FOLVANE_TEST_DATA "/read/guide-txt2pdbdoc.pdb";
    Outcome o = run_main({"info", doc});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.out.starts_with("File:     " + doc + "\n")) << o.out;
    EXPECT_NE(o.out.find("Kind:     Palm Doc text (opened by dIzev)\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.err, "");

    o = run_main({"info", "no-such-document.pdb"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.starts_with("error: cannot read the document (")) << o.err;
    EXPECT_NE(o.err.find("fix: check the path of the .pdb file"), std::string::npos) << o.err;

    o = run_main({"info", FOLVANE_TEST_DATA "/README.md"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
}

TEST(Main, EarlyFailuresOfTheDefaultRun) {
    Outcome o = run_main({"-q"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.starts_with("error: no input file given\n\nFolvane Builder - convert HTML"));

    o = run_main({"--diagnostics", "json"});
    EXPECT_NE(o.out.find(R"("code":"E0002","severity":"error","message":"no input file given",)"),
              std::string::npos);
    EXPECT_EQ(o.out.find("USAGE"), std::string::npos);

    o = run_main({"no-such-page.htm"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.starts_with("error: input file not found\n  file: /")) << o.err;
    EXPECT_NE(o.err.find("\n  referenced by: command line\n  fix: check the path and its spelling"),
              std::string::npos);

    // Options only the legacy engine carries: a P0004 warning that belongs to no document.
    o = run_main({"--charset", "utf8", "--diagnostics", "json"});
    ASSERT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 2) << o.out;
    EXPECT_TRUE(o.out.starts_with(R"({"type":"diagnostic","code":"P0004","severity":"warning")"));
    o = run_main({"--charset", "utf8", "-q"});
    EXPECT_TRUE(o.err.starts_with("error: no input file given\n")) << o.err;
    o = run_main({"--charset", "utf8"});
    EXPECT_TRUE(o.err.starts_with(
        "warning: legacy engine chosen: --charset is not ported to the css engine\n  option: --charset\n"));
}

TEST(Main, ExistingOutputIsRefusedBeforeAnythingIsRead) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("folvane-main-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "Page.htm") << "<p>x";
    std::ofstream(dir / "page.pdb") << "old";
    const Outcome o = run_main({(dir / "page.HTM").string()});  // found on disk in another case
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(
        o.err.starts_with("error: output file already exists (it is never replaced without --force)\n"))
        << o.err;
    EXPECT_EQ(std::ifstream(dir / "page.pdb").rdbuf()->sgetc(), 'o');
    fs::remove_all(dir);
}

// Checks that stop as they stop when memory runs out.
std::vector<diag::Diagnostic> out_of_memory(lint::session::Session&, const conv::Page&, const std::string&) {
    throw std::bad_alloc();
}

TEST(Main, CheckFailsWhenItsChecksStopped) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("folvane-unjudged-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string page = (dir / "page.htm").string();
    std::ofstream(page) << "<p>x";
    const lint::session::HtmlChecks checks = lint::session::default_html_checks();
    lint::session::default_html_checks() = &out_of_memory;
    const Outcome text = run_main({"check", page});
    const Outcome json = run_main({"check", page, "--diagnostics", "json"});
    const Outcome converted = run_main({page, "-o", (dir / "page.pdb").string()});
    lint::session::default_html_checks() = checks;

    EXPECT_EQ(text.status, 2);
    EXPECT_NE(
        text.err.find("note[P0008]: the diagnostics of the page stopped on an internal error\n  file: " +
                      page + "\n  cause: std::bad_alloc\n"),
        std::string::npos)
        << text.err;
    EXPECT_TRUE(text.err.ends_with("error: the checks of " + page +
                                   " stopped on an internal error (P0008): the page was not fully judged\n"))
        << text.err;
    EXPECT_EQ(json.status, 2);
    EXPECT_NE(json.out.find(R"("code":"P0008")"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(R"("severity":"error","message":"the checks of )"), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find(R"("errors":1,"warnings":0,"notes":1)"), std::string::npos) << json.out;
    // A conversion is judged as before: its checks never change its exit status.
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.err.find("note[P0008]"), std::string::npos) << converted.err;
    // Judged as usual again.
    EXPECT_EQ(run_main({"check", page, "-q"}).status, 1);
    fs::remove_all(dir);
}

// A table too large for the legacy engine's fields: the failure names the page and the line of the
// table, and after a refusal of the css engine gives the way on that works, which does.
TEST(Main, ATableTooLargeForTheLegacyEngineSaysWhichAndHowToGoOn) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("folvane-main-table-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The css engine refuses the start page (its <input>); the second row group of big.htm starts
    // past the 65535 its 16-bit field holds.
    std::ofstream(dir / "index.htm") << "<p><input> <a href='big.htm'>big</a> <a href='other.htm'>other</a>";
    std::ofstream(dir / "big.htm") << "<html><body>\n<p>intro\n<table><tr><td>" << std::string(70000, 'x')
                                   << "<tr><td>b</table>";
    std::ofstream(dir / "other.htm") << "<p>other page";
    const std::string index = (dir / "index.htm").string();
    const std::string big = (dir / "big.htm").string();
    const std::string out = (dir / "out.pdb").string();
    const std::string named = "\n  page: " + big + "\n  table: its <table> tag at line 3\n";

    Outcome o = run_main({index, "--follow", "-q", "-o", out});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.starts_with("error: --engine legacy: the start of a row group in its table is "))
        << o.err;
    EXPECT_NE(o.err.find(named), std::string::npos) << o.err;
    const std::string exclude = "--exclude '";
    const size_t at = o.err.find("  fix: leave the page out with " + exclude);
    ASSERT_NE(at, std::string::npos) << o.err;
    const size_t from = o.err.find(exclude, at) + exclude.size();
    const std::string pattern = o.err.substr(from, o.err.find('\'', from) - from);
    EXPECT_EQ(pattern, "file://" + big);
    EXPECT_FALSE(fs::exists(out));

    o = run_main({index, "--follow", "-q", "--exclude", pattern, "-o", out});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::exists(out));

    // No css refusal: the engine's own fix, the page and the line named all the same.
    o = run_main({index, "--follow", "-q", "--engine", "legacy", "-o", out, "--force"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(named + "  fix: split the table, or convert with --engine css"), std::string::npos)
        << o.err;
    // A page given on the command line is not left out by --exclude: the table is to be split.
    std::ofstream(dir / "big.htm", std::ios::app) << "<input>";
    o = run_main({big, "-q", "-o", out, "--force"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(named + "  fix: split the table: the css engine already refused this document\n"),
              std::string::npos)
        << o.err;
    fs::remove_all(dir);
}

TEST(Main, LostStandardOutputEndsWith101) {
    base::CapturedConsole console;
    console.out_fails = true;
    EXPECT_EQ(main(Args{"--help"}, console), 101);
    EXPECT_EQ(main(Args{"--diagnostics", "json", "--bogus"}, console), 101);
    base::CapturedConsole no_err;
    no_err.err_fails = true;
    EXPECT_EQ(main(Args{"--bogus"}, no_err), 101);
}

// What a run says on standard error is its report: lost, the run ends with 101 and never passes
// for judged or converted. What writes nothing there is not stopped by it.
TEST(Main, LostStandardErrorEndsWith101) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("folvane-lost-err-" + std::to_string(::getpid()));
    fs::create_directories(dir / "site");
    const std::string page = (dir / "page.htm").string();
    std::ofstream(page) << "<p>x";  // no DOCTYPE: warnings
    std::ofstream(dir / "site" / "a.txt") << "text";
    std::ofstream(dir / "site" / "b.bin") << std::string("\0\x01", 2);  // skipped, with a warning
    const std::string out = (dir / "page.pdb").string();
    struct Case {
        const char* name;
        Args args;
        int status;
    };
    const Case cases[] = {
        {"check, text form", {"check", page}, 101},
        {"check of a missing page", {"check", (dir / "none.htm").string()}, 101},
        {"conversion", {page, "-o", out, "--force"}, 101},
        {"dir", {"dir", (dir / "site").string(), "-o", (dir / "site.pdb").string(), "--force"}, 101},
        {"check, JSON form: nothing on standard error", {"check", page, "--diagnostics", "json"}, 1},
        {"conversion, quiet", {page, "-q", "-o", out, "--force"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base::CapturedConsole console;
        console.err_fails = true;
        EXPECT_EQ(main(c.args, console), c.status);
        // Nothing half-written is left beside the documents.
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "page.htm" || name == "site" || name.ends_with(".pdb")) << name;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace folvane::program
