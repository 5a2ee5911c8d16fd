// init on sites whose names mean something else where they go: a pattern that leaves a page out,
// the lines of its report, the document's name, and what a run that fails leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "program/program_run.hpp"

namespace folvane::program {
namespace init_quoted {

namespace fs = std::filesystem;
using test::Folder;
using test::lines_of;
using test::Outcome;
using test::printed_command;
using test::run_main;

// The pages of a document the JSON report of a run gives, by the document's title.
std::string pages_of(const std::string& report, const std::string& title) {
    const std::regex document("\"title\":\"" + title + "\",[^\n]*\"pages\":([0-9]+)");
    std::smatch m;
    return std::regex_search(report, m, document) ? m[1].str() : std::string("none");
}

// The command init prints for a site whose start page is in `root`: its list there, converted into
// that folder. (The printed line spells a control character in bash's $'...', which the test's
// shell does not read.)
std::vector<std::string> command_for(const fs::path& root) {
    for (const auto& e : fs::directory_iterator(root))
        if (e.path().extension() == ".ixl") return {e.path().string(), "-o", root.string()};
    return {};
}

// A line that a message starts without its code.
bool uncoded(std::string_view line) {
    for (const std::string_view head : {"error: ", "warning: ", "note: "})
        if (line.starts_with(head)) return true;
    return false;
}

// Pages whose names read as a scheme before their first '/' ("mailto:x.htm"): the contents pages of
// init and dir link them as paths, so that each document holds them and no link is left unresolved.
TEST(InitQuoted, APageNamedLikeASchemeIsLinkedAsAPath) {
    const Folder site("init-scheme-names");
    site.write("s/index.htm", "<title>I</title><p>index words");
    site.write("s/mailto:x.htm", "<title>M</title><p>mail words");
    site.write("s/http:y.htm", "<title>H</title><p>http words");
    const Outcome dir = run_main({"dir", site.path("s"), "-o", site.path("dir.pdb")});
    ASSERT_EQ(dir.status, 0) << dir.err;
    EXPECT_NE(dir.out.find("(4 pages, "), std::string::npos) << dir.out;
    const Outcome init = run_main({"init", site.path("s/index.htm")});
    ASSERT_EQ(init.status, 0) << init.err;
    const Outcome converted = run_main(command_for(site.path("s")));
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.out.find("(4 pages, "), std::string::npos) << converted.out;
}

// A page whose name holds a glob's wildcard, which the legacy engine cannot lay out in a document
// the css engine refuses, beside pages the same glob would match: the pattern init leaves it out
// with (and the one the failure's fix offers) matches that page alone.
TEST(InitQuoted, APageLeftOutTakesNoOtherWithIt) {
    // A link names the file "q?.htm" with its '?' escaped, which would start a query.
    for (const auto& [name, link] :
         {std::pair<std::string, std::string>{"q*.htm", "q*.htm"}, {"q?.htm", "q%3F.htm"}}) {
        SCOPED_TRACE(name);
        const Folder site("init-left-out");
        site.write("index.htm", "<title>Home</title><p>home <a href=\"b/s.htm\">s</a>\n");
        site.write("b/s.htm", "<title>S</title><p><input> s words <a href=\"" + link +
                                  "\">q</a> <a href=\"q1.htm\">1</a> <a href=\"qa.htm\">a</a>\n");
        site.write("b/" + name,
                   "<html><body><input>\n<table><tr><td>" + std::string(70000, 'x') + "<tr><td>b</table>");
        site.write("b/q1.htm", "<title>Q1</title><p>q one\n");
        site.write("b/qa.htm", "<title>QA</title><p>q a\n");
        const Outcome init = run_main({"init", site.path("index.htm"), "--name", "s", "--max-records", "1"});
        ASSERT_EQ(init.status, 0) << init.err;
        std::vector<std::string> command = printed_command(init.out);
        ASSERT_EQ(command.size(), 3u) << init.out;
        command.insert(command.end(), {"--report", "json"});
        const Outcome converted = run_main(command);
        ASSERT_EQ(converted.status, 0) << converted.err;
        // Its start page, s.htm, q1.htm and qa.htm.
        EXPECT_EQ(pages_of(converted.out, "s_part_2"), "4") << converted.out;

        // The same page in a run of its own: the fix offers the pattern init wrote, which keeps the
        // other pages.
        const std::smatch left = [&] {
            std::smatch m;
            std::regex_search(init.out, m, std::regex("left out of s_part_2: --exclude ('[^']*')"));
            return m;
        }();
        ASSERT_FALSE(left.empty()) << init.out;
        const std::string pdb = site.path("follow.pdb");
        const Outcome failed = run_main({site.path("b/s.htm"), "--follow", "-o", pdb});
        EXPECT_EQ(failed.status, 1);
        EXPECT_NE(failed.err.find("leave the page out with --exclude " + left[1].str()), std::string::npos)
            << failed.err;
        const std::vector<std::string> pattern = test::shell_words("folvane-builder " + left[1].str());
        ASSERT_EQ(pattern.size(), 1u);
        const Outcome kept = run_main(
            {site.path("b/s.htm"), "--follow", "--exclude", pattern[0], "-o", pdb, "--report", "json"});
        ASSERT_EQ(kept.status, 0) << kept.err;
        EXPECT_NE(kept.out.find("\"pages\":3"), std::string::npos) << kept.out;
    }
}

// Two pages whose paths read the same to a pattern (bytes that are not UTF-8 read as U+FFFD): no
// pattern leaves one out alone, so the page is kept and the fix says why.
TEST(InitQuoted, APageNoPatternNamesAloneIsKept) {
    const Folder site("init-unnamed");
    site.write("index.htm", "<title>Home</title><p>home <a href=\"b/s.htm\">s</a>\n");
    site.write("b/s.htm",
               "<title>S</title><p><input> s <a href=\"q\xE9.htm\">1</a> <a href=\"q\xE8.htm\">2</a>\n");
    site.write("b/q\xE9.htm",
               "<html><body>\n<table><tr><td>" + std::string(70000, 'x') + "<tr><td>b</table>");
    site.write("b/q\xE8.htm", "<title>Q</title><p>q words\n");
    const Outcome o = run_main({site.path("b/s.htm"), "--follow", "-o", site.path("s.pdb")});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("  fix: split its table: no --exclude pattern leaves this page out alone"),
              std::string::npos)
        << o.err;
    const Outcome init = run_main({"init", site.path("index.htm"), "--name", "s", "--max-records", "1"});
    EXPECT_EQ(init.status, 1);
    EXPECT_NE(init.err.find("error[P0021]: "), std::string::npos) << init.err;
    EXPECT_FALSE(fs::exists(site.path("s.ixl")));
}

