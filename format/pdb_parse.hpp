// A plain Palm database parser: title, type and creator, and the bytes of each record. It serves
// `info` and the screenshot, which want any Palm database split up, not a document opened.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "format/bytes.hpp"

namespace folvane_format::pdb {

struct Database {
    std::string title;  // decoded from Windows-1252
    std::array<uint8_t, 8> type_creator{};
    std::vector<ByteView> records;  // views into the bytes given to `parse`
};

// Reads only the header and the record list; the records are views into `file`, which must
// outlive the result, so that a mapped file of gigabytes is neither read whole nor copied. Fails with "file
// too small to be a Palm database", "truncated record list" or "record {i} has bad bounds".
std::expected<Database, std::string> parse(ByteView file);

}  // namespace folvane_format::pdb
