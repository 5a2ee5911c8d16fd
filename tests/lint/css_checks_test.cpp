/*
 * Checks the CSS lint from two sides: the table that ties parser error numbers to diagnostic
 * codes, and judge_css, which turns a sheet into findings that carry a code, an offset, a message
 * and named fields. Many sheets go through summary, which flattens the findings into one string,
 * so that a single comparison fixes their codes, places, order and number. Other tests look at
 * wording and fields, at UTF-16 sheets, and at a large sheet of escaped selector names. The tests
 * share no state: judge_css gets its whole input as arguments.
 */
#include "lint/css_checks.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "diag/codes.hpp"

namespace folvane::lint::css {
namespace {

// "code@offset" of each finding, in order.
std::string summary(const std::vector<SheetFinding>& findings) {
    // A space goes before each finding but the first, as out is empty only then. No findings give
    // an empty string, which is what sheets without a defect are compared with.
    std::string out;
    for (const SheetFinding& f : findings)
        out += fmt::format("{}{}@{}", out.empty() ? "" : " ", f.code, f.offset);
    return out;
}

TEST(ParseErrors, TableAndIndex) {
    ASSERT_EQ(std::size(PARSE_ERRORS), 31u);
    for (std::size_t k = 0; k < std::size(PARSE_ERRORS); ++k) {
        const ParseErrorRow& row = PARSE_ERRORS[k];
        // The code follows from the row's place: row 0 is C0001 and row 30 is C0031. A row put in
        // the middle would therefore renumber the codes after it.
        EXPECT_EQ(row.code, fmt::format("C{:04}", k + 1));
        // Addresses are compared, so the lookup must return the row of the table itself and not an
        // equal copy.
        EXPECT_EQ(parse_error(row.error), &row);
        EXPECT_EQ(diag::codes::severity_of(row.code), diag::Severity::Warning) << row.code;
        if (k > 0) {
            // Strictly ascending error numbers also rule out two rows for one error.
            EXPECT_LT(PARSE_ERRORS[k - 1].error, row.error);
        }
    }
    // A number without a row gives null, not the nearest row; both ends of the uint32_t range are
    // among those tried.
    for (uint32_t none : {0u, 101u, 107u, 116u, 126u, 136u, 0xFFFFFFFFu})
        EXPECT_EQ(parse_error(none), nullptr);
}

TEST(JudgeCss, CodesAndPlaces) {
    // Offsets count bytes from the start of the sheet. In the row of "@media screen, print {
    // p{colour:red} }" the text up to the inner brace is 25 bytes long, so colour is at 25. In the
    // row with a comment the first "colour" is at 3, inside the comment, and the finding must be
    // at 15, on the property.
    const struct {
        std::string_view sheet;
        // True when the text is bare declarations without a selector or braces, as in a style
        // attribute.
        bool declarations;
        std::string_view expected;
    } cases[] = {
        {"p{colour:red}", false, "C0101@2"},
        {"colour: red", true, "C0101@0"},
        {"p{color: red", false, "C0020@9"},
        {"p{color red;}", false, "C0041@2"},
        {"p{color red", false, "C0013@8"},
        {"p{text-align: sideways}", false, "C0102@2"},
        {"p{cursor: pointer}", false, "X0001@2"},
        {"@media print { p{colour:red} }", false, "X0002@0"},
        {"@media screen, print { p{colour:red} }", false, "C0101@25"},
        {"@page { margin: 1cm; colour: red }", false, "X0002@0"},
        {"@font-face { font-family: x }", false, "X0002@0"},
        {"@charset \"utf-8\";", false, "X0002@0"},
        {"a:hover{}", false, "X0003@1"},
        {"a:foo{}", false, "X0003@1"},
        {"p:first-child{}", false, ""},
        {"@media print { a:hover{} @page{} }", false, "X0002@0"},
        {"20px", false, "C0040@0"},
        {"/* colour */ p{colour:red}", false, "C0101@15"},
        {"p{color:red}\n\np { color:red; colour:blue }", false, "C0101@29"},
        {"p{color:red}", false, ""},
        {"color:red; text-align:left", true, ""},
        {"", false, ""},
        {"", true, ""},
    };
    for (const auto& c : cases) {
        // The rows share one expectation, so the trace is what tells which sheet failed.
        SCOPED_TRACE(c.sheet);
        EXPECT_EQ(summary(judge_css(c.sheet, c.declarations)), c.expected);
    }
}

TEST(JudgeCss, MessagesAndFields) {
    {
        const auto f = judge_css("p{colour:red}", false);
        // Asserted rather than expected: with an empty list the reads of f[0] below would be out
        // of bounds.
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].message, "'colour' is not a property of CSS 2: the declaration is ignored");
        EXPECT_EQ(*f[0].field("property"), "colour");
    }
    {
        // The space before the brace must not become part of the value: message and field both
        // hold "sideways" alone.
        const auto f = judge_css("p{text-align: sideways }", false);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].message, "the value 'sideways' of 'text-align' is ignored: zAdozA does not read it");
        EXPECT_EQ(*f[0].field("value"), "sideways");
        // Only the form of this field is fixed: 0x and eight lowercase hexadecimal digits, ten
        // characters in all. The cause is then built from the field, so the two must name the same
        // analyser.
        const std::string& analyser = *f[0].field("analyser");
        ASSERT_EQ(analyser.size(), 10u);
        EXPECT_EQ(analyser.substr(0, 2), "0x");
        EXPECT_EQ(analyser.find_first_not_of("0123456789abcdef", 2), std::string::npos) << analyser;
        // An absent cause becomes an empty string here and fails the comparison, where a
        // dereference would be undefined.
        EXPECT_EQ(f[0].cause.value_or(""),
                  "the analyser " + *f[0].field("analyser") +
                      " of the property accepts no part of it (FUN_1007a470 is never "
                      "reached)");
    }
    {
        const auto f = judge_css("p{color red;}", false);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].message, "the declaration of 'color' does not read: it is dropped");
        EXPECT_EQ(*f[0].field("property"), "color");
    }
    {
        // Neither medium of the list is read, so the rule gives one finding with the list as
        // written, and the misspelt property inside it gives none. With screen in the list, as in
        // the table above, the contents are judged.
        const auto f = judge_css("@media print, tv { p{colour:red} }", false);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].message,
                  "zAdozA ignores the rules of @media print, tv: it reads only all, handheld and screen");
        EXPECT_EQ(*f[0].field("media"), "print, tv");
        EXPECT_EQ(*f[0].field("function"), "FUN_10078f00");
    }
    {
        const auto f = judge_css("@page { margin: 1cm }", false);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(*f[0].field("rule"), "@page");
        EXPECT_EQ(*f[0].field("function"), "FUN_100428f0");
        EXPECT_EQ(*judge_css("@charset \"utf-8\";", false)[0].field("function"), "FUN_100428f0");
    }
    {
        // Both selectors give X0003, but with opposite effects: a rule with :hover never applies,
        // while :foo is dropped from its selector and the rule applies without it. The messages
        // have to keep the two apart.
        const auto hover = judge_css("a:hover{}", false);
        EXPECT_EQ(hover[0].message, "zAdozA never applies a rule with ':hover': only :first-child matches");
        EXPECT_EQ(*hover[0].field("function"), "FUN_10079790");
        const auto foo = judge_css("a:foo{}", false);
        EXPECT_EQ(foo[0].message,
                  "':foo' is not a pseudo-class of zAdozA: the selector applies as if it were absent");
        EXPECT_EQ(*foo[0].field("function"), "FUN_10079120");
        EXPECT_EQ(*foo[0].field("pseudo"), "foo");
    }
    {
        const auto f = judge_css("20px", false);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(*f[0].field("token"), "0x13");
        EXPECT_EQ(*f[0].field("function"), "FUN_1006fba0");
    }
}

