// The text records of a document: 4096-byte blocks, eight to a 04 00 record, each stored or
// Huffman-coded with the alphabets of DEFLATE (RFC 1951) under one model a record. The bits come
// from 32-bit big-endian words, least significant bit first, and no block headers are written.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "format/bytes.hpp"
#include "format/read/doc.hpp"
#include "format/read/error.hpp"

namespace folvane_format::read::inflate {

// A canonical Huffman code (RFC 1951, section 3.2.2) ready for decoding.
struct Code {
    // Fast table over the next 10 bits: symbol << 4 | length, or 0 when the code is longer.
    std::vector<uint16_t> fast;
    std::array<uint16_t, 16> count{};  // codes of each length
    std::vector<uint16_t> symbols;     // symbols ordered by code
    uint16_t symbol_count = 0;
};

struct Model {
    Code literal;   // literal/length alphabet
    Code distance;  // distance alphabet
};

std::expected<Model, Error> dynamic_tables(ByteView model);

inline constexpr size_t kBlockSize = 4096;
inline constexpr std::string_view kBlockOverflow = "text record block longer than 4 KB";

// Decodes one coded block into at most `limit` bytes; `overflow` is the Damaged text when the
// block would give more.
std::expected<Bytes, Error> decode_block(const Model& model, ByteView block, size_t limit,
                                         std::string_view overflow);

using Slot = std::expected<Bytes, Error>;

// The eight block slots of one 04 00 record.
std::expected<std::array<Slot, 8>, Error> decode_record(ByteView record);

// Appends the text bytes of [from, to) to `out`. Safe to call from several threads.
std::expected<void, Error> read_text_record(const Document& doc, uint32_t from, uint32_t to, Bytes& out);

}  // namespace folvane_format::read::inflate
