/*
 * Checks how the opening bytes of a file are matched to an image kind. One table feeds hand-made
 * starts to sniff_kind, several of them in pairs that sit on either side of a limit. The other
 * tests show that bytes after the Palm header have no effect, and that the order of SNIFFERS
 * agrees with the numbers behind ImageKind.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "image/image.hpp"

namespace folvane::image {
namespace {

using imgload::sniff_kind;

TEST(SniffKind, TableOfStarts) {
    struct Case {
        std::vector<uint8_t> bytes;
        ImageKind kind;
    };
    // In the ISX rows, bytes 4 and 5 form a little-endian number that must reach 16: 0F 00 is 15
    // and fails, 10 00 is 16 and 00 01 is 256. The Palm fields are big-endian, and row bytes times
    // height is bounded: 220 × 200 = 44000 passes, 66000 does not.
    const Case cases[] = {
        {{}, ImageKind::None},
        {{0x42, 0x4D}, ImageKind::Bmp},
        {{'G', 'I', 'F'}, ImageKind::Gif},
        {{'G', 'I', 'F', 'x', 'y', 'z'}, ImageKind::Gif},
        {{0xFF, 0xD8, 0xFF, 0xDB}, ImageKind::None},
        {{0xFF, 0xD8, 0xFF, 0xE1}, ImageKind::Jpeg},
        {{0xFF, 0xD8, 0xFF, 0xFE}, ImageKind::Jpeg},
        {{0xFF, 0xD8, 0xFF, 0xE0}, ImageKind::Jpeg},
        {{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A}, ImageKind::None},
        {{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, ImageKind::Png},
        {{0x49, 0x53, 0x58, 0x00, 0x0F, 0x00}, ImageKind::None},
        {{0x49, 0x53, 0x58, 0x00, 0x10, 0x00}, ImageKind::Isx},
        {{0x49, 0x53, 0x58, 0x00, 0x00, 0x01}, ImageKind::Isx},
        {{0x49, 0x53, 0x5C, 0x00, 0x10, 0x00}, ImageKind::IsBackslash},
        {{0x49, 0x53, 0x5C, 0x00, 0x0F, 0x00}, ImageKind::None},
        // Palm bitmap: width 20, height 10, rowBytes 4, flags 0, pixelSize 1, version 1, type 255.
        {{0, 20, 0, 10, 0, 4, 0, 0, 1, 1, 0, 0, 0, 255, 0, 0}, ImageKind::PalmBitmap},
        {{0, 20, 0, 10, 0, 3, 0, 0, 1, 1, 0, 0, 0, 255, 0, 0}, ImageKind::None},     // rowBytes 3
        {{0, 20, 0, 10, 0, 4, 0x80, 0, 1, 1, 0, 0, 0, 255, 0, 0}, ImageKind::None},  // compressed flag
        {{0, 20, 0, 10, 0, 4, 0, 0, 3, 1, 0, 0, 0, 255, 0, 0}, ImageKind::None},     // pixelSize 3
        {{0, 20, 0, 10, 0, 4, 0x64, 0, 1, 1, 0, 0, 0, 255, 0, 0},
         ImageKind::PalmBitmap},                                                  // 0x4000|0x2000|0x0400
        {{0, 20, 0, 10, 0, 4, 0, 0, 1, 3, 0, 0, 0, 255, 0, 0}, ImageKind::None},  // version 3
        {{0, 20, 0, 10, 0, 4, 0, 0, 1, 1, 0, 0, 0, 3, 0, 0}, ImageKind::None},    // compression 3
        {{0, 20, 0, 10, 0, 4, 0, 0, 1, 1, 0, 0, 0, 255, 0, 1}, ImageKind::None},  // reserved
        {{0, 110, 0x01, 0x2C, 0, 220, 0, 0, 16, 1, 0, 0, 0, 0, 0, 0}, ImageKind::None},  // 300 × 220 bytes
        {{0, 110, 0, 200, 0, 220, 0, 0, 16, 1, 0, 0, 0, 0, 0, 0}, ImageKind::PalmBitmap},
        {{0, 0, 0, 10, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}, ImageKind::None},  // width 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(sniff_kind(c.bytes), c.kind);
    }
}

TEST(SniffKind, OnlyTheFirstSixteenBytesMatter) {
    std::vector<uint8_t> palm{0, 20, 0, 10, 0, 4, 0, 0, 1, 1, 0, 0, 0, 255, 0, 0};
    // The filler starts at byte 16, just after the reserved zeros at 14 and 15, so it touches no
    // header field.
    palm.resize(4000, 0xAB);
    EXPECT_EQ(sniff_kind(palm), ImageKind::PalmBitmap);
    EXPECT_EQ(sniff_kind(std::span(palm).first(16)), ImageKind::PalmBitmap);
}

TEST(SniffKind, TableOrder) {
    ASSERT_EQ(imgload::SNIFFERS.size(), 7u);
    // Entry 0 must hold the kind with value 1 and entry 6 the one with value 7, so the table and
    // the enumeration have to change together.
    for (size_t i = 0; i < imgload::SNIFFERS.size(); ++i)
        EXPECT_EQ(std::to_underlying(imgload::SNIFFERS[i].kind), i + 1);
}

}  // namespace
}  // namespace folvane::image
