#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace folvane::base::utf8 {
namespace {

struct LossyCase {
    std::string_view bytes;
    std::string_view decoded;
};

// Each maximal subpart of an ill-formed sequence gives one U+FFFD (Unicode 15, tables 3-8 to 3-11).
constexpr std::string_view R = "\xEF\xBF\xBD";
TEST(Utf8, LossyDecodingReplacesMaximalSubparts) {
    const std::string r(R);
    const struct {
        std::string bytes;
        std::string decoded;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        // Table 3-8 of the standard.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + r + r + r + "b" + r + "c" + r + r + "d"},
        // Overlong forms and surrogates: each byte alone.
        {"\xC0\xAF", r + r},
        {"\xE0\x80\xAF", r + r + r},
        {"\xED\xA0\x80", r + r + r},
        {"\xF4\x90\x80\x80", r + r + r + r},
        // A truncated sequence at the end is one subpart.
        {"x\xF0\x9F\x98", "x" + r},
        {"\xE2\x82", r},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xFF\xFE", r + r},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decoded);
        EXPECT_EQ(decode_lossy(c.bytes), c.decoded);
        EXPECT_EQ(is_valid(c.bytes), c.bytes == c.decoded);
    }
}

TEST(Utf8, CountsAndCutsScalarValues) {
    const std::string_view text = "a\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80z";  // a é … 😀 z
    EXPECT_EQ(count_scalars(text), 5u);
    EXPECT_EQ(first_scalars(text, 2), "a\xC3\xA9");
    EXPECT_EQ(last_scalars(text, 2), "\xF0\x9F\x98\x80z");
    EXPECT_EQ(last_scalars(text, 9), text);
    EXPECT_EQ(first_scalars(text, 0), "");
}

TEST(Utf8, Utf16UnpairedSurrogatesBecomeReplacement) {
    bool unpaired = true;
    EXPECT_EQ(from_utf16_lossy(u"a\U0001F600", &unpaired), "a\xF0\x9F\x98\x80");
    EXPECT_FALSE(unpaired);
    const char16_t lone[] = {u'x', 0xD800, u'y', 0xDC00};
    EXPECT_EQ(from_utf16_lossy(std::u16string_view(lone, 4), &unpaired), "x" + std::string(R) + "y" + std::string(R));
    EXPECT_TRUE(unpaired);
}

}  // namespace
}  // namespace folvane::base::utf8
