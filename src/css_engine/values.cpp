/*
 * Turns the slots of a style into the byte fields and flag words of a format record. A number is
 * read as a Length, brought to integer thousandths, multiplied by a unit factor or the font size,
 * then rounded and clamped to a byte. char_format_of depends on its order: the font size comes
 * first because em and ex borders scale by it, then borders, colours and style flags. A slot of an
 * unexpected kind leaves the caller's value in place. The one failure is a font size relative to a
 * parent whose size is not known.
 */
#include "css_engine/values.hpp"

#include <algorithm>
#include <optional>

#include "css_engine/converter.hpp"
#include "dom/names.hpp"
#include "format/try.hpp"

namespace folvane::css_engine::builder {

namespace {

// A unit's factor to tenths of thousandths of a point (none and px: 0.75 point).
std::optional<uint64_t> unit_factor(uint32_t u) {
    switch (u) {
        case css::unit::none:
        case css::unit::px:
            return 75;
        case css::unit::cm:
            return 2830;
        case css::unit::mm:
            return 280;
        case css::unit::in:
            return 7200;
        case css::unit::pt:
            return 100;
        case css::unit::pc:
            return 1200;
        default:
            // em, ex and percent end here too, as they have no size of their own.
            return std::nullopt;
    }
}

// Rounds half up a value in thousandths of the font size's product.
uint64_t relative_scaled(const Length& l) {
    // The cap of 2000 on the integer part makes a huge number saturate instead of growing the
    // later products. 1.25 gives 250 + 1000 = 1250.
    uint64_t value =
        thousandths(l.fraction, l.digits) + static_cast<uint64_t>(std::min<uint32_t>(l.integer, 2000)) * 1000;
    return value;
}

// The result is a multiple of the font size in thousandths, which is why percent divides by 100:
// 150% is 150000 / 100 = 1500, the same as 1.5em. An ex counts as half an em, so 1.5ex gives 750.
std::optional<uint64_t> relative_value(const Length& l) {
    uint64_t v = relative_scaled(l);
    switch (l.unit) {
        case css::unit::none:
        case css::unit::em:
            return v;
        case css::unit::percent:
            return v / 100;
        case css::unit::ex:
            return v / 2;
        default:
            return std::nullopt;
    }
}

// Cuts a fraction to `keep` digits and rounds it half up to `keep - 1`.
uint32_t cut_and_round(uint32_t fraction, uint32_t digits, uint32_t keep) {
    // Both callers come here with digits at or above keep, so f ends with keep places and the last
    // one decides the rounding. 0.12367 with keep 4 is cut from 12367 to 1236, then (1236 + 5) /
    // 10 = 124.
    uint64_t f = fraction;
    while (digits > keep) {
        const uint32_t step = std::min<uint32_t>(digits - keep, 4);
        for (uint32_t i = 0; i < step; ++i) f /= 10;
        digits -= step;
    }
    // Rounding can carry into a whole unit: 0.9996 gives 1000 thousandths. Callers add the result
    // to the scaled integer part, so the carry lands there.
    return static_cast<uint32_t>((f + 5) / 10);
}

}  // namespace

Length length_of(const engine::Style& style, css::Slot slot) {
    return {style.word(slot, 0), style.word(slot, 1), style.word(slot, 2),
            style.word(slot, 3), style.word(slot, 4), style.word(slot, 5)};
}

// The digit count stands for the leading zeros the integer fraction loses: 0.5 arrives as (5, 1)
// and gives 500, 0.05 as (5, 2) and gives 50.
uint32_t thousandths(uint32_t fraction, uint32_t digits) {
    switch (digits) {
        case 0:
            return 0;
        case 1:
            return fraction * 100;
        case 2:
            return fraction * 10;
        case 3:
            return fraction;
        default:
            return cut_and_round(fraction, digits, 4);
    }
}

uint32_t hundredths(uint32_t fraction, uint32_t digits) {
    switch (digits) {
        case 0:
            return 0;
        case 1:
            return fraction * 10;
        case 2:
            return fraction;
        default:
            return cut_and_round(fraction, digits, 3);
    }
}

// The sign is not applied here; length_to_byte adds it afterwards. An unknown unit gives converted
// = false, which callers must tell apart from a real zero.
Points length_to_points(const Length& l) {
    const auto factor = unit_factor(l.unit);
    if (!factor) return {};
    // The cap of 4000 keeps the result within 32 bits even for inches. 12px runs as 12000 * 75 +
    // 50000 = 950000 and gives 9 points.
    const uint64_t value =
        thousandths(l.fraction, l.digits) + static_cast<uint64_t>(std::min<uint32_t>(l.integer, 4000)) * 1000;
    // value × factor is in hundred-thousandths of a point.
    return {true, static_cast<uint32_t>((value * *factor + 50000) / 100000)};
}

ByteLength length_to_byte(const Length& l, uint8_t font_size) {
    ByteLength out;
    // The magnitude is clamped before the sign is applied, so with limit 127 a value of 300
    // becomes 127 or -127, never -128.
    auto signed_byte = [&](uint64_t v, uint64_t limit) {
        const auto m = static_cast<int32_t>(std::min<uint64_t>(v, limit));
        return static_cast<int8_t>(l.sign != 0 ? -m : m);
    };
    switch (l.type) {
        case css::number_type::em:
        case css::number_type::ex: {
            const auto v = relative_value(l);
            if (!v) return out;
            out.has_points = true;
            out.points = signed_byte((font_size * *v + 500) / 1000, 127);
            return out;
        }
        case css::number_type::absolute: {
            const Points p = length_to_points(l);
            if (!p.converted) return out;
            out.has_points = true;
            out.points = signed_byte(p.points, 127);
            return out;
        }
        case css::number_type::percentage:
            out.has_percent = true;
            // Only the integer part counts, so 33.9% becomes 33.
            out.percent = signed_byte(l.integer, 100);
            return out;
        default:
            return out;
    }
}

void side_lengths(const engine::Style& style, uint8_t font_size, uint32_t& set_flags,
                  std::array<std::array<uint8_t, 2>, 4>& pairs) {
    for (uint32_t side = 0; side < 4; ++side) {
        const css::Slot s = css::side_slot(css::Slot::padding_top, side);
        if (style.kind(s) != css::kind::number) continue;
        // The flag is raised before the conversion, so a number that cannot be converted still
        // counts as set and stores 0, 0.
        set_flags |= set::padding(side);
        const ByteLength b = length_to_byte(length_of(style, s), font_size);
        // The pair is unsigned: without the floor at zero, -3 would be stored as 253.
        pairs[side][0] = static_cast<uint8_t>(std::max<int8_t>(b.points, 0));
        pairs[side][1] = static_cast<uint8_t>(std::max<int8_t>(b.percent, 0));
    }
}

void side_borders(const engine::Style& style, uint8_t font_size, uint32_t& set_flags, Borders& borders) {
    for (uint32_t side = 0; side < 4; ++side) {
        const css::Slot width = css::side_slot(css::Slot::border_top_width, side);
        if (style.kind(width) == css::kind::border_width) {
            // Raised whatever follows, so an unknown keyword or a percentage marks the width as
            // set while keeping the width already there.
            set_flags |= set::border_width(side);
            switch (style.word(width, 0)) {
                case css::value::border_thin:
                    borders.widths[side] = 2;
                    break;
                case css::value::border_medium:
                    borders.widths[side] = 4;
                    break;
                case css::value::border_thick:
                    borders.widths[side] = 6;
                    break;
                default:
                    break;
            }
        } else if (style.kind(width) == css::kind::number) {
            set_flags |= set::border_width(side);
            const Length l = length_of(style, width);
            if (l.type == css::number_type::em || l.type == css::number_type::ex) {
                if (const auto v = relative_value(l)) {
                    borders.widths[side] =
                        static_cast<uint8_t>(std::min<uint64_t>((font_size * *v + 500) / 1000, 255));
                }
            } else if (l.type == css::number_type::absolute || l.type == css::number_type::plain) {
                // Plain numbers are accepted here, unlike in length_to_byte, and without a unit
                // they scale like px: 4 gives 4000 * 75 + 50000 = 350000, so 3 points.
                const Points p = length_to_points(l);
                if (p.converted)
                    borders.widths[side] = static_cast<uint8_t>(std::min<uint32_t>(p.points, 255));
            }
        }
        const css::Slot colour = side_slot(css::Slot::border_top_color, side);
        if (style.kind(colour) == css::kind::colour) {
            set_flags |= set::border_colour(side);
            const size_t p = css::SLOT_OFFSETS[css::slot_number(colour)];
            borders.colours[side] = {style.values[p], style.values[p + 1], style.values[p + 2]};
        }
        const css::Slot line = side_slot(css::Slot::border_top_style, side);
        if (style.kind(line) == css::kind::border_style) {
            set_flags |= set::border_style(side);
            const uint32_t v = style.word(line, 0);
            if (v >= 1 && v <= 9) borders.styles[side] = static_cast<uint8_t>(v);
        }
    }
}

namespace {

// 1. The font size, in points, into the record: a relative size needs its parent's.
std::expected<void, BuildError> font_size_of(const engine::Style& style, bool parent_known,
                                             uint8_t parent_size, CharFormat& record) {
    // Filled only for sizes relative to the parent, in whole percent. While it is empty, the size
    // written below or the caller's own size stands.
    std::optional<uint64_t> percent;
    const uint32_t size_kind = style.kind(css::Slot::font_size);
    if (size_kind == css::kind::font_size_keyword) {
        constexpr std::array<uint8_t, 7> sizes{6, 8, 10, 12, 14, 18, 24};
        const uint32_t k = style.word(css::Slot::font_size, 0);
        // The range test guards the table index, and the lookup needs the seven keyword values to
        // be consecutive, smallest first.
        if (k >= css::value::font_size_xx_small && k <= css::value::font_size_xx_large) {
            record[chr::font_size] = sizes[k - css::value::font_size_xx_small];
        }
        if (k == css::value::font_size_smaller) percent = 83;
        if (k == css::value::font_size_larger) percent = 120;
    } else if (size_kind == css::kind::number) {
        const Length l = length_of(style, css::Slot::font_size);
        if (l.type == css::number_type::absolute) {
            const Points p = length_to_points(l);
            if (p.converted) record[chr::font_size] = static_cast<uint8_t>(std::min<uint32_t>(p.points, 255));
        } else if ((l.type == css::number_type::em || l.type == css::number_type::ex) && l.sign == 0) {
            // 1.25em becomes 1 * 100 + 25 = 125 percent, and 1.25ex half of that, cut to 62.
            uint64_t p = static_cast<uint64_t>(l.integer) * 100 + hundredths(l.fraction, l.digits);
            if (l.type == css::number_type::ex) p /= 2;
            percent = p;
        } else if (l.type == css::number_type::percentage && l.sign == 0) {
            percent = l.integer;
        }
    }
    if (percent) {
        if (!parent_known) return std::unexpected(BuildError::NotEstablished);
        // Adding 50 rounds to the nearest point: 83 percent of 12 is 996 + 50 = 1046, giving 10.
        // From 25600 on the quotient would not fit a byte, so the size stops at 255.
        const uint64_t scaled = std::min<uint64_t>(*percent, 10000) * parent_size + 50;
        record[chr::font_size] = scaled >= 25600 ? 255 : static_cast<uint8_t>(scaled / 100);
    }
    return {};
}

// 5. The style flags the style adds to `flags`.
uint32_t style_flags_of(const Converter& c, const engine::Style& style, std::span<const FamilyEntry> families,
                        uint32_t flags) {
    // Bits are only added in this function, so a normal weight or style does not clear one that
    // was already in the flags.
    if (style.kind(css::Slot::vertical_align) == css::kind::vertical_align) {
        const uint32_t v = style.word(css::Slot::vertical_align, 0);
        if (v == css::value::vertical_sub) flags |= chr::kSub;
        if (v == css::value::vertical_super) flags |= chr::kSuper;
    }
    if (style.kind(css::Slot::font_family) == css::kind::list) {
        const bool pre_mono = (c.walk.pre_options & text_bit::kPreUseMonospaceFont) != 0;
        // Each generic family in the list adds its bit, not just the first one; other entries have
        // no bit and are skipped.
        for (const FamilyEntry& f : families) {
            if (f.type != kGenericFamily) continue;
            switch (f.value) {
                case css::value::family_serif:
                    flags |= chr::kSerif;
                    break;
                case css::value::family_cursive:
                    flags |= chr::kCursive;
                    break;
                case css::value::family_fantasy:
                    flags |= chr::kFantasy;
                    break;
                case css::value::family_monospace:
                    // Inside pre, monospace adds its bit only if the option asks for it.
                    if (c.walk.pre_depth == 0 || pre_mono) flags |= chr::kMonospace;
                    break;
                default:
                    break;
            }
        }
    }
    if (style.kind(css::Slot::font_style) == css::kind::font_keyword) {
        const uint32_t v = style.word(css::Slot::font_style, 0);
        if (v == css::value::font_italic) flags |= chr::kItalic;
        if (v == css::value::font_oblique) flags |= chr::kOblique;
    }
    if (style.kind(css::Slot::font_variant) == css::kind::font_keyword &&
        style.word(css::Slot::font_variant, 0) == css::value::font_small_caps) {
        flags |= chr::kSmallCaps;
    }
    if (style.kind(css::Slot::font_weight) == css::kind::font_keyword) {
        const uint32_t v = style.word(css::Slot::font_weight, 0);
        if (v == css::value::weight_bold || v == css::value::weight_bolder || v == css::value::weight_700 ||
            v == css::value::weight_800 || v == css::value::weight_900) {
            flags |= chr::kBold;
        }
    }
    if (style.kind(css::Slot::text_decoration) == css::kind::text_decoration) {
        // The low four bits of the decoration word become bits 4 to 7, so 0x3 adds 0x30. Both
        // layouts must keep the same bit order.
        flags |= (style.word(css::Slot::text_decoration, 0) & 0xF) << 4;
    }
    return flags;
}

}  // namespace

std::expected<CharFormat, BuildError> char_format_of(const Converter& c, const engine::Style& style,
                                                     std::span<const FamilyEntry> families, bool parent_known,
                                                     uint8_t parent_size, CharFormat record) {
    // 1. The font size, in points.
    FOLVANE_TRY(font_size_of(style, parent_known, parent_size, record));
    // Read back after the size step, so that em and ex borders scale by this element's own size
    // and not its parent's.
    const uint8_t size = record[chr::font_size];

    // 2. Borders.
    uint32_t set_flags = get_u32(record, chr::set_flags);
    // The record's borders are loaded first because side_borders writes only what the style sets.
    // Starting from zeros would wipe the other values when all four sides are copied back.
    Borders b;
    for (uint32_t side = 0; side < 4; ++side) {
        b.widths[side] = record[chr::border_widths + side];
        b.styles[side] = record[chr::border_styles + side];
        for (size_t k = 0; k < 3; ++k) b.colours[side][k] = record[chr::border_colours + side * 3 + k];
    }
    side_borders(style, size, set_flags, b);
    for (uint32_t side = 0; side < 4; ++side) {
        record[chr::border_widths + side] = b.widths[side];
        record[chr::border_styles + side] = b.styles[side];
        for (size_t k = 0; k < 3; ++k) record[chr::border_colours + side * 3 + k] = b.colours[side][k];
    }

    // 3 and 4. Colours, unless the list document drops them.
    const uint32_t colours = c.options.colour_options;
    auto colour_bytes = [&](css::Slot s, size_t to) {
        const size_t p = css::SLOT_OFFSETS[css::slot_number(s)];
        for (size_t k = 0; k < 3; ++k) record[to + k] = style.values[p + k];
    };
    // A dropped colour leaves its bytes and its flag alone, as if the style had not named it.
    if (style.kind(css::Slot::color) == css::kind::colour && (colours & colour_bit::kTextIgnored) == 0) {
        set_flags |= set::kTextColour;
        colour_bytes(css::Slot::color, chr::text_colour);
    }
    const bool body = c.walk.element == dom::element::body;
    if (style.kind(css::Slot::background_color) == css::kind::colour &&
        (colours & colour_bit::kBackgroundIgnored) == 0 &&
        !(body && (colours & colour_bit::kBodyBackgroundIgnored) != 0)) {
        set_flags |= set::kBackground;
        colour_bytes(css::Slot::background_color, chr::background);
    }
    // Stored only now, since borders and colours both add to the local copy.
    put_u32(record, chr::set_flags, set_flags);

    // 5. Style flags.
    const uint32_t flags = style_flags_of(c, style, families, get_u32(record, chr::style_flags));
    put_u32(record, chr::style_flags, flags);
    return record;
}

}  // namespace folvane::css_engine::builder
