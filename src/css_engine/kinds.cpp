/*
 * Turns the used formats into small records without duplicates, then splits those records into the
 * columns of their compiled form. kind_table runs three passes, over paragraphs, characters and
 * cells; each interns the parts of a format first and then a top record that names them by index,
 * where 0 means none. The passes share the tables and the colour class in KindState, and read the
 * use counts and table options, which must be set beforehand. compile_kinds comes last, because it
 * reads the finished tables, and it relies on the byte positions at which the passes laid out each
 * record.
 */
#include "css_engine/kinds.hpp"

#include <algorithm>

#include "format/try.hpp"

namespace folvane::css_engine::kinds {

using folvane_format::get_le16;
using folvane_format::get_le32;
using folvane_format::put_be16;
using folvane_format::put_le16;

namespace {

// The highest index handed out is thus 0xFFFE, which still fits the 16-bit fields of the records.
constexpr uint32_t kLastPosition = 0xFFFD;
// An index is a position plus 1, so with at most 255 records each index fits in one byte.
constexpr size_t kMostRecords = 255;

// The style byte of the border style codes 1 to 9.
constexpr uint8_t kBorderStyleBytes[10] = {0, 0x90, 0x50, 0x60, 0x70, 0x80, 0x20, 0x40, 0x10, 0x30};

// A read that yields no value counts as 0, which the passes treat as unset.
uint32_t u32_at(ByteView b, size_t at) {
    return get_le32(b, at).value_or(0);
}
uint16_t u16_at(ByteView b, size_t at) {
    return get_le16(b, at).value_or(0);
}

// Adds to the class word what a colour needs beyond black and white. Bits are only ever added, so
// the word sums up all interned colours. Grey 0x33 is a multiple of 0x11 and sets the
// sixteen-level bit; grey 0x80 leaves a remainder of 9 and falls through to the other colours.
void colour_class(KindState& s, uint8_t r, uint8_t g, uint8_t b) {
    if (r == g && g == b) {
        if (r == 0x00 || r == 0xFF) return;
        if (r == 0x55 || r == 0xAA) {
            s.colour_class |= kFourLevelGrey;
            return;
        }
        // 0x55 and 0xAA are multiples of 0x11 too, so the four-level test has to come before this
        // one.
        if (r % 0x11 == 0) {
            s.colour_class |= kSixteenLevelGrey;
            return;
        }
    }
    // This is the link colour of the built-in sheet, rgb(32,64,160); it adds no bit, so default
    // links alone do not change the class.
    if (r == 0x20 && g == 0x40 && b == 0xA0) return;
    s.colour_class |= kOtherColour;
}

// The sides' padding sums (8-bit) of a record's padding pairs, zero where the side is not set.
std::expected<uint32_t, Code> intern_padding(KindState& s, ByteView pairs, uint32_t set_flags) {
    // Byte 0 stays zero because compile_record later merges its piece flags into it; the sides
    // follow in bytes 1 to 4.
    Bytes rec{0, 0, 0, 0, 0};
    bool any = false;
    for (size_t i = 0; i < 4; ++i) {
        if ((set_flags & (1u << (kSetPadding + i))) == 0) continue;
        rec[1 + i] = static_cast<uint8_t>(pairs[2 * i] + pairs[2 * i + 1]);
        any = any || rec[1 + i] != 0;
    }
    // Padding that is set but zero on all sides gets no record and reads the same as padding that
    // was never set.
    if (!any) return 0u;
    return intern_property(s, Kind::padding, rec);
}

// Regroups four pairs of amounts, so that all first amounts come before all second ones. Pairs 1
// 2, 3 4, 5 6, 7 8 become 0 0 1 3 5 7 2 4 6 8. No set flags are consulted: eight zero bytes mean
// no margins. The span must hold at least 8 bytes.
std::expected<uint32_t, Code> intern_margins(KindState& s, ByteView pairs) {
    if (std::all_of(pairs.begin(), pairs.begin() + 8, [](uint8_t v) { return v == 0; })) return 0u;
    Bytes rec{0, 0};
    for (size_t i = 0; i < 4; ++i) rec.push_back(pairs[2 * i]);
    for (size_t i = 0; i < 4; ++i) rec.push_back(pairs[2 * i + 1]);
    return intern_property(s, Kind::margins, rec);
}

// Interns the text and background colours that are set and then the pair of their indexes, low
// byte first, in bytes 2 to 5.
std::expected<uint32_t, Code> intern_pair(KindState& s, ByteView text, ByteView background,
                                          uint32_t set_flags) {
    uint32_t fore = 0, back = 0;
    if (set_flags & kSetTextColour) {
        auto c = intern_colour(s, text[0], text[1], text[2]);
        if (!c) return c;
        fore = *c;
    }
    if (set_flags & kSetBackground) {
        auto c = intern_colour(s, background[0], background[1], background[2]);
        if (!c) return c;
        back = *c;
    }
    // A set colour has an index of at least 1, even black, so this holds only when neither flag is
    // set.
    if (fore == 0 && back == 0) return 0u;
    Bytes rec{0, 0};
    put_le16(rec, static_cast<uint16_t>(fore));
    put_le16(rec, static_cast<uint16_t>(back));
    return intern_property(s, Kind::colour_pair, rec);
}

// The three box indexes that paragraph and character formats share.
struct Box {
    uint32_t pair = 0, margins = 0, borders = 0, padding = 0;
};

// Where each box property lies in a format, so that box_of can serve both the paragraph and the
// character layout.
struct BoxOffsets {
    size_t set_flags, margins, padding, widths, colours, styles, text, background;
};
constexpr BoxOffsets kParaBox{para::set_flags,     para::margins,        para::padding,
                              para::border_widths, para::border_colours, para::border_styles,
                              para::text_colour,   para::background};
constexpr BoxOffsets kCharBox{chars::set_flags,     chars::margins,        chars::padding,
                              chars::border_widths, chars::border_colours, chars::border_styles,
                              chars::text_colour,   chars::background};

// The order of these steps decides the order of records in the shared tables: text and background
// colours are interned before border colours. Reordering them would renumber the indexes.
std::expected<Box, Code> box_of(KindState& s, ByteView f, const BoxOffsets& o) {
    const uint32_t set = u32_at(f, o.set_flags);
    Box box;
    FOLVANE_TRY_ASSIGN(box.pair, intern_pair(s, f.subspan(o.text, 3), f.subspan(o.background, 3), set));
    FOLVANE_TRY_ASSIGN(box.margins, intern_margins(s, f.subspan(o.margins, 8)));
    FOLVANE_TRY_ASSIGN(auto borders, intern_borders(s, f.subspan(o.widths, 4), f.subspan(o.colours, 12),
                                                    f.subspan(o.styles, 4), set));
    box.borders = borders;
    FOLVANE_TRY_ASSIGN(box.padding, intern_padding(s, f.subspan(o.padding, 8), set));
    return box;
}

// A format of the list, padded with zeros to its full size so that a short record reads as unset.
Bytes sized(const Bytes& record, size_t size) {
    // A record longer than the full size is cut, so the fixed offsets read later are valid for
    // input of any length.
    Bytes out(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(std::min(record.size(), size)));
    out.resize(size, 0);
    return out;
}

// Gives each used paragraph format its top record and writes the index into the use table.
std::expected<void, Code> paragraph_pass(KindState& s, const std::vector<Bytes>& formats) {
    for (size_t i = 0; i < formats.size(); ++i) {
        // The use table must have an entry for each format; a shorter one stops the pass.
        if (i >= s.paragraph_uses.size()) return std::unexpected(kNotEstablished);
        // An unused format adds nothing to the tables, and its index keeps the value it had.
        if (s.paragraph_uses[i].count == 0) continue;
        const Bytes f = sized(formats[i], kParaSize);
        const uint32_t flags = u32_at(f, para::flags);
        // When several alignment bits are set, centred wins over right, and right over justified.
        const uint8_t align = (flags & para::kCentred)     ? 1
                              : (flags & para::kRight)     ? 2
                              : (flags & para::kJustified) ? 3
                                                           : 0;
        FOLVANE_TRY_ASSIGN(auto box, box_of(s, f, kParaBox));
        // Bit 0 is the list item marker and bits 1 to 4 are bits 8 to 11 of the flags. Flags of
        // 0x500 with the marker bit give 5 * 2 + 1 = 11.
        const auto pflags =
            static_cast<uint8_t>(((flags & para::kListItemMarker) ? 1 : 0) | ((flags >> 8 & 0xF) << 1));
        const auto indent = static_cast<uint8_t>(f[para::indent_points] + f[para::indent_percent]);
        const uint16_t width = u16_at(f, para::width), height = u16_at(f, para::height);
        const uint8_t line_height = f[para::line_height];
        uint32_t index = 0;
        // A format with nothing set gets index 0 and takes up no record.
        if (align || pflags || box.pair || box.margins || box.borders || box.padding || line_height ||
            indent || width || height) {
            // compile_record reads this layout by position: alignment 0, flags 1, then 16-bit
            // indexes at 2, 4, 6 and 8, line height 10, indent 11, width 12 and height 14. A
            // change here needs the same change there.
            Bytes rec{align, pflags};
            put_le16(rec, static_cast<uint16_t>(box.pair));
            put_le16(rec, static_cast<uint16_t>(box.margins));
            put_le16(rec, static_cast<uint16_t>(box.borders));
            put_le16(rec, static_cast<uint16_t>(box.padding));
            rec.push_back(line_height);
            rec.push_back(indent);
            put_le16(rec, width);
            put_le16(rec, height);
            FOLVANE_TRY_ASSIGN(index, intern_property(s, Kind::paragraph, rec));
        }
        s.paragraph_uses[i].index = index;
    }
    return {};
}

// The tests run in order of precedence, so one family is chosen even when several bits are set. A
// style of 0x3100 matches 0x2000 first and gives 2, and bit 0x100 adds 0x10, which makes 0x12.
uint8_t family_code(uint32_t style) {
    uint8_t code = (style & 0x2000)   ? 2
                   : (style & 0x1000) ? 1
                   : (style & 0x4000) ? 3
                   : (style & 0x8000) ? 4
                                      : 0;
    if (style & 0x100) code |= 0x10;
    return code;
}

// Packs scattered style bits: the first flag listed goes to bit 0, the next to bit 1 and so on,
// for up to eight flags. With the list 0x04, 0x10, 0x200, 0x400, a style of 0x210 gives 0x02 +
// 0x04 = 0x06.
uint8_t bits_of(uint32_t style, std::initializer_list<uint32_t> flags) {
    uint8_t out = 0, bit = 1;
    for (uint32_t f : flags) {
        if (style & f) out |= bit;
        bit = static_cast<uint8_t>(bit << 1);
    }
    return out;
}

// Works like paragraph_pass, with a font record interned ahead of the box.
std::expected<void, Code> character_pass(KindState& s, const std::vector<Bytes>& formats) {
    for (size_t i = 0; i < formats.size(); ++i) {
        if (i >= s.character_uses.size()) return std::unexpected(kNotEstablished);
        if (s.character_uses[i].count == 0) continue;
        const Bytes f = sized(formats[i], kCharSize);
        const uint32_t style = u32_at(f, chars::style_flags);
        const uint8_t family = family_code(style), size = f[chars::font_size];
        uint32_t font = 0;
        if (family || size) {
            FOLVANE_TRY_ASSIGN(font, intern_property(s, Kind::font, Bytes{family, size}));
        }
        FOLVANE_TRY_ASSIGN(auto box, box_of(s, f, kCharBox));
        // Four flags keep this byte within 0x0F. It becomes byte 0 of the record, whose upper bits
        // compile_record needs for its piece flags.
        const uint8_t style1 = bits_of(style, {0x04, 0x10, 0x200, 0x400});
        const uint8_t style2 = bits_of(style, {0x08, 0x20, 0x80, 0x40, 0x01, 0x02});
        uint32_t index = 0;
        if (style1 || style2 || font || box.pair || box.margins || box.borders || box.padding) {
            Bytes rec{style1, style2};
            // This order puts the font at byte 2, the pair at 4, margins at 6, borders at 8 and
            // padding at 10, where compile_record and be_pair_tail expect them.
            for (uint32_t v : {font, box.pair, box.margins, box.borders, box.padding})
                put_le16(rec, static_cast<uint16_t>(v));
            FOLVANE_TRY_ASSIGN(index, intern_property(s, Kind::character, rec));
        }
        s.character_uses[i].index = index;
    }
    return {};
}

// Cells name their background directly in the colour table, not through a colour pair, and have no
// margins.
std::expected<void, Code> cell_pass(KindState& s, const std::vector<Bytes>& styles) {
    for (size_t i = 0; i < styles.size(); ++i) {
        if (i >= s.cell_uses.size()) return std::unexpected(kNotEstablished);
        if (s.cell_uses[i].count == 0) continue;
        const Bytes& c = styles[i];
        // Unlike the other formats a cell style is not padded: it must have its exact size, which
        // also keeps the fixed offsets below in range.
        if (c.size() != cell::kSize) return std::unexpected(kFailed);
        const uint32_t set = u32_at(c, cell::kSetFlags);
        const ByteView v(c);
        FOLVANE_TRY_ASSIGN(auto borders, intern_borders(s, v.subspan(cell::kBorderWidths, 4),
                                                        v.subspan(cell::kBorderColours, 12),
                                                        v.subspan(cell::kBorderStyles, 4), set));
        FOLVANE_TRY_ASSIGN(auto padding, intern_padding(s, v.subspan(cell::kPadding, 8), set));
        uint32_t colour = 0;
        if (set & kSetBackground) {
            FOLVANE_TRY_ASSIGN(auto r, intern_colour(s, c[cell::kBackground], c[cell::kBackground + 1],
                                                     c[cell::kBackground + 2]));
            colour = r;
        }
        const uint8_t vertical = c[cell::kAlignment] & 0x0F;
        // The low four bits are recoded as 1 to 3, 2 to 1 and 4 to 2; other values give 0.
        const uint8_t vcode = vertical == 1 ? 3 : vertical == 2 ? 1 : vertical == 4 ? 2 : 0;
        const bool no_wrap = (c[cell::kNoWrap] & 1) != 0;
        uint8_t flags = no_wrap ? 0x04 : 0;
        // The record holds the cell's height (points, relative parts or percent) here.
        uint16_t height = 0;
        const uint16_t points = u16_at(c, cell::kHeightPoints);
        // Points take precedence over relative parts, and parts over percent. When the table
        // options ignore pixel widths, a height in points is dropped and the other two are not
        // tried, so the height stays 0.
        if (points != 0) {
            if ((s.table_options & table_bit::kIgnorePixelWidths) == 0) {
                height = points;
                flags |= 0x01;
            }
        } else if (c[cell::kHeightParts] != 0) {
            height = c[cell::kHeightParts];
            flags |= 0x02;
        } else {
            height = c[cell::kHeightPercent];
        }
        uint32_t index = 0;
        // The flags need no test of their own: bits 0x01 and 0x02 are set only along with a height
        // that is not zero, and 0x04 only with no_wrap.
        if (vcode != 0 || no_wrap || borders || padding || colour || height) {
            Bytes rec{vcode, flags};
            for (uint32_t x : {borders, padding, colour, uint32_t{height}})
                put_le16(rec, static_cast<uint16_t>(x));
            FOLVANE_TRY_ASSIGN(index, intern_property(s, Kind::cell, rec));
        }
        s.cell_uses[i].index = index;
    }
    return {};
}

bool all_equal(ByteView b) {
    return std::all_of(b.begin(), b.end(), [&](uint8_t v) { return v == b[0]; });
}

}  // namespace

// Finds or adds a record and returns its position plus 1. The first record of a kind returns 1,
// the same bytes again return 1, and different bytes return 2. Since indexes are positions,
// records must never be removed or reordered.
std::expected<uint32_t, Code> intern_property(KindState& s, Kind kind, ByteView bytes) {
    KindTable& t = s.tables[static_cast<size_t>(kind)];
    std::string key(bytes.begin(), bytes.end());
    if (auto it = t.positions.find(key); it != t.positions.end()) return it->second + 1;
    const auto position = static_cast<uint32_t>(t.records.size());
    t.records.emplace_back(bytes.begin(), bytes.end());
    t.positions.emplace(std::move(key), position);
    if (position > kLastPosition) return std::unexpected(kKindFull);
    return position + 1;
}

std::expected<uint32_t, Code> intern_colour(KindState& s, uint8_t r, uint8_t g, uint8_t b) {
    // The class is updated on repeated colours too, which changes nothing, since the bits are
    // merely set again.
    colour_class(s, r, g, b);
    return intern_property(s, Kind::colour, Bytes{0, r, g, b});
}

// Builds an 18-byte record: colour indexes, low byte first, at 2 to 9, widths at 10 to 13 and
// style bytes at 14 to 17. Returns 0 when no side is drawn.
std::expected<uint32_t, Code> intern_borders(KindState& s, ByteView widths, ByteView colours, ByteView styles,
                                             uint32_t set_flags) {
    Bytes rec(18, 0);
    bool any = false;
    for (size_t i = 0; i < 4; ++i) {
        // A side counts only with a style code, a set width flag and a width above zero; otherwise
        // its bytes stay zero.
        if (styles[i] == 0 || (set_flags & (1u << (kSetBorderWidth + i))) == 0 || widths[i] == 0) continue;
        any = true;
        rec[10 + i] = widths[i];
        // The colour is looked at only when the style flag is set as well, so an unused border
        // colour reaches neither the colour table nor the colour class.
        if (set_flags & (1u << (kSetBorderStyle + i))) {
            rec[14 + i] = styles[i] <= 9 ? kBorderStyleBytes[styles[i]] : 0;
            if (set_flags & (1u << (kSetBorderColour + i))) {
                auto c = intern_colour(s, colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]);
                if (!c) return c;
                rec[2 + 2 * i] = static_cast<uint8_t>(*c);
                rec[3 + 2 * i] = static_cast<uint8_t>(*c >> 8);
            }
        }
    }
    if (!any) return 0u;
    return intern_property(s, Kind::borders, rec);
}

