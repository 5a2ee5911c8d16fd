#include "format/ascii.hpp"

#include <gtest/gtest.h>
#include <strings.h>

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
