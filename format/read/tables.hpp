// The 04 02 table records (sorted keys with one or two columns of 32-bit values), the runs of
// them that make up a section or a group, and the 04 03 group records over them.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "format/bytes.hpp"
#include "format/read/doc.hpp"
#include "format/read/error.hpp"

namespace folvane_format::read::tables {

struct IntegerList {
    std::vector<uint32_t> values;
    size_t used = 0;  // bytes of the primary part and the extensions
};

// A packed list of `count` numbers with code 0 to 3.
std::expected<IntegerList, Error> integer_list(uint8_t code, ByteView bytes, size_t count);

struct Table {
    enum class Layout : uint8_t { TwoColumns, OneColumnWithRest, OneColumnWithArea };
    std::vector<uint32_t> keys;
    std::vector<uint32_t> column1;
    std::vector<uint32_t> column2;  // TwoColumns only
    Layout layout = Layout::TwoColumns;
    Bytes rest;  // the rest of the record (OneColumnWithRest) or the column area (OneColumnWithArea)
    bool flag = false;
    uint8_t layout_byte = 0;
    uint32_t value_16 = 0;
    uint8_t header_second = 0;
};

std::expected<Table, Error> read_table(ByteView record);

// A run of 04 02 records: the first key of each, and the faults found in them by position.
struct Run {
    uint32_t first_record = 0;
    std::vector<uint32_t> first_keys;
    std::vector<std::optional<Error>> errors;  // as long as first_keys
};

Run table_run(const Document& doc, uint32_t first, uint32_t count);

struct GroupSet {
    uint8_t byte_5 = 0;
    std::vector<SectionPair> pairs;
    std::vector<Run> runs;
};

// The tables index of a document: its 18 sections and the two 04 03 groupings of record 0.
struct Index {
    std::array<std::expected<Run, Error>, kSectionCount> sections;
    // 0: the format grouping (record 0 at 0x84); 1: the table-instance grouping (at 0x86).
    std::array<std::optional<std::expected<GroupSet, Error>>, 2> groupings;
};

Index groups(const Document& doc);

struct Row {
    uint32_t key = 0;
    uint32_t code = 0;  // column 1
    bool has_value = false;
    uint32_t value = 0;  // column 2
    uint32_t record = 0;
    uint16_t index = 0;
    bool operator==(const Row&) const = default;
};

// The rows of a run with keys in [from, to), in key order.
std::expected<std::vector<Row>, Error> rows_in_range(const Run& run, const Document& doc, uint32_t from,
                                                     uint32_t to);

// As rows_in_range, led by the row that covers `from`: the last one whose key is below it, when
// no row starts right at `from`. Readers of formats, links and regions start from it, since a
// stretch that begins before a range may reach into it.
std::expected<std::vector<Row>, Error> covering_rows(const Run& run, const Document& doc, uint32_t from,
                                                     uint32_t to);
std::expected<std::vector<Row>, Error> section_covering_rows(const Document& doc, size_t section,
                                                             uint32_t from, uint32_t to);

// The covering rows of group `group` of the format grouping (which 0) or the table-instance
// grouping (which 1).
std::expected<std::vector<Row>, Error> group_rows(const Document& doc, size_t which, uint64_t group,
                                                  uint32_t from, uint32_t to);

// The rows of a section in [from, to): the row that covers `from` is found by the caller's
// range start; every row with a key below `to` after it.
std::expected<std::vector<Row>, Error> section_rows(const Document& doc, size_t section, uint32_t from,
                                                    uint32_t to);

}  // namespace folvane_format::read::tables
