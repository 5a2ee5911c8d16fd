/*
 * Checks the CSS name tables and the colour parsers against fixed expectations. The first test
 * runs the tables through expect_sorted_folded, then looks names up by code, where codes start at
 * 1 and 0 means an unknown name. The second compares the colour rows with the output of an
 * external command and skips itself when that gives nothing. The last two feed texts to the two
 * colour parsers, which differ: values::colour gives red, green and blue and refuses digits
 * without '#', while lex::attribute_colour packs the colour into one number and accepts them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "css/colours.hpp"
#include "css/lex.hpp"
#include "css/streams.hpp"
#include "css/tables.hpp"

namespace folvane::css {
namespace {

// The strict comparison also rejects two neighbouring names that fold to the same text, so passing
// means sorted and free of duplicates. The key function picks the name out of a row.
template <typename Table, typename Key>
void expect_sorted_folded(const Table& table, Key key) {
    for (size_t i = 1; i < table.size(); ++i) {
        EXPECT_LT(lex::compare_folded(key(table[i - 1]), key(table[i])), 0) << key(table[i]);
    }
}

TEST(CssTables, SizesOrdersAndCodes) {
    EXPECT_EQ(props::PROPERTIES.size(), 122U);
    EXPECT_EQ(props::KEYWORDS.size(), 250U);
    EXPECT_EQ(values::COLOURS.size(), 147U);
    expect_sorted_folded(props::PROPERTIES, [](const props::PropertyRow& p) { return p.name; });
    expect_sorted_folded(props::KEYWORDS, [](std::string_view k) { return k; });
    expect_sorted_folded(values::COLOURS, [](const values::NamedColour& c) { return c.name; });
    expect_sorted_folded(lex::UNITS, [](const lex::UnitEntry& u) { return u.name; });
    expect_sorted_folded(lex::MEDIA, [](const lex::CodedName& m) { return m.name; });
    expect_sorted_folded(lex::PSEUDOS, [](const lex::CodedName& m) { return m.name; });

    size_t with_stream = 0;
    for (const auto& p : props::PROPERTIES) with_stream += p.analyser != 0 ? 1 : 0;
    EXPECT_EQ(with_stream, 93U);

    struct Named {
        const char* name;
        uint32_t code;
    };
    // The code of the last name equals the table size (z-index is 122 of 122), so adding or
    // removing a row shifts every code after it.
    for (const Named& n : {Named{"azimuth", 1}, Named{"BORDER-SPACING", 23}, Named{"cursor", 41},
                           Named{"z-index", 122}, Named{"flex", 0}}) {
        EXPECT_EQ(lex::property(n.name), n.code) << n.name;
    }
    for (const Named& n : {Named{"above", 1}, Named{"activeborder", 3}, Named{"inherit", 97},
                           Named{"Window", 237}, Named{"yellow", 250}, Named{"orange", 0}}) {
        EXPECT_EQ(lex::keyword(n.name), n.code) << n.name;
    }
    // A zero address is also the answer for a known property, so 0 alone does not mean that the
    // code is out of range.
    EXPECT_EQ(props::parser_address(Property::azimuth), 0U);
    EXPECT_EQ(props::parser_address(Property::background), 0x1007e070U);
    EXPECT_EQ(props::parser_address(Property::z_index), 0x1007ba10U);
    // 123 is one past the last code, so this pins the upper bound of the lookup.
    EXPECT_EQ(props::parser_address(static_cast<Property>(123)), 0U);
    EXPECT_FALSE(props::has_stream(Property::cursor));
    EXPECT_TRUE(props::has_stream(Property::border_spacing));
    EXPECT_EQ(props::code("Z-INDEX"), Property::z_index);
    EXPECT_EQ(props::code("float"), Property::float_);
    EXPECT_EQ(lex::medium_code("HANDHELD"), 5U);
    EXPECT_EQ(lex::pseudo_code("first-child"), 1U);
    EXPECT_EQ(lex::pseudo_code("first"), 0U);
}

// The colour names against ImageMagick's table of SVG colours (a list we did not write).
// ImageMagick keeps the X11 values of gray and grey, and lists greenyellow without its SVG mark.
TEST(CssTables, ColoursAgreeWithImageMagick) {
    // The deleter closes the pipe on every way out. A missing command prints nothing to the pipe,
    // which leaves svg empty and leads to the skip below.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen("convert -list color 2>/dev/null", "r"), pclose);
    std::map<std::string, std::array<int, 3>> svg;
    if (pipe) {
        std::array<char, 512> line{};
        while (fgets(line.data(), static_cast<int>(line.size()), pipe.get()) != nullptr) {
            std::array<char, 64> name_buf{};
            int r = 0, g = 0, b = 0;
            // Width 63 leaves room for the terminator in the 64-byte buffer. A line that does not
            // give a name and three integers yields fewer than 4 fields and is dropped.
            if (std::sscanf(line.data(), "%63s srgb(%d,%d,%d)", name_buf.data(), &r, &g, &b) != 4) continue;
            if (std::strstr(line.data(), " SVG") == nullptr) continue;
            std::string name(name_buf.data());
            // tolower is undefined for a negative char, hence the cast to unsigned char first.
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            svg[name] = {r, g, b};
        }
    }
    if (svg.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    size_t compared = 0;
    for (const auto& c : values::COLOURS) {
        const std::string name(c.name);
        // Three names are left out, so 147 rows give the 144 comparisons expected after the loop.
        if (name == "gray" || name == "grey" || name == "greenyellow") continue;
        auto it = svg.find(name);
        ASSERT_NE(it, svg.end()) << name;
        EXPECT_EQ(it->second, (std::array<int, 3>{c.red, c.green, c.blue})) << name;
        ++compared;
    }
    EXPECT_EQ(compared, 144U);
    EXPECT_EQ(values::colour("gray"), (values::Rgb{0x80, 0x80, 0x80}));
    EXPECT_EQ(values::colour("GreenYellow"), (values::Rgb{0xAD, 0xFF, 0x2F}));
}

TEST(CssValues, ColourTexts) {
    EXPECT_EQ(values::colour("#f00"), (values::Rgb{0xFF, 0, 0}));
    EXPECT_EQ(values::colour("#1A2b3C"), (values::Rgb{0x1A, 0x2B, 0x3C}));
    EXPECT_EQ(values::colour("Orange"), (values::Rgb{0xFF, 0xA5, 0}));
    // The refused forms are a wrong digit count, a missing '#' and digits that are not
    // hexadecimal.
    EXPECT_FALSE(values::colour("#ff00"));
    EXPECT_FALSE(values::colour("f00"));
    EXPECT_FALSE(values::colour("#ggg"));
}

TEST(CssValues, AttributeColours) {
    struct Case {
        const char* text;
        bool found;
        uint32_t rgb;
    };
    // Red sits in the low byte: 123456 is red 0x12, green 0x34, blue 0x56 and gives 0x563412. Six
    // digits are taken and the rest ignored, so "#1234567" gives the same value, while three or
    // five digits are not found.
    const Case cases[] = {
        {"#ff0000", true, 0x0000FF},
        {"ff0000", true, 0x0000FF},
        {"#f00", false, 0},
        {"Red", true, 0x0000FF},
        {"  navy junk", true, 0x800000},
        {"123456zz", true, 0x563412},
        {"#12345", false, 0},
        {"", false, 0},
        {"#1234567", true, 0x563412},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = lex::attribute_colour(std::string_view(c.text));
        EXPECT_EQ(r.found, c.found);
        if (c.found) {
            EXPECT_EQ(r.rgb, c.rgb);
        }
    }
}

}  // namespace
}  // namespace folvane::css
