#include "format/check.hpp"

#include <array>
#include <cstring>

namespace folvane_format {
namespace {

// Slicing-by-8 tables: TABLES[0] is the classic byte table, TABLES[k][b] the register change of
// byte b followed by k zero bytes.
using SliceTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr SliceTables make_tables() {
    SliceTables t{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t r = b;
        for (int i = 0; i < 8; ++i) r = (r & 1u) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        t[0][b] = r;
    }
    for (size_t k = 1; k < 8; ++k)
        for (size_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFFu];
    return t;
}

constexpr SliceTables TABLES = make_tables();
static_assert(TABLES[0][1] == 0x77073096u && TABLES[0][2] == 0xEE0E612Cu);

}  // namespace

uint32_t crc32_register(ByteView bytes, uint32_t start) {
    uint32_t r = start;
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    while (n >= 8) {
        // Little-endian assembly of the two words, independent of the host's byte order.
        const uint32_t lo =
            r ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
        const uint32_t hi =
            uint32_t{p[4]} | uint32_t{p[5]} << 8 | uint32_t{p[6]} << 16 | uint32_t{p[7]} << 24;
        r = TABLES[7][lo & 0xFFu] ^ TABLES[6][(lo >> 8) & 0xFFu] ^ TABLES[5][(lo >> 16) & 0xFFu] ^
            TABLES[4][lo >> 24] ^ TABLES[3][hi & 0xFFu] ^ TABLES[2][(hi >> 8) & 0xFFu] ^
            TABLES[1][(hi >> 16) & 0xFFu] ^ TABLES[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n-- > 0) r = (r >> 8) ^ TABLES[0][(r ^ *p++) & 0xFFu];
    return r;
}

}  // namespace folvane_format
