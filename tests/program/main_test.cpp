#include "program/main.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "cli/help.hpp"
#include "lint/session.hpp"
#include "program/program_run.hpp"
#include "short_folder.hpp"

namespace folvane::program {
namespace {

using cli::kMainHelp;

using Args = std::vector<std::string>;

using test::Outcome;
using test::run_main;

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
    EXPECT_TRUE(v.out.starts_with("Folvane Builder 0.1.29")) << v.out;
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
    EXPECT_EQ(o.err, "error[E0003]: -o needs a value\n");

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
    EXPECT_EQ(o.err, "error[E0003]: unknown diagnostics format 'yaml' (use text or json)\n");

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
        "error[E0004]: command-line argument is not valid UTF-8\n  argument: a\\xFF.htm\n"));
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
    EXPECT_TRUE(o.err.starts_with("error[E0036]: cannot read the document (")) << o.err;
    EXPECT_NE(o.err.find("fix: check the path of the .pdb file"), std::string::npos) << o.err;

    o = run_main({"info", FOLVANE_TEST_DATA "/README.md"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
}

TEST(Main, EarlyFailuresOfTheDefaultRun) {
    Outcome o = run_main({"-q"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.starts_with("error[E0002]: no input file given\n\nFolvane Builder - convert HTML"));

    o = run_main({"--diagnostics", "json"});
    EXPECT_NE(o.out.find(R"("code":"E0002","severity":"error","message":"no input file given",)"),
              std::string::npos);
    EXPECT_EQ(o.out.find("USAGE"), std::string::npos);

    o = run_main({"no-such-page.htm"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.starts_with("error[E0001]: input file not found\n  file: /")) << o.err;
    EXPECT_NE(o.err.find("\n  referenced by: command line\n  fix: check the path and its spelling"),
              std::string::npos);

    // Options only the legacy engine carries: a P0004 warning that belongs to no document.
    o = run_main({"--charset", "utf8", "--diagnostics", "json"});
    ASSERT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 2) << o.out;
    EXPECT_TRUE(o.out.starts_with(R"({"type":"diagnostic","code":"P0004","severity":"warning")"));
    o = run_main({"--charset", "utf8", "-q"});
    EXPECT_TRUE(o.err.starts_with("error[E0002]: no input file given\n")) << o.err;
    // Its text form carries its code; its fix fits what was asked: a Palm Doc text has one engine.
    o = run_main({"--charset", "utf8"});
    EXPECT_TRUE(
        o.err.starts_with("warning[P0004]: legacy engine chosen: --charset is not ported to the css "
                          "engine\n  option: --charset\n  output: not identical to zAdozA's\n  fix: "
                          "remove the option for a document identical to zAdozA's, or pass --engine "
                          "legacy to keep this engine without this warning\n"))
        << o.err;
    o = run_main({"--format", "doc"});
    EXPECT_TRUE(
        o.err.starts_with("warning[P0004]: legacy engine chosen: --format doc is not ported to the css "
                          "engine\n  option: --format doc\n  output: not identical to zAdozA's\n  fix: "
                          "pass --engine legacy to write the Palm Doc text without this warning: the "
                          "legacy engine alone writes one\n"))
        << o.err;
}

TEST(Main, ExistingOutputIsRefusedBeforeAnythingIsRead) {
    namespace fs = std::filesystem;
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-main-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "Page.htm") << "<p>x";
    std::ofstream(dir / "page.pdb") << "old";
    const Outcome o = run_main({(dir / "page.HTM").string()});  // found on disk in another case
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.starts_with(
        "error[E0005]: output file already exists (it is never replaced without --force)\n"))
        << o.err;
    EXPECT_EQ(std::ifstream(dir / "page.pdb").rdbuf()->sgetc(), 'o');
    fs::remove_all(dir);
}

// A reading that stops as it stops when memory runs out.
lint::session::PageReading out_of_memory(const image::Page&, const std::string&, bool) {
    throw std::bad_alloc();
}

TEST(Main, CheckFailsWhenItsChecksStopped) {
    namespace fs = std::filesystem;
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-unjudged-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string page = (dir / "page.htm").string();
    std::ofstream(page) << "<p>x";
    const cli::RunHooks failing{.html_reading = &out_of_memory};
    const Outcome text = run_main({"check", page}, failing);
    const Outcome json = run_main({"check", page, "--diagnostics", "json"}, failing);
    const Outcome converted = run_main({page, "-o", (dir / "page.pdb").string()}, failing);
    const Outcome legacy =
        run_main({page, "--engine", "legacy", "-o", (dir / "legacy.pdb").string()}, failing);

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
    EXPECT_EQ(legacy.status, 0) << legacy.err;
    EXPECT_NE(legacy.err.find("note[P0008]"), std::string::npos) << legacy.err;
    // Judged as usual without the hook.
    EXPECT_EQ(run_main({"check", page, "-q"}).status, 1);
    fs::remove_all(dir);
}

