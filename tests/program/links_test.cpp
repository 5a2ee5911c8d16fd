// A link reaches the file it names, on every road: a name in its page's charset (the bytes of a
// double-byte character separating nothing), and a path written from the root of this system,
// wherever the run is started.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "program/program_run.hpp"
#include "short_folder.hpp"

namespace folvane::program {
namespace links {

namespace fs = std::filesystem;

using folvane::test::document_text;
using folvane::test::Outcome;
using folvane::test::run_main;

// A GIF of one pixel.
constexpr std::string_view kPixel(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00!\xF9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00"
    "\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
    43);

class Links : public ::testing::Test {
  protected:
    // The css engine reads these pages: their paths stay short whatever TMPDIR is.
    void SetUp() override {
        m_folder = std::make_unique<folvane::test::ShortFolder>("links");
        m_dir = m_folder->path();
    }
    void TearDown() override { m_folder.reset(); }

    // Writes the bytes at a path of the folder (its names as given) and answers the whole path.
    std::string write(const std::string& relative, std::string_view bytes) const {
        const fs::path p = m_dir / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    std::string path(const std::string& relative) const { return (m_dir / relative).string(); }

    std::unique_ptr<folvane::test::ShortFolder> m_folder;
    fs::path m_dir;
};

std::string page(std::string_view head, std::string_view title, std::string_view body) {
    return fmt::format("<html><head>{}<title>{}</title></head><body>\n<p>{}</p>\n</body></html>\n", head,
                       title, body);
}

// A Windows-1252 page that names no charset links the file that the disk holds under the name's
// bytes in that charset: the css engine reads it as a page of the document, and the checks find it.
TEST_F(Links, ANameInWindows1252ReachesItsFile) {
    const std::string index =
        write("index.html", page("", "Start", "Go to the <a href=\"cr\xE8me.html\">cr\xE8me</a>."));
    write("cr\xE8me.html", page("", "Creme", "The cr\xE8me page."));
    const std::string out = path("out.pdb");
    const Outcome converted = run_main({index, "--follow", "-o", out, "--report", "json", "-q"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.out.find("\"pages\":2,"), std::string::npos) << converted.out;
    EXPECT_EQ(converted.out.find("\"fallback_reason\":\"the css"), std::string::npos) << converted.out;
    const std::string text = document_text(out);
    EXPECT_NE(text.find("The cr\xC3\xA8me page."), std::string::npos) << text;
    EXPECT_EQ(text.find("Unresolved"), std::string::npos) << text;
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "check --follow" : "check");
        std::vector<std::string> args = {"check", index, "--diagnostics", "json"};
        if (follow) args.push_back("--follow");
        const Outcome judged = run_main(args);
        EXPECT_EQ(judged.out.find("\"code\":\"L0001\""), std::string::npos) << judged.out;
        EXPECT_NE(judged.out.find("\"code\":\"H0001\""), std::string::npos) << judged.out;
    }
}

size_t count_of(std::string_view text, std::string_view part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A link reaches a file the disk holds under its name in the page's charset, an image only the file
// its url names: the image shown beside such a link is not there, whichever of the two the page
// writes first, and the checks say what the document holds.
TEST_F(Links, AnImageIsNotFoundByItsNameInThePagesCharsetWhicheverTagComesFirst) {
    const std::string link = "<a href=\"caf\xE9.gif\">caf\xE9</a>";
    const std::string image = "<img src=\"caf\xE9.gif\" alt=\"pixel\">";
    write("caf\xE9.gif", kPixel);
    for (const bool link_first : {true, false}) {
        SCOPED_TRACE(link_first ? "the link first" : "the image first");
        const std::string index =
            write("index.html", page("", "Start", link_first ? link + " " + image : image + " " + link));
        const std::string out = path("out.pdb");
        const Outcome converted = run_main({index, "-o", out, "--force", "--report", "json", "-q"});
        ASSERT_EQ(converted.status, 0) << converted.err;
        EXPECT_NE(converted.out.find("\"images\":0,"), std::string::npos) << converted.out;
        EXPECT_NE(converted.out.find("\"unresolved_links\":0,"), std::string::npos) << converted.out;
        const std::string said = run_main({"check", index, "--diagnostics", "json"}).out;
        EXPECT_EQ(count_of(said, R"("code":"L0101")"), 1u) << said;
        EXPECT_NE(said.find(R"("element":"img","attribute":"src")"), std::string::npos) << said;
        EXPECT_EQ(count_of(said, R"("code":"L0004")"), 1u) << said;
        EXPECT_EQ(said.find(R"("code":"L0001")"), std::string::npos) << said;
    }
}

// The checks read the links of a page declared in a charset the desktop converter reads in 8 bits
// in that charset, as the document does: a link to a page that is there is no broken link, and a
// broken one is shown as the page writes it.
TEST_F(Links, TheChecksReadALinkInItsPagesCharset) {
    // 모듈.html, and 없음.html that no file holds, in EUC-KR.
    const std::string there = "\xB8\xF0\xB5\xE2.html";
    const std::string gone = "\xBE\xF8\xC0\xBD.html";
    const std::string index =
        write("index.html", page("<meta charset=\"euc-kr\">", "Start",
                                 "<a href=\"" + there + "\">m</a> <a href=\"" + gone + "\">g</a>"));
    write("\xEB\xAA\xA8\xEB\x93\x88.html", page("", "Module", "m"));
    const Outcome judged = run_main({"check", index});
    const std::string& said = judged.err;
    EXPECT_EQ(said.find("broken link: '\xEB\xAA\xA8\xEB\x93\x88.html'"), std::string::npos) << said;
    EXPECT_NE(said.find("warning[L0001]: broken link: '\xEC\x97\x86\xEC\x9D\x8C.html' leads to no file\n"
                        "  element: a\n  attribute: href\n  link: \xEC\x97\x86\xEC\x9D\x8C.html\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("L0001", said.find("L0001") + 1), std::string::npos) << said;
}

// A double-byte name whose second byte is 0x5C names the file that holds it whole, never a file of
// a folder named by its first byte; the checks of the walk and of the legacy engine find it too.
TEST_F(Links, TheSecondByteOfACharacterSeparatesNothing) {
    struct Case {
        std::string charset;
        std::string link;     // in the page's bytes
        std::string on_disk;  // the same
    };
    const Case cases[] = {
        {"Shift_JIS",
         "\x95\x5C"
         "a.html",
         "\x95\x5C"
         "a.html"},                                                  // 表a.html
        {"Big5", "\xB3\x5C\xA5\x69.html", "\xB3\x5C\xA5\x69.html"},  // 許可.html
    };
    for (const Case& c : cases) {
        for (const bool folder : {true, false}) {
            SCOPED_TRACE(c.charset + (folder ? ", beside a folder of its first byte" : ""));
            fs::remove_all(m_dir);
            const std::string meta =
                fmt::format(R"(<meta http-equiv="Content-Type" content="text/html; charset={}">)", c.charset);
            const std::string index =
                write("index.html", page(meta, "Start", "<a href=\"" + c.link + "\">x</a>"));
            write(c.on_disk, page(meta, "Whole", "THE PAGE THE LINK NAMES"));
            if (folder)
                write(c.on_disk.substr(0, 1) + "/" + c.on_disk.substr(2),
                      page("", "Part", "A FOLDER'S PAGE"));
            const std::string out = path("out.pdb");
            for (const std::vector<std::string>& engine :
                 {std::vector<std::string>{}, std::vector<std::string>{"--engine", "legacy"}}) {
                SCOPED_TRACE(engine.empty() ? "by default" : "--engine legacy");
                std::vector<std::string> args = {index, "--follow", "-o", out, "--force", "--report", "json"};
                args.insert(args.end(), engine.begin(), engine.end());
                const Outcome converted = run_main(args);
                ASSERT_EQ(converted.status, 0) << converted.err;
                EXPECT_NE(converted.out.find("\"pages\":2,"), std::string::npos) << converted.out;
                EXPECT_EQ(converted.err.find("broken link"), std::string::npos) << converted.err;
                const std::string text = document_text(out);
                EXPECT_NE(text.find("THE PAGE THE LINK NAMES"), std::string::npos) << text;
                EXPECT_EQ(text.find("A FOLDER'S PAGE"), std::string::npos) << text;
            }
        }
    }
}

// A link written from the root names that path of this system, whichever folder the run starts
// in, on every road: the css engine reads it, the checks judge it and show it so.
TEST_F(Links, APathFromTheRootIsTheAbsolutePathItSpells) {
    const std::string right = write("site/right.html", page("", "Right", "THE FILE THE LINK NAMES"));
    write("site/folder/a.html", page("", "A", "a"));
    const std::string picture = write("site/pixel.gif", kPixel);
    const std::string missing = path("site/missing.html");
    const std::string index =
        write("site/page/index.html",
              page("", "Start",
                   fmt::format("<a href=\"{}\">right</a> <a href=\"{}\">folder</a> <a href=\"{}\">gone</a> "
                               "<img src=\"{}\" alt=\"pixel\">",
                               right, path("site/folder"), missing, picture)));
    // The same paths under the folder the run starts in, as a link read from there would name them.
    const fs::path start = m_dir / "start";
    const std::string mirrored = (start / fs::path(right).relative_path()).string();
    fs::create_directories(fs::path(mirrored).parent_path());
    std::ofstream(mirrored) << page("", "Wrong", "A FILE UNDER THE CURRENT FOLDER");
    std::ofstream((start / fs::path(missing).relative_path()).string()) << page("", "Wrong", "x");

    const struct Back {
        fs::path folder = fs::current_path();
        ~Back() { fs::current_path(folder); }
    } back;
    fs::current_path(start);
    const std::string out = path("out.pdb");
    for (const std::vector<std::string>& engine :
         {std::vector<std::string>{"--engine", "css"}, std::vector<std::string>{"--engine", "legacy"}}) {
        SCOPED_TRACE(engine.back());
        std::vector<std::string> args = {index, "--follow", "-o", out, "--force", "-q"};
        args.insert(args.end(), engine.begin(), engine.end());
        const Outcome converted = run_main(args);
        ASSERT_EQ(converted.status, 0) << converted.err;
        const std::string text = document_text(out);
        EXPECT_NE(text.find("THE FILE THE LINK NAMES"), std::string::npos) << text;
        EXPECT_EQ(text.find("A FILE UNDER THE CURRENT FOLDER"), std::string::npos) << text;
    }
    const Outcome judged = run_main({"check", index, "--follow", "--diagnostics", "json"});
    const std::string& said = judged.out;
    // The missing page is the one link that leads to no file, shown from the root.
    EXPECT_NE(said.find(fmt::format(R"("link":"{0}","target":"{0}")", missing)), std::string::npos) << said;
    EXPECT_EQ(said.find("\"code\":\"L0001\""), said.rfind("\"code\":\"L0001\"")) << said;
    EXPECT_NE(said.find(fmt::format(R"("code":"L0002","severity":"warning","message":"the link '{}')",
                                    path("site/folder"))),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("\"code\":\"L0101\""), std::string::npos) << said;
    EXPECT_EQ(said.find("\"code\":\"L0103\""), std::string::npos) << said;
}

// A target the system cannot look at (a link through a file, a name past the system's limit) is not
// found, on the legacy engine's road and crawl's alike; a folder is still said to be one.
TEST_F(Links, ATargetThatCannotBeExaminedIsNotFound) {
    write("good.html", page("", "Good", "good"));
    fs::create_directories(m_dir / "sub");
    const std::string long_name = std::string(300, 'n') + ".html";
    const std::string index =
        write("index.html",
              page("", "Start",
                   fmt::format("<a href=\"good.html\">good</a> <a href=\"good.html/x.html\">through</a> "
                               "<a href=\"{}\">long</a> <a href=\"sub\">folder</a>",
                               long_name)));
    const std::vector<std::vector<std::string>> roads = {
        {index, "--engine", "legacy", "--diagnostics", "json", "-o", path("out.pdb"), "--force"},
        {"crawl", index, "--diagnostics", "json", "-o", path("out.ixl"), "--force"},
    };
    for (const std::vector<std::string>& road : roads) {
        SCOPED_TRACE(road[0] == "crawl" ? "crawl" : "legacy engine");
        const Outcome o = run_main(road);
        ASSERT_EQ(o.status, 0) << o.err;
        const auto reason = [&](const std::string& link) {
            std::smatch m;
            const std::regex said(R"re("link":")re" + link + R"re(","target":"[^"]*","reason":"([^"]*)")re");
            return std::regex_search(o.out, m, said) ? m[1].str() : "(no L0001 for " + link + ")";
        };
        EXPECT_EQ(reason("good\\.html/x\\.html"), "file not found") << o.out;
        EXPECT_EQ(reason(long_name), "file not found") << o.out;
        EXPECT_EQ(reason("sub"), "a folder, not a file") << o.out;
        EXPECT_EQ(o.out.find("os error"), std::string::npos) << o.out;
    }
}

// A link that an ExternalDocuments prefix sends into another document only by folding its letters
// (B/W.HTM beside b/w.htm, which the other document holds) is a broken link where its own spelling
// names no file (a folder B/ holds no such page), on the css engine's road and the legacy engine's;
// where the disk finds it in another case, as every link, it is a link to that document.
TEST_F(Links, ALinkAPrefixTakesByFoldingItsLettersIsBrokenWhereItNamesNoFile) {
    struct Case {
        const char* name;
        bool legacy;  // a form element: the css engine refuses the linking document
        bool folder;  // a folder B/ beside b/
    };
    for (const Case c : {Case{"css engine", false, true}, Case{"legacy engine", true, true},
                         Case{"found in another case", false, false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_dir);
        write("w.htm", page("", "W", "<a href=\"b/w.htm\">the other document</a>"));
        write("b/w.htm", page("", "W", "the page linked"));
        if (c.folder) write("B/o.htm", page("", "O", "another folder"));
        write("c.htm", page("", "C",
                            std::string(c.legacy ? "<input>" : "") +
                                "<a href=\"B/W.HTM\">folded</a> <a href=\"b/w.htm\">as written</a>"));
        write("pair.ixl",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList>"
              "<zAdozADocument><Source><Sources><Path>c.htm</Path></Sources></Source>"
              "<Destination><Title>C</Title></Destination><LinkOptions><ExternalDocuments><Specification>"
              "<Prefix>b/w.ht</Prefix><Path>W</Path><KeepPrefix value=\"yes\"/></Specification>"
              "</ExternalDocuments></LinkOptions></zAdozADocument>"
              "<zAdozADocument><Source><Sources><Path>w.htm</Path></Sources></Source>"
              "<Destination><Title>W</Title></Destination><LinkOptions><MaximumDepth value=\"1\"/>"
              "</LinkOptions><Targets><Export value=\"all\"/></Targets>"
              "</zAdozADocument></zAdozADocumentList>\n");
        const Outcome o = run_main({path("pair.ixl"), "-o", path("out") + "/", "--diagnostics", "json"});
        ASSERT_EQ(o.status, 0) << o.out << o.err;
        EXPECT_EQ(o.out.find("\"code\":\"P0003\"") != std::string::npos, c.legacy) << o.out;
        size_t broken = 0;
        for (const std::string_view line : folvane::test::lines_of(o.out)) {
            if (line.find("\"code\":\"L0001\"") == std::string_view::npos) continue;
            EXPECT_EQ(line.find("\"link\":\"b/w.htm\""), std::string_view::npos) << line;
            if (line.find("\"link\":\"B/W.HTM\"") != std::string_view::npos) ++broken;
        }
        EXPECT_EQ(broken, c.folder ? 1u : 0u) << o.out;
        EXPECT_EQ(o.out.find("\"code\":\"L0303\""), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("\"code\":\"L0301\""), std::string::npos) << o.out;
    }
}

// A crawled list names a page past ASCII as a hexadecimal reference, and its conversion reads it.
TEST_F(Links, ACrawledListNamesAPagePastAsciiInHexadecimal) {
    write("caf\xC3\xA9.html", page("", "Cafe", "THE CAFE PAGE"));
    const std::string index =
        write("index.html", page("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
                                 "Start", "<a href=\"caf\xC3\xA9.html\">cafe</a>"));
    const std::string list = path("site.ixl");
    const Outcome crawled = run_main({"crawl", index, "-o", list, "-q"});
    ASSERT_EQ(crawled.status, 0) << crawled.err;
    std::ifstream in(list, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("caf&#xE9;.html</Path>"), std::string::npos) << written;
    EXPECT_EQ(written.find("&#233;"), std::string::npos) << written;

    const Outcome converted = run_main({list, "-o", path("out") + "/", "-q"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    bool found = false;
    for (const auto& entry : fs::directory_iterator(m_dir / "out"))
        if (entry.path().extension() == ".pdb")
            found = found || document_text(entry.path()).find("THE CAFE PAGE") != std::string::npos;
    EXPECT_TRUE(found);
}

}  // namespace links
}  // namespace folvane::program
