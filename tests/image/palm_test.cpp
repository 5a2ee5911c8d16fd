/*
 * Checks the packing of pictures into Palm bitmap rows and the three compressions of those rows.
 * The packing tests build small pictures and compare whole records byte by byte. The compression
 * tests work on rows that are already packed, first with results worked out by hand, then beside
 * pnmtopalm on a generated picture. Where the two PackBits encoders may differ, palmtopnm decodes
 * our output and the pixels are compared instead.
 */
#include "image/palm.hpp"

#include <gtest/gtest.h>

#include "image/image.hpp"
#include "tools.hpp"

namespace folvane::image::palm {
namespace {

using Bytes = std::vector<uint8_t>;

// One row, as wide as the number of samples; flags of 0 make it grey, where pix::kColour would
// give three planes.
pix::Pixmap grey_row(std::vector<uint8_t> samples) {
    auto p = pix::Pixmap::create(static_cast<uint32_t>(samples.size()), 1, 0);
    std::ranges::copy(samples, p->drawn_plane(0).begin());
    return std::move(*p);
}

Bytes packed(const pix::Pixmap& p, uint32_t depth) {
    // Rows are padded to whole 16-bit words: three pixels at depth 1 give (3 + 15) >> 4 = 1 word,
    // so 2 bytes.
    const uint32_t row_bytes = ((p.width() * depth + 15) >> 4) * 2;
    Bytes record(size_t{row_bytes} * p.height(), 0);
    auto end = encode_bitmap(record, 0, row_bytes, 0, 0, p.width(), p.height(), p, packer_for(depth));
    // A failure is recorded but does not stop the test, so the caller still compares the record.
    EXPECT_TRUE(end);
    return record;
}

// Grey is inverted: white packs to 0 and black to the highest value. At depths 2 and 4 the unused
// part of the last byte written is filled with ones, so three white pixels at depth 2 are 00 00 00
// 11, or 0x03; at depth 1 it stays zero.
TEST(PalmPack, GreyDepths) {
    EXPECT_EQ(packed(grey_row({255, 255, 255}), 1), (Bytes{0x00, 0x00}));
    EXPECT_EQ(packed(grey_row({0, 0, 0}), 1), (Bytes{0xE0, 0x00}));
    EXPECT_EQ(packed(grey_row({255, 255, 255}), 2), (Bytes{0x03, 0x00}));
    EXPECT_EQ(packed(grey_row({255, 255, 255}), 4), (Bytes{0x00, 0x0F}));
    EXPECT_EQ(packed(grey_row({85}), 2), (Bytes{0xBF, 0x00}));  // value 2, then 3s
}

TEST(PalmPack, ColourDepths) {
    auto p = pix::Pixmap::create(4, 1, pix::kColour);
    const uint8_t px[4][3] = {{255, 0, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}};
    for (uint32_t x = 0; x < 4; ++x) {
        for (uint32_t c = 0; c < 3; ++c) p->drawn_plane(c)[x] = px[x][c];
    }
    EXPECT_EQ(packed(*p, 8), (Bytes{125, 95, 0, 255}));
    const Bytes sixteen = packed(*p, 16);
    // Five bits of red, six of green and five of blue, high byte first: red is F800 and blue 001F.
    EXPECT_EQ(sixteen, (Bytes{0xF8, 0x00, 0x00, 0x1F, 0xFF, 0xFF, 0x00, 0x00}));
    // A grey picture cannot be packed at 8 bits.
    Bytes record(4, 0);
    EXPECT_EQ(encode_bitmap(record, 0, 4, 0, 0, 1, 1, grey_row({1}), pack_8bit).error(),
              ImageCode::NotColour);
    // A run past the row's end.
    EXPECT_EQ(encode_bitmap(record, 0, 4, 0, 0, 2, 1, grey_row({1}), pack_1bit).error(),
              ImageCode::NotEstablished);
}

TEST(PalmCompress, Encodings) {
    const Bytes white(256, 0);
    // The first row sends everything, a mask byte before each 8 bytes, so 18 bytes; the 15 rows
    // equal to the one above need only their two masks, so 30 more.
    EXPECT_EQ(scanline_size(white, 16, 16), 48u);
    auto c = compress(white, 16, 16, 8);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->compression_type, kRle);  // RLE 32 ties PackBits 32 and wins
    // The leading word counts itself: 2 + 16 rows × 2 bytes = 34, or 0x22.
    Bytes expected{0x00, 0x22};
    for (int i = 0; i < 16; ++i) expected.insert(expected.end(), {0x10, 0x00});
    EXPECT_EQ(c->data, expected);

    Bytes ramps;
    for (int r = 0; r < 16; ++r) {
        for (uint8_t v = 0; v < 16; ++v) ramps.push_back(v);
    }
    auto s = compress(ramps, 16, 16, 8);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->compression_type, kScanline);
    EXPECT_EQ(s->data.size(), 50u);
    EXPECT_EQ(s->data[0], 0x00);
    EXPECT_EQ(s->data[1], 0x32);
    EXPECT_EQ(s->data[2], 0xFF);
    // Bytes 2 to 19 hold the first row, so the second row's first mask is here, and byte 49 is the
    // last row's final mask.
    EXPECT_EQ(s->data[20], 0x00);
    EXPECT_EQ(s->data[49], 0x00);