// Runs the passes in a fixed order, which settles the numbering of the shared tables. A null list
// counts as empty. The size limit is checked at the end, so the use indexes are fit for use only
// after success.
std::expected<void, Code> kind_table(KindState& s, const Formats& formats) {
    static const std::vector<Bytes> kNone;
    FOLVANE_TRY(paragraph_pass(s, formats.paragraphs ? *formats.paragraphs : kNone));
    FOLVANE_TRY(character_pass(s, formats.characters ? *formats.characters : kNone));
    FOLVANE_TRY(cell_pass(s, formats.cell_styles ? *formats.cell_styles : kNone));
    for (const KindTable& t : s.tables)
        if (t.records.size() > kMostRecords) return std::unexpected(kKindTooLarge);
    return {};
}

// Rewrites a paragraph's width and height from low byte first to high byte first: a width of 300
// is stored as 2C 01 and comes out as 01 2C.
Bytes be_pair(ByteView r) {
    Bytes out;
    put_be16(out, u16_at(r, 12));
    put_be16(out, u16_at(r, 14));
    return out;
}

// For a character record: the high bytes of the margins and borders indexes, then the whole
// padding index, high byte first.
Bytes be_pair_tail(ByteView r) {
    Bytes out{r[7], r[9]};
    put_be16(out, u16_at(r, 10));
    return out;
}

