// The published Palm Doc compression (compression type 2 of TEXtREAd texts): back-references of
// distance 1 to 2047 and length 3 to 10, a blank and a character 0x40-0x7F as one byte, runs of
// 1 to 8 bytes 0x01-0x08 or 0x80-0xFF behind a count byte, every other byte as itself.
#pragma once

#include "format/bytes.hpp"

namespace folvane_format::palmdoc {

inline constexpr size_t RECORD_SIZE = 4096;
// The furthest a back-reference reaches: 11 bits of distance.
inline constexpr size_t MAX_DISTANCE = 2047;

// The most bytes the compression makes of `size` bytes: a byte 0x01-0x08 or 0x80-0xFF between
// two others takes two, every other byte at most one.
constexpr size_t max_compressed_size(size_t size) {
    return size + (size + 1) / 2;
}

// Compresses the bytes of one text record (at most 4096 bytes are in use). Cannot fail.
Bytes compress(ByteView text);
// The same into `out`, answering the length written; 0 when `out` has less room than
// `max_compressed_size` of the text.
size_t compress(ByteView text, std::span<uint8_t> out);

// Why the decompression of a record stopped before its end.
enum class Damage {
    None,
    TruncatedLiteral,       // a literal run longer than what is left of the record
    TruncatedReference,     // a back-reference byte at the end of the record
    ReferenceBeforeRecord,  // a back-reference that reaches before the record's text
    TooLong,                // the record gave more than `max_size` bytes
};

// Appends the text of one compressed record to `out`. Each record decodes on its own: a
// back-reference reaches only into the text this record gave. Damage ends the record; what it
// gave so far stays in `out` (a truncated literal run gives what is there).
Damage decompress(ByteView record, Bytes& out, size_t max_size = SIZE_MAX);

// What one piece of a record gave (`decompress_piece`): its damage, and how many of its bytes it
// used.
struct Piece {
    Damage damage = Damage::None;
    size_t used = 0;
};

// Decompresses a record that comes in pieces, one after another, as `decompress` does the whole
// record: `text` holds the record's text so far, or at least its last MAX_DISTANCE bytes (all a
// back-reference reaches), and the piece's text is appended to it. A piece that ends inside a
// literal run or a back-reference uses the bytes before it; the caller puts the rest before the
// next piece. The record's `last` piece is read to its end, as `decompress` reads a record's.
Piece decompress_piece(ByteView piece, Bytes& text, bool last);

}  // namespace folvane_format::palmdoc
