// A builder's table-record area written by hand, table by table, for the tests of the record
// writing.
#pragma once

#include <cstdint>
#include <vector>

#include "css_engine/cells.hpp"

namespace folvane::css_engine::cells::testing {

// Records are named by offset, not by pointer: add resizes the vector, which may move its bytes,
// while an offset stays good for the area's whole life.
struct Area {
    Bytes bytes;
    uint32_t add(size_t size) {
        const auto at = static_cast<uint32_t>(bytes.size());
        bytes.resize(bytes.size() + size, 0);
        return at;
    }
    // Writes the low byte first, so 0x01020304 is stored as 04 03 02 01. Nothing grows here: add
    // must already have made room for the four bytes.
    void set32(uint32_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void set16(uint32_t at, uint16_t v) {
        bytes[at] = static_cast<uint8_t>(v);
        bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    }
};

// add_table copies these values unchecked, so overlapping columns or a span past the last row are
// up to the test.
struct CellSpec {
    uint16_t column, column_span, row_span;
    uint32_t style, start;
    bool spanned = false;
};

struct TableSpec {
    uint32_t style = 0, start = 0, end = 0;
    uint16_t level = 0, columns = 1;
    uint8_t border = 0;
    uint8_t rules = 0;
};

// Appends a table whose rows hold the given cells; answers the table's offset. Tables are linked
// in the order added.
inline uint32_t add_table(Area& a, const TableSpec& table, const std::vector<std::vector<CellSpec>>& rows) {
    const uint32_t t = a.add(area::kTableSize);
    // Links are offsets, and 0 is the offset of the area's first record. The zeros left by add
    // therefore cannot end a chain; 0xFFFFFFFF does.
    a.set32(t + area::kTableNext, 0xFFFFFFFF);
    a.set32(t + area::kTableStyle, table.style);
    a.bytes[t + area::kTableBorder] = table.border;
    a.bytes[t + area::kTableRules] = table.rules;
    a.set32(t + area::kTableStart, table.start);
    a.set32(t + area::kTableEnd, table.end);
    a.set16(t + area::kTableLevel, table.level);
    a.set16(t + area::kTableColumns, table.columns);
    a.set32(t + area::kTableRows, static_cast<uint32_t>(rows.size()));
    // Offset of the link to fill next: the table's first-row field, then the next field of the row
    // just written. The first row needs no special case.
    uint32_t previous_row = t + area::kTableFirstRow;
    for (const auto& row : rows) {
        const uint32_t r = a.add(area::kRowSize);
        a.set32(previous_row, r);
        a.set32(r + area::kRowNext, 0xFFFFFFFF);
        uint32_t previous_cell = r + area::kRowFirstCell;
        for (const CellSpec& c : row) {
            const uint32_t o = a.add(area::kCellSize);
            a.set32(previous_cell, o);
            a.set32(o + area::kCellNext, 0xFFFFFFFF);
            a.set32(o + area::kCellStyle, c.style);
            a.set16(o + area::kCellFlags, c.spanned ? area::kSpannedPart : 0);
            a.set16(o + area::kCellColumn, c.column);
            a.set16(o + area::kCellColumnSpan, c.column_span);
            a.set16(o + area::kCellRowSpan, c.row_span);
            a.set32(o + area::kCellStart, c.start);
            previous_cell = o + area::kCellNext;
        }
        // Without cells the loop never moves past the row's first-cell link, which would still be
        // 0 and lead to the record at the area's start.
        if (row.empty()) a.set32(previous_cell, 0xFFFFFFFF);
        previous_row = r + area::kRowNext;
    }
    return t;
}

}  // namespace folvane::css_engine::cells::testing
