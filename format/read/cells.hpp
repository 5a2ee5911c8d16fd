// The shapes of a document's tables: the class records (04 08) of sections 11 and 12, with their
// table entries and row-group entries, and the table instances (04 05 of type 1) that the
// directory names under kind 11.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "format/bytes.hpp"
#include "format/read/doc.hpp"
#include "format/read/error.hpp"

namespace folvane_format::read::cells {

// A list of small numbers in one of three stored forms. Runs stay runs: a list of a million
// items costs the bytes that describe it, never more.
struct IndexList {
    enum class Form : uint8_t { Single, List, Runs };
    Form form = Form::Single;
    uint16_t single = 0;
    std::vector<uint16_t> values;                     // List
    std::vector<std::pair<uint16_t, uint16_t>> runs;  // Runs: (value, repeat count)
};

// Hands out the items of an IndexList one at a time.
class IndexCursor {
  public:
    explicit IndexCursor(const IndexList& list) : m_list(list) {}
    std::optional<uint16_t> next();

  private:
    const IndexList& m_list;
    size_t m_at = 0;
    uint32_t m_used = 0;  // items taken from the current run
};

struct TableEntry {
    IndexList row_groups;
    uint32_t row_count = 0, row_group_count = 0, cell_count = 0;
    uint16_t format_index = 0, column_count = 0;
    uint8_t flags = 0;
    std::array<uint8_t, 3> carried{};
};

struct RowGroupEntry {
    std::optional<std::vector<std::array<uint16_t, 4>>> spans;  // column, row, column span, row span
    IndexList formats;
    uint16_t cell_count = 0, row_count = 0;
    uint8_t flags = 0;
};

struct TableInstance {
    uint16_t class0 = 0, layout_record = 0, layout_offset = 0;
    uint8_t layout_flags = 0, caption_flag = 0;
    bool operator==(const TableInstance&) const = default;
};

// Layout flags of an instance.
inline constexpr uint8_t kGroupStarts16 = 0x01, kCellStarts8 = 0x02, kCellStarts16 = 0x04, kChunked = 0x08;

struct Classes {
    std::vector<std::optional<TableEntry>> tables;
    std::vector<std::optional<RowGroupEntry>> row_groups;
    std::vector<TableInstance> instances;
};

// Built once per document through `Document::classes`.
Classes build_classes(const Document& doc);
inline const Classes& read_classes(const Document& doc) {
    return doc.classes();
}

// A bounded reader over a record's bytes.
struct Reader {
    ByteView bytes;
    size_t at = 0;
    std::string_view label;
};

// `count` big-endian values of `width` bytes (1, 2 or 4); running past the end is Truncated with
// the reader's label. Nothing is reserved before the bytes are known to be there.
std::expected<std::vector<uint32_t>, Error> read_values(Reader& reader, size_t count, size_t width);
std::expected<IndexList, Error> read_index_list(Reader& reader, uint8_t flags, size_t n);
std::vector<TableInstance> expand_instances(ByteView entries, ByteView extensions, size_t n);

}  // namespace folvane_format::read::cells
