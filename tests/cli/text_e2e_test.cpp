// Conversions that must give back every character, read by a reader we did not write
// (txt2pdbdoc -d) and by the program's own `info`.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class Folder {
  public:
    Folder() : m_root(fs::temp_directory_path() / ("folvane-text-e2e-" + std::to_string(::getpid()))) {
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    ~Folder() { fs::remove_all(m_root); }
    std::string add(const std::string& name, std::string_view content) const {
        std::ofstream(m_root / name, std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
        return path(name);
    }
    std::string path(const std::string& name) const { return (m_root / name).string(); }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Runs a shell command in the folder; gives its exit status.
    int run(const std::string& command) const {
        const std::string line = "cd '" + m_root.string() + "' && " + command + " >out 2>err";
        const int raw = std::system(line.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

  private:
    fs::path m_root;
};

const std::string kProgram = "'" FOLVANE_BINARY_DIR "/src/folvane-builder'";

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(TextBack, PalmDocTextsDecodeToEveryCharacter) {
    if (!have("txt2pdbdoc")) GTEST_SKIP() << "txt2pdbdoc is not installed";
    struct Case {
        std::string name;
        std::string content;
        std::string decoded;  // Windows-1252, LF line ends
    };
    // Some twenty records: ASCII for ten of them, then characters past ASCII, among them a record of
    // bytes that the compression makes longer, which is stored as it is.
    std::string lines;
    for (int i = 0; lines.size() < 40960; ++i)
        lines += "Line " + std::to_string(i * 7919 % 10007) + " of the text\n";
    std::string noise;       // UTF-8
    std::string noise_back;  // Windows-1252
    for (uint32_t x = 1; noise_back.size() < 8192; x = x * 1103515245u + 12345u) {
        const auto high = static_cast<uint8_t>(0xA0 + (x >> 16) % 0x60);
        const auto letter = static_cast<char>('a' + (x >> 8) % 26);
        noise += {static_cast<char>(0xC0 | high >> 6), static_cast<char>(0x80 | (high & 0x3F)), letter};
        noise_back += {static_cast<char>(high), letter};
    }
    const std::string long_text = lines + "Caf\xC3\xA9 \xE2\x82\xAC\n" + noise + "\n" + lines;
    const std::string long_back = lines + "Caf\xE9 \x80\n" + noise_back + "\n" + lines;
    const Case kCases[] = {
        {"long.txt", long_text, long_back},
        // A licence as the README converts it: its <...> and its layout are text.
        {"GPL-3",
         "\t\tGNU GENERAL PUBLIC LICENSE\r\n Copyright (C) 2007 <https://fsf.org/>\r\n\r\n<name of "
         "author>\f\n",
         "\t\tGNU GENERAL PUBLIC LICENSE\n Copyright (C) 2007 <https://fsf.org/>\n\n<name of author>\f\n"},
        {"utf8.txt", "Caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC 5\n",
         "Caf\xE9 \x93quoted\x94 \x80 5\n"},
        {"w1252.htm", "<p>Caf\xE9 \x93quoted\x94 \x80 5</p>", "Caf\xE9 \x93quoted\x94 \x80 5\n\n"},
        {"utf8.htm", "<p>Caf\xC3\xA9 \xE2\x80\x93 \xE2\x82\xAC</p>", "Caf\xE9 \x96 \x80\n\n"},
    };
    Folder folder;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        folder.add(c.name, c.content);
        ASSERT_EQ(folder.run(kProgram + " '" + c.name + "' --format doc -o out.pdb --force"), 0)
            << Folder::read(folder.path("err"));
        // A text file holds no markup: no page check reads its <...> as tags.
        if (!c.name.ends_with(".htm")) {
            EXPECT_EQ(Folder::read(folder.path("err")).find("[H0"), std::string::npos);
        }
        ASSERT_EQ(folder.run("txt2pdbdoc -d out.pdb back.txt"), 0) << Folder::read(folder.path("err"));
        EXPECT_EQ(Folder::read(folder.path("back.txt")), c.decoded);
    }
}

// Both engines read a page that declares no charset as UTF-8 when its bytes past ASCII are all
// well-formed UTF-8, and as Windows-1252 otherwise.
TEST(TextBack, InfoShowsTheCharactersOfPagesWithoutMarks) {
    const struct {
        std::string name;
        std::string content;
        std::string shown;  // UTF-8
    } kCases[] = {
        {"utf8.htm", "<p>Caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC \xCE\xA9</p>",
         "Caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC \xCE\xA9"},
        {"w1252.htm", "<p>Caf\xE9 \x93quoted\x94 \x80 5</p>",
         "Caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC 5"},
        {"notes.txt", "a <b> & c\n\xE2\x82\xAC", "a <b> & c"},
    };
    Folder folder;
    for (const auto& c : kCases) {
        for (const std::string engine : {"css", "legacy"}) {
            SCOPED_TRACE(c.name + " " + engine);
            folder.add(c.name, c.content);
            ASSERT_EQ(folder.run(kProgram + " '" + c.name + "' -o out.pdb --force --engine " + engine), 0)
                << Folder::read(folder.path("err"));
            ASSERT_EQ(folder.run(kProgram + " info out.pdb"), 0) << Folder::read(folder.path("err"));
            const std::string info = Folder::read(folder.path("out"));
            EXPECT_NE(info.find(c.shown), std::string::npos) << info;
        }
    }
}

// A page in a charset other than UTF-8 and Latin-1 that it declares is read in that charset: its
// characters read back whole. iconv writes the pages from their UTF-8 text.
TEST(TextBack, PagesInTheCharsetTheyDeclareReadBackWhole) {
    if (!have("iconv")) GTEST_SKIP() << "iconv is not installed";
    const struct {
        const char* charset;  // as iconv and the page name it
        std::string meta;     // the declaration, {} standing for the charset
        std::string text;     // UTF-8
        bool css_refuses;     // the css engine reads the declaration and refuses the page
    } kCases[] = {
        {"EUC-KR", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset={}\">",
         "\xEC\x84\x9C\xEB\xB2\x84 \xEC\x84\xA4\xEC\xA0\x95: \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 "
         "\xEB\xAC\xB8\xEC\x84\x9C",
         true},
        {"Shift_JIS", "<meta http-equiv=Content-Type content='text/html; charset=\"{}\"'>",
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x9A\xE3\x83\xBC\xE3\x82\xB8", false},
        {"EUC-JP", "<meta charset={}>",
         "\xE3\x81\xB2\xE3\x82\x89\xE3\x81\x8C\xE3\x81\xAA\xE3\x81\xA8\xE6\xBC\xA2\xE5\xAD\x97", false},
        {"GB2312", "<meta charset=\"{}\">",
         "\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87\xE9\xA1\xB5\xE9\x9D\xA2", false},
        {"BIG5", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset={}\">",
         "\xE7\xB9\x81\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87\xE9\xA0\x81\xE9\x9D\xA2", true},
        {"KOI8-R", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset={}\">",
         "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB6\xD0\xB5 \xD0\xB5\xD1\x89\xD1\x91", true},
        {"windows-1251", "<meta http-equiv=\"Content-Type\" content='text/html; charset=\"{}\"'>",
         "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB6\xD0\xB5 \xD0\xB5\xD1\x89\xD1\x91", false},
        {"ISO-8859-2", "<meta charset={}>", "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85",
         false},
    };
    Folder folder;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.charset);
        const std::string meta = fmt::format(fmt::runtime(c.meta), c.charset);
        folder.add("utf8.html", "<html><head>" + meta + "<title>Page</title></head><body><p>" + c.text +
                                    "</p></body></html>");
        ASSERT_EQ(folder.run(std::string("iconv -f UTF-8 -t ") + c.charset + " -o page.html utf8.html"), 0);
        // With no engine given, the css engine refuses a page whose declaration it reads and the
        // legacy engine converts it; the css engine reads the others in 8 bits, as zAdozA does.
        ASSERT_EQ(folder.run(kProgram + " page.html -o out.pdb --force" +
                             (c.css_refuses ? "" : " --engine legacy")),
                  0)
            << Folder::read(folder.path("err"));
        if (c.css_refuses) {
            EXPECT_NE(
                Folder::read(folder.path("err"))
                    .find(fmt::format("  reason: FUN_10001d50: a conversion other than UTF-8 "
                                      "to UTF-16 in the machine order: the page declares the charset {}\n",
                                      c.charset)),
                std::string::npos)
                << Folder::read(folder.path("err"));
        }
        ASSERT_EQ(folder.run(kProgram + " info out.pdb"), 0) << Folder::read(folder.path("err"));
        const std::string info = Folder::read(folder.path("out"));
        EXPECT_NE(info.find(c.text), std::string::npos) << info;
    }
}

// A declared charset that the program does not decode: the page is read as before, and P0011 says
// which charset, on which page and at which <meta>.
TEST(TextBack, ACharsetTheProgramDoesNotDecodeIsTold) {
    Folder folder;
    folder.add("page.html",
               "<html><head>\n  <meta http-equiv=Content-Type content='text/html; charset=x-mac-roman'>\n"
               "<title>Page</title></head><body><p>Caf\xE9</p></body></html>");
    ASSERT_EQ(folder.run(kProgram + " page.html -o out.pdb --engine legacy"), 0)
        << Folder::read(folder.path("err"));
    const std::string err = Folder::read(folder.path("err"));
    EXPECT_NE(err.find(folder.path("page.html") +
                       ":2:3: warning[P0011]: the page declares a charset that the program does not decode: "
                       "its characters past ASCII may be wrong\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("  charset: x-mac-roman\n"), std::string::npos) << err;
    ASSERT_EQ(folder.run(kProgram + " info out.pdb"), 0);
    EXPECT_NE(Folder::read(folder.path("out")).find("Caf\xC3\xA9"), std::string::npos);

    ASSERT_EQ(folder.run(kProgram + " page.html -o out2.pdb --engine legacy --diagnostics json"), 0);
    const std::string json = Folder::read(folder.path("out"));
    EXPECT_NE(json.find(R"("code":"P0011","severity":"warning")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("fields":{"charset":"x-mac-roman"})"), std::string::npos) << json;
    // The command of the fix names the charset as iconv knows it.
    EXPECT_NE(json.find("(iconv -f MACINTOSH -t UTF-8)"), std::string::npos) << json;

    // A name that no charset has comes from the page alone: no command of the fix holds it, so that
    // pasting one runs nothing.
    folder.add(
        "hostile.html",
        "<html><head><meta charset=x$(id)><title>Page</title></head><body><p>Caf\xE9</p></body></html>");
    ASSERT_EQ(folder.run(kProgram + " hostile.html -o out3.pdb --engine legacy"), 0);
    const std::string hostile = Folder::read(folder.path("err"));
    EXPECT_NE(hostile.find("  charset: x$(id)\n  fix: save the page in UTF-8 and declare charset=utf-8"),
              std::string::npos)
        << hostile;
    EXPECT_EQ(hostile.find("iconv"), std::string::npos) << hostile;
}

// The link checks read a page in the charset it declares, as the conversion does: a link to a file
// named in that charset finds it, and a broken one is named as the page writes it.
TEST(TextBack, LinksOfAPageInItsDeclaredCharsetAreJudgedAsConverted) {
    if (!have("iconv")) GTEST_SKIP() << "iconv is not installed";
    Folder folder;
    const std::string there = "\xEB\xAC\xB8\xEC\x84\x9C.html";    // 문서.html
    const std::string missing = "\xEC\x97\x86\xEC\x9D\x8C.html";  // 없음.html
    folder.add(there, "<p>There.");
    folder.add(
        "utf8.html",
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-KR\"><title>Links"
        "</title></head><body><p><a href=\"" +
            there + "\">a</a> <a href=\"" + missing + "\">b</a></p></body></html>");
    ASSERT_EQ(folder.run("iconv -f UTF-8 -t EUC-KR -o page.html utf8.html"), 0);
    for (const std::string command : {" page.html -o out.pdb", " crawl page.html -o site.ixl"}) {
        SCOPED_TRACE(command);
        ASSERT_EQ(folder.run(kProgram + command), 0) << Folder::read(folder.path("err"));
        const std::string err = Folder::read(folder.path("err"));
        EXPECT_NE(err.find("warning[L0001]: broken link in page.html:1\n  link: " + missing + "\n"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("warning[L0001]: 1 broken link (see warnings above)"), std::string::npos) << err;
    }
}

// The css engine writes a character past U+FFFF as its two 16-bit halves; it reads back whole.
TEST(TextBack, CharactersPastTheBasicPlaneReadBackWhole) {
    Folder folder;
    const std::string text = "Smile \xF0\x9F\x98\x80, clef \xF0\x9D\x84\x9E, 'Rock \xF0\x9F\x8E\xB5.txt'";
    folder.add("page.html", "<html><head><title>" + text + "</title></head><body><h1>" + text + "</h1><p>" +
                                text + "</p></body></html>");
    ASSERT_EQ(folder.run(kProgram + " page.html -o out.pdb --engine css --report json"), 0)
        << Folder::read(folder.path("err"));
    EXPECT_EQ(Folder::read(folder.path("out")).find("\xEF\xBF\xBD"), std::string::npos)
        << Folder::read(folder.path("out"));
    ASSERT_EQ(folder.run(kProgram + " info out.pdb"), 0) << Folder::read(folder.path("err"));
    const std::string info = Folder::read(folder.path("out"));
    EXPECT_NE(info.find(text), std::string::npos) << info;
    EXPECT_EQ(info.find("\xEF\xBF\xBD"), std::string::npos) << info;
}

TEST(TextBack, PagesDifferingOnlyInCaseAreBothConverted) {
    Folder folder;
    folder.add("index.htm", "<p><a href='faq.html'>lower</a> <a href='FAQ.html'>upper</a>");
    folder.add("FAQ.html", "<p>The upper FAQ");
    folder.add("faq.html", "<p>The lower faq");
    ASSERT_EQ(folder.run(kProgram + " index.htm --follow -o out.pdb --engine legacy"), 0)
        << Folder::read(folder.path("err"));
    EXPECT_NE(Folder::read(folder.path("out")).find("Followed links: 3 pages"), std::string::npos);
    ASSERT_EQ(folder.run(kProgram + " info out.pdb"), 0);
    const std::string info = Folder::read(folder.path("out"));
    EXPECT_NE(info.find("The upper FAQ"), std::string::npos) << info;
    EXPECT_NE(info.find("The lower faq"), std::string::npos) << info;
}

}  // namespace
