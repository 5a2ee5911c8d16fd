#include "base/ascii.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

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

TEST(Ascii, OnlyAsciiLettersFold) {
    EXPECT_TRUE(iequal("FILE://", "file://"));
    EXPECT_FALSE(iequal("\xC9", "\xE9"));  // Latin-1 É and é stay apart
    EXPECT_TRUE(istarts_with("File:///a", "file://"));
    EXPECT_FALSE(istarts_with("file:/", "file://"));
    EXPECT_EQ(lowered("A-Z[@`]"), "a-z[@`]");
}

}  // namespace
}  // namespace folvane::base::ascii
