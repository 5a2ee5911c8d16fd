/*
 * Runs tables of inputs through the entity and byte decoders and compares each result with a
 * literal. The same reference is judged by different rules as a bare name, in running text and in
 * an attribute value. The tests share no state, so each table can grow alone.
 */
#include "html/entities.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace folvane::html {
namespace {

TEST(HtmlEntities, DecodeEntities) {
    struct Case {
        const char* name;
        int64_t code;  // -1: nothing
    };
    // Case matters: Auml and auml differ, and AMP gives nothing. One plus sign may precede the
    // digits, not two. 0, the surrogate 55296 (0xD800) and 0x110000 give U+FFFD, but 4294967296,
    // which is 2^32, gives nothing.
    constexpr Case cases[] = {
        {"", -1},
        {"amp", '&'},
        {"AMP", -1},
        {"Agrave", 0xC0},
        {"AElig", 0xC6},
        {"thetasym", 0x3D1},
        {"Ygrave", -1},
        {"Yuml", 0x178},
        {"apos", 0x27},
        {"auml", 0xE4},
        {"Auml", 0xC4},
        {"lang", 0x2329},
        {"#65", 'A'},
        {"#x41", 'A'},
        {"#X+41", 'A'},
        {"#+65", 'A'},
        {"#0", 0xFFFD},
        {"#", -1},
        {"#x", -1},
        {"#+", -1},
        {"#x+", -1},
        {"#-65", -1},
        {"#6a", -1},
        {"#55296", 0xFFFD},
        {"#128", 0x20AC},
        {"#x81", 0x81},
        {"#x110000", 0xFFFD},
        {"#x10FFFF", 0x10FFFF},
        {"#4294967296", -1},
        {"#++65", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = decode_entities(c.name);
        EXPECT_EQ(r ? static_cast<int64_t>(*r) : -1, c.code);
    }
}

TEST(HtmlEntities, Unescape) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A known name at the start is enough: &notit; gives the not sign, then "it;". Output is not
    // decoded again, so &amplt; stops at &lt;.
    constexpr Case cases[] = {
        {"no references", "no references"},
        {"a &amp b", "a & b"},
        {"AT&T", "AT&T"},
        {"ends &", "ends &"},
        {"&#65;&#x42&#X43;", "ABC"},
        {"&#;", "&#;"},
        {"&#x;", "&#x;"},
        {"&#55296;", "\xEF\xBF\xBD"},
        {"&#147;q&#148; &#133;", "\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\xA6"},
        {"&#0;", "\xEF\xBF\xBD"},
        {"&#x110000;", "\xEF\xBF\xBD"},
        {"&#+65;", "&#+65;"},
        {"&ampx", "&x"},
        {"&notit;", "\xC2\xACit;"},
        {"&sect2",
         "\xC2\xA7"
         "2"},
        {"&amplt;", "&lt;"},
        {"&abcdefghijklmnopamp;", "&abcdefghijklmnopamp;"},
        {"&#0000000000065;", "A"},
        {"&#99999999999;", "&#99999999999;"},
        {"&euro;&hellip;", "\xE2\x82\xAC\xE2\x80\xA6"},
    };
    for (const Case& c : cases) EXPECT_EQ(unescape(c.in), c.out) << c.in;
}

TEST(HtmlEntities, DecodeAttribute) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Stricter than running text: &sect2 stays as written, while &amp without its semicolon is
    // decoded before the end, a space, U+00A0, another ampersand or a less-than sign.
    constexpr Case cases[] = {
        {"a.cgi?x=1&y=2", "a.cgi?x=1&y=2"},
        {"&sect2", "&sect2"},
        {"&amp", "&"},
        {"&amp;", "&"},
        {"&amp x", "& x"},
        {"&amp\xC2\xA0x", "&\xC2\xA0x"},
        {"&amp&lt;", "&<"},
        {"&#65", "A"},
        {"&#x+41;", "A"},
        {"&thetasym;", "\xCF\x91"},
        {"&;", "&;"},
        {"&lt<b", "<<b"},
        {"&abcdefghijk;", "&abcdefghijk;"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_attribute(c.in), c.out) << c.in;
}

TEST(HtmlEntities, DecodeBomText) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* text;
    };
    // A UTF-16 mark still counts after a UTF-8 one. 3D D8 00 DE is the pair D83D DE00, so U+1F600;
    // half a pair gives U+FFFD, and an odd last byte is dropped. Unmarked bytes that are not valid
    // UTF-8, such as C0 80, are read as Windows-1252.
    const Case cases[] = {
        {{0xFE, 0xFF, 0x00, 0x41}, "A"},
        {{0xFF, 0xFE, 0x41, 0x00, 0x42}, "A"},
        {{0xEF, 0xBB, 0xBF, 0xFF, 0xFE, 0x41, 0x00}, "A"},
        {{0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
        {{0xFF, 0xFE, 0x00, 0xDE, 0x41, 0x00},
         "\xEF\xBF\xBD"
         "A"},
        {{0xFE, 0xFF, 0xD8, 0x3D}, "\xEF\xBF\xBD"},
        {{0xE9, 0x74, 0xE9}, "\xC3\xA9t\xC3\xA9"},
        {{0xC3, 0xA9}, "\xC3\xA9"},
        {{0xEF, 0xBB, 0xBF, 0x41}, "A"},
        {{0xC0, 0x80}, "\xC3\x80\xE2\x82\xAC"},
        {{0xED, 0xA0, 0x80}, "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_bom_text(c.bytes), c.text) << c.text;
}

}  // namespace
}  // namespace folvane::html
