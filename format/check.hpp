// The 16-bit check of sealed records and of name hashes: the CRC-32 register of IEEE 802.3
// (reflected polynomial 0xEDB88320) started at all ones, with no final inversion, low half kept.
// It therefore equals (~crc32(bytes)) & 0xFFFF for the usual finished CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/bytes.hpp"

namespace folvane_format {

// A sealed record opens with 04, its type and the check of its payload (big-endian); the payload
// follows.
inline constexpr size_t SEAL_HEAD_SIZE = 4;

// The register of a fresh CRC-32, before any byte.
inline constexpr uint32_t CRC32_START = 0xFFFFFFFFu;

// The CRC-32 register after the bytes, from the given start; not inverted. Processes eight bytes
// a step.
uint32_t crc32_register(ByteView bytes, uint32_t start = CRC32_START);

// The check of a payload that comes in pieces, given in order: after the last, `value` is the
// check of their bytes joined.
class PayloadCheck {
  public:
    void add(ByteView piece) { m_register = crc32_register(piece, m_register); }
    uint16_t value() const { return static_cast<uint16_t>(m_register); }

  private:
    uint32_t m_register = CRC32_START;
};

// The check of a payload: 0xFFFF for no bytes.
inline uint16_t record_check(ByteView payload) {
    PayloadCheck check;
    check.add(payload);
    return check.value();
}

}  // namespace folvane_format
