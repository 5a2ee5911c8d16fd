// A page's charset, on every road a page takes: small pages in each family of charsets, declared in
// each form and under each name pages use, converted by default, by the legacy engine, followed from
// a page that links to them by a name in their charset, and judged by `check`. Every character comes
// back as iconv reads the page, or P0011 names the charset the program does not decode.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "program/program_run.hpp"

namespace folvane::program {
namespace charset_roads {

namespace fs = std::filesystem;

using test::Outcome;
using test::run_main;
using test::slurp;
using test::write_file;

// `text` through `iconv -f from -t to`; none when iconv fails.
std::optional<std::string> iconv(const fs::path& dir, const std::string& text, std::string_view from,
                                 std::string_view to) {
    write_file(dir / "iconv.in", text);
    const std::string command = "iconv -f " + std::string(from) + " -t " + std::string(to) + " '" +
                                (dir / "iconv.in").string() + "' >'" + (dir / "iconv.out").string() +
                                "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    return slurp(dir / "iconv.out");
}

using test::document_text;

struct Family {
    std::string_view iconv;                // iconv's name of the charset
    std::vector<std::string_view> labels;  // names pages declare it by
    std::string text;                      // UTF-8
    std::string link;                      // a file name, UTF-8, without its ".html"
    bool decoded = true;                   // whether the program decodes it (else P0011)
};

// The forms of a declaration; "{}" stands for the charset's name.
constexpr std::string_view kForms[] = {
    R"(<meta http-equiv="Content-Type" content="text/html; charset={}">)",
    R"(<meta http-equiv=Content-Type content=text/html;charset={}>)",
    R"(<meta charset="{}">)",
    R"(<meta charset={}>)",
    R"(<meta http-equiv="Content-Type" content='text/html; charset="{}"'>)",
};

std::string declared(std::string_view form, std::string_view label) {
    std::string meta(form);
    meta.replace(meta.find("{}"), 2, label);
    return meta;
}

// A page holding `text` and a link to `link`.html behind `meta`, each as given (the page's bytes).
std::string page(const std::string& meta, const std::string& text, const std::string& link) {
    return meta + "<body><p>" + text + " <a href=\"" + link + ".html\">" + link + "</a></p></body>\n";
}

// What each road gives for the site of index.html in a folder.
struct Roads {
    Outcome converted[2];  // by default, and by the legacy engine
    std::string back[2];   // the text of each document
    Outcome followed;      // by default with --follow (and --report json)
    std::string followed_back;
    Outcome judged;  // check, in JSON
};

// A folder of its own for the pages of a test; iconv, which the tests compare with, is there.
class CharsetRoads : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v iconv >/dev/null 2>&1") != 0) GTEST_SKIP() << "iconv is not installed";
        m_dir = fs::temp_directory_path() / ("folvane-charset-roads-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // index.html and the page its link names (`on_disk`.html, the name's bytes as the disk holds
    // them), each written as given, taken down every road.
    Roads roads(const std::string& index_bytes, const std::string& on_disk, const std::string& linked_bytes) {
        for (const fs::directory_entry& e : fs::directory_iterator(m_dir)) fs::remove(e.path());
        write_file(index(), index_bytes);
        write_file(m_dir / (on_disk + ".html"), linked_bytes);
        const std::string out = (m_dir / "out.pdb").string();
        Roads r;
        const std::vector<std::string> convert = {index(), "-o", out, "--force"};
        r.converted[0] = run_main(convert);
        r.back[0] = document_text(out);
        std::vector<std::string> legacy = convert;
        legacy.insert(legacy.end(), {"--engine", "legacy"});
        r.converted[1] = run_main(legacy);
        r.back[1] = document_text(out);
        r.followed = run_main({index(), "--follow", "-o", out, "--force", "--report", "json"});
        r.followed_back = document_text(out);
        r.judged = run_main({"check", index(), "--diagnostics", "json"});
        return r;
    }
    std::string index() const { return (m_dir / "index.html").string(); }

    fs::path m_dir;
};

TEST_F(CharsetRoads, EveryCharacterComesBackOnEveryRoad) {
    const std::vector<Family> kFamilies = {
        {"EUC-KR",
         {"EUC-KR", "ks_c_5601-1987", "x-euc-kr", "windows-949", "korean"},
         "모듈 지시어들",
         "모듈"},
        {"CP932", {"Shift_JIS", "sjis", "x-sjis", "ms932", "windows-31j"}, "日本語の、テキスト", "日本"},
        {"EUC-JP", {"EUC-JP", "x-euc-jp"}, "日本語の文章", "文章"},
        {"GBK", {"gbk", "GB2312", "x-gbk", "EUC-CN", "cp936"}, "中文丂丄镕文本", "中文"},
        {"BIG5", {"Big5", "big5-hkscs", "x-x-big5"}, "中文繁體字", "繁體"},
        {"CP1251", {"windows-1251", "cp1251", "x-cp1251"}, "Привет, мир", "мир"},
        {"CP1250", {"windows-1250", "cp1250"}, "Žluťoučký kůň", "kůň"},
        {"ISO-8859-2", {"ISO-8859-2", "latin2", "l2"}, "Žluťoučký kůň", "žluv"},
        {"KOI8-R", {"KOI8-R", "koi8"}, "Привет мир", "мир"},
        {"ISO-8859-7", {"ISO-8859-7", "greek"}, "Καλημέρα κόσμε", "κόσμε"},
        // Read by the css engine itself, as it always was.
        {"ISO-8859-1", {"ISO-8859-1", "latin1", "windows-1252"}, "Café crème", "café"},
        // A charset the program knows and does not decode.
        {"IBM866", {"IBM866", "cp866"}, "Привет мир", "мир", false},
    };
    for (const Family& family : kFamilies) {
        const std::optional<std::string> text = iconv(m_dir, family.text, "UTF-8", family.iconv);
        const std::optional<std::string> link = iconv(m_dir, family.link, "UTF-8", family.iconv);
        ASSERT_TRUE(text && link) << family.iconv;
        // What the reader we did not write makes of the page's text.
        const std::optional<std::string> expected = iconv(m_dir, *text, family.iconv, "UTF-8");
        ASSERT_TRUE(expected.has_value());
        // Each form, and each name at least once.
        const size_t forms = std::size(kForms);
        for (size_t k = 0; k < std::max(forms, family.labels.size()); ++k) {
            const std::string label(family.labels[k % family.labels.size()]);
            const std::string meta = declared(kForms[k % forms], label);
            SCOPED_TRACE(meta);
            // The link names the second page in the page's charset; the disk holds its name in UTF-8,
            // or in the page's charset.
            const bool own_bytes = k % 2 == 1;
            const std::string on_disk = own_bytes ? *link : family.link;
            const Roads r = roads(page(meta, *text, *link), on_disk, meta + "<body><p>[" + *link + "]\n");
            for (size_t engine = 0; engine < 2; ++engine) {
                SCOPED_TRACE(engine == 0 ? "by default" : "--engine legacy");
                ASSERT_EQ(r.converted[engine].status, 0) << r.converted[engine].err;
                if (!family.decoded) {
                    const std::string& err = r.converted[engine].err;
                    EXPECT_NE(err.find("warning[P0011]"), std::string::npos) << err;
                    EXPECT_NE(err.find("  charset: " + label + "\n"), std::string::npos) << err;
                    EXPECT_NE(err.find("(iconv -f " + std::string(family.iconv) + " -t UTF-8)"),
                              std::string::npos)
                        << err;
                    continue;
                }
                EXPECT_NE(r.back[engine].find(*expected + " " + family.link), std::string::npos)
                    << r.back[engine];
                EXPECT_EQ(r.back[engine].find("\xEF\xBF\xBD"), std::string::npos) << r.back[engine];
                EXPECT_EQ(r.converted[engine].err.find("broken link"), std::string::npos)
                    << r.converted[engine].err;
            }
            if (!family.decoded) continue;

            // The walk reaches the page the link names, by the name its text gives.
            ASSERT_EQ(r.followed.status, 0) << r.followed.err;
            EXPECT_NE(r.followed.out.find("\"pages\":2,"), std::string::npos) << r.followed.out;
            EXPECT_NE(r.followed.out.find("\"internal_links\":1,"), std::string::npos) << r.followed.out;
            EXPECT_NE(r.followed_back.find("[" + family.link + "]"), std::string::npos) << r.followed_back;
            EXPECT_EQ(r.followed.err.find("broken link"), std::string::npos) << r.followed.err;

            // The checks show the page's lines as the page reads, judge its bytes in its charset (a
            // lead byte 0x81, 、 in Shift_JIS, 丂 in GBK, is no byte undefined in Windows-1252), and
            // find the file its link names; a refusal names the declared charset.
            const std::string& judged = r.judged.out;
            EXPECT_NE(judged.find("\"code\":\"H0001\""), std::string::npos) << judged;
            EXPECT_NE(judged.find(*expected), std::string::npos) << judged;
            EXPECT_EQ(judged.find("\"code\":\"H0403\""), std::string::npos) << judged;
            EXPECT_EQ(judged.find("\"code\":\"L0001\""), std::string::npos) << judged;
            const size_t refused = judged.find("\"code\":\"P0001\"");
            if (family.iconv != "ISO-8859-1") {
                EXPECT_NE(refused, std::string::npos) << judged;
            }
            if (refused != std::string::npos) {
                EXPECT_NE(judged.find("the page declares the charset " + label, refused), std::string::npos)
                    << judged;
            }
        }
    }
}

// Each label reads the whole charset it names; a declaration is read wherever the head holds it; a
// 7-bit charset that shifts to other characters, which the program does not decode, is told on every
// road, the css engine's included; a byte that is no character of the page's charset is told where
// it stands. Each case by default and by the legacy engine, read back through `info` and compared
// with what iconv makes of the page.
TEST_F(CharsetRoads, WholeCharsetsLateDeclarationsAndShiftedCharsets) {
    struct Case {
        std::string_view what;
        std::string_view iconv;  // iconv's name of the page's charset; "" for bytes written as given
        std::string before;      // UTF-8, before the declaration (with `text`: iconv's input)
        std::string meta;        // the declaration
        std::string text;        // UTF-8 in the page's body; the page's bytes when `iconv` is ""
        std::string_view told;   // the code that must be told ("" for none), with its charset field
    };
    const std::string hangul = "똠방각하 쌰 뷁 한국어", padding(5000, 'x');
    std::vector<Case> cases;
    // The Unified Hangul Code under every name of EUC-KR.
    for (const std::string_view label :
         {"EUC-KR", "ks_c_5601-1987", "windows-949", "cp949", "x-euc-kr", "korean", "cseuckr",
          "csksc56011987", "iso-ir-149", "ks_c_5601-1989", "ksc5601", "ksc_5601"})
        cases.push_back({"UHC", "CP949", "", declared(kForms[cases.size() % 4], label), hangul, ""});
    cases.push_back(
        {"ISO-8859-7 of 2003", "ISO-8859-7", "", declared(kForms[0], "iso-8859-7"), "€ ₯ ͺ ‘Καλημέρα’", ""});
    cases.push_back({"Shift_JIS's IBM rows", "CP932", "", declared(kForms[2], "shift_jis"), "髙﨑 日本", ""});
    // Behind a long comment, a long style, or across byte 4096, in either form.
    for (size_t form = 0; form < 4; ++form) {
        const std::string meta = declared(kForms[form], "euc-kr");
        cases.push_back({"late", "CP949", "<head><!--" + padding + "-->", meta, hangul, ""});
        cases.push_back(
            {"after a style", "CP949", "<head><style>p{}" + padding + "</style>", meta, hangul, ""});
        cases.push_back({"across byte 4096", "CP949",
                         "<head><title>" + std::string(4090 - 13, 't') + "</title>", meta, hangul, ""});
    }
    // Two declarations: the charset rule takes the first, the css engine's reader applies the last.
    cases.push_back({"two declarations", "CP949", declared(kForms[0], "euc-kr"), declared(kForms[1], "utf-8"),
                     hangul, ""});
    // 7-bit charsets that shift to other characters: told, in either form.
    for (size_t form = 0; form < 4; ++form) {
        cases.push_back({"ISO-2022-JP", "ISO-2022-JP", "", declared(kForms[form], "iso-2022-jp"),
                         "日本語のページ", "P0011"});
        cases.push_back({"ISO-2022-KR", "ISO-2022-KR", "", declared(kForms[form], "iso-2022-kr"),
                         "한국어 모듈", "P0011"});
        cases.push_back({"HZ-GB-2312", "", "", declared(kForms[form], "HZ-GB-2312"), "~{VPND~}", "P0011"});
    }
    // A byte that is no character: U+FFFD, told at its place.
    cases.push_back({"no character", "", "", declared(kForms[2], "euc-kr"), "\xC7\xD1\xE2\x80\x8B", "P0015"});

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + c.meta);
        const std::string body = "<p>" + c.text + "</p>";
        std::string bytes = c.before + c.meta + "</head><body>" + body + "</body>\n";
        if (!c.iconv.empty()) {
            const std::optional<std::string> encoded = iconv(m_dir, bytes, "UTF-8", c.iconv);
            ASSERT_TRUE(encoded.has_value());
            bytes = *encoded;
        }
        write_file(index(), bytes);
        const std::string out = (m_dir / "out.pdb").string();
        for (const bool legacy : {false, true}) {
            SCOPED_TRACE(legacy ? "--engine legacy" : "by default");
            std::vector<std::string> args = {index(), "-o", out, "--force"};
            if (legacy) args.insert(args.end(), {"--engine", "legacy"});
            const Outcome converted = run_main(args);
            ASSERT_EQ(converted.status, 0) << converted.err;
            const std::string back = document_text(out);
            if (c.told == "P0011") {
                // Named as the page names it, whichever engine the page reached first.
                EXPECT_NE(converted.err.find("warning[P0011]"), std::string::npos) << converted.err;
                size_t name = c.meta.find("charset=") + 8;
                if (c.meta[name] == '"') ++name;
                const std::string label = c.meta.substr(name, c.meta.find_first_of("\"'>", name) - name);
                EXPECT_NE(converted.err.find("  charset: " + label + "\n"), std::string::npos)
                    << converted.err;
                continue;
            }
            if (c.told == "P0015") {
                // Line 1, at the first byte of E2 80 8B: the column counts bytes.
                const std::string at =
                    index() + ":1:" + std::to_string(c.meta.size() + 19) + ": warning[P0015]";
                EXPECT_NE(converted.err.find(at), std::string::npos) << converted.err;
                EXPECT_NE(back.find("\xED\x95\x9C\xEF\xBF\xBD"), std::string::npos) << back;
                continue;
            }
            EXPECT_NE(back.find(c.text), std::string::npos) << back;
            EXPECT_EQ(back.find("\xEF\xBF\xBD"), std::string::npos) << back;
            EXPECT_EQ(converted.err.find("[P0015]"), std::string::npos) << converted.err;
            if (!legacy) {
                EXPECT_NE(converted.err.find("the page declares the charset"), std::string::npos)
                    << converted.err;
            }
        }
        // The checks judge the bytes in the charset the document holds them in.
        if (c.told.empty()) {
            const Outcome judged = run_main({"check", index(), "--diagnostics", "json"});
            for (const std::string_view code : {"H0401", "H0402", "H0403"})
                EXPECT_EQ(judged.out.find(code), std::string::npos) << judged.out;
        }
        // What iconv reads of the page is what the document holds.
        if (!c.iconv.empty() && c.told.empty()) {
            const std::optional<std::string> expected = iconv(m_dir, bytes, c.iconv, "UTF-8");
            ASSERT_TRUE(expected.has_value());
            EXPECT_NE(expected->find(c.text), std::string::npos);
        }
    }
}

