#include "css/streams.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "css/rules.hpp"

namespace folvane::css {
namespace {

// The value area after the declarations of a style attribute.
struct Area {
    RuleEngine engine;
    explicit Area(std::string_view declarations) { rules::compile_style_attribute(engine, declarations); }
    const ValueArea& a() const { return engine.area; }
    bool set(uint32_t slot) const { return (a().flags[slot] & kSlotSet) != 0; }
    uint32_t kind(uint32_t slot) const { return a().kinds[slot]; }
    uint32_t word(uint32_t slot, uint32_t i) const { return a().word(slot, i); }
    std::vector<uint32_t> words(uint32_t slot, uint32_t n) const {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < n; ++i) out.push_back(word(slot, i));
        return out;
    }
    uint32_t colour(uint32_t slot) const { return word(slot, 0) & 0xFFFFFF; }
    std::vector<uint32_t> list(uint32_t offset, uint32_t words) const {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < words; ++i) {
            uint32_t v = 0;
            for (uint32_t b = 0; b < 4; ++b)
                v |= static_cast<uint32_t>(a().list_pool.at(offset + 4 * i + b)) << (8 * b);
            out.push_back(v);
        }
        return out;
    }
    std::string url_text(uint32_t length, uint32_t offset) const {
        return std::string(a().url_pool.begin() + offset, a().url_pool.begin() + offset + length);
    }
};

using W = std::vector<uint32_t>;

TEST(CssStreams, ColoursAndKeywords) {
    EXPECT_EQ(Area("color: red;").colour(51), 0x0000FFU);
    EXPECT_EQ(Area("color: red;").kind(51), kKindColour);
    EXPECT_EQ(Area("color: orange;").colour(51), 0x00A5FFU);
    EXPECT_EQ(Area("color: '#0f0';").colour(51), 0x00FF00U);
    EXPECT_EQ(Area("background-color: transparent;").kind(52), kKindTransparent);
    EXPECT_EQ(Area("outline-color: invert;").kind(77), kKindInvert);
    EXPECT_FALSE(Area("color: ActiveBorder;").set(51));  // system colours are not kept
    EXPECT_EQ(Area("display: none;").kind(21), kKindNone);
    const Area block("display: block; display: flex;");
    EXPECT_EQ(block.kind(21), 14U);
    EXPECT_EQ(block.word(21, 0), 2U);  // an unknown keyword leaves the slot as it was
    EXPECT_EQ(Area("position: inherit;").kind(22), kKindInherit);
    const Area cursor("cursor: pointer;");
    for (uint32_t s = 0; s < kSlotCount; ++s) EXPECT_FALSE(cursor.set(s)) << s;
}

TEST(CssStreams, NumbersAreStoredWhole) {
    const Area unitless("width: 12;");
    EXPECT_EQ(unitless.kind(32), kKindNumber);
    EXPECT_EQ(unitless.words(32, 6), (W{1, 0, 0, 12, 0, 0}));
    const Area at_end("width: 12");  // the number meets the end of the text: a dimension
    EXPECT_EQ(at_end.words(32, 6), (W{2, 1, 0, 12, 0, 0}));
    const Area px("width: -1.25px;");
    EXPECT_EQ(px.words(32, 6), (W{6, 5, 1, 1, 25, 2}));
    EXPECT_EQ(Area("margin-top: auto;").kind(1), kKindAuto);
    EXPECT_EQ(Area("font-size: x-large;").words(62, 1), (W{16}));
    EXPECT_EQ(Area("font-weight: 700;").words(60, 1), (W{13}));
    EXPECT_FALSE(Area("font-weight: 750;").set(60));
    EXPECT_EQ(Area("border-top-width: thick;").kind(9), kKindBorderWidth);
}

TEST(CssStreams, BoxShorthandsGiveSidesInCssOrder) {
    const Area all("margin: auto;");
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(all.kind(s), kKindAuto) << s;
    // top 1, right 2, bottom 3, left = right
    const Area three("padding: 1px 2px 3px;");
    EXPECT_EQ(three.word(5, 3), 1U);
    EXPECT_EQ(three.word(6, 3), 2U);
    EXPECT_EQ(three.word(7, 3), 3U);
    EXPECT_EQ(three.word(8, 3), 2U);
    const Area four("border-style: solid none dotted double;");
    EXPECT_EQ(four.word(17, 0), 4U);
    EXPECT_EQ(four.kind(18), kKindNone);
    EXPECT_EQ(four.word(19, 0), 2U);
    EXPECT_EQ(four.word(20, 0), 5U);
    const Area border("border: 2px solid red;");
    for (uint32_t s = 9; s <= 12; ++s) EXPECT_EQ(border.word(s, 3), 2U);
    for (uint32_t s = 13; s <= 16; ++s) EXPECT_EQ(border.colour(s), 0x0000FFU);
    for (uint32_t s = 17; s <= 20; ++s) EXPECT_EQ(border.word(s, 0), 4U);
    const Area left("border-left: blue;");
    EXPECT_TRUE(left.set(16));
    EXPECT_FALSE(left.set(13));
}

