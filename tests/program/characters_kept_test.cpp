// Every character a document's pages hold comes back from the written document, or a coded
// diagnostic names what was lost: the css engine writes a document whose characters its first
// page's code page cannot hold as themselves in UTF-8 (note P0013), the legacy engine counts and
// names the "?" of a Palm Doc text (P0010) and of a charset --charset forces (P0014), and the report
// line counts them (`characters_replaced`). The characters expected are Python's reading of the
// pages (html.unescape, its codecs), not ours.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/text.hpp"
#include "program/program_run.hpp"
#include "short_folder.hpp"

namespace folvane::program {
namespace characters_kept {

namespace fs = std::filesystem;

using test::document_text;
using test::Outcome;
using test::run_main;
using test::slurp;
using test::write_file;

// What a Python expression makes of the text in the file `in` (bound to `t`), printed as UTF-8.
std::optional<std::string> python(const fs::path& dir, std::string_view text, std::string_view expression) {
    write_file(dir / "python.in", text);
    const std::string command =
        "python3 -c 'import html,sys; t=open(sys.argv[1],encoding=\"utf-8\").read(); "
        "sys.stdout.buffer.write(str(" +
        std::string(expression) + ").encode(\"utf-8\"))' '" + (dir / "python.in").string() + "' >'" +
        (dir / "python.out").string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    return slurp(dir / "python.out");
}

bool holds(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

class CharactersKept : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v python3 >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "python3 is not installed";
        m_dir =
            folvane::test::short_temp_directory() / ("folvane-characters-kept-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(std::string_view name) const { return (m_dir / name).string(); }

    fs::path m_dir;
};

constexpr std::string_view kStrict =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n";

std::string page(std::string_view head, std::string_view body) {
    return std::string(kStrict) + "<html><head>" + std::string(head) + "<title>t</title></head><body>\n" +
           std::string(body) + "\n</body></html>\n";
}

struct Case {
    std::string_view name;
    std::string_view head;
    std::string_view body;     // the text of one paragraph: ASCII, references, UTF-8
    std::string_view second;   // a second page's paragraph, linked from the first (empty: none)
    std::string_view charset;  // the report's charset of the document
    std::string_view note;     // the P0013 note's cause, empty when the document keeps zAdozA's bytes
};

// The pages of each case converted by default: their text comes back as Python reads them.
TEST_F(CharactersKept, EveryCharacterComesBackFromTheCssEngine) {
    const Case cases[] = {
        {"an ASCII page of mathematics", "",
         "a &le; b, c &ge; d, x &ne; y, &alpha; &rarr; &beta;, n &minus; 1, &radic;2 &asymp; 1.41", "",
         "utf-8", "Windows-1252 has no U+2264 \"≤\": zAdozA writes \"=\" in its place"},
        {"the table of contents of a Node.js page", "<meta charset=\"utf-8\">",
         "Table of contents &#x25ba; &#x25bc; a &mdash; b", "", "utf-8",
         "Windows-1252 has no U+25BA \"►\": zAdozA writes \"?\" in its place"},
        {"an ASCII page whose characters Windows-1252 holds", "",
         "caf&eacute; &mdash; 5 &euro; &ldquo;q&rdquo; &#x2122; &#x81;", "", "cp1252", ""},
        {"a character Windows-1252 lacks after text past ASCII", "", "caf&eacute; &agrave; la cr&egrave;me",
         "x &ne; y and &#x1F600;", "utf-8",
         "Windows-1252 has no U+2260 \"≠\": zAdozA writes \"?\" in its place"},
        {"a page declared in UTF-8",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
         "a &le; b, \xE2\x88\x9A"
         "2",
         "", "utf-8", ""},
        {"a second page in UTF-8 after text past ASCII", "", "na&iuml;ve",
         "\xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5", "utf-8",
         "the page is in UTF-8 and the first page in Windows-1252: zAdozA writes every page in the first's"},
    };
    const std::string picture = std::string(FOLVANE_SOURCE_DIR) + "/examples/field-guide/images/robin.jpg";
    fs::copy_file(picture, m_dir / "robin.jpg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string first(c.body);
        if (!c.second.empty()) first += " <a href=\"two.html\">two</a>";
        write_file(m_dir / "one.html",
                   page(c.head, "<p>" + first + "</p><p><img src=\"robin.jpg\" alt=\"r\"></p>"));
        write_file(m_dir / "two.html", page("", "<p>" + std::string(c.second) + "</p>"));
        const std::optional<std::string> expected =
            python(m_dir, std::string(c.body) + "\n" + std::string(c.second), "html.unescape(t)");
        ASSERT_TRUE(expected);
        // As info shows them: a control character (U+0081 of &#x81;) escaped.
        const std::string shown_first = diag::escape_lines(expected->substr(0, expected->find('\n')));
        const std::string shown_second = diag::escape_lines(expected->substr(expected->find('\n') + 1));

        const Outcome o =
            run_main({path("one.html"), "--follow", "-o", path("out.pdb"), "--force", "--report", "json"});
        ASSERT_EQ(o.status, 0) << o.err;
        const std::string back = document_text(m_dir / "out.pdb");
        EXPECT_TRUE(holds(back, shown_first)) << back;
        if (!c.second.empty()) {
            EXPECT_TRUE(holds(back, shown_second)) << back;
        }
        EXPECT_FALSE(holds(back, "\xEF\xBF\xBD")) << back;
        // The picture is in the document, converted again or not.
        EXPECT_TRUE(holds(o.out, "\"images\":1,")) << o.out;
        EXPECT_TRUE(holds(o.out, "\"read_errors\":[],\"engine\":\"css\"")) << o.out;
        EXPECT_TRUE(holds(o.out, "\"charset\":\"" + std::string(c.charset) + "\"")) << o.out;
        EXPECT_TRUE(holds(o.out, "\"characters_replaced\":0}")) << o.out;
        if (c.note.empty()) {
            EXPECT_FALSE(holds(o.err, "P0013")) << o.err;
        } else {
            // Once a document, naming the page and the cause.
            EXPECT_EQ(o.err.find("note[P0013]"), o.err.rfind("note[P0013]")) << o.err;
            EXPECT_TRUE(holds(o.err,
                              "note[P0013]: the css engine writes this document in UTF-8, where zAdozA "
                              "writes Windows-1252\n  file: " +
                                  path(c.second.empty() ? "one.html" : "two.html") +
                                  "\n  cause: " + std::string(c.note) + "\n"))
                << o.err;
        }
    }
}

// The math page judged: the note is a note, which leaves the exit code alone, and a JSON
// diagnostic of its code.
TEST_F(CharactersKept, TheNoteOfADocumentInUtf8LeavesTheExitCode) {
    write_file(m_dir / "m.html", page("", "<p>a &le; b</p>"));
    const Outcome judged = run_main({"check", path("m.html"), "--diagnostics", "json"});
    EXPECT_EQ(judged.status, 0) << judged.out;
    EXPECT_TRUE(holds(judged.out, "\"code\":\"P0013\",\"severity\":\"note\"")) << judged.out;
    EXPECT_TRUE(holds(judged.out, "\"file\":\"" + path("m.html") + "\"")) << judged.out;
    const Outcome quiet = run_main({path("m.html"), "-o", path("m.pdb"), "-q"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_TRUE(holds(document_text(m_dir / "m.pdb"), "a \xE2\x89\xA4 b")) << document_text(m_dir / "m.pdb");
}

// A bookmark name is written after the pages and the pictures: a character the code page cannot
// hold there converts the document again, and the sink is shown each picture it declined once.
TEST_F(CharactersKept, ABookmarkNameConvertsTheDocumentAgain) {
    write_file(m_dir / "bad.png", "\x89PNG\r\n\x1A\nbroken");
    write_file(m_dir / "a.html",
               page("", "<p>caf&eacute; <a name=\"s1\">one</a> <img src=\"bad.png\" alt=\"b\"></p>"));
    write_file(m_dir / "bm.html", page("", "<p><a href=\"a.html#s1\">Section &le; one</a></p>"));
    write_file(
        m_dir / "l.ixl",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList><zAdozADocument><Source><Sources>"
        "<Path>a.html</Path></Sources></Source><Destination><Title>L</Title></Destination>"
        "<Bookmarks><Document><Path>bm.html</Path><UseFile value=\"yes\"/></Document></Bookmarks>"
        "</zAdozADocument></zAdozADocumentList>\n");
    const Outcome o = run_main({path("l.ixl"), "-o", path("out") + "/", "--report", "json"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(holds(o.out, "\"charset\":\"utf-8\"")) << o.out;
    EXPECT_TRUE(holds(o.out, "\"bookmarks\":1,\"unresolved_bookmarks\":0,")) << o.out;
    EXPECT_TRUE(holds(o.err, "  file: " + path("bm.html") + "\n  cause: Windows-1252 has no U+2264"))
        << o.err;
    EXPECT_EQ(o.err.find("[L0103]"), o.err.rfind("[L0103]")) << o.err;
    EXPECT_NE(o.err.find("[L0103]"), std::string::npos) << o.err;
    EXPECT_TRUE(holds(slurp(m_dir / "out" / "L.pdb"), "Section \xE2\x89\xA4 one"));
    EXPECT_TRUE(holds(document_text(m_dir / "out" / "L.pdb"), "caf\xC3\xA9 one"));
}

// The legacy engine's "?": a Palm Doc text's (P0010) and that of a charset --charset forces (P0014),
// counted by the report line under -q too, where nothing is said.
TEST_F(CharactersKept, TheReportCountsTheCharactersALegacyDocumentReplaced) {
    const std::string russian = "Привет, мир: hello ≤ world. Ещё строка.\n";
    write_file(m_dir / "ru.txt", russian);
    write_file(m_dir / "m.html", page("", "<p>a &le; b, &alpha; &rarr; &beta;, caf&eacute;</p>"));
    // What Windows-1252 cannot hold, as Python's codec sees it: the report counts each; P0010 names
    // those written "?", not '≤', which the Palm Doc mapping spells "<=".
    const auto unheld = [&](std::string_view text, std::string_view but) {
        return python(m_dir, text,
                      "sum(1 for c in t if c not in \"" + std::string(but) +
                          "\" and not c.encode(\"cp1252\", \"ignore\"))");
    };
    const std::optional<std::string> doc_count = unheld(russian, "");
    const std::optional<std::string> doc_question_marks = unheld(russian, "\\u2264");
    const std::optional<std::string> page_text =
        python(m_dir, "a &le; b, &alpha; &rarr; &beta;, caf&eacute;", "html.unescape(t)");
    ASSERT_TRUE(doc_count && doc_question_marks && page_text);
    struct Run {
        std::vector<std::string> args;
        std::string code;
        std::string count;
        std::string said;  // the count the warning says
    };
    const std::optional<std::string> latin1 = python(m_dir, *page_text, "sum(1 for c in t if ord(c) > 255)");
    const std::optional<std::string> cp1252 =
        python(m_dir, *page_text, "sum(1 for c in t if not c.encode(\"cp1252\", \"ignore\"))");
    ASSERT_TRUE(latin1 && cp1252);
    const Run runs[] = {
        {{path("ru.txt"), "--format", "doc"}, "P0010", *doc_count, *doc_question_marks},
        {{path("m.html"), "--charset", "latin1"}, "P0014", *latin1, *latin1},
        {{path("m.html"), "--charset", "cp1252"}, "P0014", *cp1252, *cp1252},
        {{path("m.html"), "--charset", "utf8"}, "", "0", ""},
        {{path("m.html"), "--engine", "legacy"}, "", "0", ""},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.args[1] + " " + r.args[2]);
        std::vector<std::string> args = r.args;
        args.insert(args.end(), {"-o", path("out.pdb"), "--force", "--report", "json"});
        const Outcome said = run_main(args);
        ASSERT_EQ(said.status, 0) << said.err;
        EXPECT_TRUE(holds(said.out, "\"characters_replaced\":" + r.count + "}")) << said.out;
        if (r.code.empty()) {
            EXPECT_FALSE(holds(said.err, "characters that")) << said.err;
        } else {
            EXPECT_TRUE(holds(said.err, "warning[" + r.code + "]: ")) << said.err;
            EXPECT_TRUE(holds(said.err, " for " + r.said + " characters that ")) << said.err;
        }
        args.push_back("-q");
        const Outcome quiet = run_main(args);
        EXPECT_EQ(quiet.err, "");
        EXPECT_TRUE(holds(quiet.out, "\"characters_replaced\":" + r.count + "}")) << quiet.out;
    }
}

// The warnings on the legacy engine's "?" read alike on every road that converts with it: the pages
// of the command line, the pages --follow finds and those of a list, in text and in JSON. A Palm Doc
// text names the page and the line of each character it shows.
TEST_F(CharactersKept, EveryRoadWordsTheLostCharactersAlike) {
    write_file(m_dir / "index.html", page("", "<p>a &le; b, &alpha; <a href=\"b.html\">b</a></p>"));
    write_file(m_dir / "b.html", page("", "<p>&#1046; and &beta;</p>"));
    write_file(m_dir / "one.txt", "caf\xC3\xA9\n\xE2\x89\xA4 \xCE\xB1\n");
    write_file(
        m_dir / "l.ixl",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList><zAdozADocument><Source><Sources>"
        "<Path>index.html</Path><Path>b.html</Path></Sources></Source><Destination><Title>L</Title>"
        "</Destination></zAdozADocument></zAdozADocumentList>\n");
    struct Warning {
        std::string_view option;
        std::string_view value;
        std::string_view code;
        std::string_view message;
        std::string_view cause;
        std::string_view fix;
    };
    const Warning palm_doc{
        "--format",
        "doc",
        "P0010",
        "the Palm Doc text writes \"?\" for 3 characters that Windows-1252 cannot hold",
        "a Palm Doc text is in Windows-1252; the first: U+03B1 \"\xCE\xB1\" (index.html, line 3), "
        "U+0416 \"\xD0\x96\" (b.html, line 3), U+03B2 \"\xCE\xB2\" (b.html, line 3)",
        "drop --format doc: a dIzev document keeps every character"};
    const Warning latin1{
        "--charset",
        "latin1",
        "P0014",
        "the document writes \"?\" for 4 characters that Latin-1 cannot hold",
        "--charset writes the document in Latin-1; the first: U+2264 \"\xE2\x89\xA4\", U+03B1 "
        "\"\xCE\xB1\", U+0416 \"\xD0\x96\", U+03B2 \"\xCE\xB2\"",
        "drop --charset, whose automatic choice keeps every character, or pass --charset utf8"};
    const Warning one_text{
        "--format",
        "doc",
        "P0010",
        "the Palm Doc text writes \"?\" for 1 character that Windows-1252 cannot hold",
        "a Palm Doc text is in Windows-1252; the first: U+03B1 \"\xCE\xB1\" (one.txt, line 2)",
        palm_doc.fix};
    const Warning one_cp1252{
        "--charset",
        "cp1252",
        "P0014",
        "the document writes \"?\" for 2 characters that Windows-1252 cannot hold",
        "--charset writes the document in Windows-1252; the first: U+2264 \"\xE2\x89\xA4\", "
        "U+03B1 \"\xCE\xB1\"",
        latin1.fix};
    struct Road {
        std::vector<std::string> inputs;
        const Warning& warning;
    };
    const Road roads[] = {
        {{path("index.html"), path("b.html")}, palm_doc},
        {{path("index.html"), "--follow"}, palm_doc},
        {{path("l.ixl")}, palm_doc},
        {{path("index.html"), path("b.html"), "--engine", "legacy"}, latin1},
        {{path("index.html"), "--follow"}, latin1},
        {{path("l.ixl")}, latin1},
        {{path("one.txt")}, one_text},
        {{path("one.txt")}, one_cp1252},
    };
    const auto json_text = [](std::string_view text) {
        std::string out;
        for (const char c : text) out += c == '"' ? std::string("\\\"") : std::string(1, c);
        return out;
    };
    for (const Road& r : roads) {
        const Warning& w = r.warning;
        std::vector<std::string> args = r.inputs;
        // A list writes its documents into a folder, named by their titles.
        const std::string output = r.inputs.front().ends_with(".ixl") ? path("out") + "/" : path("out.pdb");
        args.insert(args.end(), {std::string(w.option), std::string(w.value), "-o", output, "--force"});
        SCOPED_TRACE(fmt::format("{}", fmt::join(args, " ")));
        const Outcome text = run_main(args);
        ASSERT_EQ(text.status, 0) << text.err;
        const std::string block =
            fmt::format("warning[{}]: {}\n  cause: {}\n  fix: {}\n", w.code, w.message, w.cause, w.fix);
        EXPECT_TRUE(holds(text.err, block)) << text.err;

        args.insert(args.end(), {"--diagnostics", "json"});
        const Outcome json = run_main(args);
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_TRUE(
            holds(json.out, fmt::format("{{\"type\":\"diagnostic\",\"code\":\"{}\",\"severity\":\"warning\","
                                        "\"message\":\"{}\",\"file\":null,\"line\":null,\"column\":null,"
                                        "\"excerpt\":null,\"cause\":\"{}\",\"fix\":\"{}\",",
                                        w.code, json_text(w.message), json_text(w.cause), w.fix)))
            << json.out;
    }
}

}  // namespace characters_kept
}  // namespace folvane::program

namespace folvane::program {
namespace characters_kept {

// Each road a character reference or a stray byte takes: a reference to 128 to 159 is the
// Windows-1252 character on both engines, one that names no character (0, a surrogate, past
// U+10FFFF) U+FFFD in a UTF-8 document and "?" in an 8-bit one, counted, as is a sequence that is
// no UTF-8 and a character a Palm Doc text spells out; a declaration after <body> applies on both
// engines. The text expected is Python's reading (html.unescape, its codecs).
TEST_F(CharactersKept, EveryReferenceAndStrayByteIsItsCharacterOrACountedReplacement) {
    struct Road {
        std::string_view name;
        std::string_view file;   // the page's name: its extension says what it is
        std::string_view bytes;  // the page as written
        std::string_view args;   // more arguments, one word
        std::string_view codec;  // Python's codec that reads the page
        std::string_view charset;
        int replaced;
    };
    constexpr std::string_view kC1 =
        "<html><head><meta charset=\"utf-8\"><title>T</title></head><body><form><input></form>"
        "<p>\xD0\x96 &#147;quoted&#148; &#128;5 &#133;</p></body></html>";
    constexpr std::string_view kKoi8After =
        "<html><head><title>t</title></head><body><meta http-equiv=\"Content-Type\" content=\"text/html; "
        "charset=koi8-r\"><p>\xF2\xD5\xD3\xD3\xCB\xC9\xCA \xD4\xC5\xCB\xD3\xD4</p></body></html>";
    constexpr std::string_view kKoi8Noscript =
        "<html><head><noscript><body></noscript><meta http-equiv=\"Content-Type\" content=\"text/html; "
        "charset=koi8-r\"><title>t</title></head><body><p>\xF2\xD5\xD3\xD3\xCB\xC9\xCA</p></body></html>";
    constexpr std::string_view kStray =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><title>t</title>"
        "</head><body><p>caf\xC3\xA9 a\xE9z</p></body></html>";
    // U+FFFD that the page holds, as bytes and as references that name it: each is itself, and none
    // is counted; beside it, a stray byte and a reference to 0, which the reading replaces.
    constexpr std::string_view kHeld =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><title>t</title>"
        "</head><body><p>held \xEF\xBF\xBD &#xFFFD; &#65533; end</p></body></html>";
    constexpr std::string_view kHeldAndReplaced =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><title>t</title>"
        "</head><body><p>held \xEF\xBF\xBD &#xFFFD; &#65533; replaced a\xE9z &#0; end</p></body></html>";
    const Road roads[] = {
        {"C1 references in UTF-8, legacy engine", "c1.html", kC1, "", "utf-8", "utf-8", 0},
        {"U+FFFD the page holds, css engine", "held.html", kHeld, "", "utf-8", "utf-8", 0},
        {"U+FFFD the page holds, legacy engine", "held.html", kHeld, "--engine=legacy", "utf-8", "utf-8", 0},
        {"U+FFFD the page holds, Palm Doc", "held.html", kHeld, "--format=doc", "utf-8", "cp1252", 0},
        {"U+FFFD held beside replacements, css engine", "both.html", kHeldAndReplaced, "--engine=css",
         "utf-8", "utf-8", 2},
        {"U+FFFD held beside replacements, legacy engine", "both.html", kHeldAndReplaced, "--engine=legacy",
         "utf-8", "utf-8", 2},
        {"U+FFFD held beside replacements, Palm Doc", "both.html", kHeldAndReplaced, "--format=doc", "utf-8",
         "cp1252", 2},
        {"no character, css engine", "none.html", "<p>a&#x110000;b &#2000000; c &#0; d</p>", "", "utf-8",
         "cp1252", 3},
        {"no character, legacy engine", "none.html", "<p>a&#x110000;b &#2000000; c &#0; d</p>",
         "--engine=legacy", "utf-8", "cp1252", 3},
        {"a surrogate in a UTF-8 document, css engine", "sur.html", "<p>a &le; b, x &#xD800; y</p>", "",
         "utf-8", "utf-8", 1},
        {"a surrogate in a UTF-8 document, legacy engine", "sur.html", "<p>a &le; b, x &#xD800; y</p>",
         "--engine=legacy", "utf-8", "utf-8", 1},
        {"koi8-r declared after <body>", "k1.html", kKoi8After, "", "koi8_r", "utf-8", 0},
        {"koi8-r declared after a <body> in <noscript>", "k2.html", kKoi8Noscript, "", "koi8_r", "utf-8", 0},
        {"a stray byte in a page declared UTF-8, css engine", "stray.html", kStray, "--engine=css", "utf-8",
         "utf-8", 1},
        {"a Palm Doc text spells out", "le.txt", "a \xE2\x89\xA4 b\n", "--format=doc", "utf-8", "cp1252", 1},
    };
    for (const Road& r : roads) {
        SCOPED_TRACE(r.name);
        write_file(m_dir / r.file, r.bytes);
        // The text Python reads: the page's characters, references decoded as HTML decodes them.
        const std::string read =
            "open(t, \"rb\").read().decode(\"" + std::string(r.codec) + "\", \"replace\")";
        const std::optional<std::string> python_text =
            python(m_dir, (m_dir / r.file).string(),
                   "html.unescape(__import__(\"re\").sub(\"<[^>]*>\", \"\", " + read +
                       ".replace(\"<title>t</title>\", \"\").replace(\"<title>T</title>\", \"\"))).strip()");
        ASSERT_TRUE(python_text);
        std::string expected = *python_text;
        if (r.file.ends_with(".txt")) expected = "a <= b";
        if (r.charset == "cp1252")
            for (size_t at; (at = expected.find("\xEF\xBF\xBD")) != std::string::npos;)
                expected.replace(at, 3, "?");
        std::vector<std::string> args = {path(r.file), "-o", path("out.pdb"), "--force", "--report", "json"};
        if (!r.args.empty()) {
            const std::string word(r.args);
            args.push_back(word.substr(0, word.find('=')));
            args.push_back(word.substr(word.find('=') + 1));
        }
        const Outcome o = run_main(args);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(holds(document_text(m_dir / "out.pdb"), expected))
            << document_text(m_dir / "out.pdb") << " / " << expected;
        EXPECT_TRUE(holds(o.out, "\"charset\":\"" + std::string(r.charset) + "\"")) << o.out;
        EXPECT_TRUE(holds(o.out, "\"characters_replaced\":" + std::to_string(r.replaced) + "}")) << o.out;
        EXPECT_TRUE(holds(o.out, "\"read_errors\":[]")) << o.out;
    }
}

// A NUL byte of a page is counted where it is not written as itself: the css engine writes it '?' in
// a page read as UTF-8 and drops it in one read in 8 bits, as the desktop converter does; the legacy
// engine keeps it (info shows it escaped).
TEST_F(CharactersKept, ANulIsCountedWhereItIsNotWrittenAsItself) {
    using namespace std::string_view_literals;
    struct Nul {
        std::string_view name;
        std::string_view text;    // the paragraph
        std::string_view engine;  // --engine
        std::string_view back;    // as info shows it
        std::string_view charset;
        int replaced;
    };
    const Nul cases[] = {
        {"read as UTF-8, css engine", "a\0b caf\xC3\xA9"sv, "css", "a?b caf\xC3\xA9", "utf-8", 1},
        {"read in 8 bits, css engine", "a\0b caf\xE9"sv, "css", "ab caf\xC3\xA9", "cp1252", 1},
        {"read as UTF-8, legacy engine", "a\0b caf\xC3\xA9"sv, "legacy", "a\\x00b caf\xC3\xA9", "utf-8", 0},
        {"read in 8 bits, legacy engine", "a\0b caf\xE9"sv, "legacy", "a\\x00b caf\xC3\xA9", "cp1252", 0},
    };
    for (const Nul& n : cases) {
        SCOPED_TRACE(n.name);
        write_file(m_dir / "nul.html", "<html><head><title>t</title></head><body><p>" + std::string(n.text) +
                                           "</p></body></html>");
        const Outcome o = run_main({path("nul.html"), "--engine", std::string(n.engine), "-o",
                                    path("out.pdb"), "--force", "--report", "json"});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(holds(document_text(m_dir / "out.pdb"), n.back)) << document_text(m_dir / "out.pdb");
        EXPECT_TRUE(holds(o.out, "\"charset\":\"" + std::string(n.charset) + "\"")) << o.out;
        EXPECT_TRUE(holds(o.out, "\"characters_replaced\":" + std::to_string(n.replaced) + "}")) << o.out;
    }
}

}  // namespace characters_kept
}  // namespace folvane::program
