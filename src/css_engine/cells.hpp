// The tables of a document as the class records hold them: every row band and every table
// serialised into a record, identical records kept once in a cell-key map, the maps ordered by
// use, the cell styles renumbered, and the table instances.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "css_engine/kinds.hpp"
#include "format/bytes.hpp"
#include "sdoc/groups.hpp"

namespace folvane::css_engine::cells {

using folvane_format::Bytes;
using folvane_format::ByteView;
using kinds::Code;

inline constexpr Code kBandTooWide = 0x85160003u;
inline constexpr Code kBandTooTall = 0x85160004u;
inline constexpr Code kTooManyTables = 0x85160006u;
inline constexpr uint32_t kNone = 0xFFFFFFFFu;

struct CellKeyEntry {
    Bytes bytes;
    uint32_t key = 0;
    uint16_t uses = 0;
    uint16_t order = 0;
};

// Records by their bytes. Keys grow with insertion (a running offset), so the entry list stays
// sorted by key.
struct CellKeyMap {
    std::vector<CellKeyEntry> entries;
    std::unordered_map<std::string, size_t> index;  // lookup only
    uint32_t offset = 4096;

    const CellKeyEntry* find_key(uint32_t key) const;
    CellKeyEntry* find_key(uint32_t key);
};

struct Interned {
    uint32_t key = 0;
    bool added = false;
};

// A repeat counts one use, unless it repeats the previous key given.
Interned intern_cell(CellKeyMap& map, ByteView bytes, uint32_t previous_key);

// The gaps of the Shell sort that orders n entries by use.
std::vector<size_t> shell_gaps(size_t n);

// Orders the first n entries by use count, most used first (a Shell sort: equal counts are not
// kept in a fixed order, and the bytes depend on that exact order). Answers (key, length) in
// order.
std::expected<std::vector<std::pair<uint32_t, uint32_t>>, Code> order_cells(CellKeyMap& map, size_t n);

struct TableInstance {
    uint32_t key = 0;  // the table's order index once ordered
    uint32_t bands = 0;
    uint32_t cells = 0;
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t greatest_first_start = 0;
    uint32_t greatest_distance = 0;
    uint32_t stream_offset = 0;
    uint32_t caption_start = 0;
    uint32_t caption_end = 0;
    uint16_t order = 0;
    uint8_t caption_kind = 0;
    uint16_t depth = 0;
};

struct CellState {
    CellKeyMap tables;
    CellKeyMap bands;
    std::vector<uint32_t> table_keys;  // in order
    std::vector<uint32_t> band_keys;
    uint32_t distinct_tables = 0;
    uint32_t distinct_bands = 0;
    uint32_t depths = 0;
    std::vector<TableInstance> instances;
    Bytes cell_starts;  // per band: a u16 cell count, then each cell's u32 start (little-endian)
};

// Offsets of the builder's table-record area.
namespace area {
inline constexpr size_t kTableSize = 76, kRowSize = 24, kCellSize = 20;
inline constexpr size_t kTableNext = 0, kTableStyle = 8, kTableSpacing = 12, kTableRules = 13,
                        kTableBorder = 14, kTableCaptionSide = 15, kTableStart = 16, kTableEnd = 20,
                        kTableCaptionStart = 24, kTableCaptionEnd = 28, kTableLevel = 32, kTableColumns = 34,
                        kTableRows = 36, kTableFirstRow = 40;
inline constexpr size_t kRowNext = 0, kRowFirstCell = 8;
inline constexpr size_t kCellNext = 0, kCellStyle = 4, kCellFlags = 8, kCellColumn = 10, kCellColumnSpan = 12,
                        kCellRowSpan = 14, kCellStart = 16;
inline constexpr uint16_t kSpannedPart = 0x01;
}  // namespace area

// Serialises every table of the area into band and table records, counting the cell styles' uses.
std::expected<void, Code> serialise_tables(CellState& state, ByteView area,
                                           std::vector<kinds::Use>& cell_uses);
// Orders both maps and rewrites band keys and instance keys as order indexes.
std::expected<void, Code> order_tables(CellState& state);
std::expected<void, Code> renumber_cell_styles(CellState& state, const std::vector<kinds::Use>& cell_uses);
// Per depth, the instances with text: (start, length, instance index), in instance order.
std::expected<std::vector<sdoc::Group>, Code> instances_by_depth(const CellState& state);
std::vector<std::pair<uint32_t, uint32_t>> instance_ranges(const CellState& state);

// Class items and records.
inline constexpr Code kItemTooLong = 0x85160007u;
inline constexpr size_t kGroupBytes = 0x4000;

std::expected<Bytes, Code> table_item(ByteView record);
std::expected<Bytes, Code> band_item(ByteView record);
std::expected<std::vector<Bytes>, Code> table_items(const CellState& state);
std::expected<std::vector<Bytes>, Code> band_items(const CellState& state);
std::expected<Bytes, Code> value_list(uint8_t flags, std::span<const uint32_t> values, uint32_t runs);
std::expected<std::vector<uint16_t>, Code> group_by_size(const std::vector<Bytes>& items);

struct ClassRecords {
    Bytes index;
    std::vector<Bytes> groups;
};
std::expected<ClassRecords, Code> class_records(uint8_t cls, const std::vector<Bytes>& items);
std::expected<folvane_format::StoreTrace, Code> class_trace(uint8_t cls, const std::vector<Bytes>& items);

}  // namespace folvane::css_engine::cells
