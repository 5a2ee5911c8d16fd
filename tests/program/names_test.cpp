// What a run names and in which order it says it: files as the disk holds them, located where an
// editor finds them, and the same words in the same order each time.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "format/read/doc.hpp"
#include "format/read/inflate.hpp"
#include "link/url.hpp"
#include "program/program_run.hpp"

namespace folvane::program {
namespace {

namespace fs = std::filesystem;

using test::Folder;
using test::Outcome;
using test::run_main;

// The css engine refuses the start page (its <input>); each page it links holds a defect the page
// checks find and a link to no file, which the legacy engine reports itself.
TEST(RunMessages, AFallBackSaysWhatItSaysInPageOrderEveryTime) {
    Folder site("page-order");
    std::string index = "<p><input>\n";
    for (int k = 1; k <= 6; ++k) {
        index += fmt::format("<a href=\"p{}.htm\">{}</a>\n", k, k);
        site.write(fmt::format("p{}.htm", k), fmt::format("<p>a < b\n<a href=\"gone{}.htm\">x</a>\n", k));
    }
    const std::string start = site.write("index.htm", index);
    const std::string out = site.path("site.pdb");
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        std::vector<std::string> args = {start, "--follow", "--no-group", "-o", out, "--force"};
        if (json) args.insert(args.end(), {"--diagnostics", "json"});
        const Outcome first = run_main(args);
        ASSERT_EQ(first.status, 0) << first.err;
        const std::string& said = json ? first.out : first.err;
        // Each page's checks, then what the engine says of its links, then the next page.
        size_t last = 0;
        for (int k = 1; k <= 6; ++k) {
            const std::string page = site.path(fmt::format("p{}.htm", k));
            const size_t checked = said.find(json ? "\"file\":\"" + page + "\",\"line\":1" : page + ":1:");
            ASSERT_NE(checked, std::string::npos) << k << "\n" << said;
            EXPECT_GE(checked, last) << k << "\n" << said;
            const size_t broken = said.find(fmt::format("broken link in p{}.htm:2", k));
            ASSERT_NE(broken, std::string::npos) << k << "\n" << said;
            EXPECT_GT(broken, checked) << k << "\n" << said;
            last = broken;
        }
        for (int run = 0; run < 5; ++run) EXPECT_EQ(run_main(args), first) << run;
    }
}

// A page's key is in lower case: a refusal names the file as the disk spells it, whichever road
// reports it (the css engine's error, the fall back's warning, the JSON form, `dir`).
TEST(RunMessages, RefusalsNameTheFileAsTheDiskSpellsIt) {
    Folder site("refusal-name");
    const std::string start = site.write("index.htm", "<p><a href=\"Guide/MyPage.htm\">x</a>\n");
    const std::string refused = site.write("Guide/MyPage.htm", "<p>x\n<p><input>\n");
    const std::string out = site.path("out/site.pdb");
    fs::create_directories(site.path("out"));
    struct Case {
        std::vector<std::string> args;
        std::string expected;  // on standard error, or standard output for JSON
        bool json;
    };
    const Case cases[] = {
        {{start, "--follow", "--engine", "css", "-o", out, "--force"},
         "\n  file: " + refused + ":2:4\n",
         false},
        {{start, "--follow", "-o", out, "--force"}, "\n  file: " + refused + ":2:4\n", false},
        {{start, "--follow", "--engine", "css", "-o", out, "--force", "--diagnostics", "json"},
         "\"code\":\"P0001\"",
         true},
        {{"dir", site.path("Guide"), "-o", out, "--force"}, "\n  file: " + refused + ":2:4\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const Outcome o = run_main(c.args);
        const std::string& said = c.json ? o.out : o.err;
        EXPECT_NE(said.find(c.expected), std::string::npos) << said;
        if (c.json) {
            EXPECT_NE(said.find("\"file\":\"" + refused + "\",\"line\":2"), std::string::npos) << said;
        }
        EXPECT_EQ(said.find("guide/mypage.htm"), std::string::npos) << said;
    }
}

// The legacy engine's broken links keep their historic words (the page from the start page's folder)
// and are located at the page as the disk spells it, with the line and column of the link's tag.
TEST(RunMessages, TheLegacyEnginesBrokenLinksAreLocatedInTheirPage) {
    Folder site("legacy-broken");
    const std::string start = site.write("en/index.htm", "<p><a href=\"../ja/bind.htm\">ja</a>\n");
    const std::string page = site.write("ja/Bind.htm", "<p>x\n  <a href=\"gone.htm\">gone</a>\n");
    const Outcome o = run_main(
        {start, "--follow", "--engine", "legacy", "-o", site.path("out.pdb"), "--diagnostics", "json"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find(R"("code":"L0001","severity":"warning","message":"broken link in ../ja/bind.htm:2",)"
                         R"("file":")" +
                         page + R"(","line":2,"column":3,)"),
              std::string::npos)
        << o.out;
}

// A start page named by a relative path: the document is the one its absolute path gives, and the
// addresses of its links to no file ("Unresolved links") name the files where they would be.
TEST(RunMessages, ARelativeStartPathGivesTheDocumentOfItsAbsolutePath) {
    Folder site("relative-start");
    const std::string start = site.write("en/mod/page.htm", "<p><a href=\"../mod/missing.htm\">x</a>\n");
    ASSERT_EQ(::setenv("SOURCE_DATE_EPOCH", "1", 1), 0);
    const fs::path before = fs::current_path();
    fs::current_path(site.path("en/mod"));
    const Outcome relative = run_main({"page.htm", "--follow", "-q", "-o", site.path("rel.pdb")});
    fs::current_path(before);
    const Outcome absolute = run_main({start, "--follow", "-q", "-o", site.path("abs.pdb")});
    ::unsetenv("SOURCE_DATE_EPOCH");
    ASSERT_EQ(relative.status, 0) << relative.err;
    ASSERT_EQ(absolute.status, 0) << absolute.err;
    const auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string written = bytes(site.path("rel.pdb"));
    EXPECT_EQ(written, bytes(site.path("abs.pdb")));
    auto doc = folvane_format::read::doc::open_bytes(folvane_format::Bytes(written.begin(), written.end()));
    ASSERT_TRUE(doc);
    folvane_format::Bytes text;
    ASSERT_TRUE(
        folvane_format::read::inflate::read_text_record(**doc, 0, (*doc)->header().text_length, text));
    const std::string shown(text.begin(), text.end());
    const std::string heading = "Unresolved links:\n";
    const size_t at = shown.find(heading);
    ASSERT_NE(at, std::string::npos) << shown;
    const size_t from = at + heading.size();
    // The address escapes what the folder's path (under TMPDIR) may hold: a blank is "%20".
    EXPECT_EQ(link::unescaped(shown.substr(from, shown.find('\n', from) - from)),
              "file://" + site.path("en/mod/missing.htm"))
        << shown;
}

// A link to a file that is not there is said once, where the link stands (L0001); an address that
// is no file (mailto:) is P0007, said where its link stands too.
TEST(RunMessages, AMissingFileIsSaidOnceWhereItsLinkStands) {
    Folder site("missing-once");
    const std::string start =
        site.write("index.htm", "<p>x\n<a href=\"gone.htm\">gone</a>\n<a href=\"mailto:a@b.org\">mail</a>\n");
    const Outcome o = run_main(
        {start, "--follow", "-o", site.path("out.pdb"), "--diagnostics", "json", "--report", "json"});
    ASSERT_EQ(o.status, 0) << o.err;
    // An address no link verdict judges is still said to be out of the document, at its link.
    EXPECT_EQ(
        o.out.find(R"("code":"P0007")"),
        o.out.find(R"("code":"P0007","severity":"warning","message":"the page )"
                   R"(cannot be opened: it is not in the document","file":")" +
                   start + R"(","line":3,"column":10,"excerpt":"<a href=\"mailto:a@b.org\">mail</a>",)"))
        << o.out;
    EXPECT_NE(o.out.find(R"("fields":{"element":"a","attribute":"href","link":"mailto:a@b.org"})"),
              std::string::npos)
        << o.out;
    EXPECT_EQ(o.out.find("gone.htm\",\"line\":null"), std::string::npos) << o.out;
    // Its fix, followed, leaves such links out of the walk.
    EXPECT_NE(o.out.find(R"("fix":"the document holds no mailto: address; leave such links out of the walk )"
                         R"(with --exclude 'mailto:*'")"),
              std::string::npos)
        << o.out;
    const Outcome fixed = run_main(
        {start, "--follow", "--exclude", "mailto:*", "-o", site.path("fixed.pdb"), "--diagnostics", "json"});
    ASSERT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_EQ(fixed.out.find(R"("code":"P0007")"), std::string::npos) << fixed.out;
    EXPECT_NE(
        o.out.find(
            R"("code":"L0001","severity":"warning","message":"broken link: 'gone.htm' leads to no file",)"
            R"("file":")" +
            start + R"(","line":2,)"),
        std::string::npos)
        << o.out;
}

