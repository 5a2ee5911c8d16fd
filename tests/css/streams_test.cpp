/*
 * Checks how declaration text turns into typed values in the slots of a ValueArea. The tests build
 * an Area, which parses a style attribute, and then read the flags, the kind and the words of a
 * slot. Values of fixed size sit in the slot itself; lists sit in list_pool and text in url_pool,
 * and the slot or list entry then holds a count or length followed by an offset. Many expected
 * positions follow from the six words of a number, so a change to that layout moves indices
 * throughout these tests.
 */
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
    bool set(Slot slot) const { return (a().flags[slot_number(slot)] & kSlotSet) != 0; }
    uint32_t kind(Slot slot) const { return a().kinds[slot_number(slot)]; }
    uint32_t word(Slot slot, uint32_t i) const { return a().word(slot_number(slot), i); }
    std::vector<uint32_t> words(Slot slot, uint32_t n) const {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < n; ++i) out.push_back(word(slot, i));
        return out;
    }
    // A colour takes three bytes while word reads four, so the top byte is no part of it and is
    // masked off.
    uint32_t colour(Slot slot) const { return word(slot, 0) & 0xFFFFFF; }
    std::vector<uint32_t> list(uint32_t offset, uint32_t words) const {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < words; ++i) {
            uint32_t v = 0;
            // The pool holds bytes, low byte of each word first. at throws past the end, so a
            // wrong offset fails the test instead of reading outside the pool.
            for (uint32_t b = 0; b < 4; ++b)
                v |= static_cast<uint32_t>(a().list_pool.at(offset + 4 * i + b)) << (8 * b);
            out.push_back(v);
        }
        return out;
    }
    // The length comes before the offset, in the order in which the slots store them. Both are
    // uint32_t, so swapped arguments would still compile.
    std::string url_text(uint32_t length, uint32_t offset) const {
        return std::string(a().url_pool.begin() + offset, a().url_pool.begin() + offset + length);
    }
};

using W = std::vector<uint32_t>;

TEST(CssStreams, ColoursAndKeywords) {
    // Red lies in the low byte: orange, with red FF, green A5 and blue 00, reads as 0x00A5FF.
    EXPECT_EQ(Area("color: red;").colour(Slot::color), 0x0000FFU);
    EXPECT_EQ(Area("color: red;").kind(Slot::color), kind::colour);
    EXPECT_EQ(Area("color: orange;").colour(Slot::color), 0x00A5FFU);
    // A colour inside quotes is accepted too, and the short form doubles its digits: 0, f, 0
    // become 00, FF, 00.
    EXPECT_EQ(Area("color: '#0f0';").colour(Slot::color), 0x00FF00U);
    EXPECT_EQ(Area("background-color: transparent;").kind(Slot::background_color), kind::transparent);
    EXPECT_EQ(Area("outline-color: invert;").kind(Slot::outline_color), kind::invert);
    EXPECT_FALSE(Area("color: ActiveBorder;").set(Slot::color));  // system colours are not kept
    EXPECT_EQ(Area("display: none;").kind(Slot::display), kind::none);
    const Area block("display: block; display: flex;");
    EXPECT_EQ(block.kind(Slot::display), kind::display);
    EXPECT_EQ(block.word(Slot::display, 0),
              value_code(Display::block));  // an unknown keyword leaves the slot as it was
    EXPECT_EQ(Area("position: inherit;").kind(Slot::position), kind::inherit);
    // No slot at all may be marked as set by cursor, so the loop goes through the whole range.
    const Area cursor("cursor: pointer;");
    for (uint32_t s = 0; s < kSlotCount; ++s) EXPECT_FALSE(cursor.set(static_cast<Slot>(s))) << s;
}

