#include "base/json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.hpp"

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

// The writer character by character, as the header states it, without the run of plain ASCII
// copied whole: the bytes it writes are the writer's, whatever surrounds a character.
std::string str_by_character(std::string_view text) {
    std::string out = "\"";
    for (size_t pos = 0; pos < text.size();) {
        const utf8::Decoded d = utf8::decode(text, pos);
        const char32_t c = d.code_point;
        if (!d.valid) {
            utf8::append(out, c);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t' || c == '\n' || c == '\r') {
            out += c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
        } else if (utf8::shown_escaped(c)) {
            constexpr std::string_view kHex = "0123456789abcdef";
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
        } else {
            out.append(text.substr(pos, d.length));
        }
        pos += d.length;
    }
    return out + "\"";
}

TEST(JsonWriters, EveryByteAndPairWrittenAsCharacterByCharacter) {
    for (unsigned a = 0; a < 256; ++a) {
        const std::string one(1, static_cast<char>(a));
        ASSERT_EQ(str(one), str_by_character(one)) << "byte " << a;
        for (unsigned b = 0; b < 256; ++b) {
            const std::string two = one + static_cast<char>(b);
            ASSERT_EQ(str(two), str_by_character(two)) << "bytes " << a << " " << b;
        }
    }
    // Runs of plain ASCII between every other kind of character, sequences cut short and bytes
    // that are no UTF-8 among them, at the start, the middle and the end.
    const std::string_view others[] = {"\"",         "\\",       "\t",
                                       "\n",         "\r",       "\x1b",
                                       "\x7f",       "\xC2\x9B", "\xC2\xA0",
                                       "\u061C",     "\u200E",   "\u2028",
                                       "\u202E",     "\u2069",   "\u00e9",
                                       "\U0001F600", "\xE2\x80", "\xF0\x9F\x98",
                                       "\xff",       "\xC0\xAF", std::string_view("\0", 1)};
    const std::string_view runs[] = {"", "a", "page 12/index.html", "~ {x} [y] `z` 'q' <tag> &amp;"};
    for (const std::string_view other : others) {
        for (const std::string_view run : runs) {
            const std::string text = std::string(run) + std::string(other) + std::string(run) +
                                     std::string(other) + std::string(other) + std::string(run);
            SCOPED_TRACE(text);
            EXPECT_EQ(str(text), str_by_character(text));
        }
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