TEST(CssStreams, ImportantMarksEveryWrittenSlot) {
    const Area a("margin: 0 !important;");
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(a.a().flags[s], kSlotSet | kSlotImportant);
    EXPECT_EQ(a.a().origins[1], 0xFFFFFFFFU);  // written in style-attribute mode
}

TEST(CssStreams, BackgroundPosition) {
    const Area one("background-position: 10px;");
    EXPECT_EQ(one.kind(56), kKindBackgroundPosition);
    EXPECT_EQ(one.words(56, 14), (W{26, 6, 5, 0, 10, 0, 0, 26, 3, 2, 0, 50, 0, 0}));
    const Area kw("background-position: top right;");
    EXPECT_EQ(kw.word(56, 0), 29U);
    EXPECT_EQ(kw.word(56, 1), 11U);
    EXPECT_EQ(kw.word(56, 7), 29U);
    EXPECT_EQ(kw.word(56, 8), 7U);
    const Area ignored("background-position: left right;");  // a second horizontal keyword is ignored
    EXPECT_EQ(ignored.word(56, 1), 10U);
    EXPECT_EQ(ignored.word(56, 8), 9U);
    const Area bg("background: url(a.png) no-repeat fixed #fff 0 0;");
    EXPECT_EQ(bg.kind(53), kKindUrl);
    EXPECT_EQ(bg.url_text(bg.word(53, 0), bg.word(53, 1)), "a.png");
    EXPECT_EQ(bg.word(54, 0), 4U);
    EXPECT_EQ(bg.word(55, 0), 2U);
    EXPECT_EQ(bg.colour(52), 0xFFFFFFU);
    EXPECT_EQ(bg.kind(56), kKindBackgroundPosition);
}

TEST(CssStreams, FontFamilyAndFont) {
    const Area family("font-family: \"Times New Roman\", Georgia, serif;");
    EXPECT_EQ(family.kind(57), kKindList);
    ASSERT_EQ(family.word(57, 0), 3U);
    const W entries = family.list(family.word(57, 1), 9);
    EXPECT_EQ(family.url_text(entries[1], entries[2]), "Times New Roman");
    EXPECT_EQ(entries[0], kKindText);
    EXPECT_EQ(family.url_text(entries[4], entries[5]), "Georgia");
    EXPECT_EQ((W{entries[6], entries[7], entries[8]}), (W{16, 1, 0}));

    const Area font("font: italic bold 12pt /1.5 monospace;");
    EXPECT_EQ(font.word(58, 0), 1U);
    EXPECT_EQ(font.word(60, 0), 4U);
    EXPECT_EQ(font.kind(62), kKindNumber);
    EXPECT_EQ(font.words(62, 6), (W{6, 9, 0, 12, 0, 0}));
    EXPECT_EQ(font.kind(38), kKindNormal);  // the line height after "/" is not kept
    EXPECT_EQ(font.kind(59), kKindNormal);
    EXPECT_EQ(font.kind(63), kKindNone);
    EXPECT_EQ(font.word(57, 0), 1U);
    const Area plain("font: 10px serif;");
    EXPECT_EQ(plain.kind(58), kKindNormal);
    EXPECT_EQ(plain.kind(60), kKindNormal);
    // "/" is a name character: 12pt/1 is one dimension with the unit "pt/1".
    EXPECT_EQ(Area("font: 12pt/1.5 serif;").words(62, 6), (W{2, 1, 0, 12, 0, 0}));
}