namespace {

// One record split up. Bit 0x10 shifted left by j in the flags says that piece j is present.
struct Compiled {
    Bytes head;
    uint8_t flags = 0;
    Bytes pieces[3];
};

// The head holds the bytes that the simplest records need, and pieces are added only when the head
// alone would lose something.
Compiled compile_record(Kind kind, ByteView r) {
    Compiled c;
    auto any = [&](std::initializer_list<size_t> at) {
        return std::any_of(at.begin(), at.end(), [&](size_t i) { return r[i] != 0; });
    };
    auto bytes = [&](std::initializer_list<size_t> at) {
        Bytes out;
        for (size_t i : at) out.push_back(r[i]);
        return out;
    };
    switch (kind) {
        case Kind::font:
            c.head = bytes({0, 1});
            if (r[0] & 0x10) c.flags |= 0x10;
            break;
        case Kind::colour:
            c.head = bytes({0, 1, 2, 3});
            break;
        case Kind::colour_pair:
            c.head = bytes({0, 2});
            // Byte 5 is tested here too, so the second piece never appears without the first. Text
            // index 1 and background index 2 give the head 0x10 1 and the piece 0 2.
            if (any({3, 4, 5})) c.flags |= 0x10, c.pieces[0] = bytes({3, 4});
            if (any({5})) c.flags |= 0x20, c.pieces[1] = bytes({5});
            break;
        case Kind::margins:
            c.head = bytes({0, 3});
            // The head is enough when the second and fourth sides have equal first amounts and the
            // first and third have none.
            if (any({2, 4}) || r[3] != r[5]) c.flags |= 0x10, c.pieces[0] = bytes({1, 2, 4, 5});
            if (any({6, 7, 8, 9})) c.flags |= 0x20, c.pieces[1] = bytes({6, 7, 8, 9});
            break;
        case Kind::padding:
            c.head = bytes({0, 1});
            // Works like the CSS shorthand: one value for four equal sides, a second when opposite
            // sides match, all four otherwise. Sides 3 5 3 5 give 3 in the head and 5 in the first
            // piece.
            if (!(r[1] == r[2] && r[2] == r[3] && r[3] == r[4])) {
                c.flags |= 0x10, c.pieces[0] = bytes({2});
                if (!(r[1] == r[3] && r[2] == r[4])) c.flags |= 0x20, c.pieces[1] = bytes({3, 4});
            }
            break;
        case Kind::borders: {
            c.head = bytes({0, 2, 10, 14});
            if (any({1, 3}) || !all_equal(r.subspan(10, 4)) || !all_equal(r.subspan(14, 4)))
                c.flags |= 0x10, c.pieces[0] = bytes({1, 3, 11, 12, 13, 15, 16, 17});
            // Colours are compared as whole indexes, apart from widths and styles. Sides 1 1 1 2
            // give the piece 00 01 00 01 00 02.
            const uint16_t s0 = u16_at(r, 2);
            if (u16_at(r, 4) != s0 || u16_at(r, 6) != s0 || u16_at(r, 8) != s0) {
                c.flags |= 0x20;
                for (size_t side = 1; side < 4; ++side) put_be16(c.pieces[1], u16_at(r, 2 + 2 * side));
            }
            break;
        }
        case Kind::paragraph: {
            c.head = bytes({0, 1, 2, 4});
            const uint16_t borders = u16_at(r, 6), padding = u16_at(r, 8);
            if (borders || padding || any({10, 11})) c.flags |= 0x10, c.pieces[0] = bytes({6, 8, 10, 11});
            // This piece carries the high bytes of the four indexes, which are zero once
            // kind_table has succeeded.
            if (any({3, 5, 9}) || borders > 255) c.flags |= 0x20, c.pieces[1] = bytes({3, 5, 7, 9});
            if (u16_at(r, 12) || u16_at(r, 14)) c.flags |= 0x40, c.pieces[2] = be_pair(r);
            break;
        }
        case Kind::character:
            c.head = bytes({0, 1, 2, 4});
            if (any({3, 5}) || u16_at(r, 6) || u16_at(r, 8))
                c.flags |= 0x10, c.pieces[0] = bytes({3, 5, 6, 8});
            if (any({7, 9}) || u16_at(r, 10)) c.flags |= 0x20, c.pieces[1] = be_pair_tail(r);
            break;
        case Kind::cell:
            c.head = bytes({0, 2});
            if (r[1] || u16_at(r, 4) || u16_at(r, 6) || u16_at(r, 8))
                c.flags |= 0x10, c.pieces[0] = bytes({1, 4, 6, 8});
            if (any({3, 5, 7, 9})) c.flags |= 0x20, c.pieces[1] = bytes({3, 5, 7, 9});
            break;
    }
    // The flags share byte 0 with the record's own value. Alignments, character styles and cell
    // alignments stay below 0x10, so the two do not collide.
    c.head[0] = static_cast<uint8_t>(c.head[0] | c.flags);
    return c;
}

}  // namespace