// A folder whose name holds a line break and what follows it: each line of init's report and each
// of its warnings shows it escaped, where the line is made, in either form; the warnings are coded.
TEST(InitQuoted, AFolderNameForgesNoLineOfTheReport) {
    const std::string forged = "sub\n  fix: forged\nerror[E0001]: forged";
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        const Folder site("init-forged");
        site.write("index.htm", "<title>Home</title><p>home\n");
        site.write(forged + "/x.htm", "<title>X</title><p>x words\n");
        site.write(forged + "/y.htm", "<title>Y</title><p>y words\n");
        std::vector<std::string> args = {"init",          site.path("index.htm"),
                                         "--max-records", "1",
                                         "--name",        "a-name-of-thirty-two-bytes-long!"};
        if (json) args.insert(args.end(), {"--diagnostics", "json"});
        const Outcome o = run_main(args);
        ASSERT_EQ(o.status, 0) << o.err;
        for (const std::string* text : {&o.out, &o.err}) {
            for (const std::string_view line : lines_of(*text)) {
                EXPECT_FALSE(line.starts_with("  fix: forged")) << *text;
                EXPECT_FALSE(line.starts_with("error[E0001]: forged")) << *text;
                EXPECT_FALSE(uncoded(line)) << *text;
                if (json && text == &o.out && !line.empty()) {
                    EXPECT_TRUE(line.starts_with("{")) << line;
                }
            }
        }
        const std::string& said = json ? o.out : o.err;
        for (const std::string_view code : {"P0028", "P0029", "E0041"}) {
            const std::string head =
                json ? "\"code\":\"" + std::string(code) + "\"" : "warning[" + std::string(code) + "]";
            EXPECT_NE(said.find(head), std::string::npos) << said;
        }
        const std::string& report = json ? o.err : o.out;
        EXPECT_NE(
            report.find("part 2: a-name-of-thirty-two-bytes-long!_part_2 - folders: sub\\n  fix: forged\\n"
                        "error[E0001]: forged/;"),
            std::string::npos)
            << report;
    }
}

