// A plain Palm database parser: title, type and creator, and the bytes of each record, by the
// layout of format/pdb.hpp. It serves `info` and the screenshot, which want any Palm database split
// up, not a document opened; the document reader takes its title from here too.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "format/bytes.hpp"
#include "format/pdb.hpp"

namespace folvane_format::pdb {

// Where a record lies in its file.
struct RecordPlace {
    uint64_t offset = 0;
    uint64_t length = 0;
};

// A database as its header and record list give it, without its records' bytes.
struct Layout {
    std::string title;  // decoded from Windows-1252
    std::array<uint8_t, 8> type_creator{};
    std::vector<RecordPlace> records;
};

struct Database {
    std::string title;  // decoded from Windows-1252
    std::array<uint8_t, 8> type_creator{};
    std::vector<ByteView> records;  // views into the bytes given to `parse`
};

// The title of a header (at least NAME_SIZE bytes): its name up to the first zero byte, decoded
// from Windows-1252.
std::string title_of(ByteView header);

// How many of a file's first bytes `parse_layout` reads: the header and, when `head` holds the
// header, the record list its count announces.
size_t layout_size(ByteView head);

// The header and the record list of a file of `file_size` bytes, from `head`, its first bytes (at
// least `layout_size` of them, or the whole file when it is shorter). Fails as `parse` does.
std::expected<Layout, std::string> parse_layout(ByteView head, uint64_t file_size);

// Reads only the header and the record list; the records are views into `file`, which must
// outlive the result. Fails with "file too small to be a Palm database", "truncated record list"
// or "record {i} has bad bounds".
std::expected<Database, std::string> parse(ByteView file);

}  // namespace folvane_format::pdb
