/*
 * Turns a document's property records into resolved formats. read_properties parses the directory,
 * then follows the first entry of a kind through its run of records, and expand rebuilds the
 * compact stored entries as fixed-size values, filling in absent fields. Block and text formats
 * are resolved only after those lists are complete, because they point into them. Values refer to
 * one another by 1-based index, with 0 standing for none. A bad directory fails the whole read,
 * while a bad record ends only its own kind and an unresolvable format becomes an empty slot.
 */
#include "format/read/props.hpp"

#include <algorithm>

#include "format/try.hpp"

namespace folvane_format::read::props {

namespace {

// Bit of an entry's byte 0 that says field 0 is stored; fields 1 and 2 use the next bits up, 0x20
// and 0x40.
constexpr uint8_t kFieldBit0 = 0x10;

// Gives 0x30 for two fields and 0x70 for three. Kinds 0 and 1 have no optional fields, so their
// byte 0 is all data; resolve_text reads bit 0x10 of a kind-0 value as a flag.
uint8_t presence_mask(size_t kind) {
    if (kind < 2) return 0;
    uint8_t mask = 0;
    for (size_t f = 0; f < KIND_LAYOUTS[kind].width_count; ++f)
        mask = static_cast<uint8_t>(mask | (kFieldBit0 << f));
    return mask;
}

// One stored entry with the items of its field arrays (empty when absent), expanded into its value.
Bytes expand(size_t kind, ByteView e, const std::array<ByteView, 3>& f) {
    // A field is present as a whole or not at all, so an empty view selects the fallback and
    // otherwise i must be below the field's width.
    auto item = [&](size_t field, size_t i, uint8_t absent = 0) -> uint8_t {
        return f[field].empty() ? absent : f[field][i];
    };
    // The presence bits describe storage only, so they are cleared before byte 0 becomes part of
    // the value.
    const uint8_t e0 = static_cast<uint8_t>(e[0] & ~presence_mask(kind));
    switch (kind) {
        case 0:
            return {e[0], e[1]};
        case 1:
            return {e[0], e[1], e[2], e[3]};
        case 2:
            // Index words are split: the entry holds the low byte and a field the high one. Entry
            // {0x10, 5} with field 0 {1, 7} gives {0, 0, 5, 1, 7, 0}, which value_word reads as
            // indexes 261 and 7.
            return {e0, 0, e[1], item(0, 0), item(0, 1), item(1, 0)};
        case 3: {
            // Without field 0, byte 1 of the entry serves as value bytes 3 and 5, and bytes 1, 2
            // and 4 are 0.
            const uint8_t f0[4] = {item(0, 0), item(0, 1), item(0, 2), f[0].empty() ? e[1] : f[0][3]};
            return {e0, f0[0], f0[1], e[1], f0[2], f0[3], item(1, 0), item(1, 1), item(1, 2), item(1, 3)};
        }
        // Entry {0, 5} with no fields gives 5 on all four sides; adding field 0 {9} gives 5, 9, 5,
        // 9.
        case 4: {
            const uint8_t f00 = item(0, 0, e[1]);
            // An absent field 1 repeats byte 1 and the value's byte 2 (field 0's item or byte 1).
            return {e0, e[1], f00, item(1, 0, e[1]), item(1, 1, f00)};
        }
        // The short form repeats one side: entry {0, 7, 2, 1} without fields gives four sides with
        // colour index 7, width 2 and style 1. Field 1 carries separate indexes for the other
        // three sides, high byte first, so each pair is swapped for value_word.
        case 5: {
            const uint8_t f0[8] = {item(0, 0),       item(0, 1),       item(0, 2, e[2]), item(0, 3, e[2]),
                                   item(0, 4, e[2]), item(0, 5, e[3]), item(0, 6, e[3]), item(0, 7, e[3])};
            const uint8_t s = f0[1];  // value byte 3
            const uint8_t f1[6] = {item(1, 0, s),    item(1, 1, e[1]), item(1, 2, s),
                                   item(1, 3, e[1]), item(1, 4, s),    item(1, 5, e[1])};
            return {e0,    f0[0], e[1],  f0[1], f1[1], f1[0], f1[3], f1[2], f1[5],
                    f1[4], e[2],  f0[2], f0[3], f0[4], e[3],  f0[5], f0[6], f0[7]};
        }
        // Field 1 supplies the high bytes of the four index words at 2, 4, 6 and 8. Field 2 stores
        // its two words high byte first, hence the swapped items.
        case 6:
            return {e0,         e[1],       e[2],       item(1, 0), e[3],       item(1, 1),
                    item(0, 0), item(1, 2), item(0, 1), item(1, 3), item(0, 2), item(0, 3),
                    item(2, 1), item(2, 0), item(2, 3), item(2, 2)};
        case 7:
            return {e0,         e[1],       e[2],       item(0, 0), e[3],       item(0, 1),
                    item(0, 2), item(1, 0), item(0, 3), item(1, 1), item(1, 3), item(1, 2)};
        default:
            return {e0,         item(0, 0), e[1],       item(1, 0), item(0, 1),
                    item(1, 1), item(0, 2), item(1, 2), item(0, 3), item(1, 3)};
    }
}

// Comparing with size - at, after at <= size is known, cannot wrap, as at + length could.
bool fits(size_t size, uint64_t at, uint64_t length) {
    return at <= size && length <= size - at;
}

// The values of one 04 01 record of `kind` continuing `values`, or nothing when the record fails
// a check (the entry's reading ends there).
std::optional<std::vector<Bytes>> record_values(ByteView r, size_t kind, size_t held) {
    // The size test comes first because the fixed header, including the two words read next, takes
    // 10 bytes.
    if (r.size() < 10 || r[0] != 0x04 || r[1] != 0x01 || r[4] != 6 || r[5] >= kPropertyKinds)
        return std::nullopt;
    const uint16_t f = *get_be16(r, 6), l = *get_be16(r, 8);
    if (l < f) return std::nullopt;
    // Both bounds are inclusive, so first 0 and last 2 mean three entries.
    const size_t n = size_t{l} - f + 1;
    const KindLayout& layout = KIND_LAYOUTS[r[5]];
    // The fixed part is followed by one 16-bit array offset per optional field; for kind 2 the
    // entries therefore begin at byte 14.
    const size_t header = 10 + 2 * size_t{layout.width_count};
    if (r.size() < header) return std::nullopt;
    if (!fits(r.size(), header, uint64_t{n} * layout.entry_size)) return std::nullopt;
    // A field array has items only for the entries whose bit is set, so its length is known only
    // after counting those bits.
    std::array<size_t, 3> present{};
    for (size_t i = 0; i < n; ++i)
        for (size_t w = 0; w < layout.width_count; ++w)
            if (r[header + i * layout.entry_size] & (kFieldBit0 << w)) ++present[w];
    std::array<size_t, 3> array_at{};
    for (size_t w = 0; w < layout.width_count; ++w) {
        // Array offsets count from the end of the header, not from the start of the record.
        array_at[w] = header + *get_be16(r, 10 + 2 * w);
        if (!fits(r.size(), array_at[w], uint64_t{present[w]} * layout.widths[w])) return std::nullopt;
    }
    // The record must be of the wanted kind and begin just where the list stands. A gap or overlap
    // would shift the 1-based indexes by which other values refer to this list.
    if (r[5] != kind || f != held) return std::nullopt;
    std::vector<Bytes> out;
    out.reserve(n);
    std::array<size_t, 3> taken{};
    for (size_t i = 0; i < n; ++i) {
        const ByteView e = r.subspan(header + i * layout.entry_size, layout.entry_size);
        std::array<ByteView, 3> items{};
        for (size_t w = 0; w < layout.width_count; ++w) {
            if (!(e[0] & (kFieldBit0 << w))) continue;
            // The position in the array is the number of earlier entries that had this field: if
            // entries 0 and 2 have it, they use items 0 and 1.
            items[w] = r.subspan(array_at[w] + taken[w]++ * layout.widths[w], layout.widths[w]);
        }
        out.push_back(expand(kind, e, items));
    }
    return out;
}

std::expected<std::vector<DirectoryEntry>, Error> read_directory(const Document& doc, uint16_t number) {
    const auto rec = doc.record(number);
    if (!rec) return std::unexpected(Error::damaged("04 06 past the last record"));
    const ByteView r = *rec;
    if (r.size() < 8) return std::unexpected(Error::truncated("04 06 directory"));
    if (r[0] != 0x04 || r[1] != 0x06) return std::unexpected(Error::damaged("not a 04 06 record"));
    if (r[4] != 0x04 || r[7] != 0x08) return std::unexpected(Error::damaged("04 06 header"));
    const size_t count = r[6];
    std::vector<DirectoryEntry> out;
    size_t at = 8;
    for (size_t i = 0; i < count; ++i) {
        if (!fits(r.size(), at, 8)) return std::unexpected(Error::truncated("04 06 directory"));
        // The length byte holds the size less one, so an entry has at least one data byte.
        const size_t data_length = size_t{r[at + 1]} + 1;
        if (!fits(r.size(), at + 8, data_length)) return std::unexpected(Error::truncated("04 06 directory"));
        DirectoryEntry e;
        e.kind = r[at];
        e.first_record = *get_be16(r, at + 4);
        e.record_count = *get_be16(r, at + 6);
        e.data.assign(r.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      r.begin() + static_cast<std::ptrdiff_t>(at + 8 + data_length));
        out.push_back(std::move(e));
        at += 8 + data_length;
        // Entries start at even offsets: one at 8 with 3 data bytes ends at 19, and the next
        // begins at 20.
        at += at & 1;
    }
    return out;
}

// The directory data must restate the layout the parser assumes, entry size first and then the
// field widths; for kind 5 that is 4, 8, 6. The kind must be below kPropertyKinds.
bool data_matches(size_t kind, const Bytes& data) {
    const KindLayout& layout = KIND_LAYOUTS[kind];
    if (data.size() != size_t{1} + layout.width_count || data[0] != layout.entry_size) return false;
    for (size_t w = 0; w < layout.width_count; ++w)
        if (data[1 + w] != layout.widths[w]) return false;
    return true;
}

// A lookup error is dropped here and turned into nullopt, so one bad reference costs only this
// format and not the whole document's properties.
std::optional<BlockFormat> resolve_block(const Properties& p, const Bytes& v) {
    if (v[0] >= 4) return std::nullopt;
    auto colours = pair_colours(p, value_word(v, 2));
    if (!colours) return std::nullopt;
    auto m = margins(p.of(Kind::margins), value_word(v, 4));
    if (!m) return std::nullopt;
    auto b = borders(p, value_word(v, 6));
    if (!b) return std::nullopt;
    auto pad = padding(p.of(Kind::padding), value_word(v, 8));
    if (!pad) return std::nullopt;
    return BlockFormat{*colours,         *m, *b, *pad, v[0], v[1], v[10], v[11], value_word(v, 12),
                       value_word(v, 14)};
}

std::optional<TextFormat> resolve_text(const Properties& p, const Bytes& v) {
    TextFormat t;
    if (const uint16_t font = value_word(v, 2); font != 0) {
        const auto& fonts = p.of(Kind::font_family);
        if (font > fonts.size()) return std::nullopt;
        const Bytes& f = fonts[font - 1];
        // Bit 0x10 is split off before the range check: 0x12 gives family 2 with the flag set,
        // while 0x05 is rejected.
        if ((f[0] & ~0x10) >= 5) return std::nullopt;
        t.font_family = static_cast<uint8_t>(f[0] & ~0x10);
        t.font_flag = (f[0] & 0x10) != 0;
        t.font_byte = f[1];
    }
    auto colours = pair_colours(p, value_word(v, 4));
    if (!colours) return std::nullopt;
    auto m = margins(p.of(Kind::margins), value_word(v, 6));
    if (!m) return std::nullopt;
    auto b = borders(p, value_word(v, 8));
    if (!b) return std::nullopt;
    auto pad = padding(p.of(Kind::padding), value_word(v, 10));
    if (!pad) return std::nullopt;
    t.colours = *colours;
    t.margins = *m;
    t.borders = *b;
    t.padding = *pad;
    t.flags_0 = v[0] & 0x0F;
    t.flags_1 = v[1] & 0x3F;
    return t;
}

// Keeps two outcomes apart: index 0 is a successful result without a colour, and an index past the
// list is an error.
std::expected<std::optional<Colour>, Error> colour_at(const Properties& p, uint16_t index) {
    if (index == 0) return std::optional<Colour>{};
    const auto& colours = p.of(Kind::colour);
    if (index > colours.size()) return std::unexpected(Error::damaged("kind-1 index past the last colour"));
    const Bytes& c = colours[index - 1];
    return std::optional<Colour>(Colour{c[1], c[2], c[3]});
}

// N bytes from `at` of the value that a 1-based index names; zeros for index 0.
template <size_t N>
std::expected<std::array<uint8_t, N>, Error> bytes_of(const std::vector<Bytes>& values, uint16_t index,
                                                      size_t at, std::string_view past_the_last) {
    std::array<uint8_t, N> out{};
    if (index == 0) return out;
    if (size_t{index} - 1 >= values.size()) return std::unexpected(Error::damaged(past_the_last));
    // The value must hold at + N bytes. margins reaches 2 + 8 = 10 and padding 1 + 4 = 5, exactly
    // the value sizes of kinds 3 and 4.
    std::copy_n(values[index - 1].begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
    return out;
}

}  // namespace

// The low byte comes first, unlike the words read straight from records with get_be16. A lone last
// byte also gives 0.
uint16_t value_word(const Bytes& value, size_t k) {
    if (k + 1 >= value.size()) return 0;
    return static_cast<uint16_t>(value[k] + 256 * value[k + 1]);
}

// The pointer leads into `directory`, so it holds only as long as that vector is left unchanged.
const DirectoryEntry* Properties::first_entry(Kind kind) const {
    for (const auto& e : directory)
        if (e.kind == static_cast<uint8_t>(kind)) return &e;
    return nullptr;
}

std::expected<ColourPair, Error> pair_colours(const Properties& p, uint16_t index) {
    if (index == 0) return ColourPair{};
    const auto& pairs = p.of(Kind::colour_pair);
    if (size_t{index} - 1 >= pairs.size())
        return std::unexpected(Error::damaged("kind-2 index past the last pair"));
    const Bytes& v = pairs[index - 1];
    ColourPair out;
    for (size_t i = 0; i < 2; ++i) {
        FOLVANE_TRY_ASSIGN(out[i], colour_at(p, value_word(v, 2 + 2 * i)));
    }
    return out;
}

std::expected<std::array<uint8_t, 8>, Error> margins(const std::vector<Bytes>& values, uint16_t index) {
    return bytes_of<8>(values, index, 2, "kind-3 index past the last margins");
}

std::expected<Borders, Error> borders(const Properties& p, uint16_t index) {
    Borders out{};
    if (index == 0) return out;
    const auto& all = p.of(Kind::borders);
    if (size_t{index} - 1 >= all.size())
        return std::unexpected(Error::damaged("kind-5 index past the last borders"));
    const Bytes& v = all[index - 1];
    // The value is laid out by property, not by side: four colour words from byte 2, four widths
    // from byte 10 and four styles from byte 14.
    for (size_t s = 0; s < 4; ++s) {
        FOLVANE_TRY_ASSIGN(auto c, colour_at(p, value_word(v, 2 + 2 * s)));
        out[s] = BorderSide{c, v[10 + s], v[14 + s]};
    }
    return out;
}

std::expected<std::array<uint8_t, 4>, Error> padding(const std::vector<Bytes>& values, uint16_t index) {
    return bytes_of<4>(values, index, 1, "kind-4 index past the last padding");
}

std::expected<Properties, Error> read_properties(const Document& doc) {
    Properties p;
    if (const uint16_t number = doc.header().directory_record; number != 0) {
        FOLVANE_TRY_ASSIGN(p.directory, read_directory(doc, number));
    }
    std::array<bool, kPropertyKinds> taken{};
    for (const DirectoryEntry& e : p.directory) {
        if (e.kind >= kPropertyKinds || taken[e.kind]) continue;
        // Marked before the data check, so a first entry with the wrong layout still shuts out
        // later entries of its kind.
        taken[e.kind] = true;
        if (!data_matches(e.kind, e.data)) continue;
        auto& values = p.values[e.kind];
        for (uint32_t i = 0; i < e.record_count; ++i) {
            const auto rec = doc.record(size_t{e.first_record} + i);
            if (!rec) break;
            auto more = record_values(*rec, e.kind, values.size());
            // Values from earlier records are kept, so the indexes that point at them still
            // resolve.
            if (!more) break;
            for (auto& v : *more) values.push_back(std::move(v));
        }
    }
    p.block_formats.reserve(p.of(Kind::block_format).size() + 1);
    // The default in front lets a 1-based index be used directly as a position. An unresolved
    // format still takes its slot, so later ones keep their numbers.
    p.block_formats.emplace_back(BlockFormat{});
    for (const Bytes& v : p.of(Kind::block_format)) p.block_formats.push_back(resolve_block(p, v));
    p.text_formats.reserve(p.of(Kind::text_format).size() + 1);
    p.text_formats.emplace_back(TextFormat{});
    for (const Bytes& v : p.of(Kind::text_format)) p.text_formats.push_back(resolve_text(p, v));
    return p;
}

CellFormat cell_format(const Properties* props, uint32_t index) {
    CellFormat out;
    if (!props || index == 0 || index >= 65536) return out;
    const auto& all = props->of(Kind::cell_format);
    if (index > all.size()) return out;
    const Bytes& v = all[index - 1];
    const uint8_t flags = v.size() >= 2 ? v[1] : 0;
    out.value = v.size() >= 10 ? value_word(v, 8) : 0;
    // Low bits 1 give mode 0, and 2 or 3 give mode 2. With 0 the value decides: 5 gives mode 1 and
    // 0 gives mode 2.
    switch (flags & 3) {
        case 1:
            out.mode = 0;
            break;
        case 0:
            out.mode = out.value != 0 ? 1 : 2;
            break;
        default:
            out.mode = 2;
    }
    if (v.size() < 8) {
        if (v.size() < 2) out.mode = 2, out.value = 0;
        return out;
    }
    // All three lookups must succeed before anything is stored. After a failure the result keeps
    // its mode and value, while borders, padding, colour and flags stay at their defaults.
    auto b = borders(*props, value_word(v, 2));
    if (!b) return out;
    auto pad = padding(props->of(Kind::padding), value_word(v, 4));
    if (!pad) return out;
    auto colour = colour_at(*props, value_word(v, 6));
    if (!colour) return out;
    out.borders = *b;
    out.padding = *pad;
    out.colour = *colour;
    out.flags = flags;
    return out;
}

}  // namespace folvane_format::read::props
