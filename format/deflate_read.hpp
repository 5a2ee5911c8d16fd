// A decoder of single compressed records of the text-record layout (04 00), for `info`: every
// block of the record concatenated, or nothing on any fault. The document reader has its own,
// cached decoder with error texts (format/read/inflate).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "format/bytes.hpp"

namespace folvane_format::deflate {

// Copies `bytes` with every group of 4 bytes reversed (a last group of 1 to 3 too), so that the
// stored 32-bit big-endian words read as numbers, least significant byte first.
Bytes swap_words(ByteView bytes);

// Bits least significant first from a byte string; a byte past the end gives zero bits.
struct BitStream {
    ByteView bytes;
    uint64_t position = 0;  // in bits
    uint32_t bit();
};

// An n-bit number, the first bit taken as its least significant.
uint32_t read_bits(BitStream& in, unsigned n);

// A canonical code (RFC 1951, section 3.2.2) as a map from (length, code) to symbol.
struct DecodingMap {
    std::array<uint16_t, 16> first_code{};
    std::array<uint16_t, 16> count{};
    std::array<uint16_t, 16> first_index{};
    std::vector<uint16_t> symbols;  // by length, then code
    bool empty() const { return symbols.empty(); }
};

std::optional<DecodingMap> decoding_map(const std::vector<uint8_t>& lengths);

// One symbol, its code read bit by bit; nothing after 16 bits without a match.
std::optional<uint16_t> read_symbol(const DecodingMap& map, BitStream& in);

// The bytes of all blocks of a 04 00 record, each block at most `limit` bytes; nothing on a fault.
std::optional<Bytes> read_text_record(ByteView record, size_t limit);
// The furthest `read_text_record` reads into a record, whatever its length: its segment offsets
// count 4-byte words in 16 bits. Its first bytes up to there decode the same.
inline constexpr size_t TEXT_RECORD_REACH = 4 * size_t{0xFFFF};

}  // namespace folvane_format::deflate