// The checks say of a sheet what the conversion does with it. A sheet that opens but fails in its
// reading stops the css engine (FUN_1000ff80); a file of the kernel's own file systems is never
// opened, so the conversion goes on without it, and the check says so, as for a missing sheet.
TEST(RunMessages, ASheetIsSaidAsTheConversionTakesIt) {
    Folder site("sheet-unread");
    const std::string page =
        site.write("index.htm",
                   "<link rel=\"stylesheet\" type=\"text/css\" href=\"file:////proc/self/mem\">\n"
                   "<link rel=\"stylesheet\" type=\"text/css\" href=\"gone.css\">\n<p>x\n");
    const Outcome checked = run_main({"check", page});
    for (const std::string_view href : {"file:////proc/self/mem", "gone.css"}) {
        SCOPED_TRACE(href);
        EXPECT_NE(
            checked.err.find(fmt::format("warning[L0201]: the linked style sheet '{}' is not there\n", href)),
            std::string::npos)
            << checked.err;
    }
    EXPECT_EQ(checked.err.find("FUN_1000ff80"), std::string::npos) << checked.err;
    EXPECT_NE(checked.err.find("the page is converted without it"), std::string::npos) << checked.err;
    const Outcome converted = run_main({page, "--engine", "css", "-q", "-o", site.path("out.pdb")});
    EXPECT_EQ(converted.status, 0) << converted.err;
}

