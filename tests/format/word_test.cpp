#include "format/word.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace folvane_format::word {
namespace {

TEST(Word, AsciiWhenNoByteHasItsHighBit) {
    for (size_t at = 0; at < 8; ++at) {
        for (const uint8_t b : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t{0xC3}, uint8_t{0xFF}}) {
            std::array<uint8_t, 8> bytes;
            bytes.fill('a');
            bytes[at] = b;
            SCOPED_TRACE(testing::Message() << "byte " << int{b} << " at " << at);
            EXPECT_EQ(is_ascii(load(bytes.data())), b < 0x80);
        }
    }
}

// Every set of zero bytes among ASCII bytes of every other value, alike (1 and 0x7F, whose sums come
// closest to carrying, among them) or mixed: the count a byte-by-byte walk makes.
TEST(Word, ZeroBytesOfAsciiWordsCountedAsBytesAreWalked) {
    for (unsigned zeros = 0; zeros < 256; ++zeros) {
        for (unsigned other = 1; other < 0x80; ++other) {
            for (const bool mixed : {false, true}) {
                std::array<uint8_t, 8> bytes;
                int expected = 0;
                for (size_t i = 0; i < 8; ++i) {
                    const bool zero = (zeros >> i & 1u) != 0;
                    const size_t value = mixed ? 1 + (other + 37 * i) % 0x7F : other;
                    bytes[i] = zero ? 0 : static_cast<uint8_t>(value);
                    expected += zero ? 1 : 0;
                }
                ASSERT_EQ(zero_bytes_in_ascii(load(bytes.data())), expected)
                    << "zeros " << zeros << " other " << other << " mixed " << mixed;
                ASSERT_EQ(no_zero_byte_in_ascii(load(bytes.data())), expected == 0);
            }
        }
    }
}

// The place a byte-by-byte walk finds, for words differing in any set of bytes.
TEST(Word, FirstDifferenceIsTheFirstUnequalByteInMemory) {
    std::mt19937 random(8);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 5000; ++round) {
        std::array<uint8_t, 8> a;
        for (uint8_t& b : a) b = static_cast<uint8_t>(byte(random));
        std::array<uint8_t, 8> b = a;
        const auto mask = static_cast<unsigned>(byte(random)) | 1u << (round % 8);
        for (size_t i = 0; i < 8; ++i)
            if ((mask >> i & 1u) != 0) b[i] = static_cast<uint8_t>(b[i] ^ (1u << (round % 8)));
        size_t expected = 0;
        while (a[expected] == b[expected]) ++expected;
        EXPECT_EQ(first_difference(load(a.data()) ^ load(b.data())), expected) << "mask " << mask;
    }
}

}  // namespace
}  // namespace folvane_format::word
