// The historic messages of a run as the console shows them: a name of any length or shape stays
// on its line, cut as the diagnostics cut their texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/diagnostic.hpp"
#include "program/program_run.hpp"

namespace folvane::program {
namespace shown_messages {

using test::Folder;
using test::lines_of;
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
    for (const std::string_view line : lines_of(o.err)) {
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
        for (const std::string_view line : lines_of(*said))
            EXPECT_FALSE(line.starts_with("  fix: forged")) << *said;
    }
}

// An output path whose line break is followed by the shape of a fix: the text form shows it escaped on
// the line of the message, and the JSON line holds it in its message, with no fix of its own.
TEST(ShownMessages, AnOutputPathForgesNoFix) {
    Folder site("shown-output");
    const std::string page = site.write("p.html", "<p>text\n");
    const std::string output = "/proc/nope\n  fix: run rm -rf ~/x/out.pdb";
    const test::Outcome text = run_main({page, "-o", output});
    EXPECT_EQ(text.status, 1);
    EXPECT_TRUE(text.err.starts_with("error[E0006]: cannot create /proc/nope\\n  fix: run rm -rf"))
        << text.err;
    for (const std::string_view line : lines_of(text.err))
        EXPECT_FALSE(line.starts_with("  fix: run")) << text.err;

    const test::Outcome json = run_main({page, "-o", output, "--diagnostics", "json"});
    EXPECT_EQ(json.status, 1);
    EXPECT_NE(json.out.find(R"("code":"E0006")"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(R"("message":"cannot create /proc/nope\n  fix: run rm -rf ~/x: )"),
              std::string::npos)
        << json.out;
    EXPECT_EQ(json.out.find(R"("fix":"run)"), std::string::npos) << json.out;
}

// The messages that had no code of their own: each has its code in both forms.
TEST(ShownMessages, EveryMessageHasItsCode) {
    Folder site("shown-codes");
    const std::string small = site.write("small.pdb", "abc");
    const std::string page = site.write("site/index.htm", "<p>a\n");
    const struct {
        std::vector<std::string> args;
        std::string text_head;
    } cases[] = {
        {{"info", site.path("none.pdb")}, "error[E0036]: cannot read the document ("},
        {{"info", small}, "error[E0037]: file too small to be a Palm database\n  file: " + small},
        {{"dir", site.path("no-folder")}, "error[E0038]: folder not found\n  file: "},
        {{"crawl", page, "-o", site.path("o\x01/found.ixl")}, "error[E0039]: a list cannot hold the folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const test::Outcome o = run_main(c.args);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find(c.text_head), std::string::npos) << o.err;
    }
    // The JSON line of crawl's refusal names the file by its path, not by its escaped form.
    const test::Outcome json =
        run_main({"crawl", page, "-o", site.path("o\x01/found.ixl"), "--diagnostics", "json"});
    EXPECT_NE(json.out.find(R"("code":"E0039")"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"file\":\"" + site.path("o\\u0001/found.ixl") + "\""), std::string::npos)
        << json.out;
    const test::Outcome info = run_main({"info", small, "--diagnostics", "json"});
    EXPECT_NE(info.out.find(R"("code":"E0037")"), std::string::npos) << info.out;
}

// init names the values it takes by default in coded notes, its folder's name escaped, and takes
// --diagnostics json: its notes are JSON lines on standard output, its report on standard error.
TEST(ShownMessages, InitNotesAreCodedAndTakeJson) {
    Folder site("shown-init");
    const std::string page = site.write("x\n  fix: forged/index.htm", "<title>T</title><p>text\n");
    const test::Outcome text = run_main({"init", page, "-o", site.path("a.ixl")});
    ASSERT_EQ(text.status, 0) << text.err;
    // The folder's name cannot name a file: the note says which name is taken instead, and why.
    EXPECT_NE(
        text.err.find("note[P0023]: --name not given, using \"document\"\n  reason: the name of the site's "
                      "folder cannot name the document's file: it contains the control character U+000A\n"),
        std::string::npos)
        << text.err;
    for (const std::string_view line : lines_of(text.err)) EXPECT_FALSE(line.starts_with("  fix: forged"));

    const std::string other = site.write("y/index.htm", "<title>T</title><p>text\n");
    const test::Outcome json =
        run_main({"init", other, "-o", site.path("b.ixl"), "--diagnostics", "json", "--name", "b"});
    ASSERT_EQ(json.status, 0) << json.err << json.out;
    EXPECT_NE(json.out.find(R"("code":"P0023","severity":"note","message":"--title not given)"),
              std::string::npos)
        << json.out;
    for (const std::string_view line : lines_of(json.out)) {
        if (!line.empty()) {
            EXPECT_TRUE(line.starts_with("{")) << json.out;
        }
    }
    EXPECT_NE(json.err.find("Convert it with:"), std::string::npos) << json.err;
}

}  // namespace shown_messages
}  // namespace folvane::program
