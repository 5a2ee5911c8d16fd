#include "base/utf8.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace folvane::base::utf8 {
namespace {

struct LossyCase {
    std::string_view bytes;
    std::string_view decoded;
};

// The scalar encoder replaces what is no scalar value; the HTML reader's encoder writes the
// 4-byte form of every value below 0x200000 and refuses the rest.
TEST(Utf8, EncodersAgreeOnScalarsAndDifferOnTheRest) {
    struct Case {
        char32_t value;
        std::string_view scalar;
        std::optional<std::string_view> any;
    };
    const Case cases[] = {
        {U'A', "A", "A"},
        {0x7FF, "\xDF\xBF", "\xDF\xBF"},
        {0x20AC, "\xE2\x82\xAC", "\xE2\x82\xAC"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD", "\xED\xA0\x80"},
        {0x110000, "\xEF\xBF\xBD", "\xF4\x90\x80\x80"},
        {0x1FFFFF, "\xEF\xBF\xBD", "\xF7\xBF\xBF\xBF"},
        {0x200000, "\xEF\xBF\xBD", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.value));
        std::string scalar;
        append(scalar, c.value);
        EXPECT_EQ(scalar, c.scalar);
        std::string any = "x";
        EXPECT_EQ(append_any(any, c.value), c.any.has_value());
        EXPECT_EQ(any, "x" + std::string(c.any.value_or("")));
    }
}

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
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + r + r + r + "b" + r + "c" + r + r + "d"},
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
    size_t unpaired = 9;
    EXPECT_EQ(from_utf16_lossy(u"a\U0001F600", &unpaired), "a\xF0\x9F\x98\x80");
    EXPECT_EQ(unpaired, 0u);
    const char16_t lone[] = {u'x', 0xD800, u'y', 0xDC00};
    EXPECT_EQ(from_utf16_lossy(std::u16string_view(lone, 4), &unpaired),
              "x" + std::string(R) + "y" + std::string(R));
    EXPECT_EQ(unpaired, 2u);
}

}  // namespace
}  // namespace folvane::base::utf8

namespace folvane::base::utf8 {
namespace {

// Python's UTF-8 decoder with errors="replace" substitutes maximal subparts too: a decoder we did
// not write, over byte strings rich in lead and continuation bytes.
TEST(Utf8, WhiteSpaceTrimmedByTheUnicodeProperty) {
    struct Case {
        std::string_view text, trimmed;
    };
    constexpr Case kCases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {" a b ", "a b"},
        // U+00A0, U+3000, U+2028 and U+0085 are white space; U+200B is not.
        {"\xC2\xA0x\xE3\x80\x80", "x"},
        {"\xE2\x80\xA8x\xC2\x85", "x"},
        {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},
        // An ill-formed byte is not white space, even one that is U+0085 in another code page.
        {"\x85x\x85", "\x85x\x85"},
        {" \xE3\x80 ", "\xE3\x80"},
        {"x \xC2", "x \xC2"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(trim_white_space(c.text), c.trimmed);
    }
}

TEST(Utf8, LossyDecodingAgreesWithPython) {
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    const std::string dir = ::testing::TempDir();
    const std::string in_path = dir + "/utf8-oracle-in.txt";
    const std::string out_path = dir + "/utf8-oracle-out.txt";
    const std::string script_path = dir + "/utf8-oracle.py";
    constexpr uint8_t kPool[] = {0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFE, 0xFF};
    uint32_t state = 12345;
    std::vector<std::string> samples;
    for (int n = 0; n < 2000; ++n) {
        std::string s;
        state = state * 1103515245u + 12345u;
        const size_t length = (state >> 16) % 12;
        for (size_t k = 0; k < length; ++k) {
            state = state * 1103515245u + 12345u;
            s.push_back(static_cast<char>(kPool[(state >> 16) % sizeof kPool]));
        }
        samples.push_back(s);
    }
    {
        std::ofstream in(in_path);
        for (const std::string& s : samples) {
            for (const char c : s) in << fmt::format("{:02x}", static_cast<uint8_t>(c));
            in << '\n';
        }
        std::ofstream(script_path) << "import sys\n"
                                      "with open(sys.argv[1]) as f, open(sys.argv[2], 'w') as o:\n"
                                      "    for line in f:\n"
                                      "        o.write(bytes.fromhex(line.strip()).decode('utf-8', "
                                      "'replace').encode('utf-8').hex() + '\\n')\n";
    }
    ASSERT_EQ(std::system(("python3 '" + script_path + "' '" + in_path + "' '" + out_path + "'").c_str()), 0);
    std::ifstream out(out_path);
    std::string line;
    for (const std::string& s : samples) {
        ASSERT_TRUE(std::getline(out, line));
        std::string ours;
        for (const char c : decode_lossy(s)) ours += fmt::format("{:02x}", static_cast<uint8_t>(c));
        EXPECT_EQ(ours, line) << "input " << ::testing::PrintToString(s);
    }
}

}  // namespace
}  // namespace folvane::base::utf8