// Heads keep the order of the records, so index n is entry n - 1. Pieces carry no record number:
// the flags in the head are the only sign of which records have one in a slot.
std::optional<sdoc::PropertyItem> compile_kind(const KindState& s, Kind kind) {
    const KindTable& t = s.tables[static_cast<size_t>(kind)];
    if (t.records.empty()) return std::nullopt;
    sdoc::PropertyItem item;
    item.kind = static_cast<uint8_t>(kind);
    item.slots.resize(sdoc::kSlotsOfKind[item.kind]);
    for (const Bytes& record : t.records) {
        Compiled c = compile_record(kind, record);
        item.entries.push_back(std::move(c.head));
        // A flag whose slot the kind does not have is passed over here.
        for (size_t j = 0; j < 3; ++j)
            if (c.flags & (0x10 << j) && j < item.slots.size())
                item.slots[j].push_back(std::move(c.pieces[j]));
    }
    return item;
}

std::vector<sdoc::PropertyItem> compile_kinds(const KindState& s) {
    std::vector<sdoc::PropertyItem> out;
    for (size_t k = 0; k < kKindCount; ++k)
        if (auto item = compile_kind(s, static_cast<Kind>(k))) out.push_back(std::move(*item));
    return out;
}

}  // namespace folvane::css_engine::kinds