TEST(CssStreams, NumbersAreStoredWhole) {
    const Area unitless("width: 12;");
    EXPECT_EQ(unitless.kind(Slot::width), kind::number);
    // The six words are type, unit, sign, integer part, fraction and number of fraction digits.
    // "-1.25px" below gives sign 1, then 1, 25 and 2.
    EXPECT_EQ(unitless.words(Slot::width, 6), (W{number_type::plain, unit::none, 0, 12, 0, 0}));
    const Area at_end("width: 12");  // the number meets the end of the text: a dimension
    EXPECT_EQ(at_end.words(Slot::width, 6), (W{number_type::other_dimension, unit::other, 0, 12, 0, 0}));
    const Area px("width: -1.25px;");
    EXPECT_EQ(px.words(Slot::width, 6), (W{number_type::absolute, unit::px, 1, 1, 25, 2}));
    EXPECT_EQ(Area("margin-top: auto;").kind(Slot::margin_top), kind::auto_);
    EXPECT_EQ(Area("font-size: x-large;").words(Slot::font_size, 1), (W{value::font_size_x_large}));
    EXPECT_EQ(Area("font-weight: 700;").words(Slot::font_weight, 1), (W{value::weight_700}));
    // A weight between the hundreds is dropped and not rounded to a neighbour.
    EXPECT_FALSE(Area("font-weight: 750;").set(Slot::font_weight));
    EXPECT_EQ(Area("border-top-width: thick;").kind(Slot::border_top_width), kind::border_width);
}

TEST(CssStreams, BoxShorthandsGiveSidesInCssOrder) {
    const Area all("margin: auto;");
    // side_slot counts from the top slot in the order top, right, bottom, left, so a single value
    // has to reach sides 0 to 3.
    for (uint32_t side = 0; side < 4; ++side)
        EXPECT_EQ(all.kind(side_slot(Slot::margin_top, side)), kind::auto_) << side;
    // top 1, right 2, bottom 3, left = right
    const Area three("padding: 1px 2px 3px;");
    // Word 3 is the integer part of a number, so these four lines read the pixel counts 1, 2, 3
    // and 2.
    EXPECT_EQ(three.word(Slot::padding_top, 3), 1U);
    EXPECT_EQ(three.word(Slot::padding_right, 3), 2U);
    EXPECT_EQ(three.word(Slot::padding_bottom, 3), 3U);
    EXPECT_EQ(three.word(Slot::padding_left, 3), 2U);
    const Area four("border-style: solid none dotted double;");
    EXPECT_EQ(four.word(Slot::border_top_style, 0), value::border_solid);
    // "none" is a kind of its own without a style word, so the kind is checked here and not word
    // 0.
    EXPECT_EQ(four.kind(Slot::border_right_style), kind::none);
    EXPECT_EQ(four.word(Slot::border_bottom_style, 0), value::border_dotted);
    EXPECT_EQ(four.word(Slot::border_left_style, 0), value::border_double);
    // The width, the colour and the style each go to four sides, which makes twelve slots from one
    // declaration.
    const Area border("border: 2px solid red;");
    for (uint32_t side = 0; side < 4; ++side) {
        EXPECT_EQ(border.word(side_slot(Slot::border_top_width, side), 3), 2U);
        EXPECT_EQ(border.colour(side_slot(Slot::border_top_color, side)), 0x0000FFU);
        EXPECT_EQ(border.word(side_slot(Slot::border_top_style, side), 0), value::border_solid);
    }
    // The shorthand for one side must leave the other sides alone, even when it gives a colour
    // only.
    const Area left("border-left: blue;");
    EXPECT_TRUE(left.set(Slot::border_left_color));
    EXPECT_FALSE(left.set(Slot::border_top_color));
}

TEST(CssStreams, ImportantMarksEveryWrittenSlot) {
    const Area a("margin: 0 !important;");
    for (uint32_t side = 0; side < 4; ++side)
        EXPECT_EQ(a.a().flags[slot_number(side_slot(Slot::margin_top, side))], kSlotSet | kSlotImportant);
    EXPECT_EQ(a.a().origins[slot_number(Slot::margin_top)], 0xFFFFFFFFU);  // written in style-attribute mode
}