// A page that says it is UTF-8 keeps every character but its stray byte, on every road, which both
// engines write as U+FFFD; the legacy engine says where it stands (P0012).
TEST_F(CharsetRoads, DeclaredUtf8WithAStrayByteKeepsEveryOtherCharacter) {
    const std::string before = "Привет ", after = " мир π ≤", link = "мир";
    const std::vector<std::string_view> labels = {"utf-8", "UTF8", "unicode-1-1-utf-8"};
    for (size_t k = 0; k < std::size(kForms); ++k) {
        const std::string meta = declared(kForms[k], labels[k % labels.size()]);
        SCOPED_TRACE(meta);
        const Roads r =
            roads(page(meta, before + "\xE9" + after, link), link, meta + "<body><p>[" + link + "]\n");
        for (size_t engine = 0; engine < 2; ++engine) {
            SCOPED_TRACE(engine == 0 ? "by default" : "--engine legacy");
            ASSERT_EQ(r.converted[engine].status, 0) << r.converted[engine].err;
            const std::string& back = r.back[engine];
            EXPECT_NE(back.find(before + "\xEF\xBF\xBD" + after), std::string::npos) << back;
            if (r.converted[engine].err.find("[P0012]") != std::string::npos) {
                // At the stray byte, the column counting characters.
                EXPECT_NE(r.converted[engine].err.find(index() + ":1:" + std::to_string(meta.size() + 17) +
                                                       ": warning[P0012]"),
                          std::string::npos)
                    << r.converted[engine].err;
            }
        }
        ASSERT_EQ(r.followed.status, 0) << r.followed.err;
        EXPECT_NE(r.followed.out.find("\"pages\":2,"), std::string::npos) << r.followed.out;
        EXPECT_NE(r.judged.out.find(after), std::string::npos) << r.judged.out;
    }
}