// A UTF-16 sheet is parsed in 16-bit units: its findings are at byte offsets of those units.
TEST(JudgeCss, LittleEndianSheets) {
    // Writes the byte order mark, then each unit with its low byte first, so that unit k of the
    // text starts at byte 2 + 2k.
    const auto wide = [](std::u16string_view text) {
        std::string bytes = "\xFF\xFE";
        for (char16_t u : text) {
            bytes += static_cast<char>(u & 0xFF);
            bytes += static_cast<char>(u >> 8);
        }
        return bytes;
    };
    // The property is unit 2 of the text, hence byte 2 + 2 * 2 = 6; the colon below is unit 1,
    // hence byte 4.
    EXPECT_EQ(summary(judge_css(wide(u"p{colour:red}"), false)), "C0101@6");
    EXPECT_EQ(summary(judge_css(wide(u"a:hover{}"), false)), "X0003@4");
    EXPECT_EQ(summary(judge_css(wide(u"p{\ntext-align: sideways}"), false)), "C0102@8");
    // The accented letters are stored as the bytes E9 00 in the sheet, so the field matches only
    // if the value is converted and not copied byte by byte.
    const auto value = judge_css(wide(u"p{text-align: \u00e9t\u00e9}"), false);
    ASSERT_EQ(value.size(), 1u);
    EXPECT_EQ(*value[0].field("value"), "\u00e9t\u00e9");
    EXPECT_EQ(summary(judge_css(std::string_view("\xFF\xFE", 2), false)), "");
    // A last odd byte is read as a unit of its own, and placed at the end of the sheet.
    EXPECT_EQ(summary(judge_css(std::string_view("\xFF\xFE"
                                                 "p",
                                                 3),
                                false)),
              "C0006@3");
}

// Selectors whose names the parser unescapes are not in the text: each search for one runs to the
// end of the sheet. The searches of a sheet are bounded, so such a sheet is judged in about one
// pass, and what follows is still judged, placed no later than the end.
TEST(JudgeCss, NamesNotInTheTextCostNoQuadraticTime) {
    std::string sheet;
    // The selectors run from a\4e00 to a\9c1f; the space after the digits ends the escape. The
    // parser sees one unescaped letter there, which the text nowhere contains.
    for (int k = 0; k < 20000; ++k) sheet += fmt::format("a\\{:x} {{}}\n", 0x4e00 + k);
    sheet += "p{colour:red}";
    const auto findings = judge_css(sheet, false);
    // The single finding is for the last rule: the 20000 escaped selectors add none of their own.
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].code, "C0101");
    EXPECT_LE(findings[0].offset, sheet.size());
}

}  // namespace
}  // namespace folvane::lint::css
