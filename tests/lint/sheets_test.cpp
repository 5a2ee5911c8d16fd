/*
 * Tests how style text is found, judged and placed, whether it stands in a <style> element, a
 * style attribute or a linked sheet. Pages made of kHead and a body go through the page checks,
 * and the findings are cut down to "code@line:column" strings. Lower down, style_attribute and
 * page_offset are tested directly, as they tie each byte of decoded text to its place in the page.
 * The LinkedSheets tests write real files and show their pages to one session, since which sheets
 * have been judged is remembered across the pages of a document.
 */
#include "lint/sheets.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "link/source_url.hpp"
#include "lint/session.hpp"
#include "page_checks.hpp"

namespace folvane::lint::css {
namespace {

using diag::Diagnostic;

constexpr std::string_view kHead = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<title>t</title>\n";

// The C, X and L02 diagnostics of a page, "code@line:column" each.
std::string css_positions(std::vector<Diagnostic> list) {
    // Other findings of the page checks are dropped, so that a test body need not be faultless
    // HTML.
    std::erase_if(list, [](const Diagnostic& d) {
        return !(d.code.starts_with("C") || d.code.starts_with("X0") || d.code.starts_with("L02"));
    });
    return pagetest::positions(list);
}

std::string judge(std::string_view body) {
    return css_positions(pagetest::judge_page(std::string(kHead) + std::string(body)));
}

TEST(PageStyles, WhatTheEngineReadsIsJudged) {
    // An empty expected string means the text is not judged or has no finding. In the first case
    // the tag takes 38 columns and "p{" two more, so colour stands at 41. Of two style attributes
    // the first counts, even when it is empty.
    const struct {
        std::string_view body;
        std::string_view expected;
    } cases[] = {
        {"<style type=\"text/css\" media=\"screen\">p{colour:red}</style>", "C0101@3:41"},
        {"<style>\np{colour:red}</style>", "C0101@4:3"},
        {"<style media=\"HandHeld\">p{colour:red}</style>", "C0101@3:27"},
        {"<style type=\"text/css\" media=\"print\">p{colour:red}</style>", ""},
        {"<style media=\"screen, print\">p{colour:red}</style>", ""},
        {"<style type=\"text/plain\">p{colour:red}</style>", ""},
        {"<style type>p{colour:red}</style>", ""},
        {"<style media=\"\">p{colour:red}</style>", ""},
        {"<p style=\"colour: red\" style=\"x\">a", "C0101@3:11"},
        {"<p style=\"\" style=\"colour:red\">a", ""},
        {"<p style=\"content:&quot;x&quot;\">a", ""},
        {"<p style=\"content:&nbsp;\">a", "C0015@3:19"},
        // A finding inside a decoded reference is placed at its '&'.
        {"<p style=\"&#x63;olour:red\">a", "C0101@3:11"},
        {"<p style=\"&#x63olour:red\">a", "C0022@3:22"},
        {"<p style=\"color:red;\n  colour: blue\">a", "C0101@4:3"},
        {"<link rel=\"alternate stylesheet\" href=\"missing.css\">", ""},
        {"<link rel=\"stylesheet\" href=\"missing.css\" media=\"print\">", ""},
        {"<link rel=\"stylesheet\" href>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(judge(c.body), c.expected);
    }
}

TEST(PageStyles, OrderedWithThePageAndFieldsKept) {
    const auto list = pagetest::judge_page(std::string(kHead) + "<p style=\"text-align: sideways\">a");
    const auto found =
        std::find_if(list.begin(), list.end(), [](const Diagnostic& d) { return d.code == "C0102"; });
    // An assertion that stops the test, because the lines below dereference the iterator.
    ASSERT_NE(found, list.end());
    EXPECT_EQ(*found->field("value"), "sideways");
    EXPECT_EQ(found->location->file, "/site/p.htm");
    EXPECT_TRUE(found->cause.has_value());
    EXPECT_EQ(found->fix.value_or(""), "write a value of CSS 2 the property accepts");
}

// A page read in 16-bit units (here UTF-8 with a byte order mark): columns count characters.
TEST(PageStyles, WidePagesPlaceFindingsInCharacters) {
    const std::string page =
        "\xEF\xBB\xBF" + std::string(kHead) + "<p title=\"\xC3\xA9t\xC3\xA9\" style=\"colour:red\">a";
    // The value starts at column 23 when each é counts as one character; counted in bytes it would
    // be 25.
    EXPECT_EQ(css_positions(pagetest::judge_page(page)), "C0101@3:23");
}

// The page offset of each byte of a source's text.
std::vector<uint64_t> page_offsets(const CssSource& source) {
    std::vector<uint64_t> map;
    for (uint64_t b = 0; b < source.text.size(); ++b) map.push_back(page_offset(source, b));
    return map;
}

TEST(StyleAttribute, TextAndOffsets) {
    // A wide page is made by putting a zero byte after each character, which is little-endian
    // 16-bit text; the byte \xe9 then reads as U+00E9.
    const auto make = [](std::string_view page, bool wide) {
        std::vector<uint8_t> bytes;
        for (char c : page) {
            bytes.push_back(static_cast<uint8_t>(c));
            if (wide) bytes.push_back(0);
        }
        return diag::lint_pos::line_starts(std::move(bytes), wide);
    };
    const auto narrow = make("x&lt;&#233;&#x110000;&amp&eacute;\xe9", false);
    // Starts at offset 1, past the x. A number beyond the Unicode range becomes U+FFFD, while
    // "&amp" without its semicolon and "&eacute;" stay as written.
    const CssSource s = style_attribute(narrow, 1, narrow.text.size(), true);
    EXPECT_EQ(s.text, "<\u00e9\ufffd&amp&eacute;\xe9");
    // Every byte that a reference decodes to maps to its '&': é takes two bytes, both at 5, and
    // U+FFFD takes three, all at 11. Text left undecoded advances by one, from 21 on.
    const std::vector<uint64_t> map{1, 5, 5, 11, 11, 11, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33};
    EXPECT_EQ(page_offsets(s), map);
    // The end is exclusive, so 1 to 5 covers the four characters of the reference, which stays
    // undecoded when the last argument is false.
    EXPECT_EQ(style_attribute(narrow, 1, 5, false).text, "&lt;");

    const auto wide = make("a&#66;\xe9", true);
    const CssSource w = style_attribute(wide, 0, wide.text.size(), true);
    EXPECT_EQ(w.text, "aB\u00e9");
    // Offsets are in bytes, two for each character: "&#66;" fills 2 to 11, so é is at 12, given
    // twice for its two UTF-8 bytes.
    EXPECT_EQ(page_offsets(w), (std::vector<uint64_t>{0, 2, 12, 12}));
    // A byte past the end maps to the last known offset, and an empty source maps to 0.
    EXPECT_EQ(page_offset(w, 9), 12u);
    EXPECT_EQ(page_offset(CssSource{}, 3), 0u);
}

// A folder of its own for each test, removed at the end.
class LinkedSheets : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep apart the folders of tests that run at the same
        // time.
        m_folder = std::filesystem::temp_directory_path() /
                   ("folvane-sheets-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string write(std::string_view name, std::string_view bytes) {
        const auto path = m_folder / name;
        // The stream is a temporary, so the file is closed, with its contents written, before the
        // path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    // Shows each page to one session, as a document's pages are; its whole outbox.
    std::vector<Diagnostic> check(
        std::initializer_list<std::pair<std::string_view, std::string_view>> pages) {
        // One session for all the pages; a new one for each page would judge a shared sheet again.
        lint::session::Session s;
        for (const auto& [name, body] : pages) {
            const std::string page = std::string(kHead) + std::string(body);
            const std::vector<uint8_t> bytes(page.begin(), page.end());
            // The page is written to disk beside the sheets and its url made from that path, so
            // relative links resolve inside the test folder.
            const std::string url = *link::source_url(write(name, page));
            lint::session::check_page(s, image::Page{image::PageKind::Html, bytes, url});
        }
        return std::move(s.output.outbox);
    }

    std::string folder() const { return m_folder.string(); }

    std::filesystem::path m_folder;
};

TEST_F(LinkedSheets, FindingsAreLocatedInTheSheet) {
    write("site.css", "p { color: red }\n\n  h1 { colour: blue }\n/* */ a:hover { }");
    const auto list = check({{"a.htm", "<link rel=\"stylesheet\" href=\"site.css#x\">\n<p id=\"1\">x"}});
    EXPECT_EQ(css_positions(list), "C0101@3:8 X0003@4:8");
    // The sheet's diagnostics come after every one of the page's, even its H0322 on a later line.
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list[list.size() - 3].code, "H0322");
    EXPECT_EQ(list.back().location->file, folder() + "/site.css");
    EXPECT_EQ(list.back().excerpt.value_or(""), "/* */ a:hover { }");
}

TEST_F(LinkedSheets, EachSheetIsJudgedOncePerDocument) {
    write("site.css", "p{colour:red}");
    const auto list = check(
        {{"a.htm",
          "<link rel=\"stylesheet\" href=\"site.css\"><link rel=\"stylesheet\" href=\"missing.css\">"},
         {"b.htm",
          "<link rel=\"StyleSheet\" href=\"SITE.CSS\"><link rel=\"stylesheet\" href=\"missing.css\">"}});
    // The page's own finding comes first, then the sheet's. SITE.CSS counts as the sheet already
    // judged, and missing.css is reported for a.htm but not again for b.htm.
    EXPECT_EQ(css_positions(list), "L0201@3:69 C0101@1:3");
    const Diagnostic& missing = list[list.size() - 2];
    EXPECT_EQ(missing.location->file, folder() + "/a.htm");
    EXPECT_EQ(missing.message, "the linked style sheet 'missing.css' is not there");
    EXPECT_EQ(*missing.field("link"), "missing.css");
    EXPECT_EQ(*missing.field("target"), folder() + "/missing.css");
}

// A text that several pages of a document hold is judged once, and its findings are placed in each
// page that holds it: a <style> text, and a style attribute written with a reference in one page.
TEST_F(LinkedSheets, TextsThePagesRepeatArePlacedInEachPage) {
    const auto list = check({{"a.htm", "<style>p{colour:red}</style><p style=\"colour:red\">a"},
                             {"b.htm", "\n\n<style>p{colour:red}</style>\n<p style=\"&#x63;olour:red\">a"}});
    EXPECT_EQ(css_positions(list), "C0101@3:10 C0101@3:39 C0101@5:10 C0101@6:11");
}

TEST_F(LinkedSheets, WhatIsNoRegularFileIsNotThereAndNothingWaits) {
    const std::string fifo = folder() + "/pipe.css";
    // Opening a pipe for reading waits until someone writes to it, and no one does here, so a
    // check that opened it would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(m_folder / "folder.css");
    const auto list = check({{"a.htm",
                              "<link rel=\"stylesheet\" href=\"pipe.css\">\n"
                              "<link rel=\"stylesheet\" href=\"folder.css\">\n"
                              "<link rel=\"stylesheet\" href=\"file:////dev/stdin\">\n"
                              "<link rel=\"stylesheet\" href=\"file://elsewhere/share/a.css\">"}});
    // Each link has its finding at column 30, where the href value starts, the device and the file
    // on another host included.
    EXPECT_EQ(css_positions(list), "L0201@3:30 L0201@4:30 L0201@5:30 L0201@6:30");
}

TEST_F(LinkedSheets, LittleEndianSheetsCountUnits) {
    // The two bytes are the byte order mark of little-endian UTF-16; each character then gets a
    // zero byte after it.
    std::string sheet = "\xFF\xFE";
    for (char c : std::string_view("p{}\r\n  a{colour:red}")) {
        sheet += c;
        sheet += '\0';
    }
    write("wide.css", sheet);
    const auto list = check({{"a.htm", "<link rel=\"stylesheet\" href=\"wide.css\">"}});
    // "\r\n" ends one line, not two, and colour is the fifth unit of the next; counted in bytes it
    // would be at 9.
    EXPECT_EQ(css_positions(list), "C0101@2:5");
}

TEST_F(LinkedSheets, AQueryDoesNotHideTheFile) {
    write("site.css", "p{colour:red}");
    EXPECT_EQ(css_positions(check({{"a.htm", "<link rel=\"stylesheet\" href=\"site.css?v=2\">"}})),
              "C0101@1:3");
}

}  // namespace
}  // namespace folvane::lint::css