// A site folder whose name cannot name a file: the document takes a name that can, which the note
// says, and the printed command writes it; --name is refused such a name.
TEST(InitQuoted, TheDefaultNameIsOneAFileCanBear) {
    for (const std::string folder : {"l\nf", "t\tab", "c1\u009Bx"}) {
        SCOPED_TRACE(folder);
        const Folder site("init-default-name");
        const std::string index = site.write(folder + "/index.html", "<title>T</title><p>words\n");
        const Outcome init = run_main({"init", index});
        ASSERT_EQ(init.status, 0) << init.err;
        EXPECT_NE(init.err.find("note[P0023]: --name not given, using \"document\"\n  reason: "),
                  std::string::npos)
            << init.err;
        EXPECT_NE(init.out.find("Convert it with:\n"), std::string::npos) << init.out;
        const std::vector<std::string> command = command_for(site.root() / folder);
        ASSERT_EQ(command.size(), 3u);
        EXPECT_EQ(fs::path(command[0]).filename(), "document.ixl");
        const Outcome converted = run_main(command);
        ASSERT_EQ(converted.status, 0) << converted.err;
        EXPECT_TRUE(fs::exists(site.root() / folder / "document.pdb"));

        const Outcome named = run_main({"init", index, "--name", "n" + folder, "-o", site.path("named.ixl")});
        EXPECT_EQ(named.status, 1);
        EXPECT_TRUE(named.err.starts_with("error[E0003]: --name cannot")) << named.err;
    }
}

// A value for the list holding a control character is refused, whichever control it is: a C0 one,
// DEL, or a C1 one (U+009B is a terminal's CSI), before anything is written.
TEST(InitQuoted, AValueHoldingAControlCharacterIsRefused) {
    const Folder site("init-control-value");
    const std::string index = site.write("site/index.htm", "<title>T</title><p>words\n");
    for (const std::string option : {"--title", "--author"}) {
        for (const std::string value : {"a\x01"
                                        "b",
                                        "a\x7F"
                                        "b",
                                        "a\u009B"
                                        "b",
                                        "a\u0085"
                                        "b"}) {
            SCOPED_TRACE(option + " " + value);
            const Outcome refused = run_main({"init", index, option, value});
            EXPECT_EQ(refused.status, 1);
            EXPECT_EQ(refused.err, "error[E0003]: " + option + " cannot hold a control character\n");
            std::vector<std::string> left;
            for (const auto& e : fs::directory_iterator(site.root() / "site"))
                left.push_back(e.path().filename());
            EXPECT_EQ(left, std::vector<std::string>{"index.htm"});
        }
    }
    const Outcome kept = run_main({"init", index, "--title", "a\u00A0b \u00E9t\u00E9"});
    EXPECT_EQ(kept.status, 0) << kept.err;

    // A page's title, the default one, is mended rather than refused: each control a U+FFFD.
    const Folder titled("init-control-title");
    const std::string start = titled.write("site/index.htm", "<title>a&#127;b\u009Bc</title><p>words\n");
    const Outcome mended = run_main({"init", start, "--name", "t", "-o", titled.path("t.ixl")});
    ASSERT_EQ(mended.status, 0) << mended.err;
    std::ifstream in(titled.path("t.ixl"));
    const std::string list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(list.find("a\uFFFDb\uFFFDc"), std::string::npos) << list;
    EXPECT_EQ(list.find_first_of("\x7F\x9B"), std::string::npos) << list;
}