TEST(CssStreams, BackgroundPosition) {
    const Area one("background-position: 10px;");
    EXPECT_EQ(one.kind(Slot::background_position), kind::background_position);
    // The value has two halves of seven words, horizontal first: a kind and then the six words of
    // a number. The missing second value becomes 50 percent.
    EXPECT_EQ(one.words(Slot::background_position, 14),
              (W{kind::number, number_type::absolute, unit::px, 0, 10, 0, 0, kind::number,
                 number_type::percentage, unit::percent, 0, 50, 0, 0}));
    // Keywords are placed by axis and not by text order: "right" goes to words 0 and 1, "top" to
    // words 7 and 8.
    const Area kw("background-position: top right;");
    EXPECT_EQ(kw.word(Slot::background_position, 0), kind::position_keyword);
    EXPECT_EQ(kw.word(Slot::background_position, 1), value::position_right);
    EXPECT_EQ(kw.word(Slot::background_position, 7), kind::position_keyword);
    EXPECT_EQ(kw.word(Slot::background_position, 8), value::position_top);
    const Area ignored("background-position: left right;");  // a second horizontal keyword is ignored
    EXPECT_EQ(ignored.word(Slot::background_position, 1), value::position_left);
    // No vertical keyword was accepted, so that half falls back to the centre.
    EXPECT_EQ(ignored.word(Slot::background_position, 8), value::position_center);
    // One declaration fills five slots here. The text "a.png" goes to url_pool without "url(" and
    // ")", and the image slot keeps its length and offset.
    const Area bg("background: url(a.png) no-repeat fixed #fff 0 0;");
    EXPECT_EQ(bg.kind(Slot::background_image), kind::url);
    EXPECT_EQ(bg.url_text(bg.word(Slot::background_image, 0), bg.word(Slot::background_image, 1)), "a.png");
    EXPECT_EQ(bg.word(Slot::background_repeat, 0), value::no_repeat);
    EXPECT_EQ(bg.word(Slot::background_attachment, 0), value::attachment_fixed);
    EXPECT_EQ(bg.colour(Slot::background_color), 0xFFFFFFU);
    EXPECT_EQ(bg.kind(Slot::background_position), kind::background_position);
}

TEST(CssStreams, FontFamilyAndFont) {
    const Area family("font-family: \"Times New Roman\", Georgia, serif;");
    EXPECT_EQ(family.kind(Slot::font_family), kind::list);
    ASSERT_EQ(family.word(Slot::font_family, 0), 3U);
    // An entry has three words: kind, length and offset. For a generic family the family value
    // takes the place of the length and the last word is 0. The quoted name is one entry despite
    // its spaces, so three families make nine words.
    const W entries = family.list(family.word(Slot::font_family, 1), 9);
    EXPECT_EQ(family.url_text(entries[1], entries[2]), "Times New Roman");
    EXPECT_EQ(entries[0], kind::text);
    EXPECT_EQ(family.url_text(entries[4], entries[5]), "Georgia");
    EXPECT_EQ((W{entries[6], entries[7], entries[8]}), (W{kind::generic_family, value::family_serif, 0}));

    // The space before "/" matters: it ends "12pt" as an ordinary dimension in points.
    const Area font("font: italic bold 12pt /1.5 monospace;");
    EXPECT_EQ(font.word(Slot::font_style, 0), value::font_italic);
    EXPECT_EQ(font.word(Slot::font_weight, 0), value::weight_bold);
    EXPECT_EQ(font.kind(Slot::font_size), kind::number);
    EXPECT_EQ(font.words(Slot::font_size, 6), (W{number_type::absolute, unit::pt, 0, 12, 0, 0}));
    EXPECT_EQ(font.kind(Slot::line_height), kind::normal);  // the line height after "/" is not kept
    // The text mentions neither the variant nor the size adjustment; the shorthand still writes
    // their initial values, normal and none.
    EXPECT_EQ(font.kind(Slot::font_variant), kind::normal);
    EXPECT_EQ(font.kind(Slot::font_size_adjust), kind::none);
    EXPECT_EQ(font.word(Slot::font_family, 0), 1U);
    const Area plain("font: 10px serif;");
    EXPECT_EQ(plain.kind(Slot::font_style), kind::normal);
    EXPECT_EQ(plain.kind(Slot::font_weight), kind::normal);
    // "/" is a name character: 12pt/1 is one dimension with the unit "pt/1".
    EXPECT_EQ(Area("font: 12pt/1.5 serif;").words(Slot::font_size, 6),
              (W{number_type::other_dimension, unit::other, 0, 12, 0, 0}));
}

