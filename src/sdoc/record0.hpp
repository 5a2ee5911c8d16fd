// Record 0: the 212-byte header record of a document (not sealed), and the closing records.
#pragma once

#include <cstdint>

#include "format/bytes.hpp"
#include "format/names.hpp"
#include "sdoc/tables.hpp"

namespace folvane::sdoc {

using folvane_format::Bytes;

inline constexpr size_t kRecord0Size = 212;

// The 8-bit text encoding of a document: Latin-1, Windows-1252 or UTF-8.
using folvane_format::DocCharset;

// The document date packed as year (bits 0-15), month, day, hour, minute, second (a byte each).
using PackedDate = uint64_t;

struct Record0Fields {
    PackedDate date = 0;
    uint64_t text_length = 0;
    size_t page_start_count = 0;
    uint16_t first_closing = 0;
    DocCharset charset = DocCharset::Utf8;
    uint16_t name_chunk_records = 0;
    uint16_t link_target_records = 0;
    uint16_t directory = 0;
    uint16_t paragraph_groups = 0;  // 0 when there are none
    uint16_t table_groups = 0;      // 0 when there are none
    SectionTable sections;
};

Bytes record0(const Record0Fields& fields);

// The two records that end every document: 00 08 and six zero bytes.
Bytes closing_record();

}  // namespace folvane::sdoc