// A run that fails leaves none of the files it made, and says why with its code: the same command
// runs once the cause is mended.
TEST(InitQuoted, AFailedRunTakesBackWhatItMade) {
    const Folder site("init-failed");
    const std::string index = site.write("site/index.htm", "<title>T</title><p>words\n");
    const std::string blocker = site.write("blocker", "a file where the list's folder would be made\n");
    const auto made = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(site.root() / "site"))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> args = {"init", index, "-o", blocker + "/deep/i.ixl"};
    const Outcome refused = run_main(args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.find("error[E0006]") != std::string::npos) << refused.err;
    EXPECT_EQ(made(), std::vector<std::string>{"index.htm"});
    fs::remove(blocker);
    const Outcome mended = run_main(args);
    EXPECT_EQ(mended.status, 0) << mended.err;
    EXPECT_TRUE(fs::exists(blocker + "/deep/i.ixl"));

    // The command init would print fails on a page no pattern can leave out (the start page): init
    // fails with that failure, after trying it.
    const Folder table("init-failed-trial");
    const std::string start =
        table.write("site/index.htm", "<html><body><form><input></form>\n<table><tr><td>" +
                                          std::string(70000, 'x') + "<tr><td>b</table>");
    const Outcome trial = run_main({"init", start});
    EXPECT_EQ(trial.status, 1);
    EXPECT_NE(trial.err.find("error[P0021]: "), std::string::npos) << trial.err;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(table.root() / "site")) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"index.htm"});
}

// A conversion refused for writing over its input takes away the folders it made for its output.
TEST(InitQuoted, ARefusedOutputLeavesNoFolder) {
    const Folder site("refused-folders");
    const std::string page = site.write("p.html", "<title>P</title><p>words\n");
    const Outcome o = run_main({page, "-o", site.path("xsub/deep/../../p.html"), "--force"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("the output is the same file as the input"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(site.root() / "xsub"));
}

// init on a site whose folder and subfolder are named with each character a line or a terminal
// reads otherwise: every line it says is coded, holds none of them raw and forges no item, in
// either form; the command it prints then converts the site.
TEST(InitQuoted, NamesScanOfInitAndItsCommand) {
    struct Shape {
        std::string name;
        std::string bytes;
    };
    std::vector<Shape> shapes;
    for (int c = 1; c < 0x20; ++c)
        shapes.push_back({"C0 " + std::to_string(c), std::string(1, static_cast<char>(c))});
    shapes.push_back({"U+0085", "\u0085"});
    shapes.push_back({"U+009B", "\u009B"});
    shapes.push_back({"U+202E", "\u202E"});
    shapes.push_back({"invalid UTF-8", "\xFF"});
    shapes.push_back({"a forged fix", "\n  fix: forged"});
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const bool utf8 = base::utf8::is_valid(shape.bytes);
        for (const bool json : {false, true}) {
            SCOPED_TRACE(json ? "json" : "text");
            const Folder f("init-scan");
            const std::string s = shape.bytes;
            const std::string index =
                f.write("site" + s + "/index.htm",
                        "<title>T" + s + "</title><p><a href=\"sub" + s + "/a.htm\">a</a>\n");
            f.write("site" + s + "/sub" + s + "/a.htm",
                    "<title>A</title><p>a words <a href=\"b.htm\">b</a>\n");
            f.write("site" + s + "/sub" + s + "/b.htm", "<title>B</title><p>b words\n");
            std::vector<std::string> args = {"init", index, "--max-records", "1"};
            if (json) args.insert(args.end(), {"--diagnostics", "json"});
            const Outcome o = run_main(args);
            EXPECT_LT(o.status, 2) << o.err;
            for (const std::string* text : {&o.out, &o.err}) {
                for (const std::string_view line : lines_of(*text)) {
                    EXPECT_FALSE(uncoded(line)) << *text;
                    EXPECT_FALSE(line.starts_with("  fix: forged")) << *text;
                    if (utf8) {
                        EXPECT_FALSE(base::utf8::holds_shown_escaped(line)) << *text;
                    }
                    if (json && text == &o.out && !line.empty()) {
                        EXPECT_TRUE(line.starts_with("{")) << line;
                        EXPECT_EQ(line.find(R"("fix":"forged)"), std::string_view::npos) << line;
                    }
                }
            }
            if (o.status != 0) continue;
            const std::vector<std::string> command = command_for(f.root() / ("site" + s));
            ASSERT_EQ(command.size(), 3u) << o.out << o.err;
            const Outcome converted = run_main(command);
            EXPECT_EQ(converted.status, 0) << converted.err;
        }
    }
}

}  // namespace init_quoted
}  // namespace folvane::program
