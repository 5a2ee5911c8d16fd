#include "base/ascii.hpp"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace folvane::base::ascii {
namespace {

TEST(Ascii, PercentEscapeNeedsTheWholeEscape) {
    struct Case {
        std::string_view text;
        size_t at;
        std::optional<char> byte;
    };
    const Case cases[] = {
        {"%41", 0, 'A'},          {"a%2fb", 1, '/'},        {"%C3", 0, '\xC3'},
        {"%00", 0, '\0'},         {"%4", 0, std::nullopt},  // one digit before the end
        {"%4g", 0, std::nullopt}, {"%g4", 0, std::nullopt}, {"x%41", 0, std::nullopt},
        {"%41", 3, std::nullopt},  // past the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(percent_escape(c.text, c.at), c.byte);
    }
}

// Every byte's escape, in either case of letters, reads back as the byte, and is written as the
// escapes of the converter's urls and keys are.
TEST(Ascii, PercentEscapeWrittenReadsBack) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        for (const HexCase letters : {HexCase::Upper, HexCase::Lower}) {
            std::string out = "x";
            append_percent_escape(out, static_cast<uint8_t>(b), letters);
            ASSERT_EQ(out.size(), 4u);
            EXPECT_EQ(percent_escape(out, 1), static_cast<char>(b));
        }
    }
    const auto written = [](uint8_t byte, HexCase letters) {
        std::string out;
        append_percent_escape(out, byte, letters);
        return out;
    };
    EXPECT_EQ(written(0xE9, HexCase::Upper), "%E9");
    EXPECT_EQ(written(0xE9, HexCase::Lower), "%e9");
    EXPECT_EQ(written(' ', HexCase::Upper), "%20");
    std::vector<uint8_t> bytes;
    append_percent_escape(bytes, 0x7F, HexCase::Lower);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'%', '7', 'f'}));
}

// Every byte's "\xNN" escape, in either case of letters, is the C library's printf of it: the
// dumps, the console and a word for a shell show the bytes they do not write as themselves so.
TEST(Ascii, ByteEscapeOfEveryByteAsPrintfWritesIt) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        std::array<char, 8> printed_upper{};
        std::array<char, 8> printed_lower{};
        std::snprintf(printed_upper.data(), printed_upper.size(), "\\x%02X", static_cast<unsigned>(b));
        std::snprintf(printed_lower.data(), printed_lower.size(), "\\x%02x", static_cast<unsigned>(b));
        for (const auto& [letters, expected] : {std::pair{HexCase::Upper, printed_upper.data()},
                                                std::pair{HexCase::Lower, printed_lower.data()}}) {
            std::string out = "a";
            append_byte_escape(out, static_cast<uint8_t>(b), letters);
            EXPECT_EQ(out, std::string("a") + expected);
        }
    }
    std::vector<uint8_t> bytes;
    append_byte_escape(bytes, 0x9B);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'\\', 'x', '9', 'B'}));
}

TEST(Ascii, OnlyAsciiLettersFold) {
    EXPECT_TRUE(iequal("FILE://", "file://"));
    EXPECT_FALSE(iequal("\xC9", "\xE9"));  // Latin-1 É and é stay apart
    EXPECT_TRUE(istarts_with("File:///a", "file://"));
    EXPECT_FALSE(istarts_with("file:/", "file://"));
    EXPECT_EQ(lowered("A-Z[@`]"), "a-z[@`]");
}

// std::from_chars reads hexadecimal digits on its own; every byte is checked against it.
TEST(Ascii, HexValueOfEveryByteAsFromCharsReadsIt) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const char c = static_cast<char>(b);
        int expected = -1;
        const auto [end, error] = std::from_chars(&c, &c + 1, expected, 16);
        if (error != std::errc() || end != &c + 1) expected = -1;
        EXPECT_EQ(hex_value(c), expected);
        EXPECT_EQ(hex_value(static_cast<uint8_t>(b)), expected);
        EXPECT_EQ(is_hex_digit(c), expected >= 0);
    }
}

TEST(Ascii, HexValueOfWideCharacters) {
    struct Case {
        char32_t c;
        int value;
    };
    // Full-width digits and letters, and values whose low byte is a digit, are none.
    const Case cases[] = {{U'7', 7},    {U'f', 15},  {U'F', 15}, {0xFF10, -1},
                          {0xFF21, -1}, {0x141, -1}, {0x130, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.c));
        EXPECT_EQ(hex_value(c.c), c.value);
        EXPECT_EQ(hex_value(static_cast<uint16_t>(c.c)), c.value);
    }
    EXPECT_EQ(hex_value(int32_t{-1}), -1);  // the end of input
}

}  // namespace
}  // namespace folvane::base::ascii
