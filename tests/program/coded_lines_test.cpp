// The failures of the command lines, each with its own code in both forms: an option without its
// value whatever its spelling, the outputs a run refuses, a document given as a page, a folder with
// nothing to convert, options that exclude each other, an argument too many.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/program_run.hpp"

namespace folvane::program {
namespace coded_lines {

using test::Folder;
using test::run_main;

TEST(CodedLines, EachCommandLineFailureHasItsCode) {
    Folder f("coded-lines");
    const std::string page = f.write("site/p.htm", "<title>P</title><p>text\n");
    const std::string index = f.write("site/index.htm", "<title>I</title><p><a href=\"p.htm\">p</a>\n");
    f.write("images/a.png", "\x89PNG\r\n\x1A\n");
    const std::string doc = f.path("doc.pdb");
    ASSERT_EQ(run_main({page, "-o", doc}).status, 0);
    struct Case {
        std::vector<std::string> args;
        std::string code;
        std::string words;
    };
    const Case cases[] = {
        {{page, "-o"}, "E0003", "-o needs a value"},
        {{page, "--output"}, "E0003", "--output needs a value"},
        {{page, "-t"}, "E0003", "-t needs a value"},
        {{"info"}, "E0003", "info needs a value"},
        {{"dir", f.path("site"), "-o"}, "E0003", "-o needs a value"},
        {{"init", index, "-o"}, "E0003", "-o needs a value"},
        {{page, "-o", page, "--force"}, "E0044", "the output is the same file as the input"},
        {{"dir", f.path("site"), "-o", f.path("site/in.pdb")},
         "E0045",
         "the output file is inside the source folder"},
        {{doc}, "E0046", "the input is a document (.pdb)"},
        {{"dir", f.path("images"), "-o", f.path("images.pdb")},
         "E0047",
         "no text or HTML file to convert in the folder"},
        {{"init", index, "--toc", page, "--no-toc"}, "E0048", "--toc and --no-toc cannot be given together"},
        {{"dir", f.path("site"), f.path("images")}, "E0049", "dir takes one folder"},
        {{"init", index, page}, "E0049", "init takes one start page"},
        // Every command refuses an argument it would leave unread.
        {{"info", doc, page}, "E0049", "info takes one document ('" + page + "' is a second one)"},
        {{"capabilities", "html", "css"}, "E0049", "capabilities takes one topic ('css' is a second one)"},
        {{"dir"}, "E0002", "no folder given"},
        {{"dir", f.path("site"), "-t", "", "-o", f.path("t.pdb")},
         "E0003",
         "the title given with -t is empty"},
        {{"dir", f.path("site"), "--exclude", "a/b"}, "E0003", "dir --exclude takes folder names"},
        {{"init", index, "--toc", f.path("site/none.htm"), "-o", f.path("i.ixl")},
         "E0001",
         "table of contents not found"},
        // The root of the file system: named before any folder is read.
        {{"dir", "/"}, "E0051", "the document needs a title, and the folder has no name to give it"},
        {{"dir", "/", "-t", "T"}, "E0051", "the folder has no name to give the document"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.words);
        const test::Outcome text = run_main(c.args);
        EXPECT_NE(text.status, 0);
        EXPECT_NE(text.err.find("error[" + c.code + "]: " + c.words), std::string::npos) << text.err;
        // dir has the text form only; capabilities has a --format of its own.
        if (c.args.front() == "dir" || c.args.front() == "capabilities") continue;
        std::vector<std::string> args = c.args;
        // Before an option left without its value, which would take it as one.
        args.insert(args.size() > 1 && args.back().starts_with("-") ? args.end() - 1 : args.end(),
                    {"--diagnostics", "json"});
        const test::Outcome json = run_main(args);
        EXPECT_NE(json.out.find("\"code\":\"" + c.code + "\""), std::string::npos) << json.out << json.err;
    }
}

// info reads the options of the command line wherever they stand, its document among them: before
// it, --diagnostics json is no document, and a missing document is said in the form it asks for.
TEST(CodedLines, InfoReadsItsOptionsBeforeItsDocument) {
    Folder f("coded-info");
    const std::string page = f.write("p.htm", "<title>P</title><p>text\n");
    const std::string doc = f.path("doc.pdb");
    ASSERT_EQ(run_main({page, "-o", doc, "-q"}).status, 0);

    const test::Outcome missing = run_main({"info", "--diagnostics", "json"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "");
    EXPECT_NE(missing.out.find("\"code\":\"E0003\""), std::string::npos) << missing.out;
    EXPECT_NE(missing.out.find("info needs a value"), std::string::npos) << missing.out;
    // The value meant is the document to describe.
    EXPECT_NE(missing.out.find("\"fix\":\"name the document to describe: info book.pdb\""), std::string::npos)
        << missing.out;
    EXPECT_NE(run_main({"info"}).err.find("info needs a value\n  fix: name the document to describe"),
              std::string::npos);
    EXPECT_EQ(missing.out.find("E0049"), std::string::npos) << missing.out;

    const test::Outcome after = run_main({"info", doc, "--diagnostics", "json"});
    const test::Outcome before = run_main({"info", "--diagnostics", "json", doc});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_NE(after.out.find("SDoc"), std::string::npos) << after.out;
    EXPECT_EQ(before, after);

    const test::Outcome unread = run_main({"info", "--diagnostics", "json", f.path("none.pdb")});
    EXPECT_EQ(unread.status, 1);
    EXPECT_NE(unread.out.find("\"code\":\"E0036\""), std::string::npos) << unread.out;
}

// init takes --diagnostics: its help, the init line of the program's help and the cli topic say
// so, and none says that its defaults are named on stderr, which --diagnostics json changes.
TEST(CodedLines, InitsHelpListsDiagnostics) {
    const test::Outcome init = run_main({"init", "--help"});
    const test::Outcome main = run_main({"--help"});
    const test::Outcome topic = run_main({"capabilities", "cli", "--format", "json"});
    for (const test::Outcome* o : {&init, &main, &topic}) EXPECT_EQ(o->status, 0) << o->err;
    EXPECT_NE(init.out.find("\n        --diagnostics <text|json>"), std::string::npos) << init.out;
    EXPECT_EQ(init.out.find("named on stderr"), std::string::npos) << init.out;
    const size_t usage = main.out.find("folvane-builder init <index.htm>");
    ASSERT_NE(usage, std::string::npos);
    EXPECT_LT(main.out.find("[--diagnostics text|json]", usage),
              main.out.find("folvane-builder dir <folder>"));
    const size_t init_topic = topic.out.find("Folvane Builder init - ");
    ASSERT_NE(init_topic, std::string::npos) << topic.out;
    EXPECT_NE(topic.out.find("--diagnostics <text|json>", init_topic), std::string::npos);
}

}  // namespace coded_lines
}  // namespace folvane::program