// Each verdict on a link that waits for the end of the document names the link as written, where it
// stands and its line, past the caps of the text form and on every page of a group: three pages of
// 130 lines, each line five links of four verdicts.
TEST(RunMessages, EveryVerdictOnALinkNamesItsOwnLinkAndPlace) {
    Folder site("verdicts");
    constexpr int kLines = 130;
    const auto line_of = [](int i) {
        return fmt::format(
            "<area href=\"gone/{0}.htm\"> <a href=\"#n{0}\">x</a> <img src=\"img/{0}.gif\"> "
            "<a href=\"m/{0}.htm?q#f{0}\">y</a> <a href=\"p1.htm#z{0}\">z</a>",
            i);
    };
    std::vector<std::string> pages;
    for (int p = 0; p < 3; ++p) {
        std::string text = "<p>links\n";
        if (p == 0) text += "<a href=\"p1.htm\">1</a> <a href=\"p2.htm\">2</a>\n";
        for (int i = 0; i < kLines; ++i) text += line_of(i) + "\n";
        pages.push_back(site.write(fmt::format("p{}.htm", p), text));
    }
    const Outcome json = run_main({"check", pages[0], "--follow", "--no-group", "--diagnostics", "json"});
    ASSERT_EQ(json.status, 1) << json.err;  // warnings were said
    // The verdicts on links by where they stand: one link at each place.
    std::map<std::string, std::string> said;
    for (size_t at = 0; at < json.out.size();) {
        const size_t end = std::min(json.out.find('\n', at), json.out.size());
        const std::string line = json.out.substr(at, end - at);
        at = end + 1;
        if (line.find(R"("code":"L0)") == std::string::npos) continue;
        const size_t place = line.find(R"("file":)");
        ASSERT_NE(place, std::string::npos) << line;
        const std::string key = line.substr(place, line.find(R"(,"excerpt")") - place);
        EXPECT_TRUE(said.emplace(key, line).second) << line;
    }
    // {0}: the line's number, {1}: the site, {2}: the linking page.
    struct Verdict {
        std::string_view code;
        std::string_view link;
        std::string_view fields;  // after the link
    };
    constexpr Verdict kVerdicts[] = {
        {"L0001", "gone/{0}.htm", R"("target":"{1}/gone/{0}.htm")"},
        {"L0003", "#n{0}", R"("target":"{2}","anchor":"n{0}")"},
        {"L0101", "img/{0}.gif", R"("target":"{1}/img/{0}.gif")"},
        {"L0001", "m/{0}.htm?q#f{0}", R"("target":"{1}/m/{0}.htm")"},
        {"L0003", "p1.htm#z{0}", R"("target":"{1}/p1.htm","anchor":"z{0}")"},
    };
    const std::string dir = site.path("");
    for (size_t p = 0; p < pages.size(); ++p) {
        for (int i = 0; i < kLines; ++i) {
            const std::string line = line_of(i);
            std::string excerpt;
            for (char c : line) excerpt += c == '"' ? std::string("\\\"") : std::string(1, c);
            for (const Verdict& v : kVerdicts) {
                const std::string link = fmt::format(fmt::runtime(v.link), i);
                SCOPED_TRACE(fmt::format("{} line {} link {}", pages[p], i, link));
                const size_t column = line.find("\"" + link + "\"") + 2;
                const auto it = said.find(fmt::format(R"("file":"{}","line":{},"column":{})", pages[p],
                                                      i + (p == 0 ? 3 : 2), column));
                ASSERT_NE(it, said.end());
                EXPECT_NE(it->second.find(fmt::format(R"("code":"{}")", v.code)), std::string::npos)
                    << it->second;
                EXPECT_NE(it->second.find(fmt::format(R"("excerpt":"{}")", excerpt)), std::string::npos)
                    << it->second;
                const bool image = v.code == "L0101";
                const std::string fields =
                    fmt::format(R"("fields":{{"element":"{}","attribute":"{}","link":"{}",)",
                                image                      ? "img"
                                : link.starts_with("gone") ? "area"
                                                           : "a",
                                image ? "src" : "href", link) +
                    fmt::format(fmt::runtime(v.fields), i, dir.substr(0, dir.size() - 1), pages[p]) + "}}";
                EXPECT_TRUE(it->second.ends_with(fields)) << it->second << "\n" << fields;
            }
        }
    }
    EXPECT_EQ(said.size(), pages.size() * kLines * std::size(kVerdicts));
    // The text form writes the first 100 of a code and counts the rest, however the run groups.
    for (const bool grouped : {true, false}) {
        SCOPED_TRACE(grouped ? "grouped" : "--no-group");
        std::vector<std::string> args = {"check", pages[0], "--follow"};
        if (!grouped) args.push_back("--no-group");
        const Outcome text = run_main(args);
        ASSERT_EQ(text.status, 1);
        for (const char* code : {"L0001", "L0003", "L0101"}) {
            size_t shown = 0;
            for (size_t at = 0; (at = text.err.find(fmt::format("[{}]: ", code), at)) != std::string::npos;
                 ++at)
                ++shown;
            EXPECT_EQ(shown, 101u) << code;  // the count line is one of them
        }
    }
}

// The lines of a text form that are written as messages ("warning: ...", "path:3:4: note[...]")
// and whose head carries no code.
std::vector<std::string> uncoded_heads(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        for (const std::string_view word : {"error", "warning", "note"})
            if (line.starts_with(std::string(word) + ": ") ||
                line.find(": " + std::string(word) + ": ") != std::string::npos)
                found.push_back(line);
    }
    return found;
}