// A page that is not UTF-8 as a whole (one Windows-1252 byte) is read as Windows-1252, and so is
// every line its diagnostics show, the lines that would read as UTF-8 alone too.
TEST_F(CharsetRoads, ExcerptsReadAWindows1252PageAsTheDocumentDoes) {
    write_file(index(),
               "<html><head><title>t</title></head><body>\n<p>na\xEFve</p>\n"
               "<p><blink>caf\xC3\xA9</blink></p>\n</body></html>\n");
    const std::string out = (m_dir / "out.pdb").string();
    ASSERT_EQ(run_main({index(), "-o", out, "-q"}).status, 0);
    EXPECT_NE(document_text(out).find("caf\xC3\x83\xC2\xA9"), std::string::npos) << document_text(out);
    const Outcome judged = run_main({"check", index()});
    EXPECT_NE(judged.err.find("excerpt: <p><blink>caf\xC3\x83\xC2\xA9</blink></p>"), std::string::npos)
        << judged.err;
}

// The encoding checks judge a page's bytes in the charset the document holds it in: a byte that
// Windows-1252 leaves undefined is said of a page held in Windows-1252 alone, not of a Shift_JIS
// page in either form of its declaration, whose 0x81 lead bytes the ported reader left in 8 bits.
TEST_F(CharsetRoads, TheChecksJudgeABytePartOfACharacterOfThePagesCharsetAsSuch) {
    const std::optional<std::string> sjis = iconv(m_dir, "、。「日本」", "UTF-8", "CP932");
    ASSERT_TRUE(sjis.has_value());
    ASSERT_EQ(sjis->front(), '\x81');
    for (const std::string_view form : {kForms[0], kForms[2]}) {
        SCOPED_TRACE(form);
        write_file(index(), page(declared(form, "Shift_JIS"), *sjis + "\n<p>" + *sjis, "x"));
        const Outcome judged = run_main({"check", index()});
        EXPECT_EQ(judged.err.find("H0403"), std::string::npos) << judged.err;
        EXPECT_NE(judged.err.find("\xE3\x80\x81\xE3\x80\x82"), std::string::npos) << judged.err;  // 、。
    }
    for (const std::string_view meta :
         {"", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"}) {
        SCOPED_TRACE(meta);
        write_file(index(), page(std::string(meta), "a \x81 b", "x"));
        const Outcome judged = run_main({"check", index()});
        EXPECT_NE(judged.err.find(": warning[H0403]: byte 0x81 is undefined in windows-1252\n"),
                  std::string::npos)
            << judged.err;
    }
}

// A note on a <meta> charset that zAdozA does not read asks a page for the declaration it lacks,
// never for the one it has: a page that declares in the http-equiv form already is told that
// nothing is to change, or the name zAdozA knows the charset by.
TEST_F(CharsetRoads, TheMetaCharsetNoteAsksNothingThePageAlreadyDoes) {
    constexpr std::string_view kHttpEquiv =
        R"(<meta http-equiv="Content-Type" content="text/html; charset={}">)";
    struct Case {
        std::string meta;
        std::string_view fix;
    };
    const Case kCases[] = {
        {R"(<meta charset="utf-8">)",
         R"(declare it as <meta http-equiv=\"Content-Type\" content=\"text/html; charset=…\">)"},
        {R"(<meta charset="utf-8">)" + declared(kHttpEquiv, "utf-8"),
         R"(nothing to change for zAdozA: it reads the charset that the page's <meta http-equiv=\"Content-Type\"> declares)"},
        {declared(kHttpEquiv, "ks_c_5601-1987"),
         R"(write the charset of the page's <meta http-equiv=\"Content-Type\"> under a name zAdozA knows: charset=EUC-KR)"},
        {declared(kHttpEquiv, "utf8") + R"(<meta charset="utf-8">)",
         R"(write the charset of the page's <meta http-equiv=\"Content-Type\"> under a name zAdozA knows: charset=UTF-8)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.meta);
        write_file(index(), page(c.meta, "text", "x"));
        const Outcome judged = run_main({"check", index(), "--diagnostics", "json"});
        size_t notes = 0;
        std::istringstream lines(judged.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("\"code\":\"X0103\"") == std::string::npos) continue;
            ++notes;
            EXPECT_NE(line.find("\"fix\":\"" + std::string(c.fix) + "\""), std::string::npos) << line;
        }
        EXPECT_GE(notes, 1u) << judged.out;
    }
}

// A page in UTF-16 after its byte order mark, in either order: the css engine refuses it, and the
// legacy engine, the walk and the checks read it whole.
TEST_F(CharsetRoads, Utf16AfterItsMarkComesBackWhole) {
    const std::string text = "Žluťoučký kůň, 中文 😀", link = "kůň";
    for (const auto& [name, mark] :
         {std::pair<std::string_view, std::string_view>{"UTF-16LE", "\xFF\xFE"}, {"UTF-16BE", "\xFE\xFF"}}) {
        SCOPED_TRACE(name);
        const auto utf16 = [&](const std::string& utf8) {
            return std::string(mark) + iconv(m_dir, utf8, "UTF-8", name).value_or("");
        };
        const Roads r = roads(utf16(page("<meta charset=\"utf-16\">", text, link)), link,
                              utf16("<body><p>[" + link + "]\n"));
        for (size_t engine = 0; engine < 2; ++engine) {
            ASSERT_EQ(r.converted[engine].status, 0) << r.converted[engine].err;
            EXPECT_NE(r.back[engine].find(text + " " + link), std::string::npos) << r.back[engine];
        }
        ASSERT_EQ(r.followed.status, 0) << r.followed.err;
        EXPECT_NE(r.followed.out.find("\"pages\":2,"), std::string::npos) << r.followed.out;
        EXPECT_NE(r.followed_back.find("[" + link + "]"), std::string::npos);
        EXPECT_NE(r.judged.out.find("FUN_100048e0"), std::string::npos) << r.judged.out;
    }
}

}  // namespace charset_roads
}  // namespace folvane::program
