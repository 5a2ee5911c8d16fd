// Big- and little-endian writers and readers over byte vectors and spans. Every multi-byte field
// of the document formats is written through these, never by copying structs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace folvane_format {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

inline void put_u8(Bytes& out, uint8_t v) {
    out.push_back(v);
}
inline void put_be16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
inline void put_be32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
inline void put_le16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put_le32(Bytes& out, uint32_t v) {
    for (int shift = 0; shift <= 24; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Overwrites a field already reserved in `out`; the caller guarantees the room.
inline void set_be16(Bytes& out, size_t at, uint16_t v) {
    out.at(at) = static_cast<uint8_t>(v >> 8);
    out.at(at + 1) = static_cast<uint8_t>(v);
}
inline void set_be32(Bytes& out, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) out.at(at + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Readers return nothing when the field does not lie wholly inside the bytes.
inline std::optional<uint8_t> get_u8(ByteView b, size_t at) {
    if (at >= b.size()) return std::nullopt;
    return b[at];
}
inline std::optional<uint16_t> get_be16(ByteView b, size_t at) {
    if (at > b.size() || b.size() - at < 2) return std::nullopt;
    return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}
inline std::optional<uint32_t> get_be32(ByteView b, size_t at) {
    if (at > b.size() || b.size() - at < 4) return std::nullopt;
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
inline std::optional<uint16_t> get_le16(ByteView b, size_t at) {
    if (at > b.size() || b.size() - at < 2) return std::nullopt;
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::optional<uint32_t> get_le32(ByteView b, size_t at) {
    if (at > b.size() || b.size() - at < 4) return std::nullopt;
    return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) |
           (uint32_t{b[at + 3]} << 24);
}

}  // namespace folvane_format