// A table too large for the legacy engine's fields: the failure names the page and the line of the
// table, and after a refusal of the css engine what it refused (its warning is not shown with -q)
// and the way on that works, which does. It names --engine legacy only when that was given.
TEST(Main, ATableTooLargeForTheLegacyEngineSaysWhichAndHowToGoOn) {
    namespace fs = std::filesystem;
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-main-table-" + std::to_string(::getpid()));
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
    const std::string named = "\n  file: " + big + ":3:1\n";

    const std::string refused =
        "  reason: the css engine refused this document: FUN_1001f5f0: tag handler "
        "of tag 0x35: not ported\n";
    Outcome o = run_main({index, "--follow", "-q", "-o", out});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(
        o.err.starts_with("error[P0021]: the legacy engine cannot write this document: the start of a row "
                          "group in its table is "))
        << o.err;
    EXPECT_NE(o.err.find(named + refused + "  fix: leave the page out"), std::string::npos) << o.err;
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
    EXPECT_TRUE(o.err.starts_with("error[P0021]: --engine legacy: the start of a row group in its table is "))
        << o.err;
    EXPECT_NE(o.err.find(named + "  fix: split the table, or convert with --engine css"), std::string::npos)
        << o.err;
    // The same failure in JSON: its own code, located at the table.
    o = run_main({index, "--follow", "--engine", "legacy", "-o", out, "--force", "--diagnostics", "json"});
    EXPECT_NE(
        o.out.find(R"({"type":"diagnostic","code":"P0021","severity":"error","message":"--engine legacy: )"
                   R"(the start of a row group in its table is 70002, over the 65535 its 16-bit field )"
                   R"(holds","file":")" +
                   big + R"(","line":3,"column":1,)"),
        std::string::npos)
        << o.out;
    // A page given on the command line is not left out by --exclude: the table is to be split.
    std::ofstream(dir / "big.htm", std::ios::app) << "<input>";
    o = run_main({big, "-q", "-o", out, "--force"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(named + refused +
                         "  fix: split the table: the css engine already refused this document\n"),
              std::string::npos)
        << o.err;
    fs::remove_all(dir);
}

// The translations of one page share its name, but not always its table: the advice leaves out the
// page that fails by its own path, never the others of its name, and a user pasting each advice
// in turn gets the document with every page the engine lays out.
TEST(Main, TheAdviceOnTablesTooLargeNamesEveryPageAtFaultByEachOfItsPaths) {
    namespace fs = std::filesystem;
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-main-tables-" + std::to_string(::getpid()));
    for (const char* language : {"en", "fr", "de", "it"}) {
        fs::create_directories(dir / language);
        std::ofstream(dir / language / "other.htm") << "<p>" << language << " text";
    }
    for (const char* language : {"en", "fr", "de"})
        std::ofstream(dir / language / "quick.htm")
            << "<html><body>\n<table><tr><td>" << std::string(70000, 'x') << "<tr><td>b</table>";
    std::ofstream(dir / "it" / "quick.htm") << "<p>it quick words";
    // Another name of en's page, which the walk reaches too: one file, left out by both paths.
    fs::create_directories(dir / "es");
    fs::create_symlink(dir / "en" / "quick.htm", dir / "es" / "quick.htm");
    std::ofstream(dir / "index.htm")
        << "<p><input> <a href='en/quick.htm'>en</a> <a href='fr/QUICK.htm'>fr</a> "
           "<a href='de/quick.htm'>de</a> <a href='it/quick.htm'>it</a> <a href='fr/other.htm'>other</a> "
           "<a href='es/quick.htm'>es</a>";
    const std::string out = (dir / "out.pdb").string();
    const std::string fix = "  fix: leave the pages out with ";
    // The first run's advice, pasted as a user would: every page at fault is named at once, and the
    // second run writes the document.
    const auto follow_advice = [&](Args args) {
        std::vector<std::string> patterns;
        for (int run = 0; run < 3; ++run) {
            const Outcome o = run_main(args);
            if (o.status == 0) {
                EXPECT_EQ(run, 1) << o.err;
                break;
            }
            EXPECT_EQ(o.err.find("--engine css"), std::string::npos) << o.err;
            const size_t at = o.err.find(fix);
            if (at == std::string::npos) {
                ADD_FAILURE() << o.err;
                break;
            }
            const std::string line = o.err.substr(at, o.err.find('\n', at) - at);
            const std::string option = "--exclude '";
            for (size_t from = line.find(option); from != std::string::npos; from = line.find(option, from)) {
                from += option.size();
                patterns.push_back(line.substr(from, line.find('\'', from) - from));
                args.insert(args.end(), {"--exclude", patterns.back()});
            }
        }
        return patterns;
    };
    const std::string root = dir.string();
    const std::vector<std::string> own = {
        "file://" + root + "/en/quick.htm", "file://" + root + "/fr/QUICK.htm",
        "file://" + root + "/de/quick.htm", "file://" + root + "/es/quick.htm"};
    std::vector<std::string> patterns =
        follow_advice({(dir / "index.htm").string(), "--follow", "-q", "-o", out});
    std::sort(patterns.begin(), patterns.end());
    std::vector<std::string> expected = own;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(patterns, expected);
    const Outcome info = run_main({"info", out});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(test::folder_shown_as_dir(info.out, root).find("xxxxxxxx"), std::string::npos);

    // A list run (init's printed command) knows the css engine refused: the same advice, which
    // works, and never "convert with --engine css".
    std::ofstream(dir / "site.ixl")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList><zAdozADocument><Source><Sources>"
           "<Path>index.htm</Path></Sources></Source><Destination><Title>Site</Title></Destination>"
           "<LinkOptions><MaximumDepth value=\"2\"/></LinkOptions></zAdozADocument></zAdozADocumentList>\n";
    patterns = follow_advice({(dir / "site.ixl").string(), "-q", "-o", out, "--force"});
    std::sort(patterns.begin(), patterns.end());
    EXPECT_EQ(patterns, expected);
    // The page of the same name that the engine lays out is in the document.
    const Outcome written = run_main({(dir / "site.ixl").string(), "-o", out, "--force", "--exclude", own[0],
                                      "--exclude", own[1], "--exclude", own[2], "--exclude", own[3]});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_NE(written.out.find("(3 pages, "), std::string::npos) << written.out;
    fs::remove_all(dir);
}

