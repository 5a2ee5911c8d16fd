/*
 * Checks the 16-bit record check and the sealing built on it. The check is the low half of the
 * CRC-32 register before its final inversion, so zlib's `crc32` serves as the reference. Sealing
 * puts four bytes before a payload: 0x04, the given code, and the check of the payload alone, high
 * byte first.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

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

TEST(RecordCheck, PiecesGiveTheCheckOfTheWhole) {
    std::mt19937 rng(11);
    Bytes b(70000);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    // Each list holds ascending cut offsets, and the last piece runs to the end. {9, 9, 4099}
    // includes an empty piece in the middle, {0} one at the front and {70000} one at the end.
    const std::vector<std::vector<size_t>> cuts = {{},     {0}, {1}, {7, 8}, {9, 9, 4099}, {65536, 69999},
                                                   {70000}};
    for (const auto& at : cuts) {
        SCOPED_TRACE(testing::PrintToString(at));
        PayloadCheck check;
        size_t from = 0;
        for (const size_t to : at) {
            check.add(ByteView(b).subspan(from, to - from));
            from = to;
        }
        check.add(ByteView(b).subspan(from));
        EXPECT_EQ(check.value(), record_check(b));
    }
    EXPECT_EQ(PayloadCheck().value(), record_check({}));
}

TEST(SealRecord, HeadAndPayload) {
    EXPECT_EQ(seal_record(0x05, {}), (Bytes{0x04, 0x05, 0xFF, 0xFF}));
    EXPECT_EQ(seal_record(0x00, bytes_of("a")), (Bytes{0x04, 0x00, 0x41, 0xBC, 0x61}));
    EXPECT_EQ(seal_record(0x11, bytes_of("abc")), (Bytes{0x04, 0x11, 0xBE, 0x3D, 0x61, 0x62, 0x63}));
}

TEST(SealRecord, PlaceholderFormEqualsPayloadForm) {
    // The four 9s are room for the head and are overwritten; they don't enter the check.
    Bytes buffer = {9, 9, 9, 9, 'x', 'y', 'z'};
    seal_in_place(buffer, 0x10);
    EXPECT_EQ(buffer, seal_record(0x10, bytes_of("xyz")));
}

}  // namespace
}  // namespace folvane_format
