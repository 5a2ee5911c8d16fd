// The 04 06 directory of a document and its 04 01 property records: one list of fixed-size values
// per property kind, and the block formats (kind 6) and text formats (kind 7) resolved from them.
// Also the lookups that turn a 1-based reference into colours, margins, borders or padding, and
// the cell formats (kind 8) that tables use.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "format/bytes.hpp"
#include "format/read/doc.hpp"
#include "format/read/error.hpp"

namespace folvane_format::read::props {

// The property kinds of 04 01 records; the directory also names the image table and the table
// instances, whose records are read elsewhere.
enum class Kind : uint8_t {
    font_family = 0,
    colour = 1,
    colour_pair = 2,
    margins = 3,
    padding = 4,
    borders = 5,
    block_format = 6,
    text_format = 7,
    cell_format = 8,
    image_table = 9,
    table_instances = 11,
};
inline constexpr size_t kPropertyKinds = 9;

struct KindLayout {
    uint8_t entry_size;
    uint8_t width_count;
    std::array<uint8_t, 3> widths;
    uint8_t value_size;
};

// Entry size, field widths and expanded value size of kinds 0 to 8, in kind order.
inline constexpr std::array<KindLayout, kPropertyKinds> KIND_LAYOUTS{{
    {2, 0, {0, 0, 0}, 2},
    {4, 0, {0, 0, 0}, 4},
    {2, 2, {2, 1, 0}, 6},
    {2, 2, {4, 4, 0}, 10},
    {2, 2, {1, 2, 0}, 5},
    {4, 2, {8, 6, 0}, 18},
    {4, 3, {4, 4, 4}, 16},
    {4, 2, {4, 4, 0}, 12},
    {2, 2, {4, 4, 0}, 10},
}};

struct DirectoryEntry {
    uint8_t kind = 0;
    Bytes data;
    uint16_t first_record = 0;
    uint16_t record_count = 0;
    bool operator==(const DirectoryEntry&) const = default;
};

struct Colour {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Colour&) const = default;
};

struct BorderSide {
    std::optional<Colour> colour;
    uint8_t width = 0, style = 0;
    bool operator==(const BorderSide&) const = default;
};
using Borders = std::array<BorderSide, 4>;
using ColourPair = std::array<std::optional<Colour>, 2>;

struct BlockFormat {
    ColourPair colours;
    std::array<uint8_t, 8> margins{};
    Borders borders;
    std::array<uint8_t, 4> padding{};
    uint8_t alignment = 0;
    uint8_t flags = 0;  // bit 0 is the block's flag
    uint8_t byte_10 = 0, byte_11 = 0;
    uint16_t word_12 = 0, word_14 = 0;
    bool operator==(const BlockFormat&) const = default;
};

struct TextFormat {
    uint8_t font_family = 0;
    bool font_flag = false;
    uint8_t font_byte = 0;
    ColourPair colours;
    std::array<uint8_t, 8> margins{};
    Borders borders;
    std::array<uint8_t, 4> padding{};
    uint8_t flags_0 = 0;  // bits 0 to 3
    uint8_t flags_1 = 0;  // bits 0 to 5
    bool operator==(const TextFormat&) const = default;
};

struct Properties {
    std::vector<DirectoryEntry> directory;
    std::array<std::vector<Bytes>, kPropertyKinds> values;
    // Position 0 is the default format; nothing marks a value that did not resolve.
    std::vector<std::optional<BlockFormat>> block_formats;
    std::vector<std::optional<TextFormat>> text_formats;

    const std::vector<Bytes>& of(Kind kind) const { return values[static_cast<size_t>(kind)]; }
    // The first directory entry of a kind, in directory order.
    const DirectoryEntry* first_entry(Kind kind) const;
};

// Built once per document through `Document::properties`.
std::expected<Properties, Error> read_properties(const Document& doc);

std::expected<ColourPair, Error> pair_colours(const Properties& props, uint16_t index);
std::expected<std::array<uint8_t, 8>, Error> margins(const std::vector<Bytes>& values, uint16_t index);
std::expected<Borders, Error> borders(const Properties& props, uint16_t index);
std::expected<std::array<uint8_t, 4>, Error> padding(const std::vector<Bytes>& values, uint16_t index);

struct CellFormat {
    std::optional<Borders> borders;
    std::optional<Colour> colour;
    uint8_t flags = 0;
    std::array<uint8_t, 4> padding{};
    uint16_t mode = 2;
    uint16_t value = 0;
    bool operator==(const CellFormat&) const = default;
};

// The cell format of a 1-based kind-8 index; a fault gives the default or part of it.
CellFormat cell_format(const Properties* props, uint32_t index);

// A 16-bit number of a value: byte k plus 256 times byte k + 1; 0 past the value's end.
uint16_t value_word(const Bytes& value, size_t k);

}  // namespace folvane_format::read::props