// init's printed command converts the site it set up: a page that no road converts even alone (a
// table the legacy engine cannot lay out, in a page the css engine refuses), in a site the css
// engine refuses, is left out in the list init writes, and said.
TEST(Main, InitsPrintedCommandConvertsASiteWithATableTooLargeForTheLegacyEngine) {
    namespace fs = std::filesystem;
    // The folders holding quick.htm: translations share its name, and each is left out by its own
    // address.
    const std::vector<std::vector<std::string>> cases = {{"en", "fr"}, {"en"}};
    for (const std::vector<std::string>& languages : cases) {
        SCOPED_TRACE(languages.size());
        const fs::path dir =
            folvane::test::short_temp_directory() / ("folvane-main-init-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        std::string links = "<p><input>";
        for (const std::string& language : languages) {
            fs::create_directories(dir / language);
            std::ofstream(dir / language / "quick.htm")
                << "<html><body><input>\n<table><tr><td>" << std::string(70000, 'x') << "<tr><td>b</table>";
            std::ofstream(dir / language / "other.htm") << "<p>" << language << " text";
            links += " <a href='" + language + "/quick.htm'>" + language + "</a>";
        }
        std::ofstream(dir / "index.htm") << links;
        const std::string root = dir.string();
        const std::string list = (dir / "site.ixl").string();
        Outcome o = run_main({"init", (dir / "index.htm").string(), "--name", "site", "--title", "Site",
                              "--author", "a", "--year", "2020"});
        ASSERT_EQ(o.status, 0) << o.err;
        const std::string printed = "Convert it with:\n  folvane-builder '" + list + "' -o '" + root + "'\n";
        EXPECT_TRUE(o.out.ends_with(printed)) << o.out;
        std::ifstream read(list);
        const std::string text((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
        for (const std::string& language : languages) {
            const std::string pattern = "file://" + root + "/" + language + "/quick.htm";
            EXPECT_NE(o.out.find("left out of site: --exclude '" + pattern + "' in the list (1 page, "),
                      std::string::npos)
                << o.out;
            EXPECT_NE(text.find("<Pattern>" + pattern + "</Pattern>"), std::string::npos) << text;
        }

        // The printed command, as pasted: the document, with the other pages and without the table.
        o = run_main({list, "-o", root});
        ASSERT_EQ(o.status, 0) << o.err;
        const Outcome info = run_main({"info", (dir / "site.pdb").string()});
        EXPECT_NE(info.out.find("en text"), std::string::npos) << info.out;
        EXPECT_EQ(test::folder_shown_as_dir(info.out, root).find("xxxxxxxx"), std::string::npos);
        fs::remove_all(dir);
    }
}

// The number in `json` after `"key":`; none when the key is missing or null.
std::optional<uint64_t> json_number(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos) return std::nullopt;
    const size_t from = at + key.size() + 3;
    if (from >= json.size() || json[from] < '0' || json[from] > '9') return std::nullopt;
    return std::stoull(json.substr(from));
}

// The pages init gives each part are the pages of that part's document, its start page beside them:
// a page outside the site's folder that the site's pages link to, and what only it links to, are in
// no document, while the pictures and sheets of the pages come in from wherever they lie. Split and
// unsplit, through either engine; the pages and records init announces for each part are those the
// printed command writes, through the engine it names.
TEST(Main, InitsPartsHoldThePagesItAnnounced) {
    namespace fs = std::filesystem;
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-main-parts-" + std::to_string(::getpid()));
    const fs::path site = dir / "site";
    const auto put = [&](const fs::path& path, std::string_view bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    const std::string sheet = "<link rel=\"stylesheet\" href=\"";
    // A 1x1 GIF.
    const std::string_view gif(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00"
        "\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
        43);
    const std::regex part_line(
        R"(  part \d+: \S+ - folders: [^;]*; (\d+) pages?, (\d+) records by the (css|legacy) engine\n)");
    const std::regex site_line(
        R"(\nconverted in memory [^:]*: (\d+) pages?, (\d+) records, by the (css|legacy) engine\n)");
    struct Announced {
        uint64_t pages = 0, records = 0;
        std::string engine;
    };
    const auto announced_of = [](const std::smatch& m) {
        return Announced{std::stoull(m[1]), std::stoull(m[2]), m[3]};
    };
    for (const char* max_records : {"1", "60000"}) {
        SCOPED_TRACE(max_records);
        fs::remove_all(dir);
        put(site / "index.htm", "<title>Home</title>" + sheet +
                                    "../style/s.css\"><p>home words <a href=\"a/x.htm\">x</a> "
                                    "<a href=\"b/y.htm\">y</a> <a href=\"../other/z.htm\">z</a> "
                                    "<img src=\"../pics/p.gif\" alt=\"p\">");
        put(site / "a" / "x.htm", "<title>X</title>" + sheet +
                                      "../../style/s.css\"><p>x words <a href=\"../../other/z.htm\">z</a> "
                                      "<img src=\"../../pics/p.gif\" alt=\"p\">");
        put(site / "b" / "y.htm", "<title>Y</title><p>y words <a href=\"../../other/w.htm\">w</a>");
        put(dir / "other" / "z.htm",
            "<title>Z</title><p>z words <a href=\"w.htm\">w</a> <a href=\"../site/a/x.htm\">x</a>");
        put(dir / "other" / "w.htm", "<title>W</title><p>w words");
        put(dir / "style" / "s.css", "p { text-transform: uppercase }");
        put(dir / "pics" / "p.gif", gif);

        const Outcome init =
            run_main({"init", (site / "index.htm").string(), "--name", "s", "--title", "Site", "--author",
                      "a", "--year", "2020", "--max-records", max_records});
        ASSERT_EQ(init.status, 0) << init.err;
        std::vector<Announced> announced;
        for (auto m = std::sregex_iterator(init.out.begin(), init.out.end(), part_line);
             m != std::sregex_iterator(); ++m)
            announced.push_back(announced_of(*m));
        if (announced.empty()) {
            std::smatch m;
            ASSERT_TRUE(std::regex_search(init.out, m, site_line)) << init.out;
            announced.push_back(announced_of(m));
        }
        // The pages init gives each part: the root's, a/'s and b/'s, or all three.
        const std::vector<uint64_t> given =
            std::string(max_records) == "1" ? std::vector<uint64_t>{1, 1, 1} : std::vector<uint64_t>{3};
        ASSERT_EQ(announced.size(), given.size()) << init.out;
        const std::string printed = "Convert it with:\n  folvane-builder '" + (site / "s.ixl").string() +
                                    "' -o '" + site.string() + "'\n";
        ASSERT_TRUE(init.out.ends_with(printed)) << init.out;

        for (const char* engine : {"css", "legacy"}) {
            SCOPED_TRACE(engine);
            const bool css = std::string(engine) == "css";
            // The printed command, as pasted, with the reports asked for.
            const Outcome o = run_main({(site / "s.ixl").string(), "-o", site.string(), "-q", "--report",
                                        "json", "--force", "--engine", engine});
            ASSERT_EQ(o.status, 0) << o.err;
            std::vector<std::string> reports;
            for (size_t from = 0, end; (end = o.out.find('\n', from)) != std::string::npos; from = end + 1)
                reports.push_back(o.out.substr(from, end - from));
            ASSERT_EQ(reports.size(), announced.size()) << o.out;
            for (size_t k = 0; k < reports.size(); ++k) {
                SCOPED_TRACE(k);
                // The css engine's documents end with a page of the links not followed.
                EXPECT_EQ(json_number(reports[k], css ? "pages_converted" : "pages"), given[k] + 1)
                    << reports[k];
                if (announced[k].engine == engine) {
                    EXPECT_EQ(json_number(reports[k], "pages"), announced[k].pages) << reports[k];
                    EXPECT_EQ(json_number(reports[k], "records"), announced[k].records) << reports[k];
                }
                const std::string name = k == 0 ? "s.pdb" : "s_part_" + std::to_string(k + 1) + ".pdb";
                std::string text = run_main({"info", (site / name).string()}).out;
                std::transform(text.begin(), text.end(), text.begin(),
                               [](char c) { return std::tolower(c); });
                EXPECT_EQ(text.find("z words"), std::string::npos) << text;
                EXPECT_EQ(text.find("w words"), std::string::npos) << text;
            }
            if (!css) continue;
            // The home page's sheet and picture, from the folders beside the site's.
            const Outcome home = run_main({"info", (site / "s.pdb").string()});
            EXPECT_NE(home.out.find("HOME WORDS"), std::string::npos) << home.out;
            EXPECT_EQ(json_number(reports[0], "images"), 1u) << reports[0];
        }
    }
    fs::remove_all(dir);
}

// A list document with a CharSet that holds a text page cannot fall back to the legacy engine;
// the fix says what lets it convert, and doing so gives the document, text page included.
TEST(Main, TheTextPageRefusalSaysAWayThatWorks) {
    namespace fs = std::filesystem;
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-main-charset-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "index.htm") << "<p>Field notes";
    std::ofstream(dir / "notes.txt") << "The wren is small.\n";
    const auto list = [&](std::string_view charset) {
        std::ofstream(dir / "notes.ixl", std::ios::trunc)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList><zAdozADocument><Source>"
               "<Sources><Path>index.htm</Path><Path>notes.txt</Path></Sources>"
            << charset << "</Source><Destination><Title>Notes</Title></Destination></zAdozADocument>"
            << "</zAdozADocumentList>\n";
    };
    const std::string out = (dir / "notes.pdb").string();
    list("<CharSet>UTF-8</CharSet>");
    Outcome o = run_main({(dir / "notes.ixl").string(), "-q", "-o", out});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("  fix: the legacy engine reads no CharSet of a list and guesses each text page's: "
                         "remove the CharSet from the document's Source, or the text page from the document"),
              std::string::npos)
        << o.err;
    list("");
    o = run_main({(dir / "notes.ixl").string(), "-q", "-o", out});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(run_main({"info", out}).out.find("The wren is small."), std::string::npos);
    fs::remove_all(dir);
}

void png_chunk(std::string& png, std::string_view type, std::string_view data) {
    const auto be32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((v >> shift) & 0xFF);
    };
    be32(static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type) + std::string(data);
    png += body;
    be32(static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A 2 × 2 PNG of colour type 2 (RGB) or 3 (palette), 8 bits a sample.
std::string small_png(uint8_t colour_type) {
    std::string png = "\x89PNG\r\n\x1a\n";
    png_chunk(
        png, "IHDR",
        std::string("\0\0\0\x02\0\0\0\x02\x08", 9) + static_cast<char>(colour_type) + std::string(3, '\0'));
    const size_t row = colour_type == 3 ? 2 : 6;
    if (colour_type == 3) png_chunk(png, "PLTE", std::string("\xff\0\0\0\0\xff", 6));
    std::string raw;
    for (int y = 0; y < 2; ++y) raw += '\0' + std::string(row, y == 0 ? '\x01' : '\0');
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string z(size, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    z.resize(size);
    png_chunk(png, "IDAT", z);
    png_chunk(png, "IEND", "");
    return png;
}

// A picture the css engine refuses is named with the page, the line of its <img> and its file, and
// the fix leaves that picture alone out: pasted, the css engine writes the document with the others.
TEST(Main, ARefusedPictureIsNamedWithItsPageAndLineAndLeftOutAlone) {
    namespace fs = std::filesystem;
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-main-palette-" + std::to_string(::getpid()));
    fs::create_directories(dir / "pics");
    std::ofstream(dir / "pics" / "wren.png", std::ios::binary) << small_png(2);
    std::ofstream(dir / "pics" / "map.png", std::ios::binary) << small_png(3);
    std::ofstream(dir / "index.htm")
        << "<p>Birds\n<p><img src='pics/wren.png' alt='wren'>\n<p><img src='pics/map.png' alt='map'>\n";
    const std::string page = (dir / "index.htm").string();
    const std::string map = (dir / "pics" / "map.png").string();
    const std::string out = (dir / "out.pdb").string();

    Outcome o = run_main({page, "--engine", "css", "-q", "-o", out});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("\n  file: " + page + ":3:4\n  element: <img> (tag 0x"), std::string::npos) << o.err;
    // Its address, as the link filter compares it: not "file:///" and the path, which the address of
    // a rooted path ("file:////...") does not hold. How much of the path it keeps, and how it is
    // escaped, depends on the folder of the test (TMPDIR) and on the current one.
    const std::string head = "\n  picture: " + map + "\n  fix: leave the picture out with --exclude ";
    const size_t at = o.err.find(head);
    ASSERT_NE(at, std::string::npos) << o.err;
    const std::string fix =
        o.err.substr(at + head.size(), o.err.find('\n', at + head.size()) - at - head.size());
    const std::string tail = " to keep the css engine";
    ASSERT_TRUE(fix.ends_with(tail)) << fix;
    const std::vector<std::string> words =
        test::shell_words("folvane-builder " + fix.substr(0, fix.size() - tail.size()));
    ASSERT_EQ(words.size(), 1u) << fix;
    const std::string& pattern = words[0];
    EXPECT_TRUE(pattern.ends_with("/pics/map.png")) << pattern;
    EXPECT_FALSE(pattern.starts_with("file:")) << pattern;
    // The fall back's warning names them too, in the JSON form as well.
    o = run_main({page, "--diagnostics", "json", "-o", out});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(
        o.out.find("\"code\":\"P0003\",\"severity\":\"warning\",\"message\":\"legacy engine chosen: the "
                   "css engine does not port this document\",\"file\":\"" +
                   page + "\",\"line\":3,\"column\":4,"),
        std::string::npos)
        << o.out;

    o = run_main(
        {page, "--engine", "css", "-q", "--exclude", pattern, "-o", out, "--force", "--report", "json"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("\"images\":1,"), std::string::npos) << o.out;
    EXPECT_NE(run_main({"info", out}).out.find("Birds"), std::string::npos);
    fs::remove_all(dir);
}

// Each fix printed for a refused picture, pasted into a shell, leaves that picture alone out and
// keeps the css engine, whatever its name holds: the pattern is the picture's address as the link
// filter compares it (escaped as the page writes it; a byte no pattern may hold is '?'), from the
// current folder on when that names no other picture of the document, else from the root of its
// path on, in any case, else in its own case. Where every pattern would name another picture too,
// none is offered.
TEST(Main, APrintedPictureFixPastedKeepsTheCssEngine) {
    namespace fs = std::filesystem;
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-main-pasted-" + std::to_string(::getpid()));
    enum class Form { Relative, Rooted, None };
    struct Case {
        std::string file;                // on disk
        std::string src;                 // as the page writes it
        std::string pattern;             // as the shell reads the fix, from the current folder on
        std::string other = "data.gif";  // a picture the engine keeps (a PNG of another name)
        Form form = Form::Relative;      // Rooted: the pattern follows the site's folder
    };
    const Case cases[] = {
        {"Sp ace/\xC3\xA4.png", "Sp%20ace/%C3%A4.png", "Sp%20ace/%C3%A4.png"},
        {"it's.png", "it's.png", "it's.png"},
        {"\xC3\xA4.png", "\xC3\xA4.png", "??.png"},
        {"line\nbreak.png", "line%0Abreak.png", "line%0Abreak.png"},
        {"\xFF.png", "%FF.png", "%FF.png"},
        {"re:x.png", "./re:x.png", "WC::re:x.png"},
        // From the current folder on, the pattern is found in the address of the other picture too.
        {"a.png", "a.png", "a.png", "data.png", Form::Rooted},
        {"\xC3\xA4.png", "\xC3\xA4.png", "??.png", "wren.png", Form::Rooted},
        // In any case, it is found in a name that differs in case alone.
        {"A.png", "A.png", "WC:C:A.png", "a.png"},
        // Bytes past ASCII alone tell the two pictures apart: no pattern names the one alone.
        {"Sp ace/\xC3\xA4.png", "Sp ace/\xC3\xA4.png", "", "Sp ace/xy.png", Form::None},
    };
    // Each case runs from its site's folder; the test's own is taken back however it ends.
    const struct Back {
        fs::path folder = fs::current_path();
        ~Back() { fs::current_path(folder); }
    } back;
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.src);
        const fs::path site = dir / std::to_string(k);
        fs::create_directories((site / c.file).parent_path());
        fs::create_directories((site / c.other).parent_path());
        std::ofstream(site / c.file, std::ios::binary) << small_png(3);
        std::ofstream(site / c.other, std::ios::binary) << small_png(2);
        std::ofstream(site / "index.htm")
            << "<p>Birds\n<p><img src=\"" << c.other << "\" alt=\"kept\">\n<p><img src=\"" << c.src
            << "\" alt=\"refused\">\n";
        const std::string page = (site / "index.htm").string();
        const std::string out = (site / "out.pdb").string();
        fs::current_path(site);
        Outcome o = run_main({page, "--engine", "css", "-q", "-o", out});
        EXPECT_EQ(o.status, 1);
        const std::string head = "  fix: leave the picture out with ", tail = " to keep the css engine\n";
        const size_t at = o.err.find(head);
        if (c.form == Form::None) {
            EXPECT_EQ(at, std::string::npos) << o.err;
            EXPECT_NE(o.err.find("  fix: no --exclude pattern names this picture alone"), std::string::npos)
                << o.err;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << o.err;
        const size_t from = at + head.size();
        const std::vector<std::string> words =
            test::shell_words("folvane-builder " + o.err.substr(from, o.err.find(tail, from) - from));
        ASSERT_EQ(words.size(), 2u) << o.err;
        EXPECT_EQ(words[0], "--exclude");
        if (c.form == Form::Rooted) {
            // The site's folder comes first, as the page's address spells it (TMPDIR may hold a
            // blank, which is "%20" there).
            EXPECT_TRUE(words[1].starts_with('/') && words[1].ends_with("/" + c.pattern)) << words[1];
            EXPECT_NE(words[1], "/" + c.pattern);
        } else {
            EXPECT_EQ(words[1], c.pattern);
        }
        o = run_main({page, "--engine", "css", "-q", words[0], words[1], "-o", out, "--report", "json"});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find("\"images\":1,"), std::string::npos) << o.out;
    }
    fs::remove_all(dir);
}

// --help says how a page that names no charset is read, as the program reads it.
TEST(Main, TheHelpNamesTheCharsetPagesAreReadIn) {
    const std::string help(kMainHelp);
    EXPECT_NE(help.find("decodes it; else as\n                              Windows-1252;"),
              std::string::npos);
    EXPECT_EQ(help.find("Latin-1; or"), std::string::npos);
    namespace fs = std::filesystem;
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-main-cp1252-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "page.htm", std::ios::binary) << "<p>\x93Quoted\x94 for 5 \x80";
    const std::string out = (dir / "page.pdb").string();
    for (const char* engine : {"css", "legacy"}) {
        SCOPED_TRACE(engine);
        ASSERT_EQ(
            run_main({(dir / "page.htm").string(), "--engine", engine, "-q", "-o", out, "--force"}).status,
            0);
        EXPECT_NE(run_main({"info", out}).out.find("\u201CQuoted\u201D for 5 \u20AC"), std::string::npos);
    }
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

namespace lost_output {

namespace fs = std::filesystem;

// A command run with its standard output lost: early (a reader that stops at `read_before`, a
// line that a run which keeps the stream prints), or at its first write.
struct Case {
    const char* name;
    Args args;
    std::optional<std::string> read_before;
    size_t files;             // the files it writes before it stops, and leaves
    bool replaces = false;    // page.pdb is there before the run, and --force replaces it
    bool taken_back = false;  // it takes back the files it wrote
};

std::vector<Case> cases(const fs::path& d) {
    const auto at = [&](const char* name) { return (d / name).string(); };
    const std::string page = at("page.htm"), pdb = at("page.pdb");
    return {
        {"a conversion: the document is written before its Title line", {page, "-o", pdb}, std::nullopt, 1},
        {"--force: the old document was replaced", {page, "-o", pdb, "--force"}, std::nullopt, 1, true},
        {"--report json -q: the report line follows the document",
         {page, "-o", pdb, "-q", "--report", "json"},
         std::nullopt,
         1},
        {"--follow under the legacy engine: the walk's line comes before the document",
         {page, "--follow", "--engine", "legacy", "-o", pdb},
         std::nullopt,
         0},
        {"--diagnostics json: the checks' lines come before the document",
         {page, "-o", pdb, "--diagnostics", "json"},
         std::nullopt,
         0},
        {"a list read up to its second document", {at("two.ixl"), "-o", at("out"), "--force"}, "== b\n", 1},
        {"dir", {"dir", at("notes"), "-o", at("notes.pdb")}, std::nullopt, 1},
        // init is done only once its report is out: it takes back the files it wrote.
        {"init", {"init", at("a.htm")}, std::nullopt, 0, false, true},
        {"the help", {"--help"}, std::nullopt, 0},
    };
}

void put(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The pages, the list of two documents and the folder the cases read, afresh in `d`.
void put_inputs(const fs::path& d, bool old_document) {
    fs::remove_all(d);
    put(d / "page.htm", "<p>x <a href=\"b.htm\">b</a>");
    put(d / "a.htm", "<title>A</title><p>a <a href=\"b.htm\">b</a>");
    put(d / "b.htm", "<title>B</title><p>b");
    std::string documents;
    for (std::string_view title : {"a", "b"})
        documents += fmt::format(
            "<zAdozADocument><Source><Sources><Path>{}.htm</Path></Sources></Source><Destination>"
            "<Title>{}</Title></Destination></zAdozADocument>",
            title, title);
    put(d / "two.ixl", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList>" + documents +
                           "</zAdozADocumentList>\n");
    put(d / "notes" / "n.txt", "notes\n");
    if (old_document) put(d / "page.pdb", "old");
}

std::set<std::string> regular_files(const fs::path& d) {
    std::set<std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(d))
        if (e.is_regular_file()) files.insert(e.path().string());
    return files;
}

// The E0035 lines of `err`: its head with the count, a line per file named (written, or replaced
// under --force), then the fix, and nothing after. Gives the files named.
std::set<std::string> files_named(const std::string& err, const Case& c) {
    const std::string head =
        "error[E0035]: standard output cannot be written (Broken pipe (os error 32)): the command ";
    const size_t at_head = err.find(head);
    EXPECT_NE(at_head, std::string::npos) << err;
    if (at_head == std::string::npos) return {};
    std::istringstream lines(err.substr(at_head));
    std::string line;
    std::getline(lines, line);
    const std::string stopped = c.taken_back   ? "stopped; what it wrote is taken back"
                                : c.files == 0 ? "stopped; it wrote no file"
                                : c.files == 1 ? "stopped after writing 1 file"
                                               : fmt::format("stopped after writing {} files", c.files);
    EXPECT_EQ(line, head + stopped);
    std::set<std::string> named;
    while (std::getline(lines, line) && !line.starts_with("  fix: ")) {
        EXPECT_TRUE(line.starts_with(c.replaces ? "  replaced: " : "  written: ")) << line;
        named.insert(line.substr(line.find(": ") + 2));
    }
    EXPECT_TRUE(line.starts_with("  fix: keep standard output open to the end of the command")) << line;
    EXPECT_FALSE(std::getline(lines, line)) << "after the fix: " << line;
    return named;
}

}  // namespace lost_output

// A command whose standard output fails stops there, with 101, and says so on standard error with
// every file it had written whole (a file replaced under --force among them), and no other: what
// the "Wrote" and report lines would have told is lost with the stream.
TEST(Main, LostStandardOutputSaysWhichFilesTheCommandLeft) {
    namespace fs = std::filesystem;
    const fs::path root =
        folvane::test::short_temp_directory() / ("folvane-lost-out-" + std::to_string(::getpid()));
    const fs::path d = root / "case";
    for (const lost_output::Case& c : lost_output::cases(d)) {
        SCOPED_TRACE(c.name);
        base::CapturedConsole console;
        if (c.read_before) {
            lost_output::put_inputs(d, c.replaces);
            base::CapturedConsole whole;
            ASSERT_EQ(main(c.args, whole), 0) << whole.err;
            const size_t line = whole.out.find(*c.read_before);
            ASSERT_NE(line, std::string::npos) << whole.out;
            console.out_room = line;
        } else {
            console.out_fails = true;
        }
        lost_output::put_inputs(d, c.replaces);
        const std::set<std::string> before = lost_output::regular_files(d);
        EXPECT_EQ(main(c.args, console), 101);

        std::set<std::string> left;
        for (const std::string& file : lost_output::regular_files(d))
            if (!before.contains(file) || (c.replaces && fs::path(file).filename() == "page.pdb"))
                left.insert(file);
        if (c.replaces) {
            EXPECT_NE(test::slurp(d / "page.pdb"), "old");
        }
        EXPECT_EQ(lost_output::files_named(console.err, c), left);
        EXPECT_EQ(left.size(), c.files);
    }
    fs::remove_all(root);

    // Both streams lost: nothing is left to say it on, and nothing waits.
    base::CapturedConsole none;
    none.out_fails = none.err_fails = true;
    EXPECT_EQ(main(Args{"--help"}, none), 101);
}

// What a run says on standard error is its report: lost, the run ends with 101 and never passes
// for judged or converted. What writes nothing there is not stopped by it.
TEST(Main, LostStandardErrorEndsWith101) {
    namespace fs = std::filesystem;
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-lost-err-" + std::to_string(::getpid()));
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