// Every message of a run carries its code, in the text form as in JSON, with its file and line
// where it has one: the legacy engine's broken links, its images and its failures, and the files
// that dir leaves out. The historic words stay.
TEST(RunMessages, EveryMessageCarriesItsCodeInBothForms) {
    Folder site("coded");
    const std::string index =
        site.write("index.htm",
                   "<title>T</title>\n<p>x <a href=\"gone.htm\">g</a>\n<p><img src=\"logo.png\" alt=\"\">\n");
    const std::vector<std::string> legacy = {index, "--engine",           "legacy",
                                             "-o",  site.path("out.pdb"), "--force"};
    const Outcome text = run_main(legacy);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.err.find("warning[L0001]: broken link in index.htm:2\n  link: gone.htm\n"),
              std::string::npos)
        << text.err;
    EXPECT_NE(text.err.find("warning[L0001]: 1 broken link (see warnings above)\n"), std::string::npos)
        << text.err;
    EXPECT_NE(text.err.find(
                  index + ":3:4: warning[P0022]: the legacy engine draws no image: this one is left out\n"
                          "  image: logo.png\n  reason: its records are not written by the legacy engine\n"),
              std::string::npos)
        << text.err;
    EXPECT_EQ(uncoded_heads(text.err), std::vector<std::string>{});
    std::vector<std::string> json_args = legacy;
    json_args.insert(json_args.end(), {"--diagnostics", "json"});
    const Outcome json = run_main(json_args);
    EXPECT_EQ(json.out.find("E0000"), std::string::npos) << json.out;
    EXPECT_NE(
        json.out.find(R"({"type":"diagnostic","code":"P0022","severity":"warning","message":"the legacy )"
                      R"(engine draws no image: this one is left out","file":")" +
                      index + R"(","line":3,"column":4,)"),
        std::string::npos)
        << json.out;

    // A document without text: the failure names its page in both forms.
    const std::string rule = site.write("rule.htm", "<hr>\n");
    const std::vector<std::string> bare = {rule, "--engine", "legacy", "-o", site.path("rule.pdb")};
    const Outcome failed = run_main(bare);
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(
        failed.err.ends_with("error[P0020]: the page has no text to convert\n  file: " + rule +
                             "\n  fix: add text to the page, or convert it with the css engine (without "
                             "--engine legacy, --charset or --show-urls), which writes a document "
                             "without text\n"))
        << failed.err;
    std::vector<std::string> bare_json = bare;
    bare_json.insert(bare_json.end(), {"--diagnostics", "json"});
    EXPECT_NE(run_main(bare_json).out.find(
                  R"("code":"P0020","severity":"error","message":"the page has no text to convert",)"
                  R"("file":")" +
                  rule + R"(","line":null)"),
              std::string::npos);

    // The files and the folders dir leaves out.
    site.write("notes/a.txt", "text\n");
    site.write("notes/node_modules/b.txt", "text\n");
    const std::string picture = site.write("notes/picture.png", "\x89PNG\r\n\x1A\n");
    const Outcome dir = run_main({"dir", site.path("notes"), "-o", site.path("notes.pdb")});
    ASSERT_EQ(dir.status, 0) << dir.err;
    EXPECT_NE(
        dir.err.find("warning[E0020]: " + picture + ": skipped, a type the converter does not convert ("),
        std::string::npos)
        << dir.err;
    EXPECT_NE(dir.err.find("note[E0022]: 1 folder left out (node_modules); --include-build reads the build "
                           "folders\n"),
              std::string::npos)
        << dir.err;
    EXPECT_EQ(uncoded_heads(dir.err), std::vector<std::string>{});
}

