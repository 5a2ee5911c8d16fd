#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "format/check.hpp"
#include "format/deflate.hpp"

namespace folvane_format {
namespace {

Bytes bytes_of(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

TEST(RecordCheck, KnownVectors) {
    EXPECT_EQ(record_check({}), 0xFFFF);
    EXPECT_EQ(record_check(bytes_of("a")), 0x41BC);
    EXPECT_EQ(record_check(bytes_of("abc")), 0xBE3D);
}

TEST(RecordCheck, EqualsComplementOfZlibCrc32) {
    std::mt19937 rng(7);
    for (size_t n : {0u, 1u, 7u, 8u, 9u, 63u, 64u, 1000u, 4099u, 65536u}) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<uint8_t>(rng());
        const uLong z = crc32(0L, b.data(), static_cast<uInt>(b.size()));
        SCOPED_TRACE(n);
        EXPECT_EQ(record_check(b), static_cast<uint16_t>(~z & 0xFFFF));
        EXPECT_EQ(crc32_register(b), static_cast<uint32_t>(~z));
    }
}

TEST(SealRecord, HeadAndPayload) {
    EXPECT_EQ(seal_record(0x05, {}), (Bytes{0x04, 0x05, 0xFF, 0xFF}));
    EXPECT_EQ(seal_record(0x00, bytes_of("a")), (Bytes{0x04, 0x00, 0x41, 0xBC, 0x61}));
    EXPECT_EQ(seal_record(0x11, bytes_of("abc")), (Bytes{0x04, 0x11, 0xBE, 0x3D, 0x61, 0x62, 0x63}));
}

TEST(SealRecord, PlaceholderFormEqualsPayloadForm) {
    Bytes buffer = {9, 9, 9, 9, 'x', 'y', 'z'};
    seal_in_place(buffer, 0x10);
    EXPECT_EQ(buffer, seal_record(0x10, bytes_of("xyz")));
}

}  // namespace
}  // namespace folvane_format
