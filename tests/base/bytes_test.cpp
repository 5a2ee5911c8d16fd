/*
 * Appends integers in both byte orders, reads them back by offset, and checks that reads past the
 * end give nothing.
 */
#include "base/bytes.hpp"

#include <gtest/gtest.h>

namespace folvane::base {
namespace {

TEST(Bytes, WritesBothByteOrders) {
    Bytes out;
    put_be16(out, 0x0102);
    put_be32(out, 0x03040506);
    put_le16(out, 0x0708);
    put_le32(out, 0x090A0B0C);
    EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5, 6, 8, 7, 0x0C, 0x0B, 0x0A, 9}));
    EXPECT_EQ(get_be32(out, 2), 0x03040506u);
    EXPECT_EQ(get_le32(out, 8), 0x090A0B0Cu);
}

TEST(Bytes, ReadersRefuseFieldsPastTheEnd) {
    const Bytes b{1, 2, 3};
    EXPECT_EQ(get_be16(b, 1), 0x0203);
    EXPECT_FALSE(get_be16(b, 2));
    EXPECT_FALSE(get_be32(b, 0));
    // SIZE_MAX + 4 wraps to 3, the buffer's size, so an end found by adding would seem to fit.
    EXPECT_FALSE(get_be32(b, SIZE_MAX));
    EXPECT_FALSE(get_u8(b, 3));
}

}  // namespace
}  // namespace folvane::base
