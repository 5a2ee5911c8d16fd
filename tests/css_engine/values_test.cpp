/*
 * Checks how computed style values become the small byte fields of character formats, paddings and
 * borders. Styles are built by hand: put stores the kind and value words of one slot, and the
 * conversion functions read them without a page being parsed. The expected values pin down unit
 * conversion, rounding, clamping and the flags that say which fields are set.
 */
#include "css_engine/values.hpp"

#include <gtest/gtest.h>

#include "css_engine/converter.hpp"

namespace folvane::css_engine::builder {
namespace {

// Words are stored at the slot's offset, low byte first. The loop stops only at the end of the
// words, so the caller must keep them within the values.
void put(engine::Style& s, css::Slot slot, uint32_t kind_value, std::span<const uint32_t> words) {
    s.kinds[css::slot_number(slot)] = kind_value;
    size_t at = css::SLOT_OFFSETS[slot_number(slot)];
    for (const uint32_t w : words) {
        for (size_t b = 0; b < 4; ++b) s.values[at++] = static_cast<uint8_t>(w >> (8 * b));
    }
}

// A number takes six words: type, unit, sign, whole part, fraction digits and their count, so 0,
// 5, 1 is 0.5. A keyword needs just the first word and the rest stay zero.
struct SizeCase {
    uint32_t kind;
    std::array<uint32_t, 6> words;
    uint8_t parent;
    uint8_t points;
};

TEST(Values, FontSizes) {
    using namespace css::number_type;
    // 16 px gives 16 * 72 / 96 = 12 points, and 2 ex gives 10 because an ex counts as half the
    // font size. 200% of 200 stops at 255, and a negative percentage leaves the parent's size.
    const SizeCase cases[] = {
        {css::kind::number, {absolute, css::unit::pt, 0, 12, 0, 0}, 10, 12},
        {css::kind::number, {absolute, css::unit::px, 0, 16, 0, 0}, 10, 12},
        {css::kind::number, {absolute, css::unit::cm, 0, 1, 0, 0}, 10, 28},
        {css::kind::number, {absolute, css::unit::in, 0, 0, 5, 1}, 10, 36},
        {css::kind::number, {em, css::unit::em, 0, 2, 0, 0}, 10, 20},
        {css::kind::number, {percentage, css::unit::percent, 0, 150, 0, 0}, 10, 15},
        {css::kind::font_size_keyword, {css::value::font_size_larger}, 10, 12},
        {css::kind::font_size_keyword, {css::value::font_size_smaller}, 12, 10},
        {css::kind::font_size_keyword, {css::value::font_size_medium}, 30, 12},
        {css::kind::number, {percentage, css::unit::percent, 0, 200, 0, 0}, 200, 255},
        {css::kind::number, {percentage, css::unit::percent, 1, 50, 0, 0}, 10, 10},
        {css::kind::number, {ex, css::unit::ex, 0, 2, 0, 0}, 10, 10},
    };
    const Converter c = Converter::make({});
    for (const SizeCase& k : cases) {
        SCOPED_TRACE(testing::Message() << k.kind << " " << k.words[0] << " " << k.words[3]);
        engine::Style s;
        put(s, css::Slot::font_size, k.kind, k.words);
        const auto r = char_format_of(c, s, {}, true, k.parent, default_char_format());
        ASSERT_TRUE(r);
        EXPECT_EQ((*r)[chr::font_size], k.points);
    }
    // A relative keyword needs a size to start from; with the flag false and a parent size of 0
    // the conversion fails instead of choosing one.
    engine::Style relative;
    put(relative, css::Slot::font_size, css::kind::font_size_keyword,
        std::array<uint32_t, 1>{css::value::font_size_larger});
    EXPECT_EQ(char_format_of(c, relative, {}, false, 0, default_char_format()),
              std::unexpected(BuildError::NotEstablished));
}

TEST(Values, LengthsToBytes) {
    using namespace css::number_type;
    struct Case {
        Length length;
        uint8_t font;
        bool points;
        int8_t value;
    };
    // 1.5 em of a 12 point font is 18. Minus 300 px would be -225 points and stops at -127; 150%
    // stops at 100.
    const Case cases[] = {
        {{em, css::unit::em, 0, 1, 5, 1}, 12, true, 18},
        {{absolute, css::unit::px, 1, 300, 0, 0}, 10, true, -127},
        {{percentage, css::unit::percent, 0, 150, 0, 0}, 10, false, 100},
        {{absolute, css::unit::pc, 0, 1, 0, 0}, 10, true, 12},
        {{absolute, css::unit::mm, 0, 10, 0, 0}, 10, true, 28},
        {{ex, css::unit::ex, 0, 2, 0, 0}, 10, true, 10},
    };
    for (const Case& c : cases) {
        const ByteLength b = length_to_byte(c.length, c.font);
        EXPECT_EQ(c.points ? b.points : b.percent, c.value);
        EXPECT_EQ(c.points ? b.has_points : b.has_percent, true);
    }
    // The second argument counts digits: 12355 with 5 is 0.12355, or 123.55 thousandths, rounded
    // to 124. A half goes up, so 17.5 hundredths gives 18.
    EXPECT_EQ(thousandths(12345, 5), 123U);
    EXPECT_EQ(thousandths(12355, 5), 124U);
    EXPECT_EQ(thousandths(5, 1), 500U);
    EXPECT_EQ(thousandths(123456789, 9), 123U);
    EXPECT_EQ(hundredths(175, 3), 18U);
}

TEST(Values, PaddingsAndBorders) {
    engine::Style s;
    put(s, css::Slot::padding_top, css::kind::number,
        std::array<uint32_t, 6>{css::number_type::absolute, css::unit::pt, 1, 5, 0, 0});
    put(s, css::Slot::border_top_width, css::kind::border_width, std::array<uint32_t, 1>{3});
    put(s, css::Slot::border_right_width, css::kind::number,
        std::array<uint32_t, 6>{css::number_type::absolute, css::unit::px, 0, 2, 0, 0});
    // A percentage gives no border width: the byte stays 0, yet its flag is still raised.
    put(s, css::Slot::border_bottom_width, css::kind::number,
        std::array<uint32_t, 6>{css::number_type::percentage, css::unit::percent, 0, 5, 0, 0});
    put(s, css::Slot::border_left_style, css::kind::border_style, std::array<uint32_t, 1>{4});
    uint32_t set_flags = 0;
    std::array<std::array<uint8_t, 2>, 4> pads{};
    side_lengths(s, 10, set_flags, pads);
    EXPECT_EQ(pads[0][0], 0);  // a negative padding is none
    EXPECT_EQ(set_flags, set::padding(0));
    Borders b;
    set_flags = 0;
    side_borders(s, 10, set_flags, b);
    EXPECT_EQ(b.widths, (std::array<uint8_t, 4>{6, 2, 0, 0}));
    EXPECT_EQ(b.styles[3], 4);
    EXPECT_EQ(set_flags,
              set::border_width(0) | set::border_width(1) | set::border_width(2) | set::border_style(3));
}

TEST(Values, MonospaceInPreText) {
    engine::Style s;
    put(s, css::Slot::font_family, css::kind::list, std::array<uint32_t, 2>{1, 0});
    const std::array<FamilyEntry, 1> mono{FamilyEntry{kGenericFamily, 5}};
    for (const bool in_pre : {false, true}) {
        for (const bool pre_mono : {false, true}) {
            ConverterOptions o;
            o.pre_options = pre_mono ? text_bit::kPreUseMonospaceFont : 0;
            Converter c = Converter::make(o);
            // No walk runs here, so the depth of an open pre element is set by hand.
            c.walk.pre_depth = in_pre ? 1 : 0;
            const auto r = char_format_of(c, s, mono, true, 10, default_char_format());
            ASSERT_TRUE(r);
            // Outside pre text the generic family is enough for monospace; inside it the option
            // bit is needed too.
            const bool expected = !in_pre || pre_mono;
            EXPECT_EQ((get_u32(*r, chr::style_flags) & chr::kMonospace) != 0, expected) << in_pre << pre_mono;
        }
    }
}

}  // namespace
}  // namespace folvane::css_engine::builder
