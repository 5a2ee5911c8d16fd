#include "format/ascii.hpp"

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <random>
#include <string>

namespace folvane_format::ascii {
namespace {

// The C library in its "C" locale folds exactly the ASCII letters: every byte is checked against it.
TEST(AsciiFold, EveryByteAsTheCLocaleFoldsIt) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const auto byte = static_cast<uint8_t>(b);
        EXPECT_EQ(lower(byte), static_cast<uint8_t>(std::tolower(b)));
        EXPECT_EQ(upper(byte), static_cast<uint8_t>(std::toupper(b)));
        const auto c = static_cast<char>(byte);
        EXPECT_EQ(static_cast<uint8_t>(lower(c)), static_cast<uint8_t>(std::tolower(b)));
        EXPECT_EQ(static_cast<uint8_t>(upper(c)), static_cast<uint8_t>(std::toupper(b)));
    }
}

TEST(AsciiFold, WideCharactersAreNeverCutToALetter) {
    // U+0141 and U+0161 end in the bytes of 'A' and 'a'; -1 marks the end of input.
    EXPECT_EQ(lower(char32_t{0x141}), char32_t{0x141});
    EXPECT_EQ(upper(char32_t{0x161}), char32_t{0x161});
    EXPECT_EQ(lower(uint16_t{0x15A}), uint16_t{0x15A});
    EXPECT_EQ(lower(int32_t{-1}), -1);
    EXPECT_EQ(lower(char32_t{'Q'}), char32_t{'q'});
    EXPECT_EQ(upper(uint16_t{'q'}), uint16_t{'Q'});
}

// The classes against the C library in its "C" locale (isalpha, isdigit, isalnum, isprint: exactly the
// ASCII letters, digits and the space to '~' there) and against HTML 4.01's white space (section 9.1:
// space, tab, form feed and the line breaks CR and LF), for every byte read unsigned, as a char and as
// an int.
TEST(AsciiClasses, EveryByteAsTheCLocaleAndHtmlClassIt) {
    constexpr std::array<int, 5> kHtmlSpaces = {0x20, 0x09, 0x0C, 0x0D, 0x0A};
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const bool letter = std::isalpha(b) != 0;
        const bool digit = std::isdigit(b) != 0;
        const bool space = std::find(kHtmlSpaces.begin(), kHtmlSpaces.end(), b) != kHtmlSpaces.end();
        const auto byte = static_cast<uint8_t>(b);
        const auto c = static_cast<char>(byte);
        EXPECT_EQ(is_letter(byte), letter);
        EXPECT_EQ(is_letter(c), letter);
        EXPECT_EQ(is_letter(b), letter);
        EXPECT_EQ(is_digit(byte), digit);
        EXPECT_EQ(is_digit(c), digit);
        EXPECT_EQ(is_digit(b), digit);
        EXPECT_EQ(is_letter_or_digit(byte), std::isalnum(b) != 0);
        EXPECT_EQ(is_letter_or_digit(c), std::isalnum(b) != 0);
        EXPECT_EQ(is_html_space(byte), space);
        EXPECT_EQ(is_html_space(c), space);
        EXPECT_EQ(is_html_space(b), space);
        EXPECT_EQ(is_printable(byte), std::isprint(b) != 0);
        EXPECT_EQ(is_printable(c), std::isprint(b) != 0);
        EXPECT_EQ(is_printable(b), std::isprint(b) != 0);
    }
}

TEST(AsciiClasses, WideCharactersAreNeverCutToAnAsciiClass) {
    // Each ends in the byte of a letter, a digit or a space; -1 marks the end of input.
    for (const char32_t wide : {U'\u0141', U'\u017A', U'\u0130', U'\u0139', U'\u0120', U'\u0109', U'\u010A',
                                U'\u010C', U'\u010D'}) {
        SCOPED_TRACE(static_cast<uint32_t>(wide));
        EXPECT_FALSE(is_letter(wide) || is_digit(wide) || is_letter_or_digit(wide) || is_html_space(wide) ||
                     is_printable(wide));
        const auto unit = static_cast<uint16_t>(wide);
        EXPECT_FALSE(is_letter(unit) || is_digit(unit) || is_letter_or_digit(unit) || is_html_space(unit) ||
                     is_printable(unit));
    }
    EXPECT_FALSE(is_letter(int32_t{-1}) || is_digit(int32_t{-1}) || is_html_space(int32_t{-1}) ||
                 is_printable(int32_t{-1}));
    EXPECT_TRUE(is_letter(char32_t{'q'}) && is_digit(uint16_t{'7'}) && is_html_space(char32_t{'\f'}));
    EXPECT_FALSE(is_html_space(char32_t{'\v'}));
}

int sign(int v) {
    return (v > 0) - (v < 0);
}

// strcasecmp orders by the bytes folded in the "C" locale, read unsigned, with a prefix first: the
// order the name and keyword tables are sorted in.
TEST(AsciiFold, ComparesAsStrcasecmpAndEqualsWhereItDoes) {
    std::mt19937 random(43);
    // Letters of both cases, the bytes around them that a wrong fold would take ('@', '[', '`',
    // '{'), and bytes past ASCII.
    constexpr std::string_view kBytes = "aAzZbB@[`{\x7F\x80\xC1\xE1\xFF-0";
    std::uniform_int_distribution<size_t> pick(0, kBytes.size() - 1);
    std::uniform_int_distribution<size_t> length(0, 4);
    for (int round = 0; round < 20000; ++round) {
        std::string a, b;
        for (size_t n = length(random); n > 0; --n) a.push_back(kBytes[pick(random)]);
        b = a.substr(0, length(random));
        for (size_t n = length(random) / 2; n > 0; --n) b.push_back(kBytes[pick(random)]);
        if (round % 3 == 0) b = a;
        if (round % 3 == 0 && !b.empty())
            b[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(b[0])));
        SCOPED_TRACE(a + " | " + b);
        const int expected = sign(strcasecmp(a.c_str(), b.c_str()));
        EXPECT_EQ(sign(compare_folded(a, b)), expected);
        EXPECT_EQ(iequal(a, b), expected == 0);
    }
}

TEST(AsciiFold, LowersTextAndFoldsAtCompileTime) {
    EXPECT_EQ(lowered("A-Z[@`]\xC9"), "a-z[@`]\xC9");
    static_assert(iequal("Handheld", "HANDHELD") && !iequal("a", "ab"));
    static_assert(compare_folded("Zeta", "alpha") > 0 && compare_folded("a", "A_") < 0);
}

}  // namespace
}  // namespace folvane_format::ascii