// Every counter name is kept once, with the integer after it or 0, the last one included.
TEST(CssStreams, CounterLists) {
    const Area a("counter-reset: a 2 b c -3 d;");
    EXPECT_EQ(a.kind(45), kKindList);
    ASSERT_EQ(a.word(45, 0), 4U);
    const W e = a.list(a.word(45, 1), 12);
    EXPECT_EQ(a.url_text(e[0], e[1]), "a");
    EXPECT_EQ(e[2], 2U);
    EXPECT_EQ(a.url_text(e[3], e[4]), "b");
    EXPECT_EQ(e[5], 0U);
    EXPECT_EQ(a.url_text(e[6], e[7]), "c");
    EXPECT_EQ(e[8], 0xFFFFFFFDU);
    EXPECT_EQ(a.url_text(e[9], e[10]), "d");
    EXPECT_EQ(e[11], 0U);
    const Area unclosed("counter-increment: x");  // no ";": the name is kept all the same
    EXPECT_EQ(unclosed.word(46, 0), 1U);
    EXPECT_EQ(Area("counter-reset: none;").kind(45), kKindNone);
}

TEST(CssStreams, ContentQuotesShadowsClip) {
    const Area content(
        "content: \"x\" open-quote counter(item, upper-roman) attr(title) counters(a, '.') url(i.png);");
    ASSERT_EQ(content.word(43, 0), 6U);
    const W e = content.list(content.word(43, 1), 42);
    EXPECT_EQ(content.url_text(e[1], e[2]), "x");
    EXPECT_EQ((W{e[7], e[8]}), (W{7, 1}));
    EXPECT_EQ(e[14], 10U);
    EXPECT_EQ(content.url_text(e[15], e[16]), "item");
    EXPECT_EQ(e[17], 7U);
    EXPECT_EQ(e[21], 9U);
    EXPECT_EQ(e[28], 11U);
    EXPECT_EQ(content.url_text(e[32], e[33]), ".");
    EXPECT_EQ(e[35], kKindUrl);

    const Area quotes("quotes: '\"' '\"' '<' '>' 'x';");
    EXPECT_EQ(quotes.word(44, 0), 2U);

    const Area shadow("text-shadow: 1px 2px red, 3px 4px 5px;");
    ASSERT_EQ(shadow.word(67, 0), 2U);
    const W s = shadow.list(shadow.word(67, 1), 42);
    EXPECT_EQ(s[3], 1U);
    EXPECT_EQ(s[9], 2U);
    EXPECT_EQ(s[12], kKindNone);
    EXPECT_EQ((W{s[19], s[20]}), (W{kKindColour, 0x0000FF}));
    EXPECT_EQ(s[21 + 12], kKindNumber);
    EXPECT_EQ(s[21 + 19], kKindColour);  // the second shadow keeps the colour of the first

    const Area clip("clip: rect(1px, auto, 3px, 4px);");
    EXPECT_EQ(clip.kind(41), kKindClip);
    EXPECT_EQ(clip.word(41, 0), kKindNumber);
    EXPECT_EQ(clip.word(41, 7), kKindAuto);
    EXPECT_EQ(clip.word(41, 21 + 4), 4U);
    EXPECT_FALSE(Area("clip: rect(1px, 2px);").set(41));
}

// border-spacing keeps its lengths in its own slot; the slot of background-attachment stays clear.
TEST(CssStreams, BorderSpacing) {
    const Area one("border-spacing: 2px;");
    EXPECT_EQ(one.kind(75), kKindNumberPair);
    EXPECT_FALSE(one.set(55));
    EXPECT_EQ(one.word(75, 3), 2U);
    EXPECT_EQ(one.word(75, 9), 2U);
    const Area two("border-spacing: 2px 3px;");
    EXPECT_EQ(two.word(75, 9), 3U);
}

TEST(CssStreams, TextProperties) {
    EXPECT_EQ(Area("text-decoration: underline blink;").word(66, 0), 9U);
    EXPECT_EQ(Area("text-align: center;").word(65, 0), 3U);
    const Area s("text-align: '.';");
    EXPECT_EQ(s.kind(65), kKindText);
    EXPECT_EQ(s.url_text(s.word(65, 0), s.word(65, 1)), ".");
    EXPECT_EQ(Area("white-space: nowrap;").word(71, 0), 2U);
    const Area image("list-style: square inside url(b.gif);");
    EXPECT_EQ(image.word(48, 0), 3U);
    EXPECT_EQ(image.word(50, 0), 5U);
    EXPECT_EQ(image.kind(49), kKindUrl);
    EXPECT_EQ(image.a().url_pool.size(), 5U + 4U);  // list-style-image adds a word after its text
}

TEST(CssStreams, ValueSizes) {
    EXPECT_EQ(value_size(26), 24U);
    EXPECT_EQ(value_size(34), 3U);
    EXPECT_EQ(value_size(23), 0U);
    EXPECT_EQ(value_size(45), 4U);
    EXPECT_FALSE(value_size(9));
    EXPECT_FALSE(value_size(46));
}

}  // namespace
}  // namespace folvane::css