// A name that holds an escape, a carriage return or a line break (a file name, a page's title, a
// link) is written the same escaped way on every line: the progress line, the diagnostics, the
// legacy engine's warnings and failures, the "Title:" and "Wrote" lines.
TEST(RunMessages, NamesAreShownSafelyOnEveryLine) {
    Folder site("shown");
    const std::string name = "a\x1B[31m\r\nb";
    const std::string page = site.write(
        name + ".htm", "<p>x <a href=\"gone\x1B[2J.htm\">g</a> <img src=\"p\x1B[2J.png\" alt=\"\">\n");
    const std::string out = site.path("o\x1B[1m.pdb");
    const Outcome o = run_main({page, "--engine", "legacy", "-o", out});
    ASSERT_EQ(o.status, 0) << o.err;
    const Outcome missing = run_main({site.path("gone\x1B[2J\r.htm")});
    EXPECT_EQ(missing.status, 1);
    for (const std::string* said : {&o.out, &o.err, &missing.err}) {
        EXPECT_EQ(said->find('\x1B'), std::string::npos) << *said;
        EXPECT_EQ(said->find('\r'), std::string::npos) << *said;
    }
    const std::string shown = "a\\x1B[31m\\nb";
    EXPECT_NE(o.err.find("[doc 1/1 " + shown + "]  100 %  page 1/1  " + shown + ".htm\n"), std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("warning[L0001]: broken link in " + shown + ".htm:1\n  link: gone\\x1B[2J.htm\n"),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("  image: p\\x1B[2J.png\n"), std::string::npos) << o.err;
    EXPECT_NE(o.out.find("Title: " + shown + "\nWrote " + site.path("o\\x1B[1m.pdb") + ": "),
              std::string::npos)
        << o.out;
    EXPECT_NE(missing.err.find("  file: " + site.path("gone\\x1B[2J\\n.htm") + "\n"), std::string::npos)
        << missing.err;
}

// A list's <Title> of a megabyte is cut in the progress lines, which repeat it on every line, as the
// diagnostics cut their texts.
TEST(RunMessages, ALongTitleIsCutInTheProgressLines) {
    Folder site("long-title");
    site.write("index.htm", "<p>x\n");
    const std::string list = site.write(
        "site.ixl",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList><zAdozADocument><Source>"
        "<Sources><Path>index.htm</Path></Sources></Source><Destination><Title>" +
            std::string(1 << 20, 'T') + "</Title></Destination></zAdozADocument></zAdozADocumentList>\n");
    const Outcome o = run_main({list, "-o", site.path("out.pdb")});
    ASSERT_EQ(o.status, 0) << o.err.substr(0, 2000);
    EXPECT_LT(o.err.size(), 64u * 1024) << o.err.substr(0, 2000);
    EXPECT_LT(o.out.size(), 64u * 1024) << o.out.substr(0, 2000);
    EXPECT_NE(o.err.find("[doc 1/1 TTT"), std::string::npos) << o.err.substr(0, 2000);
    const size_t done = o.err.find("T]  done, ");
    ASSERT_NE(done, std::string::npos) << o.err.substr(0, 2000);
    const size_t head = o.err.rfind("[doc 1/1 ", done);
    EXPECT_NE(o.err.substr(head, done - head).find("T\u2026T"), std::string::npos);
}

}  // namespace
}  // namespace folvane::program
