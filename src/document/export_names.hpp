// The exported-name records (04 0f) of a document: its page names and, under each, its anchors,
// packed into chunks of at most 4096 bytes, at most eight chunks to a record.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "base/errors.hpp"
#include "document/names.hpp"
#include "format/bytes.hpp"

namespace folvane::document::export_names {

inline constexpr size_t kChunkLimit = 4096;
inline constexpr size_t kRecordChunks = 8;
inline constexpr size_t kMaxRecord = 0xFFFE;

// The bytes that a name's length takes in a chunk: one below 128, else two.
inline size_t length_bytes(size_t length) {
    return length < 128 ? 1 : 2;
}

// Compresses and seals a name record of two or three levels of chunks; a chunk over 4096 bytes
// and a sealed record over 0xFFFE bytes are refused with the texts given.
std::expected<folvane_format::Bytes, base::Refusal> seal(
    uint8_t type, folvane_format::ByteView head, std::span<const std::vector<folvane_format::Bytes>> lists,
    const base::Refusal& chunk_too_large, const base::Refusal& record_too_large);

// The sealed records in order; none for an empty list.
std::expected<std::vector<folvane_format::Bytes>, base::Refusal> write(const out::NameGroups& names);

}  // namespace folvane::document::export_names
