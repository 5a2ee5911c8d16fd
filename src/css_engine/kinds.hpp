// Property kinds: every format that the document's runs and table cells use becomes a small record
// of indexes into shared tables (fonts, colours, colour pairs, margins, padding, borders), and the
// compiled form of those tables that the property records (04 01) hold.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "css_engine/formats.hpp"
#include "format/bytes.hpp"
#include "format/option_bits.hpp"
#include "sdoc/directory.hpp"

namespace folvane::css_engine::kinds {

using folvane_format::Bytes;
using folvane_format::ByteView;

// A failure of the engine's steps: a 32-bit code of the converter it mirrors (-1, -2 or a
// negative 0x8... code as an unsigned word).
using Code = uint32_t;
inline constexpr Code kNotEstablished = 0xFFFFFFFFu;  // -1
inline constexpr Code kKindTooLarge = 0xFFFFFFFEu;    // -2: more than 255 records of one kind
inline constexpr Code kFailed = 0x80000000u;
inline constexpr Code kKindFull = 0x85160001u;

enum class Kind : uint8_t {
    font = 0,
    colour = 1,
    colour_pair = 2,
    margins = 3,
    padding = 4,
    borders = 5,
    paragraph = 6,
    character = 7,
    cell = 8,
};
inline constexpr size_t kKindCount = 9;

// Bits of the colour class word.
inline constexpr uint32_t kFourLevelGrey = 0x02;
inline constexpr uint32_t kSixteenLevelGrey = 0x04;
inline constexpr uint32_t kOtherColour = 0x10;

// The records of one kind in the order first added; a record is named by its position + 1.
struct KindTable {
    std::vector<Bytes> records;
    std::unordered_map<std::string, uint32_t> positions;  // lookup only
};

// One entry per format: how many runs use it and the index of its top record (0 for none).
struct Use {
    uint32_t count = 0;
    uint32_t index = 0;
};

// The paragraph and character formats as the builder lays them out.
namespace para = builder::para;
namespace chars = builder::chr;
inline constexpr size_t kParaSize = builder::kParaFormatSize;
inline constexpr size_t kCharSize = builder::kCharFormatSize;
// The 44-byte cell style.
namespace cell {
inline constexpr size_t kSize = 44;
inline constexpr size_t kSetFlags = 0, kPadding = 4, kBorderWidths = 12, kBorderColours = 16,
                        kBorderStyles = 28, kBackground = 32, kAlignment = 35, kNoWrap = 36,
                        kHeightPoints = 38, kHeightPercent = 40, kHeightParts = 41;
}  // namespace cell
// Bits of the set-flags word shared by the three records.
inline constexpr uint32_t kSetTextColour = 0x01, kSetBackground = 0x02;
inline constexpr uint32_t kSetPadding = 4, kSetBorderWidth = 8, kSetBorderColour = 12,
                          kSetBorderStyle = 16;  // + side

namespace table_bit = folvane_format::table_bit;

// What the writer keeps of the property kinds.
struct KindState {
    std::array<KindTable, kKindCount> tables;
    uint32_t colour_class = 0;
    std::vector<Use> paragraph_uses;
    std::vector<Use> character_uses;
    std::vector<Use> cell_uses;
    uint32_t table_options = 0;
};

// The formats the kinds are made of.
struct Formats {
    const std::vector<Bytes>* paragraphs = nullptr;
    const std::vector<Bytes>* characters = nullptr;
    const std::vector<Bytes>* cell_styles = nullptr;  // by cell style number
};

std::expected<uint32_t, Code> intern_property(KindState& s, Kind kind, ByteView bytes);
std::expected<uint32_t, Code> intern_colour(KindState& s, uint8_t r, uint8_t g, uint8_t b);
// Widths, colours (R, G, B per side) and style codes of the four sides top, right, bottom, left.
std::expected<uint32_t, Code> intern_borders(KindState& s, ByteView widths, ByteView colours, ByteView styles,
                                             uint32_t set_flags);

// The top records of every used format, their indexes written into the use tables.
std::expected<void, Code> kind_table(KindState& s, const Formats& formats);

// The compiled form of one kind: a head per record and the pieces of its columns, as the property
// record of that kind holds them.
std::optional<sdoc::PropertyItem> compile_kind(const KindState& s, Kind kind);
// Every kind that holds records, in kind order.
std::vector<sdoc::PropertyItem> compile_kinds(const KindState& s);

Bytes be_pair(ByteView record);
Bytes be_pair_tail(ByteView record);

}  // namespace folvane::css_engine::kinds
