/*
 * Runs short CSS texts through the tokenizer and compares the tokens, their text and their
 * positions with written-out expectations. A parser is opened on a text with a receiver and then
 * pulled token by token until the call returns false. Its fields describe the token just read, so
 * the helpers turn them into a line before the next pull. Two tables check the cutting of tokens
 * and the reading of numbers; single tests check limits, wide text, line counts and rewinds.
 */
#include "css/lex.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace folvane::css {
namespace {

// One line per token: the kind and the fields of its own kind.
std::string describe(const Parser& p) {
    const std::string text(p.token_text());
    switch (p.kind) {
        case kWhiteSpace:
            return "ws";
        case kDelim:
            return fmt::format("'{}'", static_cast<char>(p.delimiter));
        case kString:
        case kIdent:
        case kHash:
        case kUri:
        case kFunction:
        case kAtKeyword:
        case kImportSym:
        case kPageSym:
        case kMediaSym:
        case kFontFaceSym:
        case kCharsetSym:
            return fmt::format("{} {}", p.kind, text);
        case kUnicodeRange:
            return fmt::format("28 {:x}-{:x}", p.range_start, p.range_end);
        default:
            // The numeric kinds form one range, 17 to 25 in the expected lines. Those with a unit
            // also show its text, so "12px" gives "19 12 0/0 u5 px"; percentages (24) and plain
            // numbers (25) show none.
            if (p.kind >= kEms && p.kind <= kNumber) {
                return fmt::format(
                    "{} {} {}/{} u{}{}", p.kind, p.integer_part, p.fraction, p.fraction_digits, p.unit,
                    p.kind == kDimension || (p.kind >= kEms && p.kind <= kFreq) ? " " + text : "");
            }
            return fmt::format("{}", p.kind);
    }
}

// The end of the text adds no line, so a text that holds only an open comment gives an empty list.
std::vector<std::string> tokens(std::string_view text) {
    NullReceiver r;
    Parser p;
    p.open(text, r);
    std::vector<std::string> out;
    while (lex::next_token(p)) out.push_back(describe(p));
    return out;
}

using V = std::vector<std::string>;

TEST(CssTokenizer, CutsTokensAsTheConverterDoes) {
    struct Case {
        const char* text;
        V expected;
    };
    const Case cases[] = {
        {"a/**/b", {"8 a/", "'*'", "'*'", "'/'", "8 b"}},
        {"a@b a`b", {"8 a@b", "ws", "8 a`b"}},
        {"\\41 x", {"8 Ax"}},
        {"x\\263A y", {"8 x:y"}},
        {"-a", {"'-'", "8 a"}},
        {"_a", {"'_'", "8 a"}},
        {"   ", {"ws", "ws", "ws"}},
        {"!  IMPORTANT", {"16"}},
        {"!importantx", {"16", "8 x"}},
        {"!imp", {"'!'", "8 imp"}},
        {"# a", {"9 a"}},
        {"#", {"'#'"}},
        {"1.2.3", {"25 1 2/1 u0", "23 0 3/1 u1 "}},
        {"12345678901", {"23 4294967295 0/0 u1 "}},
        {"0.1234567890123 ", {"25 0 999999999/9 u0", "ws"}},
        {"4294967295 4294967296 ", {"25 4294967295 0/0 u0", "ws", "25 4294967295 0/0 u0", "ws"}},
        {"url( 'a b.png' )", {"26 a b.png"}},
        {"url (x)", {"8 url", "ws", "'('", "8 x", "')'"}},
        {"url(a b)", {"26 a", "8 b", "')'"}},
        {"URL(x)y", {"26 x", "8 y"}},
        {"U+1234", {"28 234-234"}},
        {"U+1", {"28 0-0"}},
        {"U+4?? ", {"28 0-f", "ws"}},
        {"u+12-34 ", {"28 2-34", "ws"}},
        {"u+?? ", {"28 0-f", "ws"}},
        {"u+? ", {"28 0-0", "ws"}},
        {"u+x", {"8 u", "'+'", "8 x"}},
        {"u", {"8 "}},
        {"\"a\nb\"", {"7 a\nb"}},
        {"\"a\\\nb\"", {"7 ab"}},
        {"'it''s'", {"7 it", "7 s"}},
        {"<!-- -->", {"3", "ws", "4"}},
        {"<!x", {"'<'", "'!'", "8 x"}},
        {"--x", {"'-'", "'-'", "8 x"}},
        {"~= |= ~", {"5", "ws", "6", "ws", "'~'"}},
        {"@import @page @MEDIA @font-face @charset @foo @ x",
         {"10 import", "ws", "11 page", "ws", "12 MEDIA", "ws", "13 font-face", "ws", "14 charset", "ws",
          "15 foo", "ws", "'@'", "ws", "8 x"}},
        {"12px 1em 2ex 3deg 4ms 5khz 6% 7 1e3 ",
         {"19 12 0/0 u5 px", "ws", "17 1 0/0 u3 em", "ws", "18 2 0/0 u4 ex", "ws", "20 3 0/0 u11 deg", "ws",
          "21 4 0/0 u14 ms", "ws", "22 5 0/0 u17 khz", "ws", "24 6 0/0 u2", "ws", "25 7 0/0 u0", "ws",
          "23 1 0/0 u1 e3", "ws"}},
        {"12", {"23 12 0/0 u1 "}},
        {"5.;", {"25 5 0/0 u0", "';'"}},
        {".x", {"'.'", "8 x"}},
        {"f(", {"27 f"}},
        {"a/*unclosed", {"8 a/", "'*'", "8 unclosed"}},
        {"/* open", {}},
        {"\v", {"'\v'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tokens(c.text), c.expected);
    }
}

TEST(CssTokenizer, KeepsTheFirst2048BytesAndTheFullLength) {
    const std::string name(3000, 'a');
    NullReceiver r;
    Parser p;
    p.open(name, r);
    ASSERT_TRUE(lex::next_token(p));
    EXPECT_EQ(p.kind, kIdent);
    EXPECT_EQ(p.text_stored, 2048U);
    EXPECT_EQ(p.text_length, 3000U);
    // The 952 bytes past the stored 2048 were read as part of the same name, so no second token is
    // made of them.
    EXPECT_FALSE(lex::next_token(p));
}

// The literal is split because a hex escape takes in the hex digits after it: "\x26b" would be one
// escape. The length 12 is given because the zero bytes would otherwise end the string.
TEST(CssTokenizer, ReadsWideTextAndKeepsLowBytes) {
    // FF FE, then "a☺b c" in UTF-16LE: the name keeps 0x3A for U+263A.
    const std::string wide(
        "\xFF\xFE"
        "a\0\x3A\x26"
        "b\0 \0c\0",
        12);
    NullReceiver r;
    Parser p;
    p.open(wide, r);
    ASSERT_TRUE(lex::next_token(p));
    EXPECT_EQ(p.kind, kIdent);
    EXPECT_EQ(p.token_text(), "a:b");
    // Positions count source bytes: the mark takes 2, then three characters of 2 bytes each end at
    // 8.
    EXPECT_EQ(p.token_start, 2U);
    EXPECT_EQ(p.token_end, 8U);
    ASSERT_TRUE(lex::next_token(p));
    EXPECT_EQ(p.kind, kWhiteSpace);
    ASSERT_TRUE(lex::next_token(p));
    EXPECT_EQ(p.token_text(), "c");
    EXPECT_FALSE(lex::next_token(p));
}

// A character stepped back and read again is counted once: "b" after "a" and a line break is on
// line 2 (counting it again would put every line after a name one line further down).
TEST(CssTokenizer, CountsLinesAndColumns) {
    NullReceiver r;
    Parser p;
    p.open("a\r\nb\rc\n d", r);
    std::vector<std::pair<uint32_t, uint32_t>> at;
    while (lex::next_significant(p)) at.emplace_back(p.token_line, p.token_column);
    // CR LF, a lone CR and a lone LF each count as one break, and the blank before "d" puts it in
    // column 2.
    const std::vector<std::pair<uint32_t, uint32_t>> expected{{1, 1}, {2, 1}, {3, 1}, {4, 2}};
    EXPECT_EQ(at, expected);
}

// A rewind leaves line and column where they were, so they run ahead of the text after it.
TEST(CssTokenizer, ColumnsRunAheadAfterARewind) {
    NullReceiver r;
    Parser p;
    p.open(std::string_view("-a"), r);
    ASSERT_TRUE(lex::next_token(p));
    EXPECT_EQ(p.token_column, 1U);
    ASSERT_TRUE(lex::next_token(p));
    EXPECT_EQ(p.token_text(), "a");
    // "a" is the second character, but it was already counted once when the tokenizer looked past
    // "-", so the column is 3.
    EXPECT_EQ(p.token_column, 3U);
}

TEST(CssTokenizer, TokenStartCoversASkippedComment) {
    NullReceiver r;
    Parser p;
    p.open("/* c */x", r);
    ASSERT_TRUE(lex::next_token(p));
    EXPECT_EQ(p.token_start, 0U);
    EXPECT_EQ(p.token_end, 8U);
}

TEST(CssTokenizer, StepsBackAcrossTheWindowEdge) {
    // "-" and "x" sit on both sides of the 4096-byte window edge: the rewind reloads the window.
    std::string text(4095, ' ');
    // The blanks fill offsets 0 to 4094, so "-" is the last byte of the first window and "x", at
    // 4096, the first of the next.
    text += "-x";
    NullReceiver r;
    Parser p;
    p.open(text, r);
    std::vector<std::string> seen;
    while (lex::next_significant(p)) seen.push_back(describe(p));
    EXPECT_EQ(seen, (V{"'-'", "8 x"}));
}

TEST(CssTokenizer, ParseU32) {
    struct Case {
        const char* text;
        uint32_t status;
        uint32_t value;
    };
    // Leading white space is passed over, and reading stops at the first character that is no
    // digit. Length alone can overflow: eleven digits fail even for the value 1, while ten pass if
    // the value fits.
    const Case cases[] = {
        {"", 0, 0},
        {" \t42x", 0, 42},
        {"4294967295", 0, 4294967295U},
        {"4294967296", lex::kParseU32Overflow, 0xFFFFFFFF},
        {"00000000001", lex::kParseU32Overflow, 0xFFFFFFFF},
        {"0000000001", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = lex::parse_u32(std::string_view(c.text));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.value, c.value);
    }
}

}  // namespace
}  // namespace folvane::css
