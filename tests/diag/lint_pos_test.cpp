#include "diag/lint_pos.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/utf8.hpp"
#include "diag/utf8.hpp"

namespace folvane::diag::lint_pos {
namespace {

std::vector<uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

// The text as 16-bit little-endian units, one per char16_t.
std::vector<uint8_t> wide(std::u16string_view s) {
    std::vector<uint8_t> out;
    for (char16_t u : s) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
}

TEST(LineStarts, EveryKindOfBreak) {
    struct Case {
        std::string_view text;
        std::vector<std::size_t> starts;
    };
    const Case cases[] = {
        {"", {0}},       {"a\r\nb", {0, 3}}, {"a\rb", {0, 2}},           {"a\n\rb", {0, 2, 3}},
        {"a\n", {0, 2}}, {"a\r\n", {0, 3}},  {"\r\r\n\n", {0, 1, 3, 4}}, {std::string_view("a\0b", 3), {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(line_starts(bytes(c.text), false).starts, c.starts);
    }
    const LineIndex w = line_starts(wide(u"a\r\nb\nc"), true);
    EXPECT_EQ(w.starts, (std::vector<std::size_t>{0, 6, 10}));
    std::vector<uint8_t> odd = wide(u"ab");
    odd.push_back('\n');  // half a unit does not count
    EXPECT_EQ(line_starts(odd, true).length, 4u);
    EXPECT_EQ(line_starts(odd, true).starts.size(), 1u);
}

// A walk forward over a text places every offset on the line the index puts it on, whether it walks
// to each offset in turn or leaps ahead; an offset between the CR and the LF of one break is still on
// the CR's line.
TEST(LineWalk, WalksTheLinesTheIndexHolds) {
    const std::string_view texts[] = {"a\r\nb\rc\nd", "\r\r\n\n\r", "x\n\ry\r\n", "no break"};
    for (const std::string_view text : texts) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        const std::vector<uint8_t> page = bytes(text);
        const LineIndex index = line_starts(page, false);
        for (const std::size_t stride : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
            LineWalk walk(page);
            for (std::size_t at = 0; at <= page.size(); at += stride) {
                const std::size_t start = walk.to(at);
                EXPECT_EQ(walk.line(), position(index, at).line) << at;
                EXPECT_EQ(at - start + 1, position(index, at).column) << at;
            }
        }
    }
}

// An index over a text that outlives it views that text; one that took its text over keeps it
// through a move. Both locate as the other does.
TEST(LineStarts, AViewedTextAndATakenOneLocateAlike) {
    const std::vector<uint8_t> page = bytes("one\r\ntwo \x93three\x94\nfour");
    const LineIndex viewed = line_starts_of(page, false);
    EXPECT_EQ(viewed.text.data(), page.data());
    EXPECT_TRUE(viewed.owned.empty());

    LineIndex taken = line_starts(page, false);
    const LineIndex moved = std::move(taken);
    EXPECT_EQ(moved.starts, viewed.starts);
    for (const std::size_t offset : {std::size_t{0}, std::size_t{5}, std::size_t{9}, std::size_t{17}}) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(position(moved, offset), position(viewed, offset));
        EXPECT_EQ(excerpt(moved, offset), excerpt(viewed, offset));
    }
    EXPECT_EQ(excerpt(moved, 9), "two \u201Cthree\u201D");
}

TEST(Position, LinesColumnsAndClamping) {
    const LineIndex empty = line_starts({}, false);
    EXPECT_EQ(position(empty, 0), (diag::Position{1, 1}));
    EXPECT_EQ(excerpt(empty, 0), "");

    const LineIndex index = line_starts(bytes("ab\r\ncd\n"), false);
    struct Case {
        std::size_t offset;
        const char* text;
    };
    const Case cases[] = {{0, "1:1"}, {2, "1:3"}, {3, "1:4"}, {4, "2:1"},
                          {6, "2:3"}, {7, "3:1"}, {99, "3:1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(position_text(index, c.offset), c.text);
    }
    EXPECT_EQ(position_text(line_starts(wide(u"abcdef"), true), 6), "1:4");
}

TEST(Excerpt, LongLineCentresTheDefect) {
    std::string line;
    for (int i = 0; i < 1000; ++i) line.push_back(static_cast<char>('a' + i % 26));
    const LineIndex index = line_starts(bytes("head\n" + line + "\nfoot"), false);
    // Character 500 of the line (counted from 1) is the 81st of the excerpt: characters 420..579.
    EXPECT_EQ(excerpt(index, 5 + 499), line.substr(419, 160));
    EXPECT_EQ(excerpt(index, 5 + 949), line.substr(840, 160));
    EXPECT_EQ(excerpt(index, 5 + 10), line.substr(0, 160));
    EXPECT_EQ(excerpt(index, 100000), "foot");
}

TEST(Excerpt, EightBitLines) {
    EXPECT_EQ(excerpt(line_starts(bytes("x\r\nprix \x80 caf\xe9\r\n"), false), 8), "prix \u20ac caf\u00e9");
    EXPECT_EQ(excerpt(line_starts(bytes("\x81\x9d\x9f"), false), 0), "\u0081\u009d\u0178");
    EXPECT_EQ(excerpt(line_starts(bytes("  caf\xc3\xa9 ok\r\n"), false), 3), "  caf\u00e9 ok");
    // The defect on the CR of a CR LF: the line without its break.
    EXPECT_EQ(excerpt(line_starts(bytes("abc\r\ndef"), false), 3), "abc");
    EXPECT_EQ(excerpt(line_starts(bytes("abc\r\n"), false), 5), "");
}

TEST(Excerpt, EightBitWindowCutDoesNotSplitUtf8) {
    // 700 two-byte characters: the window of 640 bytes each side is cut inside the line.
    std::string line;
    for (int i = 0; i < 700; ++i) line += "\u00e9";
    const LineIndex index = line_starts(bytes(line), false);
    const std::size_t offset = 701;  // the second byte of the 351st character
    const std::string got = excerpt(index, offset);
    std::string want;
    for (int i = 0; i < 160; ++i) want += "\u00e9";
    EXPECT_EQ(got, want);
}

// An 8-bit line of a page read in another charset is read in it, a window cut inside the line
// starting and ending at characters: every excerpt of a long line is a piece of the line's text.
TEST(Excerpt, EightBitLinesInThePagesCharset) {
    using E = dom::charset::EncodingId;
    const struct {
        E charset;
        std::string words;  // in the charset, with a blank between them
        std::string text;   // their UTF-8
    } kCases[] = {
        {E::EucKr, "\xC7\xD1\xB1\xB9\xBE\xEE ", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 "},
        // Shift_JIS trail bytes in the ASCII range (0x5C, 0x7B).
        {E::ShiftJis, "\x95\x5C\x93\xFA\x96\x7B ", "\xE8\xA1\xA8\xE6\x97\xA5\xE6\x9C\xAC "},
        {E::Gbk, "\xD6\xD0\xCE\xC4 ", "\xE4\xB8\xAD\xE6\x96\x87 "},
        {E::Utf8, "\xD0\x9F\xE2\x89\xA4 ", "\xD0\x9F\xE2\x89\xA4 "},
        {E::Koi8R, "\xED\xC9\xD2 ", "\xD0\x9C\xD0\xB8\xD1\x80 "},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(dom::charset::encoding(c.charset).name);
        // With a blank between words, and without: a line of characters of two bytes alone.
        for (const bool blanks : {true, false}) {
            SCOPED_TRACE(blanks ? "blanks" : "no blank");
            const std::string words = blanks ? c.words : c.words.substr(0, c.words.size() - 1);
            const std::string utf8 = blanks ? c.text : c.text.substr(0, c.text.size() - 1);
            std::string line = "x\n", text;
            for (int i = 0; i < 300; ++i) {
                line += words;
                text += utf8;
            }
            LineIndex index = line_starts(bytes(line), false);
            index.charset = c.charset;
            EXPECT_EQ(excerpt(index, 2), std::string(base::utf8::first_scalars(text, EXCERPT_CHARS)));
            for (std::size_t offset = 700; offset < 720; ++offset) {
                const std::string got = excerpt(index, offset);
                EXPECT_TRUE(diag::utf8::is_valid(got));
                EXPECT_EQ(base::utf8::count_scalars(got), EXCERPT_CHARS);
                EXPECT_NE(text.find(got), std::string::npos) << offset << ": " << got;
            }
        }
    }
}

TEST(Excerpt, WidePages) {
    std::u16string line;
    for (int i = 0; i < 1000; ++i) line.push_back(static_cast<char16_t>(0x3041 + i % 80));
    const LineIndex index = line_starts(wide(u"title\r\n" + line + u"\r\n"), true);
    const std::size_t line_offset = 7 * 2;
    // Character 500 is the 81st: characters 420..579 of the line, UTF-8 out.
    std::string want;
    for (int i = 419; i < 579; ++i) diag::utf8::append(want, line[static_cast<std::size_t>(i)]);
    EXPECT_EQ(excerpt(index, line_offset + 499 * 2), want);
    EXPECT_EQ(position_text(index, line_offset + 499 * 2), "2:500");
    // An odd offset in a wide text is read at its unit, never between two units.
    EXPECT_EQ(excerpt(index, line_offset + 499 * 2 + 1), want);

    // A pair makes one character; lone surrogates become U+FFFD, the unit after a lone high one
    // is read on its own.
    EXPECT_EQ(excerpt(line_starts(wide(u"a\U0001F600b"), true), 0), "a\U0001F600b");
    EXPECT_EQ(
        excerpt(line_starts(wide(std::u16string{u'a', char16_t(0xD800), u'b', char16_t(0xDC00)}), true), 0),
        "a\uFFFDb\uFFFD");
}

// A UTF-8 text read as the units it decodes to locates as those units do: the same lines, and at
// every offset the same position and excerpt.
TEST(LineStarts, AUtf8TextLocatesAsItsUnits) {
    std::string long_line;
    for (int i = 0; i < 500; ++i) long_line += i % 3 == 0 ? "\xE2\x82\xAC" : "a\xC3\xA9";
    const std::string texts[] = {
        "a\r\nb\rc\n\xC3\xA9\r\r\n\xE2\x82\xAC\n",
        // Bytes that are no UTF-8 are a unit each; encoded surrogates pair as decoded units do.
        "\x80x\xC3 \xE2\x82\n\xED\xA0\x80\xED\xB0\x80\xED\xA0\x80z\x00",
        "head\n" + long_line + "\r\nfoot",
        // Overlong forms of LF and CR break lines as the units they read as, a CR pairing with either LF.
        "a\xC0\x8A"
        "b\xE0\x80\x8D\nc\r\xC0\x8A\xC1\x8D\rd",
    };
    for (const std::string& text : texts) {
        const std::span<const uint8_t> view(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        const auto units = dom::charset::decode_units(dom::charset::mib::utf8, view);
        ASSERT_TRUE(units.has_value());
        const LineIndex decoded = line_starts(*units, true);
        const LineIndex read = line_starts_utf8(std::make_shared<const dom::charset::Utf8Units>(view));
        ASSERT_EQ(read.length, decoded.length);
        EXPECT_EQ(read.starts, decoded.starts);
        for (std::size_t at = 0; at <= decoded.length + 2; ++at) {
            ASSERT_EQ(position_text(read, at), position_text(decoded, at)) << at;
            ASSERT_EQ(excerpt(read, at), excerpt(decoded, at)) << at;
        }
        // Ranges read one after another, with gaps and one far ahead, read the units the decoded
        // text holds, whether from the cursor or not; a reading stopped early leaves it after the
        // last unit read.
        UnitCursor cursor;
        for (std::size_t from = 0, width = 2; from < decoded.length;
             from += width * 3, width = width % 700 + 4) {
            std::vector<uint16_t> seen;
            std::vector<std::size_t> offsets;
            for_each_unit(
                read, from, from + width,
                [&](uint16_t unit, std::size_t at) {
                    seen.push_back(unit);
                    offsets.push_back(at);
                    return seen.size() < 5;
                },
                &cursor);
            for (std::size_t k = 0; k < seen.size(); ++k)
                ASSERT_EQ(seen[k], unit_at(decoded, offsets[k])) << from;
            ASSERT_EQ(cursor.offset, offsets.back() + 2);
        }
    }
}

}  // namespace
}  // namespace folvane::diag::lint_pos
