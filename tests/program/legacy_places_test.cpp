// The legacy engine places what it tells of a page where the page checks of the same run place it:
// the image it leaves out (P0022) at the <img> that the checks find without its alt (H0304), and the
// table too large for its fields (P0021) at its <table>, whatever ends the page's lines and whatever
// charset the page is read in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "program/program_run.hpp"

namespace folvane::program {
namespace legacy_places {

namespace fs = std::filesystem;

using test::Outcome;
using test::run_main;
using test::write_file;

// "line:column" of the first JSON diagnostic line of `out` that holds every one of `parts`.
std::optional<std::string> place_of(const std::string& out, const std::vector<std::string>& parts) {
    for (size_t at = 0; at < out.size();) {
        const size_t end = std::min(out.find('\n', at), out.size());
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        bool all = true;
        for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
        const size_t line_key = line.find(R"("line":)");
        const size_t column_key = line.find(R"(,"column":)");
        if (!all || line_key == std::string::npos || column_key == std::string::npos) continue;
        const size_t line_at = line_key + 7;
        const size_t column_at = column_key + 10;
        return line.substr(line_at, column_key - line_at) + ":" +
               line.substr(column_at, line.find(',', column_at) - column_at);
    }
    return std::nullopt;
}

class LegacyPlaces : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("folvane-legacy-places-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // The page converted by the legacy engine, its diagnostics in JSON.
    Outcome converted(const std::string& name, const std::string& bytes) {
        const fs::path page = m_dir / name;
        write_file(page, bytes);
        return run_main({"--engine", "legacy", "--diagnostics", "json", "-o", (m_dir / "out.pdb").string(),
                         "--force", page});
    }

    fs::path m_dir;
};

const std::string kHead = "<html><head><title>t</title>";
const std::string kUtf8Meta = R"(<meta http-equiv="Content-Type" content="text/html; charset=utf-8">)";
const std::string kUaCompatible = R"(<meta http-equiv="X-UA-Compatible" content="IE=edge">)";

TEST_F(LegacyPlaces, AnImageLeftOutIsPlacedWhereTheChecksPlaceItsTag) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string place;  // where both put the <img>
    };
    const Case cases[] = {
        {"cr.htm", kHead + "</head>\r<body>\r\r<p><img src=\"a.png\">x</p>\r</body></html>\r", "4:4"},
        {"crlf.htm", kHead + "</head>\r\n<body>\n\r<p>\r\n<img src=\"a.png\">x\n</body></html>", "5:1"},
        // Read in 8 bits by the ported reader, whatever charset the document holds them in.
        {"utf8.htm", kHead + "</head><body><p>\xE8\xA1\xA8\xF0\x9F\x98\x80 <img src=\"a.png\">x</p></body>",
         "1:53"},
        {"meta-charset.htm",
         kHead +
             "<meta charset=\"utf-8\"></head><body><p>\xE8\xA1\xA8\xF0\x9F\x98\x80 <img src=\"a.png\">x</p>",
         "1:75"},
        {"sjis.htm",
         kHead + R"(<meta http-equiv="Content-Type" content="text/html; charset=Shift_JIS"></head>)" +
             "<p>\x95\x5C\x95\x5C\xB6 <img src=\"a.png\">x</p>",
         "1:116"},
        {"gb18030.htm",
         kHead + R"(<meta http-equiv="Content-Type" content="text/html; charset=gb18030"></head>)" +
             "<p>\xD6\xD0\x94\x39\xFC\x36 <img src=\"a.png\">x</p>",
         "1:115"},
        {"cp1252.htm", kHead + "</head><body><p>caf\xE9 <img src=\"a.png\">x</p></body>", "1:50"},
        // Read as UTF-8 by the ported reader: 16-bit units.
        {"utf8-declared.htm",
         kHead + kUtf8Meta + "</head><body><p>\xE8\xA1\xA8\xF0\x9F\x98\x80 <img src=\"a.png\">x</p></body>",
         "1:116"},
        // The same, the second pass refused where the page ends ("<" in a script): the checks show
        // the tokens of that pass up to there.
        {"utf8-declared-refused.htm",
         kHead + kUtf8Meta +
             "</head><body><p>\xE8\xA1\xA8\xF0\x9F\x98\x80 <img src=\"a.png\">x</p><script>x<",
         "1:116"},
        // A <meta> of another header asks for no reading in UTF-8; beside one that declares it, the
        // page is read so.
        {"x-ua.htm",
         kHead + kUaCompatible +
             "</head><body><p>\xE8\xA1\xA8\xF0\x9F\x98\x80 <img src=\"a.png\">x</p></body>",
         "1:106"},
        {"x-ua-utf8-declared.htm",
         kHead + kUaCompatible + kUtf8Meta +
             "</head><body><p>\xE8\xA1\xA8\xF0\x9F\x98\x80 <img src=\"a.png\">x</p></body>",
         "1:169"},
        {"utf8-mark.htm",
         "\xEF\xBB\xBF" + kHead + "</head><body><p>\xE8\xA1\xA8\xF0\x9F\x98\x80 <img src=\"a.png\">x",
         "1:49"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = converted(c.name, c.bytes);
        ASSERT_EQ(o.status, 0) << o.err;
        const auto checked = place_of(o.out, {R"("code":"H0304")", R"("element":"img")"});
        const auto left_out = place_of(o.out, {R"("code":"P0022")"});
        ASSERT_TRUE(checked && left_out) << o.out;
        EXPECT_EQ(*left_out, *checked);
        EXPECT_EQ(*left_out, c.place);
    }
}

// The table of a page too large for the legacy engine's fields: its place follows that of the
// <img> before its <table> tag, 17 columns on, in bytes of the page that the ported reader reads in
// 8 bits.
TEST_F(LegacyPlaces, ATableTooLargeIsPlacedWhereTheChecksCount) {
    const Outcome o = converted("big.htm", "<html><body>\r<p>\r\xC3\xA9<img src=\"a.png\"><table><tr><td>" +
                                               std::string(70000, 'x') + "<tr><td>b</table>");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(place_of(o.out, {R"("code":"H0304")", R"("element":"img")"}), "3:3");
    EXPECT_EQ(place_of(o.out, {R"("code":"P0021")"}), "3:20") << o.out;
}

// The broken link of a page whose lines end in CR alone, or in CR LF: the legacy engine places it
// by the line rule of the image it leaves out in the same run.
TEST_F(LegacyPlaces, ABrokenLinkIsPlacedByTheSameLineRule) {
    for (const std::string eol : {"\r", "\r\n", "\n"}) {
        SCOPED_TRACE(eol.size());
        const Outcome o = converted("cr2.htm", kHead + "</head>" + eol + "<body>" + eol + eol +
                                                   "<p><img src=\"a.png\">x <a href=\"nope.htm\">n</a></p>" +
                                                   eol + "</body></html>" + eol);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(place_of(o.out, {R"("code":"P0022")"}), "4:4") << o.out;
        EXPECT_EQ(place_of(o.out, {R"("code":"L0001")"}), "4:23") << o.out;
    }
}

// A page whose UTF-8 no charset declares, which the ported reader reads in 8 bits: its broken link
// counts its columns in bytes, as its image does; declared, both count 16-bit units.
TEST_F(LegacyPlaces, ABrokenLinkIsPlacedByTheColumnRuleOfTheImages) {
    struct Case {
        std::string name;
        std::string head;
        std::string image;  // where the checks and the engine put the <img>
        std::string link;   // where the engine puts the broken link, 18 columns on
    };
    const Case cases[] = {
        {"undeclared.htm", kHead + "</head>", "1:53", "1:71"},
        {"declared.htm", kHead + kUtf8Meta + "</head>", "1:116", "1:134"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = converted(c.name, c.head +
                                                "<body><p>\xE8\xA1\xA8\xF0\x9F\x98\x80 <img src=\"a.png\"> "
                                                "<a href=\"nope.htm\">n</a></p></body>");
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(place_of(o.out, {R"("code":"H0304")", R"("element":"img")"}), c.image) << o.out;
        EXPECT_EQ(place_of(o.out, {R"("code":"P0022")"}), c.image) << o.out;
        EXPECT_EQ(place_of(o.out, {R"("code":"L0001")"}), c.link) << o.out;
    }
}

}  // namespace legacy_places
}  // namespace folvane::program
