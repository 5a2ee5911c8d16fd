// The published Palm Doc compression (compression type 2 of TEXtREAd texts): back-references of
// distance 1 to 2047 and length 3 to 10, a blank and a character 0x40-0x7F as one byte, runs of
// 1 to 8 bytes 0x01-0x08 or 0x80-0xFF behind a count byte, every other byte as itself.
#pragma once

#include "format/bytes.hpp"

namespace folvane_format::palmdoc {

inline constexpr size_t RECORD_SIZE = 4096;

// Compresses the bytes of one text record (at most 4096 bytes are in use). Cannot fail.
Bytes compress(ByteView text);

}  // namespace folvane_format::palmdoc
