// The 16-bit check of sealed records and of name hashes: the CRC-32 register of IEEE 802.3
// (reflected polynomial 0xEDB88320) started at all ones, with no final inversion, low half kept.
// It therefore equals (~crc32(bytes)) & 0xFFFF for the usual finished CRC-32.
#pragma once

#include <cstdint>

#include "format/bytes.hpp"

namespace folvane_format {

// The CRC-32 register after the bytes, from the given start (0xFFFFFFFF for a fresh one); not
// inverted. Processes eight bytes a step.
uint32_t crc32_register(ByteView bytes, uint32_t start = 0xFFFFFFFFu);

// The check of a payload: 0xFFFF for no bytes.
inline uint16_t record_check(ByteView payload) {
    return static_cast<uint16_t>(crc32_register(payload));
}

}  // namespace folvane_format
