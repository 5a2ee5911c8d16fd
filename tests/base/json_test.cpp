#include "base/json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace folvane::base {
namespace {

std::string str(std::string_view text) {
    std::string out;
    json::write_str(out, text);
    return out;
}

TEST(JsonWriters, StringEscapes) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"say \"hi\"\tnow", R"("say \"hi\"\tnow")"},
        {"D:\\site\\a.htm", R"("D:\\site\\a.htm")"},
        {"a\nb\rc", R"("a\nb\rc")"},
        {std::string_view("\x08\x1f\x00", 3), R"("\u0008\u001f\u0000")"},
        // DEL, the C1 controls, the bidirectional controls and the separators as \u escapes, which
        // parse back to the same characters; the characters around them as they are.
        {"a/b \x7f \u2028\u2029 \u00e9 \u2026", "\"a/b \\u007f \\u2028\\u2029 \u00e9 \u2026\""},
        {"\xC2\x80\xC2\x9B\xC2\x9F\xC2\xA0 \u061C\u200E\u200F\u202A\u202E\u2066\u2069 \u200D\u202F",
         "\"\\u0080\\u009b\\u009f\u00a0 \\u061c\\u200e\\u200f\\u202a\\u202e\\u2066\\u2069 \u200D\u202F\""},
        // Bytes that are not UTF-8 must not break the line: each maximal subpart becomes U+FFFD.
        {"a\xff"
         "b\xe2\x82"
         "c",
         "\"a\uFFFDb\uFFFDc\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(str(c.in), c.out);
    }
}

TEST(JsonWriters, IntegersAndKeys) {
    std::string out;
    json::write_int(out, 0);
    json::write_int(out, std::nullopt);
    json::write_key(out, "records", 4294967295u);
    json::write_key(out, "size", std::nullopt);
    EXPECT_EQ(out, R"(0null,"records":4294967295,"size":null)");
}

}  // namespace
}  // namespace folvane::base
