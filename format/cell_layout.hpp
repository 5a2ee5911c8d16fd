// The cell-layout record writer of css documents: where each table's row groups start and where
// its cells end in the document text, written into the record store the way the zAdozA writer
// writes them (records of type 0x09 cut at 0x4000 bytes), and one table instance per table
// gathered into records of type 0x05.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "format/bytes.hpp"
#include "format/store.hpp"

namespace folvane_format {

// Kind bits of a table instance.
inline constexpr uint8_t TABLE_STARTS_2 = 0x01;
inline constexpr uint8_t TABLE_ENDS_1 = 0x02;
inline constexpr uint8_t TABLE_ENDS_2 = 0x04;
inline constexpr uint8_t TABLE_SPLIT = 0x08;
inline constexpr uint8_t TABLE_LONG_FORM = 0x10;

struct TableLayoutEntry {
    // Filled by the conversion engine.
    uint16_t class0 = 0;
    uint32_t row_groups = 0;
    uint32_t cells = 0;
    uint32_t text_start = 0;
    uint32_t start_bound = 0;  // start bound - text start decides the width of the row-group starts
    uint32_t end_bound = 0;    // the greatest cell end relative to its row group
    uint32_t stream_offset = 0;
    uint32_t mark_a = 0;  // when the two marks are equal the first row group's start is not written
    uint32_t mark_b = 0;
    uint8_t kind = 0;
    uint8_t extension = 0;  // not 0: the instance takes the long form
    // Set by the writer.
    uint16_t record = 0;
    uint16_t offset_or_count =
        0;  // offset of the data (head included), or the start records of a split table
    uint16_t cell_records = 0;
    uint16_t cell_record_count = 0;
};

struct CellLayoutRecords {
    std::vector<Bytes> cell_layouts;  // type 0x09, in creation order, as the store holds them
    std::vector<Bytes> instances;     // type 0x05
};

// Holds the tables of a document and the position stream: per table from its stream offset,
// per row group a 16-bit cell count k and k 32-bit positions (the group's start, then the ends
// of its first k - 1 cells), little-endian.
class RecordWriter {
  public:
    RecordWriter(std::vector<TableLayoutEntry> tables, Bytes stream)
        : m_tables(std::move(tables)), m_stream(std::move(stream)) {}

    // Writes every table into the store, its first new record numbered `first_number`. Runs
    // once: the writer is consumed. A failure is a 32-bit code of the store (or 0xFFFFFFFF when
    // the position stream ends before a table's row groups do).
    std::expected<CellLayoutRecords, uint32_t> write_cell_layout(uint32_t first_number, Store& store) &&;

    const std::vector<TableLayoutEntry>& tables() const { return m_tables; }

  private:
    std::vector<TableLayoutEntry> m_tables;
    Bytes m_stream;
};

namespace store {
// The sealed table-instance record: 06 01, the first instance, the last, the byte length of the
// six-byte entries, then the bytes.
Bytes record_0106(uint16_t first, uint16_t count, uint16_t length, ByteView bytes);
}  // namespace store

}  // namespace folvane_format
