#include "image/imgout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "format/check.hpp"
#include "format/store.hpp"
#include "image/image.hpp"
#include "tools.hpp"

namespace folvane::image::imgout {
namespace {

using pix::Pixmap;

Pixmap colour(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    auto p = Pixmap::create(w, h, pix::kColour);
    std::ranges::fill(p->drawn_plane(0), r);
    std::ranges::fill(p->drawn_plane(1), g);
    std::ranges::fill(p->drawn_plane(2), b);
    return std::move(*p);
}

TEST(TileLayout, Candidates) {
    struct Case {
        uint32_t w, h, depth, tile_w, tile_h, columns, rows;
        uint16_t shape;
    };
    const Case cases[] = {
        {16, 2047, 8, 16, 2047, 1, 1, 0},       // 32768 bytes: one untiled record
        {16, 2048, 8, 16, 2048, 1, 1, 0x0B04},  // 32784 bytes: tiled, one tile
        {300, 300, 8, 64, 512, 5, 1, 0x0906},   // 256 and 128 give 6, 64 gives 5
        {512, 100, 8, 256, 128, 2, 1, 0x0708}, {256, 64, 16, 256, 64, 1, 1, 0x0608},  // 32768 + 24 bytes
        {100, 50, 8, 100, 50, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << "@" << c.depth);
        const TileLayout l = tile_layout(c.w, c.h, c.depth);
        EXPECT_EQ(l.tile_width, c.tile_w);
        EXPECT_EQ(l.tile_height, c.tile_h);
        EXPECT_EQ(l.columns, c.columns);
        EXPECT_EQ(l.rows, c.rows);
        EXPECT_EQ(l.tile_shape, c.shape);
    }
}

TEST(TileDepth, ExactDepths) {
    auto two = [](std::array<uint8_t, 3> a, std::array<uint8_t, 3> b) {
        Pixmap p = colour(2, 1, a[0], a[1], a[2]);
        for (uint32_t c = 0; c < 3; ++c) p.drawn_plane(c)[1] = b[c];
        return tile_depth(p, 0, 0, 2, 1);
    };
    EXPECT_EQ(two({255, 0, 0}, {255, 255, 255}), 8u);
    EXPECT_EQ(two({255, 0, 1}, {255, 255, 255}), 16u);
    EXPECT_EQ(two({255, 0, 0}, {100, 100, 100}), 8u);  // a palette colour decides, whatever the greys
    EXPECT_EQ(two({0, 0, 0}, {255, 255, 255}), 1u);
    auto grey = [](std::vector<uint8_t> levels) {
        auto p = Pixmap::create(static_cast<uint32_t>(levels.size()), 1, 0);
        std::ranges::copy(levels, p->drawn_plane(0).begin());
        return tile_depth(*p, 0, 0, p->width(), 1);
    };
    EXPECT_EQ(grey({0, 85, 255}), 2u);
    EXPECT_EQ(grey({0, 17, 255}), 4u);
    EXPECT_EQ(grey({0, 100}), 16u);
    std::vector<uint8_t> seventeen;
    for (uint32_t v = 0; v <= 255; v += 17) seventeen.push_back(static_cast<uint8_t>(v));
    EXPECT_EQ(grey(seventeen), 4u);
    seventeen.push_back(0);
    EXPECT_EQ(grey({0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}), 4u);
}

TEST(WriteImages, OneRecordAtThePaletteDepth) {
    Pixmap p = colour(100, 50, 255, 0, 0);
    for (uint32_t x = 0; x < 100; x += 2) p.drawn_plane(1)[x] = 255, p.drawn_plane(2)[x] = 255;  // white
    for (uint32_t requested : {image_bit::kBitDepth8, image_bit::kBitDepth16}) {
        ImageRecords out;
        out.first_record = 7;
        ASSERT_TRUE(write_images(out, requested, 0x1234, 9, p));
        ASSERT_EQ(out.records.size(), 1u);
        const auto& r = out.records[0];
        ASSERT_EQ(r.size(), 4u + 16 + 5000);
        EXPECT_EQ(r[0], 0x04);
        EXPECT_EQ(r[1], 0x04);
        const uint16_t check = folvane_format::record_check(std::span(r).subspan(4));
        EXPECT_EQ(r[2], check >> 8);
        EXPECT_EQ(r[3], check & 0xFF);
        EXPECT_EQ(r[4 + 4], 0);
        EXPECT_EQ(r[4 + 5], 100);  // rowBytes
        EXPECT_EQ(r[4 + 8], 8);    // pixelSize: the tile's exact depth, not 16
        EXPECT_EQ(r[4 + 9], 2);
        EXPECT_EQ(r[20], 0);    // white
        EXPECT_EQ(r[21], 125);  // red
        const ImageEntry& e = out.entries[0];
        EXPECT_EQ(e.key, 0x1234u);
        EXPECT_EQ(e.first_record, 7);
        EXPECT_EQ(e.tile_count, 4);
        EXPECT_EQ(e.tiled, 0);
        EXPECT_EQ(e.tile_shape, 0);
        EXPECT_EQ(e.scale_byte, 9);
        EXPECT_EQ(out.depths, 8);
    }
}

TEST(WriteImages, TilesDepthsAndTheStoreTrace) {
    // 300 × 300 of colours outside the palette: five tiles 64 wide, the last 44.
    Pixmap p = colour(300, 300, 10, 200, 30);
    ImageRecords out;
    out.first_record = 3;
    ASSERT_TRUE(write_images(out, image_bit::kBitDepth8, 1, 0, p));
    // A black-and-white picture asked at 4 bits is written at 1 bit.
    ASSERT_TRUE(
        write_images(out, image_bit::kBitDepth4 | image_bit::kCompress, 2, 0, colour(20, 4, 255, 255, 255)));
    ASSERT_EQ(out.records.size(), 6u);
    EXPECT_EQ(out.entries[0].tile_count, 5);
    EXPECT_EQ(out.entries[0].tiled, 1);
    EXPECT_EQ(out.entries[0].tile_shape, 0x0906);
    EXPECT_EQ(out.entries[1].first_record, 8);
    EXPECT_EQ(out.records[4][4 + 1], 44);  // the last tile's width
    EXPECT_EQ(out.records[5][4 + 8], 1);
    EXPECT_EQ(out.depths, 8 | 1);

    // Replayed onto the record store, the trace gives the same numbers and bytes.
    folvane_format::Store store;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(store.new_record(8));
    auto numbers = store.replay(out.trace);
    ASSERT_TRUE(numbers);
    ASSERT_EQ(numbers->size(), out.records.size());
    for (size_t i = 0; i < out.records.size(); ++i) {
        EXPECT_EQ((*numbers)[i], 3 + i);
        EXPECT_EQ(store.record_bytes((*numbers)[i]), out.records[i]) << "record " << i;
    }
}

TEST(WriteImages, Refusals) {
    auto grey = Pixmap::create(10, 10, 0);
    for (uint32_t i = 0; i < 100; ++i) grey->drawn_plane(0)[i] = static_cast<uint8_t>(i);
    ImageRecords out;
    auto packed = write_images(out, image_bit::kBitDepth8, 0, 0, *grey);
    ASSERT_FALSE(packed);
    EXPECT_EQ(packed.error(), base::Refusal(std::to_underlying(ImageCode::NotColour)));
    auto dithered = write_images(out, image_bit::kBitDepth8 | image_bit::kDither, 0, 0, *grey);
    ASSERT_FALSE(dithered);
    EXPECT_EQ(dithered.error().function().function, "FUN_10084860");
}

// Every record, stripped of its 4 seal bytes, is a Palm bitmap that palmtopnm decodes to exactly
// our converted picture, at every depth, compressed or not.
TEST(WriteImages, PalmtopnmReadsOurBitmaps) {
    FOLVANE_NEED_TOOL("palmtopnm");
    FOLVANE_NEED_TOOL("convert");
    const auto dir = testing::scratch();
    // A photograph-like picture, and one of flat areas that every compression shrinks.
    const char* sources[] = {"-seed 11 -size 45x37 plasma:fractal",
                             "-size 45x37 xc:white -fill red -draw \"circle 20,18 30,18\" -fill \"#1040a0\" "
                             "-draw \"rectangle 0,0 10,10\""};
    size_t compressed = 0;
    for (const char* options : sources) {
        SCOPED_TRACE(options);
        const std::string ppm = (dir / "records.ppm").string();
        ASSERT_TRUE(testing::run(std::string("convert ") + options + " -depth 8 ppm:" + ppm));
        auto source = testing::parse_pnm(testing::read_file(ppm));
        ASSERT_TRUE(source);
        Pixmap p = colour(source->width, source->height, 0, 0, 0);
        for (uint32_t y = 0; y < p.height(); ++y) {
            for (uint32_t x = 0; x < p.width(); ++x) {
                for (uint32_t c = 0; c < 3; ++c) p.drawn_plane(c)[y * p.width() + x] = source->at(x, y, c);
            }
        }
        struct Depth {
            uint32_t bit, depth;
        };
        const Depth depths[] = {{image_bit::kBitDepth1, 1},
                                {image_bit::kBitDepth2, 2},
                                {image_bit::kBitDepth4, 4},
                                {image_bit::kBitDepth8, 8},
                                {image_bit::kBitDepth16, 16}};
        for (const Depth& d : depths) {
            for (uint32_t extra : {0u, image_bit::kCompress, image_bit::kCompress | image_bit::kDither,
                                   image_bit::kDither | image_bit::kImproveContrast}) {
                SCOPED_TRACE(::testing::Message() << "depth " << d.depth << " options " << extra);
                ImageRecords out;
                ASSERT_TRUE(write_images(out, d.bit | extra, 0, 0, p));
                ASSERT_EQ(out.records.size(), 1u);
                const auto& r = out.records[0];
                ASSERT_EQ(r[4 + 8], d.depth);
                compressed += (r[4 + 6] & 0x80) != 0 ? 1u : 0u;
                const auto file = dir / "record.palm";
                testing::write_file(file, std::vector<uint8_t>(r.begin() + 4, r.end()));
                auto theirs = testing::run("palmtopnm " + file.string() + " 2>/dev/null");
                ASSERT_TRUE(theirs);
                auto picture = testing::parse_pnm(*theirs);
                ASSERT_TRUE(picture);
                ASSERT_EQ(picture->width, p.width());
                Pixmap converted = *p.copy();
                ASSERT_TRUE(pix::to_depth(converted, d.depth, extra));
                for (uint32_t y = 0; y < p.height(); ++y) {
                    for (uint32_t x = 0; x < p.width(); ++x) {
                        for (uint32_t c = 0; c < picture->channels; ++c) {
                            const uint32_t plane = converted.colour() ? c : 0;
                            uint32_t expected = converted.plane(plane)[y * p.width() + x];
                            if (d.depth == 16) {  // palmtopnm scales the 5 and 6 bits to 255
                                expected = c == 1 ? (expected >> 2) * 255 / 63 : (expected >> 3) * 255 / 31;
                            }
                            ASSERT_EQ(picture->at(x, y, c), expected)
                                << "at " << x << "," << y << " channel " << c;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GE(compressed, 5u);
}

// A picture whose file drew only some rows writes the records, depths, entries and store
// operations that the same picture gives with every row drawn, sample by sample: a tile that only
// the fill reaches is made once for its size and used again, the error diffusion draws the rows its
// errors reach, and a fill with an error of its own at the depth is diffused over every row.
TEST(WriteImages, RowsNotDrawnGiveWhatEveryRowGives) {
    using Rgb = std::array<uint8_t, 3>;
    constexpr uint32_t kWidth = 260, kHeight = 300;  // 2 x 5 tiles of 256 x 64 at 16 bits
    struct Rows {
        const char* name;
        uint32_t first, end;
    };
    const Rows rows[] = {{"none", 0, 0}, {"top", 0, 3}, {"middle", 130, 136}, {"bottom", 290, 300}};
    struct Fill {
        const char* name;
        Rgb fill;
    };
    // Black and a palette green are their own level at every depth; a grey of 100 and the green a
    // JPEG's empty rows turn into are not.
    const Fill fills[] = {
        {"black", {0, 0, 0}}, {"green", {0, 255, 0}}, {"grey", {100, 100, 100}}, {"jpeg", {0, 135, 0}}};
    const uint32_t depths[] = {image_bit::kBitDepth1, image_bit::kBitDepth2, image_bit::kBitDepth4,
                               image_bit::kBitDepth8, image_bit::kBitDepth16};
    const uint32_t extras[] = {image_bit::kCompress, image_bit::kCompress | image_bit::kDither,
                               image_bit::kDither | image_bit::kImproveContrast};
    for (const Rows& r : rows) {
        for (const Fill& f : fills) {
            // Drawn rows of palette colours and greys, and a few samples of any colour.
            Pixmap short_picture = colour(kWidth, kHeight, 0, 0, 0);
            for (uint32_t y = r.first; y < r.end; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    const size_t i = size_t{y} * kWidth + x;
                    const uint8_t level = x % 3 == 0   ? 255
                                          : x % 3 == 1 ? 51
                                                       : static_cast<uint8_t>(x * 7 + y);
                    short_picture.drawn_plane(0)[i] = level;
                    short_picture.drawn_plane(1)[i] = x % 5 == 0 ? 0 : level;
                    short_picture.drawn_plane(2)[i] = level;
                }
            }
            short_picture.keep_drawn_rows(r.first, r.end);
            short_picture.set_fill(f.fill);
            Pixmap every = *short_picture.copy();
            every.draw_rows(0, kHeight);
            for (const uint32_t depth : depths) {
                for (const uint32_t extra : extras) {
                    if (depth == image_bit::kBitDepth16 && extra != image_bit::kCompress) continue;
                    SCOPED_TRACE(::testing::Message()
                                 << r.name << " rows, " << f.name << " fill, options " << (depth | extra));
                    ImageRecords fast, slow;
                    fast.first_record = slow.first_record = 3;
                    const auto fast_written = write_images(fast, depth | extra, 5, 0, short_picture);
                    const auto slow_written = write_images(slow, depth | extra, 5, 0, every);
                    ASSERT_EQ(fast_written.has_value(), slow_written.has_value());
                    ASSERT_EQ(fast.records.size(), slow.records.size());
                    EXPECT_TRUE(fast.records == slow.records) << "the records differ";
                    EXPECT_TRUE(fast.trace.ops == slow.trace.ops) << "the store operations differ";
                    EXPECT_EQ(fast.depths, slow.depths);
                    ASSERT_EQ(fast.entries.size(), 1u);
                    EXPECT_EQ(fast.entries[0].tile_count, slow.entries[0].tile_count);
                }
            }
        }
    }
}

// The tiles that only the fill reaches share one record of each size, and the trace their records
// are checked against holds its bytes once: a picture of millions of such pixels costs its few
// records, not its size. Replayed onto the record store, the trace still gives every record.
TEST(WriteImages, FillTilesShareTheirBytes) {
    constexpr uint32_t kWidth = 256, kHeight = 900;  // 15 tiles of 256 x 64 at 16 bits, the last 4 high
    for (const uint32_t drawn_end : {0u, 70u}) {
        SCOPED_TRACE(::testing::Message() << "rows drawn: " << drawn_end);
        Pixmap picture = colour(kWidth, kHeight, 10, 200, 30);
        picture.keep_drawn_rows(0, drawn_end);
        picture.set_fill({0, 135, 0});  // what a JPEG's empty blocks show: 16 bits
        ImageRecords out;
        out.first_record = 1;
        ASSERT_TRUE(write_images(out, image_bit::kBitDepth16 | image_bit::kCompress, 0, 0, picture));
        ASSERT_EQ(out.records.size(), 15u);
        std::vector<const folvane_format::Bytes*> shared;
        for (const auto& op : out.trace.ops) {
            if (const auto* write = std::get_if<folvane_format::trace::SharedWrite>(&op)) {
                shared.push_back(write->bytes.get());
            } else {
                EXPECT_FALSE(std::holds_alternative<folvane_format::trace::Write>(op))
                    << "a copy of a record";
            }
        }
        ASSERT_EQ(shared.size(), 15u);
        std::sort(shared.begin(), shared.end());
        const auto distinct = std::unique(shared.begin(), shared.end()) - shared.begin();
        // One record for each height of the tiles only the fill reaches; the two tiles that reach
        // the drawn rows are made one by one.
        EXPECT_EQ(distinct, drawn_end == 0 ? 2 : 2 + 2);

        folvane_format::Store store;
        ASSERT_TRUE(store.new_record(8));
        EXPECT_TRUE(folvane_format::store::check_trace(store, "FUN_00000000", out.trace, out.records, 1));
    }
}

}  // namespace
}  // namespace folvane::image::imgout
