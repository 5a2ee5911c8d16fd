// A document the legacy engine cannot write for a value too wide for its fields: the run converts
// each page at fault alone before it says what to do, so that its advice, pasted once, writes the
// document, and never leaves out a page that converts alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "program/program_run.hpp"

namespace folvane {
namespace {

using test::Outcome;
using test::run_main;

// A page that declares Windows-1252 and holds a table whose first cell is 40,000 é: 40,000 bytes
// alone, 80,000 in a UTF-8 document, past the 16-bit offsets of a table's rows.
std::string late_page() {
    std::string cell;
    for (int k = 0; k < 40000; ++k) cell += '\xE9';
    return "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"><title>late</title>"
           "<table><tr><td>" +
           cell + "<tr><td>second</table>";
}

// The value passed its field because another page made the document UTF-8: the page converts alone,
// so the document is too large, the cause names the page for that, and no page is located at nor
// offered to --exclude. Why the css engine was not used stays said.
TEST(FieldStops, AValueThatFitsWhenThePageIsAloneIsTheDocuments) {
    const test::Folder site("field-stops-charset");
    site.write("a/u.html", "<meta charset=utf-8><title>u</title><p>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
    std::string links = "<title>Home</title><form><input></form><p><a href=\"a/u.html\">u</a>";
    for (int k = 1; k <= 5; ++k) {
        const std::string name = "t/t" + std::to_string(k) + ".html";
        site.write(name, "<title>t</title><table><tr><td>a<td>b<tr><td>c<td>d</table>");
        links += " <a href=\"" + name + "\">t</a>";
    }
    site.write("z/late.html", late_page());
    site.write("index.html", links + " <a href=\"z/late.html\">late</a>");

    const Outcome alone = run_main({site.path("z/late.html"), "-q", "-o", site.path("late.pdb")});
    EXPECT_EQ(alone.status, 0) << alone.err;
    const Outcome o = run_main({site.path("index.html"), "--follow", "-q", "-o", site.path("out.pdb")});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(
        o.err.find("error[P0021]: the legacy engine cannot write this document: the document is too "
                   "large for the legacy engine's tables: the start of a row group in its table is 80002"),
        std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("\n  reason: the css engine refused this document: "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("\n  cause: " + site.path("z/late.html") +
                         " converts alone, read in its own charset: its value passes the field only in this "
                         "document\n"),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("\n  fix: convert fewer pages in each document"), std::string::npos) << o.err;
    for (const char* absent : {"--exclude", "\n  file: "})
        EXPECT_EQ(o.err.find(absent), std::string::npos) << absent << "\n" << o.err;
}

// Of the pages at fault, one fails alone and one converts alone, its value past its field only in the
// UTF-8 document another page makes: the document is too large, and the cause names each page for
// what the run found of it, never the charset of a page that fails alone.
TEST(FieldStops, TheCauseNamesEachPageAtFaultForWhatItDoesAlone) {
    const test::Folder site("field-stops-cause");
    const std::string u =
        site.write("u.html", "<meta charset=utf-8><title>u</title><p>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
    const std::string wide = site.write(
        "wide.html", "<title>w</title><table><tr><td>" + std::string(70000, 'x') + "<tr><td>b</table>");
    const std::string late = site.write("late.html", late_page());
    const Outcome o = run_main({u, wide, late, "--engine", "legacy", "-q", "-o", site.path("out.pdb")});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("error[P0021]: --engine legacy: the document is too large for the legacy engine's "
                         "tables: "),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("\n  cause: " + late +
                         " converts alone, read in its own charset: its value passes the field only in this "
                         "document; " +
                         wide + " fails alone\n"),
              std::string::npos)
        << o.err;
}

// Four pages of 3,000 one-cell tables each, which the legacy engine cannot hold in one document and
// the css engine converts: the links to them.
std::string table_pages(const test::Folder& site) {
    std::string links;
    for (int k = 1; k <= 4; ++k) {
        std::string tables = "<title>p</title>";
        for (int t = 0; t < 3000; ++t) tables += "<table><tr><td>c" + std::to_string(t) + "</table>";
        const std::string name = "p" + std::to_string(k) + ".html";
        site.write(name, tables);
        links += " <a href=\"" + name + "\">p</a>";
    }
    return links;
}

// Under --engine legacy, pages whose tables the document cannot hold together while the css engine
// converts them: the advice offers that engine before fewer pages per document.
TEST(FieldStops, ADocumentTooLargeOffersTheCssEngineWhereItWasNotRefused) {
    const test::Folder site("field-stops-css");
    site.write("index.html", "<title>Home</title><p>" + table_pages(site));
    const Outcome css = run_main({site.path("index.html"), "--follow", "-q", "-o", site.path("css.pdb")});
    EXPECT_EQ(css.status, 0) << css.err;
    const Outcome o = run_main(
        {site.path("index.html"), "--follow", "-q", "--engine", "legacy", "-o", site.path("legacy.pdb")});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("error[P0021]: --engine legacy: the document is too large for the legacy engine's "
                         "tables: "),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("\n  fix: convert with the css engine (without --engine legacy"), std::string::npos)
        << o.err;
}

// Pages the run was given that fail alone are never left out by a pattern: the failure is located
// at the first, and names each other page whose table is to be split, as a list.
TEST(FieldStops, EveryGivenPageThatFailsAloneIsNamed) {
    const test::Folder site("field-stops-given");
    const std::string wide =
        "<title>w</title><table><tr><td>" + std::string(70000, 'x') + "<tr><td>b</table>";
    site.write("a.htm", "<title>a</title><form><input></form><p>a words");
    site.write("b.htm", wide);
    site.write("c.htm", wide);
    const Outcome o = run_main(
        {site.path("a.htm"), site.path("b.htm"), site.path("c.htm"), "-q", "-o", site.path("out.pdb")});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("\n  file: " + site.path("b.htm")), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("\n  table to split: " + site.path("c.htm") + "\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("\n  fix: split the tables: "), std::string::npos) << o.err;
    const Outcome json = run_main({site.path("a.htm"), site.path("b.htm"), site.path("c.htm"), "-q", "-o",
                                   site.path("out.pdb"), "--diagnostics", "json"});
    EXPECT_NE(json.out.find("\"table to split\":[\"" + site.path("c.htm") + "\"]"), std::string::npos)
        << json.out;
}

// A page that fails alone in a document too large even without it: the page is left out and the
// document is said too large, for what the other pages hold, never for that page converting alone.
TEST(FieldStops, ADocumentTooLargeWithoutThePageThatFailsAloneSaysSo) {
    const test::Folder site("field-stops-lasting");
    const std::string links = "<title>Home</title><form><input></form><p><a href=\"big.html\">big</a>";
    site.write("big.html",
               "<title>big</title><table><tr><td>" + std::string(70000, 'x') + "<tr><td>b</table>");
    site.write("index.html", links + table_pages(site));
    const Outcome o = run_main({site.path("index.html"), "--follow", "-q", "-o", site.path("out.pdb")});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("\n  cause: the document passes the legacy engine's fields even without the pages "
                         "that fail alone\n"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(o.err.find("converts alone"), std::string::npos) << o.err;
    // The run finds the pages that fail alone only as far as the engine's first stop: init finds
    // and leaves out every one, and the fix names none.
    EXPECT_NE(o.err.find("\n  fix: convert fewer pages in each document: folvane-builder init splits a site "
                         "into documents the legacy engine can write, and leaves out the pages that fail "
                         "alone"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(o.err.find("--exclude"), std::string::npos) << o.err;
}

// The words a fix gives as bash reads them, pasted as printed: from its first --exclude to where
// its command ends.
std::vector<std::string> pasted_words(const std::string& err) {
    const std::string head = "\n  fix: leave the pages out with ";
    const size_t at = err.find(head);
    if (at == std::string::npos) return {};
    const size_t from = at + head.size();
    const std::string words = err.substr(from, err.find(", or split", from) - from);
    return test::shell_words("folvane-builder " + words);
}

// Six pages that fail alone in a folder whose path is 160 characters long: the fix is written
// whole, past the cap of a shown text, and, pasted through a shell as printed, writes the document.
// The css engine converts each of those pages alone, which the fix says init keeps; under
// --diagnostics json its patterns are an array too.
TEST(FieldStops, TheFixOfManyPagesUnderALongFolderRunsAsPrinted) {
    const test::Folder site("field-stops-long");
    const size_t room = 160 - std::min<size_t>(150, site.root().string().size() + 1);
    const std::string folder = std::string(room, 'd') + "/";
    std::string links = "<title>Home</title><form><input></form><p><a href=\"keep.htm\">keep</a>";
    const std::string wide =
        "<title>w</title><table><tr><td>" + std::string(70000, 'x') + "<tr><td>b</table>";
    for (int k = 1; k <= 6; ++k) {
        const std::string name = "wide-" + std::to_string(k) + ".htm";
        site.write(folder + name, wide);
        links += " <a href=\"" + name + "\">w</a>";
    }
    site.write(folder + "keep.htm", "<title>keep</title><p>kept words");
    const std::string index = site.write(folder + "index.htm", links);
    ASSERT_GE(site.path(folder).size(), 161u);
    const std::vector<std::string> command = {index, "--follow", "-q", "-o", site.path("out.pdb")};
    const Outcome o = run_main(command);
    ASSERT_EQ(o.status, 1);
    EXPECT_EQ(o.err.find("\u2026"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("; the css engine converts each of these pages alone: folvane-builder init keeps "
                         "them, in documents of their own"),
              std::string::npos)
        << o.err;
    std::vector<std::string> args = pasted_words(o.err);
    EXPECT_EQ(std::count(args.begin(), args.end(), "--exclude"), 6) << o.err;
    args.insert(args.begin(), command.begin(), command.end());
    const Outcome pasted = run_main(args);
    EXPECT_EQ(pasted.status, 0) << pasted.err;
    EXPECT_TRUE(std::filesystem::exists(site.path("out.pdb")));

    const std::vector<std::string> json = {index,           "--follow", "-o", site.path("json.pdb"),
                                           "--diagnostics", "json"};
    const Outcome lines = run_main(json);
    const size_t list = lines.out.find("\"exclude\":[\"");
    ASSERT_NE(list, std::string::npos) << lines.out;
    const std::string patterns = lines.out.substr(list, lines.out.find(']', list) - list);
    EXPECT_EQ(std::count(patterns.begin(), patterns.end(), ','), 5) << patterns;
    const size_t failure = lines.out.rfind('\n', list) + 1;
    const std::string line = lines.out.substr(failure, lines.out.find('\n', list) - failure);
    EXPECT_NE(line.find("\"code\":\"P0021\""), std::string::npos) << line;
    EXPECT_EQ(line.find("\u2026"), std::string::npos) << line;
}

// Of the pages left out, those the css engine converts alone are named at the end of the fix, which
// init keeps, in words that agree with their number; under --diagnostics json they are an array too.
TEST(FieldStops, TheFixNamesThePagesTheCssEngineConvertsAlone) {
    const std::string cell = "<table><tr><td>" + std::string(70000, 'x') + "<tr><td>b</table>";
    struct Case {
        const char* name;
        std::vector<std::string> converting;  // the css engine converts each alone
        std::vector<std::string> refused;     // a form element: the css engine refuses each
        std::string words;                    // the end of the fix, "<a>" for the first converting page
    };
    const Case cases[] = {
        {"one of two",
         {"a.htm"},
         {"r.htm"},
         "; the css engine converts <a> alone: folvane-builder init keeps "
         "it, in a document of its own"},
        {"two of three",
         {"a.htm", "b.htm"},
         {"r.htm"},
         "; the css engine converts <a>, <b> alone: "
         "folvane-builder init keeps them, in documents of "
         "their own"},
        {"each",
         {"a.htm", "b.htm"},
         {},
         "; the css engine converts each of these pages alone: "
         "folvane-builder init keeps them, in documents of their own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Folder site("field-stops-css-alone");
        std::string links = "<title>Home</title><form><input></form><p>";
        for (const std::string& name : c.converting) {
            site.write(name, "<title>w</title>" + cell);
            links += " <a href=\"" + name + "\">w</a>";
        }
        for (const std::string& name : c.refused) {
            site.write(name, "<title>r</title><input>" + cell);
            links += " <a href=\"" + name + "\">r</a>";
        }
        const std::string index = site.write("index.htm", links);
        std::string words = c.words;
        for (const char* mark : {"<a>", "<b>"})
            if (const size_t at = words.find(mark); at != std::string::npos)
                words.replace(at, 3, site.path(c.converting[static_cast<size_t>(mark[1] - 'a')]));
        const Outcome o = run_main({index, "--follow", "-q", "-o", site.path("out.pdb")});
        ASSERT_EQ(o.status, 1);
        EXPECT_NE(o.err.find(words + "\n"), std::string::npos) << o.err;
        const Outcome json =
            run_main({index, "--follow", "-q", "-o", site.path("out.pdb"), "--diagnostics", "json"});
        std::string array;
        for (const std::string& name : c.converting)
            array += (array.empty() ? "" : ",") + ("\"" + site.path(name) + "\"");
        EXPECT_NE(json.out.find("\"set apart\":[" + array + "]"), std::string::npos) << json.out;
    }
}

// Pages whose paths read the same to a pattern, each failing alone, share their pattern: the fix
// gives it once, and, pasted as printed, writes the document.
TEST(FieldStops, PagesThatShareAPatternGiveItOnce) {
    const test::Folder site("field-stops-shared");
    const std::string wide =
        "<title>w</title><table><tr><td>" + std::string(70000, 'x') + "<tr><td>b</table>";
    for (const char* name : {"v\xFF.htm", "v\xFE.htm", "w.htm"}) site.write(name, wide);
    const std::string index = site.write(
        "index.htm",
        "<title>Home</title><form><input></form><p><a href=\"v%FF.htm\">a</a> <a href=\"v%FE.htm\">b</a> "
        "<a href=\"w.htm\">c</a>");
    const std::vector<std::string> command = {index, "--follow", "-q", "-o", site.path("out.pdb")};
    const Outcome o = run_main(command);
    ASSERT_EQ(o.status, 1);
    std::vector<std::string> args = pasted_words(o.err);
    std::vector<std::string> patterns;
    for (size_t k = 0; k + 1 < args.size(); ++k)
        if (args[k] == "--exclude") patterns.push_back(args[k + 1]);
    ASSERT_FALSE(patterns.empty()) << o.err;
    std::vector<std::string> once = patterns;
    std::sort(once.begin(), once.end());
    EXPECT_EQ(std::unique(once.begin(), once.end()), once.end()) << o.err;
    args.insert(args.begin(), command.begin(), command.end());
    const Outcome pasted = run_main(args);
    EXPECT_EQ(pasted.status, 0) << pasted.err;
}

}  // namespace
}  // namespace folvane