// Every counter name is kept once, with the integer after it or 0, the last one included.
TEST(CssStreams, CounterLists) {
    const Area a("counter-reset: a 2 b c -3 d;");
    EXPECT_EQ(a.kind(Slot::counter_reset), kind::list);
    ASSERT_EQ(a.word(Slot::counter_reset, 0), 4U);
    // An entry here has no kind word, just length, offset and integer, so the integers of the four
    // names stand at 2, 5, 8 and 11. The value -3 is kept in two's complement as 0xFFFFFFFD.
    const W e = a.list(a.word(Slot::counter_reset, 1), 12);
    EXPECT_EQ(a.url_text(e[0], e[1]), "a");
    EXPECT_EQ(e[2], 2U);
    EXPECT_EQ(a.url_text(e[3], e[4]), "b");
    EXPECT_EQ(e[5], 0U);
    EXPECT_EQ(a.url_text(e[6], e[7]), "c");
    EXPECT_EQ(e[8], 0xFFFFFFFDU);
    EXPECT_EQ(a.url_text(e[9], e[10]), "d");
    EXPECT_EQ(e[11], 0U);
    const Area unclosed("counter-increment: x");  // no ";": the name is kept all the same
    EXPECT_EQ(unclosed.word(Slot::counter_increment, 0), 1U);
    EXPECT_EQ(Area("counter-reset: none;").kind(Slot::counter_reset), kind::none);
}

TEST(CssStreams, ContentQuotesShadowsClip) {
    const Area content(
        "content: \"x\" open-quote counter(item, upper-roman) attr(title) counters(a, '.') url(i.png);");
    ASSERT_EQ(content.word(Slot::content, 0), 6U);
    // Entries of a content list take seven words whatever their kind, so item n starts at 7 * n
    // and six items make 42. The entry of counters() starts at 28 and has its separator in its
    // words 4 and 5, hence 32 and 33.
    const W e = content.list(content.word(Slot::content, 1), 42);
    EXPECT_EQ(content.url_text(e[1], e[2]), "x");
    EXPECT_EQ((W{e[7], e[8]}), (W{kind::quote, value::quote_open}));
    EXPECT_EQ(e[14], kind::counter_function);
    EXPECT_EQ(content.url_text(e[15], e[16]), "item");
    EXPECT_EQ(e[17], value_code(ListType::upper_roman));
    EXPECT_EQ(e[21], kind::attr_function);
    EXPECT_EQ(e[28], kind::counters_function);
    EXPECT_EQ(content.url_text(e[32], e[33]), ".");
    EXPECT_EQ(e[35], kind::url);

    // Quotes count in pairs: five strings give 2, and the "x" without a partner is left out.
    const Area quotes("quotes: '\"' '\"' '<' '>' 'x';");
    EXPECT_EQ(quotes.word(Slot::quotes, 0), 2U);

    const Area shadow("text-shadow: 1px 2px red, 3px 4px 5px;");
    ASSERT_EQ(shadow.word(Slot::text_shadow, 0), 2U);
    // A shadow takes 21 words. The two offsets are six words each without a kind, so their integer
    // parts are at 3 and 9; the blur has its kind at 12, and the colour has its kind at 19 and its
    // value at 20. The second shadow starts at 21.
    const W s = shadow.list(shadow.word(Slot::text_shadow, 1), 42);
    EXPECT_EQ(s[3], 1U);
    EXPECT_EQ(s[9], 2U);
    // The first shadow gives no blur length, which shows as the kind none; the second gives 5px
    // and has a number there.
    EXPECT_EQ(s[12], kind::none);
    EXPECT_EQ((W{s[19], s[20]}), (W{kind::colour, 0x0000FF}));
    EXPECT_EQ(s[21 + 12], kind::number);
    EXPECT_EQ(s[21 + 19], kind::colour);  // the second shadow keeps the colour of the first

    // The four sides take seven words each, a kind and then six for a number. The last side starts
    // at 21, so its integer part is at 21 + 4.
    const Area clip("clip: rect(1px, auto, 3px, 4px);");
    EXPECT_EQ(clip.kind(Slot::clip), kind::clip);
    EXPECT_EQ(clip.word(Slot::clip, 0), kind::number);
    EXPECT_EQ(clip.word(Slot::clip, 7), kind::auto_);
    EXPECT_EQ(clip.word(Slot::clip, 21 + 4), 4U);
    // A rect with two sides instead of four sets nothing, rather than a partly filled value.
    EXPECT_FALSE(Area("clip: rect(1px, 2px);").set(Slot::clip));
}

