// Sealed records and the text-record compressor of dIzev documents.
//
// Every record but record 0 and the two closing records is sealed: 04, a type byte, the 16-bit
// check of the payload (format/check.hpp), then the payload.
//
// Text and name records are compressed with a variant of deflate (RFC 1951): LZ77 matches, then
// dynamic Huffman codes with exactly the alphabets, extra bits and model layout of a deflate
// dynamic block, but framed by the record rather than by block headers. One model serves up to
// eight blocks; each block ends with its own end-of-block code, starts on a 4-byte boundary of the
// record and may instead be stored as it is; and every coded piece (model or block) is kept as
// 32-bit big-endian words whose bits are read from the least significant bit upward.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "format/bytes.hpp"
#include "format/check.hpp"
#include "format/store.hpp"

namespace folvane_format {

// 04, the type, the check of the payload (big-endian), then a copy of the payload.
Bytes seal_record(uint8_t type, ByteView payload);
// Seals the bytes behind four placeholder bytes at the front of `buffer`, in place.
void seal_in_place(Bytes& buffer, uint8_t type);

namespace deflate {

// A literal (length 0, `value` the byte) or a match (length 3 to 258, `value` the distance).
struct Token {
    uint16_t length;
    uint16_t value;
    bool operator==(const Token&) const = default;
};

inline constexpr size_t LITLEN_SYMBOLS = 286;
inline constexpr size_t DIST_SYMBOLS = 30;
inline constexpr size_t CODELEN_SYMBOLS = 19;
inline constexpr uint16_t END_OF_BLOCK = 256;

// The Huffman code of one group of blocks; codes are stored bit-reversed, ready to be emitted
// least significant bit first.
struct Code {
    std::array<uint8_t, LITLEN_SYMBOLS> litlen_lengths{};
    std::array<uint16_t, LITLEN_SYMBOLS> litlen_codes{};
    std::array<uint8_t, DIST_SYMBOLS> dist_lengths{};
    std::array<uint16_t, DIST_SYMBOLS> dist_codes{};
};

// One item of a run-length coded sequence of code lengths: a symbol 0 to 18 and, for 16, 17
// and 18, its extra bits.
struct RunItem {
    uint8_t symbol;
    uint8_t extra;
    bool operator==(const RunItem&) const = default;
};

std::vector<Token> find_matches(ByteView block);
// The longest match at `position` with the positions before it inserted; for tests.
Token longest_match(ByteView block, size_t position);

Code count_symbols(std::span<const std::vector<Token>> blocks);
// Length-limited Huffman code lengths for the counts (used as 16-bit values).
void code_lengths(std::span<const uint16_t> counts, unsigned limit, std::span<uint8_t> lengths);
void canonical_codes(std::span<const uint8_t> lengths, std::span<uint16_t> codes);
std::vector<RunItem> run_lengths(std::span<const uint8_t> lengths);

// The model bytes (unpadded): the dynamic-block header of RFC 1951 without its first three bits.
Bytes write_model(const Code& code);
// The coded block (unpadded), ending with the end-of-block code.
Bytes write_block(std::span<const Token> tokens, const Code& code);
// Appends 0 to 3 pad bytes so that a piece starting at record offset `offset` ends on a 4-byte
// boundary; returns the pad count.
uint8_t pad_to_word(Bytes& piece, uint32_t offset);
// Reverses the bytes of each 4-byte group of a padded coded piece.
void reverse_words(Bytes& piece);

inline constexpr size_t TEXT_RECORD_SPAN = 32768;
inline constexpr size_t TEXT_BLOCK_SIZE = 4096;

// The sealed text record (type 0x00) of one piece of text of 1 to 32768 bytes. With a trace,
// the store operations of the zAdozA writer for the same record are appended to it.
Bytes text_record(ByteView piece, StoreTrace* trace = nullptr);
// The text records of a whole text: one per 32768 bytes, none for an empty text.
std::vector<Bytes> text_records(ByteView text);

// A sealed name record (types 0x0F and 0x10): the head, then two or three lists of chunks, each
// list with its own model and each chunk coded as one block.
Bytes compress_record(uint8_t type, ByteView head, std::span<const std::vector<Bytes>> lists);

// A text record around one coded chunk of a name record, so that the chunk can be decoded like
// a text record: `model_piece` and `block_piece` as stored (padded and word-reversed).
Bytes type0_record(ByteView model_piece, ByteView block_piece);

}  // namespace deflate
}  // namespace folvane_format
