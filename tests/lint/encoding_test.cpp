/*
 * Judges whole small pages and compares the encoding diagnostics among the results: those for raw
 * bytes and those for character references. Pages written as text go through the shared page
 * helper, and one given as bytes through a session of its own; both results are filtered by code,
 * so other defects of these fragments do not disturb the comparison. Most expectations are strings
 * of codes with line and column, which fix the order too. The last test calls the excerpt function
 * directly.
 */
#include "lint/encoding.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lint/session.hpp"
#include "page_checks.hpp"

namespace folvane::lint::encoding {
namespace {

using diag::Diagnostic;

// Keeps the order of the remaining diagnostics, on which the position strings depend.
std::vector<Diagnostic> only_encoding(std::vector<Diagnostic> all) {
    std::erase_if(all, [](const Diagnostic& d) { return !d.code.starts_with("H04"); });
    return all;
}

std::vector<Diagnostic> judge_bytes(const std::vector<uint8_t>& bytes) {
    // A new session for each call, so that no counts or caps carry over from one page to the next.
    session::Session s;
    return only_encoding(
        session::check_html(s, image::Page{image::PageKind::Html, bytes, "file:///p.htm"}, "/p.htm"));
}

using namespace std::string_view_literals;

std::vector<Diagnostic> judge(std::string_view page) {
    return only_encoding(pagetest::judge_page(page));
}

std::string summary(const std::vector<Diagnostic>& list) {
    return pagetest::positions(list);
}

TEST(EncodingBytes, EightBitPages) {
    {
        // A meta the reader takes but does not apply (no <body> follows it): the page is converted in
        // 8 bits, its UTF-8 letters garbled.
        const auto list = judge(
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><p>gr\xC3\xBC\xC3\x9F");
        // In a page read in 8 bits columns count bytes: the first letter takes columns 73 and 74,
        // so the second is at 75.
        ASSERT_EQ(summary(list), "H0402@1:73 H0402@1:75");
        EXPECT_EQ(list[0].message, "UTF-8 bytes C3 BC (\u00FC) in a page read in 8 bits");
        EXPECT_EQ(*list[0].field("bytes"), "C3 BC");
        EXPECT_EQ(list[0].cause,
                  "the meta charset is not applied (no <body> follows it, or it follows <body>): \u00FC is "
                  "read as \u00C3\u00BC");
    }
    // A page that declares no charset the reader takes and is all UTF-8 is converted as UTF-8: its
    // letters are not judged as 8-bit bytes, and its bytes are judged as UTF-8 (a NUL still is).
    EXPECT_EQ(summary(judge("<p>gr\xC3\xBC\xC3\x9F")), "");
    EXPECT_EQ(summary(judge("<meta charset=\"utf-8\"><p>it\xE2\x80\x99s")), "");
    // The sv suffix keeps the full length of the literal; as a plain C string it would end at the
    // NUL that is to be found.
    EXPECT_EQ(summary(judge("<p>\xC3\xA9\n\x00z"sv)), "H0404@2:1");
    EXPECT_EQ(summary(judge("<p>gr\xC3\xBC \xFC")), "");  // a lone FC: the page is not UTF-8 at all
    // The 0x81 inside a UTF-8 sequence is not judged alone.
    EXPECT_EQ(summary(judge(
                  "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><p>\xE2\x80\x81x")),
              "H0402@1:71");
    {
        const auto list = judge("<p>a\x81\n\x00z"sv);
        ASSERT_EQ(summary(list), "H0403@1:5 H0404@2:1");
        EXPECT_EQ(list[0].message, "byte 0x81 is undefined in windows-1252");
    }
}

TEST(EncodingBytes, Utf8AndUtf16Pages) {
    {
        const auto list = judge("\xEF\xBB\xBF<p>\xC0\x80 \xED\xA0\x80");
        // The byte order mark takes no column, and here a sequence takes one column however many
        // bytes it has: C0 80 is at 4, the space at 5 and the next sequence at 6.
        ASSERT_EQ(summary(list), "H0401@1:4 H0401@1:6");
        EXPECT_EQ(list[0].message, "invalid UTF-8 sequence C0 80");
        EXPECT_EQ(list[0].cause,
                  "the page is read as UTF-8 (byte order mark or meta charset), and these bytes are no UTF-8 "
                  "character: zAdozA writes ?; both engines write U+FFFD");
        // ED A0 80 carries the bits of 0xD800, a surrogate, which UTF-8 does not allow.
        EXPECT_TRUE(list[1].cause->ends_with("reads it as the value 0xD800; both engines write U+FFFD"));
    }
    {
        // The mark, two whole units and one byte left over make the 7 bytes of the message; the
        // lost byte 63 is the letter c, at the place of a third character.
        const auto list = judge_bytes({0xFF, 0xFE, 'a', 0, 'b', 0, 'c'});
        ASSERT_EQ(summary(list), "H0405@1:3");
        EXPECT_EQ(list[0].message, "UTF-16 page of an odd length (7 bytes): its last byte is lost");
        EXPECT_EQ(*list[0].field("bytes"), "63");
    }
}

TEST(EncodingReferences, NamedAndNumeric) {
    // An ampersand followed by a space or a digit starts no reference and gives nothing. One
    // reference can give two findings at the same place, as &#150 without its semicolon does: the
    // one about its value comes first.
    const struct {
        std::string_view page;
        std::string_view expected;
        // Compared with the first finding; left empty where the row fixes the position alone.
        std::string_view message;
    } cases[] = {
        {"<p>&amp x", "H0411@1:4", "entity &amp has no ;"},
        {"<p>&foo; x", "H0410@1:4", "unknown entity &foo;"},
        {"<p>& x &1", "", ""},
        {"<p>&#; x", "H0412@1:4", "invalid numeric character reference &#;"},
        {"<p>&#x; x", "H0412@1:4", "invalid numeric character reference &#x;"},
        {"<p>&#0; x", "H0412@1:4", ""},
        {"<p>&#1; x", "H0412@1:4", ""},
        {"<p>&#x110000; x", "H0412@1:4", ""},
        {"<p>&#9 x", "H0411@1:4", "numeric character reference &#9 has no ;"},
        {"<p>&#150 x", "H0413@1:4 H0411@1:4",
         "numeric character reference &#150 is read as windows-1252 by zAdozA: \u2013 (U+2013)"},
        {"<p>&#129; x", "H0412@1:4", "invalid numeric character reference &#129;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const auto list = judge(c.page);
        EXPECT_EQ(summary(list), c.expected);
        if (!c.message.empty() && !list.empty()) {
            EXPECT_EQ(list.front().message, c.message);
        }
    }
    // The code is the same as in text, but the cause differs, because in an attribute the
    // reference is not replaced.
    const auto attribute = judge("<p title=\"&amp x\">y");
    ASSERT_EQ(summary(attribute), "H0411@1:11");
    EXPECT_EQ(attribute[0].cause,
              "in an attribute value the lexer needs the ;: the & and the name are kept as text");
    const auto c1 = judge("<p>&#150;");
    ASSERT_EQ(summary(c1), "H0413@1:4");
    EXPECT_EQ(c1[0].severity, diag::Severity::Note);
    EXPECT_TRUE(c1[0].cause->starts_with("U+0096 is a C1 control in HTML 4; "));
    // 150 is 0x96, which windows-1252 maps to U+2013, and 0x2013 is 8211 in decimal.
    EXPECT_EQ(c1[0].fix, "write &#8211;");
    const auto zero = judge("<p>&#0;");
    EXPECT_EQ(zero[0].cause,
              "0 is no character: zAdozA keeps the reference as text; both engines read it as U+FFFD");
    const auto one = judge("<p>&#1;");
    EXPECT_TRUE(one[0].cause->starts_with("U+0001 is not a character of HTML 4 (a C0 control"));
    // The value is one past the last code point, 0x10FFFF.
    const auto past = judge("<p>&#x110000;");
    EXPECT_TRUE(past[0].cause->starts_with("the value is past 0x10FFFF and is not a character of HTML 4 ("));
}

// A page that the reader refuses is read again in 8 bits for its references alone: they are judged
// up to where a reading with a tree stops, which only the tree can tell in some pages.
TEST(EncodingReferences, ThePagesTheReaderRefusesAreReadAgainToTheirStop) {
    const std::string head =
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\n<body>\n";
    const struct {
        std::string_view body;
        std::string_view expected;
    } cases[] = {
        {"<p>&foo; &amp x", "H0410@3:4 H0411@3:10"},
        {"<p title=\"&#x200000;\">&foo;", "H0412@3:11"},              // the tree stops at the value
        {"<area alt=\"&#x200000;\">&foo;", "H0412@3:12 H0410@3:24"},  // an area outside a map has no node
        {"<p>&amp x<!-- saved from url=(0022)http://x/ -->&foo;", "H0411@3:4"},
    };
    // What is absent matters as much as what is found: in the second and fourth rows the unknown
    // &foo; lies after the stop and must not be reported. In the third the area has no node, the
    // reading goes on, and &foo; is found at column 24.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(summary(judge(head + std::string(c.body))), c.expected);
    }
}

TEST(EncodingCaps, OneHundredNulsThenACapLineAfterEverythingLocated) {
    std::string page = "<p>";
    page.append(150, '\0');
    page += "\n&foo;";
    const auto list = judge(page);
    // One hundred NULs with a position, the reference on the next line, and the cap line make 102.
    // The cap line comes last although the NULs it counts stand before the reference.
    ASSERT_EQ(list.size(), 102u);
    EXPECT_EQ(list[100].code, "H0410");
    EXPECT_EQ(list.back().message, "\u2026 and 50 more H0404 in this page");
    EXPECT_EQ(list.back().page_cap_hidden, 50u);
    EXPECT_FALSE(list.back().location->position);
}

TEST(EncodingCaps, SameLineInColumnOrderWhicheverHalfFoundThem) {
    // Bytes and references are found separately, so the two pages differ only in which kind comes
    // first on the line. The five characters of &foo; and a space put the NUL at column 7.
    EXPECT_EQ(summary(judge("<p>\n\n&foo; \x00"sv)), "H0410@3:1 H0404@3:7");
    EXPECT_EQ(summary(judge("<p>\n\n\x00 &foo;"sv)), "H0404@3:1 H0410@3:3");
}

TEST(EncodingExcerpt, KeepsTheCharacterAtFaultInView) {
    std::string line(300, 'a');
    line[200] = 'X';
    const std::vector<uint8_t> bytes(line.begin(), line.end());
    const std::string text = excerpt(bytes, Kind::Windows1252, 200);
    // The excerpt holds 160 characters with the faulty one at index 80, so it runs from 120 to 279
    // of the 300.
    EXPECT_EQ(text.size(), 160u);
    EXPECT_EQ(text[80], 'X');
    // The excerpt stays on the line of the offset and does not reach back over the line break.
    EXPECT_EQ(excerpt(std::vector<uint8_t>{'a', '\n', 'b'}, Kind::Windows1252, 2), "b");
    // The result is converted text: the single byte 0x80 is the euro sign in windows-1252.
    EXPECT_EQ(excerpt(std::vector<uint8_t>{0x80}, Kind::Windows1252, 0), "\u20AC");
}

}  // namespace
}  // namespace folvane::lint::encoding