// border-spacing keeps its lengths in its own slot; the slot of background-attachment stays clear.
TEST(CssStreams, BorderSpacing) {
    const Area one("border-spacing: 2px;");
    EXPECT_EQ(one.kind(Slot::border_spacing), kind::number_pair);
    EXPECT_FALSE(one.set(Slot::background_attachment));
    // The pair is two numbers of six words without kinds, so the integer parts are at 3 and 9. A
    // single length is written to both.
    EXPECT_EQ(one.word(Slot::border_spacing, 3), 2U);
    EXPECT_EQ(one.word(Slot::border_spacing, 9), 2U);
    const Area two("border-spacing: 2px 3px;");
    EXPECT_EQ(two.word(Slot::border_spacing, 9), 3U);
}

TEST(CssStreams, TextProperties) {
    // Decorations are bits joined in one word, so several keywords can hold at once.
    EXPECT_EQ(Area("text-decoration: underline blink;").word(Slot::text_decoration, 0),
              value::decoration_underline | value::decoration_blink);
    EXPECT_EQ(Area("text-align: center;").word(Slot::text_align, 0), value::align_center);
    // A string is also accepted as an alignment; its text goes to url_pool, with length and offset
    // in the slot.
    const Area s("text-align: '.';");
    EXPECT_EQ(s.kind(Slot::text_align), kind::text);
    EXPECT_EQ(s.url_text(s.word(Slot::text_align, 0), s.word(Slot::text_align, 1)), ".");
    EXPECT_EQ(Area("white-space: nowrap;").word(Slot::white_space, 0), value::white_space_nowrap);
    // The three parts of the shorthand end up in three separate slots.
    const Area image("list-style: square inside url(b.gif);");
    EXPECT_EQ(image.word(Slot::list_style_type, 0), value_code(ListType::square));
    EXPECT_EQ(image.word(Slot::list_style_position, 0), value::position_inside);
    EXPECT_EQ(image.kind(Slot::list_style_image), kind::url);
    EXPECT_EQ(image.a().url_pool.size(), 5U + 4U);  // list-style-image adds a word after its text
}

TEST(CssStreams, ValueSizes) {
    // 24 bytes are the six words of a number. A size of 0 is a real answer, for kinds without
    // data, and differs from having no size: attr_function, which occurs above inside a content
    // list, has none, and neither has a number past the last kind.
    EXPECT_EQ(value_size(kind::number), 24U);
    EXPECT_EQ(value_size(kind::colour), 3U);
    EXPECT_EQ(value_size(kind::none), 0U);
    EXPECT_EQ(value_size(kind::white_space), 4U);
    EXPECT_FALSE(value_size(kind::attr_function));
    EXPECT_FALSE(value_size(kind::last + 1));
}

}  // namespace
}  // namespace folvane::css