    EXPECT_FALSE(compress(Bytes{1, 2}, 2, 1, 8));  // S 3, RLE 4, PackBits 3: nothing saved

    const Bytes two_hundred(200, 7);
    // A repeat run stops at 127 units: 0x82 is -126, meaning 127 copies, and 0xB8 is -72, meaning
    // the other 73.
    EXPECT_EQ(packbits(two_hundred, 200, 1, 8), (Bytes{0x82, 7, 0xB8, 7}));
    EXPECT_EQ(rle(two_hundred, 200, 1), (Bytes{200, 7}));
    // At depth 16 the unit is two bytes, so these ten bytes are five equal units and 0xFC, or -4,
    // covers them.
    EXPECT_EQ(packbits(Bytes{1, 2, 1, 2, 1, 2, 1, 2, 1, 2}, 10, 1, 16), (Bytes{0xFC, 1, 2}));
    EXPECT_EQ(packbits(Bytes{'A', 'A', 'B', 'B', 'B'}, 5, 1, 8), (Bytes{0x01, 'A', 'A', 0xFE, 'B'}));
}

// Our encoders beside pnmtopalm's on the same packed rows.
TEST(PalmCompress, MatchesPnmtopalm) {
    FOLVANE_NEED_TOOL("pnmtopalm");
    FOLVANE_NEED_TOOL("convert");
    const auto dir = testing::scratch();
    const std::string pgm = (dir / "palm-compress.pgm").string();
    ASSERT_TRUE(
        testing::run("convert -seed 5 -size 70x23 plasma:fractal -colorspace gray -depth 8 pgm:" + pgm));
    for (uint32_t depth : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(depth);
        const std::string d = " -depth " + std::to_string(depth) + " ";
        auto plain = testing::run("pnmtopalm" + d + pgm);
        if (!plain) {
            ADD_FAILURE() << "pnmtopalm failed";
            continue;
        }
        // The 16-byte header is big-endian, with the height at bytes 2 and 3 and the row bytes at
        // 4 and 5; the rows follow it.
        const uint32_t row_bytes = (uint32_t{(*plain)[4]} << 8) | (*plain)[5];
        const uint32_t height = (uint32_t{(*plain)[2]} << 8) | (*plain)[3];
        ASSERT_GE(plain->size(), 16 + size_t{row_bytes} * height);
        const std::span<const uint8_t> rows(plain->data() + 16, size_t{row_bytes} * height);
        // Scanline and RLE leave no choice: their bytes must be pnmtopalm's.
        struct Method {
            const char* option;
            Bytes ours;
        };
        const Method methods[] = {{"-scanline_compression", scanline(rows, row_bytes, height)},
                                  {"-rle_compression", rle(rows, row_bytes, height)}};
        for (const Method& m : methods) {
            SCOPED_TRACE(m.option);
            auto theirs = testing::run(std::string("pnmtopalm") + d + m.option + " " + pgm);
            ASSERT_TRUE(theirs);
            ASSERT_GE(theirs->size(), 18u);
            // The stored size includes its own two bytes, hence the + 2 in the comparison.
            const size_t size = (size_t{(*theirs)[16]} << 8) | (*theirs)[17];
            ASSERT_EQ(size, m.ours.size() + 2);
            EXPECT_EQ(
                Bytes(theirs->begin() + 18, theirs->begin() + 18 + static_cast<ptrdiff_t>(m.ours.size())),
                m.ours);
        }
        // pnmtopalm's PackBits also makes repeat runs of two units, ours only from three: ours is
        // checked by decoding it with palmtopnm.
        if (depth < 8 && testing::have_tool("palmtopnm")) {  // its 8-bit grey map is its own
            const Bytes ours = packbits(rows, row_bytes, height, depth);
            // The plain file's header already has the right dimensions and depth, so only the
            // compression fields change.
            Bytes bitmap(plain->begin(), plain->begin() + 16);
            bitmap[6] = 0x80;  // compressed
            bitmap[9] = 2;     // version
            bitmap[13] = kPackBits;
            bitmap.push_back(static_cast<uint8_t>((ours.size() + 2) >> 8));
            bitmap.push_back(static_cast<uint8_t>(ours.size() + 2));
            bitmap.insert(bitmap.end(), ours.begin(), ours.end());
            const auto file = dir / "palm-packbits.palm";
            testing::write_file(file, bitmap);
            const auto plain_file = dir / "palm-plain.palm";
            testing::write_file(plain_file, *plain);
            auto decoded = testing::run("palmtopnm " + file.string() + " 2>/dev/null");
            // Both files go through the same decoder, so its grey mapping cancels out.
            auto reference = testing::run("palmtopnm " + plain_file.string() + " 2>/dev/null");
            ASSERT_TRUE(decoded);
            ASSERT_TRUE(reference);
            EXPECT_EQ(*decoded, *reference);
        }
        if (depth == 1) {
            EXPECT_EQ(scanline_size(rows, row_bytes, height), scanline(rows, row_bytes, height).size());
        }
    }
}

}  // namespace
}  // namespace folvane::image::palm
