#include "image/pix.hpp"

#include <gtest/gtest.h>

#include "image/image.hpp"
#include "image/pix_tables.hpp"

namespace folvane::image::pix {
namespace {

Pixmap make(uint32_t w, uint32_t h, uint32_t flags) {
    auto p = Pixmap::create(w, h, flags);
    EXPECT_TRUE(p);
    return std::move(*p);
}

TEST(Pixmap, CreationLimits) {
    EXPECT_EQ(Pixmap::create(16001, 1, 0).error(), ImageCode::TooLarge);
    EXPECT_EQ(Pixmap::create(1, 16001, 0).error(), ImageCode::TooLarge);
    auto empty = Pixmap::create(0, 5, kColour);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->plane_count(), 3u);
    EXPECT_TRUE(empty->plane(0).empty());
    // 16000 is allowed on either side.
    auto wide = Pixmap::create(16000, 2, 0);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->count(), 32000u);
    EXPECT_TRUE(Pixmap::create(1, 16000, pix::kColour));
}

TEST(Pixmap, AddressingAndClamping) {
    Pixmap p = make(4, 3, kColour);
    p.drawn_plane(0)[4] = 99;  // row 1, column 0
    EXPECT_EQ(p.sample(3, 0, 0).error(), ImageCode::NoSuchPlane);
    EXPECT_EQ(*p.sample(0, 4, 0), 99);  // an x past the row addresses the next row
    EXPECT_EQ(p.sample(0, 0, 3).error(), ImageCode::Outside);
    p.set(1, 0, 300);
    EXPECT_EQ(p.get(1, 0), 255);
    p.set(1, 0, -4);
    EXPECT_EQ(p.get(1, 0), 0);
    EXPECT_EQ(p.get(0, 99), 0);
    p.set(0, 99, 7);  // ignored

    Pixmap wide = make(2, 2, kWide);
    wide.set(0, 0, 70000);
    EXPECT_EQ(*wide.sample(0, 0, 0), 4464);
    wide.set(1, 0, 0xFFFF);
    EXPECT_EQ(wide.get(1, 0), -1);
}

TEST(Pixmap, RgbRuns) {
    Pixmap p = make(20, 2, kColour);
    std::vector<uint8_t> in(60);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i);
    p.write_rgb(10, 1, 600, in);  // cut to the 10 pixels left in the row
    std::vector<uint8_t> out(1800, 0xEE);
    ASSERT_TRUE(p.read_rgb(10, 1, 600, out));
    for (size_t i = 0; i < 30; ++i) EXPECT_EQ(out[i], i);
    EXPECT_EQ(out[30], 0xEE);
    EXPECT_EQ(p.read_rgb(20, 0, 1, out).error(), ImageCode::Outside);
    Pixmap grey = make(2, 2, 0);
    EXPECT_EQ(grey.read_rgb(0, 0, 1, out).error(), ImageCode::NotColour);
    grey.write_rgb(0, 0, 1, in);
    EXPECT_EQ(grey.get(0, 0), 0);
}

// The samples of a row the picture's data did not draw read as its fill, whatever its memory
// holds, through every reader; drawing such rows writes the fill into them.
TEST(Pixmap, RowsNotDrawnReadAsTheFill) {
    Pixmap p = make(4, 4, kColour);
    for (uint32_t c = 0; c < 3; ++c) std::ranges::fill(p.drawn_plane(c), uint8_t{9});
    p.keep_drawn_rows(1, 3);
    p.set_fill({200, 100, 50});
    EXPECT_EQ(*p.sample(1, 2, 0), 100);
    EXPECT_EQ(*p.sample(1, 2, 1), 9);
    EXPECT_EQ(*p.sample(2, 3, 3), 50);
    EXPECT_EQ(*p.sample(0, 5, 2), 200);  // an x past the row addresses row 3, which is not drawn
    EXPECT_EQ(p.get(0, 3), 200);
    EXPECT_EQ(p.get(3, 2), 9);
    std::vector<uint8_t> out(12);
    ASSERT_TRUE(p.read_rgb(0, 0, 4, out));
    EXPECT_EQ(out, (std::vector<uint8_t>{200, 100, 50, 200, 100, 50, 200, 100, 50, 200, 100, 50}));
    ASSERT_TRUE(p.read_rgb(2, 1, 2, out));
    EXPECT_EQ(out[0], 9);

    p.draw_rows(3, 4);
    EXPECT_EQ(p.drawn_rows_first(), 1u);
    EXPECT_EQ(p.drawn_rows_end(), 4u);
    EXPECT_EQ(p.plane(1)[13], 100);  // written with the fill
    EXPECT_EQ(p.plane(1)[5], 9);     // drawn before: kept
    EXPECT_EQ(p.plane(1)[1], 9);     // still not drawn: untouched
    EXPECT_EQ(*p.sample(1, 1, 0), 100);

    // The copy keeps the drawn rows and the fill, and copies the drawn rows alone.
    auto c = p.copy();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->drawn_rows_first(), 1u);
    EXPECT_EQ(c->fill(), p.fill());
    EXPECT_EQ(c->plane(1)[1], 0);
    EXPECT_EQ(*c->sample(1, 1, 0), 100);
    EXPECT_EQ(c->plane(1)[5], 9);
}

// A write into a row that is not drawn draws it, by every writer, so that the reads give what was
// written; the rows between it and the drawn ones take the fill, and the others stay undrawn.
TEST(Pixmap, WritesIntoRowsNotDrawnDrawThem) {
    struct Case {
        const char* name;
        void (*write)(Pixmap&);
    };
    const Case cases[] = {
        {"set", [](Pixmap& p) { p.set(2, 4, 77); }},
        {"store", [](Pixmap& p) { p.store(0, 4 * 4 + 2, 77); }},
        {"store past the row's end", [](Pixmap& p) { p.store(0, 3 * 4 + 6, 77); }},
        {"write_rgb",
         [](Pixmap& p) {
             p.write_rgb(2, 4, 1, std::vector<uint8_t>{77, 78, 79});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pixmap p = make(4, 6, kColour);
        p.keep_drawn_rows(1, 2);
        p.set_fill({200, 100, 50});
        c.write(p);
        EXPECT_EQ(p.get(2, 4), 77);
        EXPECT_EQ(p.drawn_rows_first(), 1u);
        EXPECT_EQ(p.drawn_rows_end(), 5u);
        EXPECT_EQ(p.get(0, 3), 200);  // between: the fill, now in memory
        EXPECT_EQ(p.plane(0)[3 * 4], 200);
        EXPECT_EQ(p.get(0, 1), 0);    // drawn before: kept
        EXPECT_EQ(p.get(0, 5), 200);  // still not drawn
        EXPECT_EQ(p.plane(0)[5 * 4], 0);
    }
}

// A run of pixels reads what `sample` reads of each of them, from the planes straight or as the
// fill, on 8-bit and wide pictures alike.
TEST(Pixmap, ReadRgbGivesEverySample) {
    for (const uint32_t flags : {kColour, kColour | kWide}) {
        SCOPED_TRACE(::testing::Message() << "flags " << flags);
        Pixmap p = make(37, 5, flags);
        for (uint32_t c = 0; c < 3; ++c) {
            const std::span<uint8_t> samples = p.drawn_plane(c);
            for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 31 + c * 7);
        }
        if (flags == kColour) {
            p.keep_drawn_rows(1, 4);
            p.set_fill({5, 6, 7});
        }
        std::vector<uint8_t> out(3 * 40);
        for (uint32_t y = 0; y < 5; ++y) {
            for (uint32_t x = 0; x < 37; x += 5) {
                ASSERT_TRUE(p.read_rgb(x, y, 40, out));
                for (uint32_t i = 0; x + i < 37; ++i) {
                    for (uint32_t c = 0; c < 3; ++c) {
                        ASSERT_EQ(out[3 * i + c], static_cast<uint8_t>(*p.sample(c, x + i, y)))
                            << "at " << x + i << "," << y << " channel " << c;
                    }
                }
            }
        }
    }
}

TEST(Pixmap, CopyDropsTheCroppedColumns) {
    Pixmap p = make(16, 2, kColour);
    for (uint32_t i = 0; i < 32; ++i) p.drawn_plane(1)[i] = static_cast<uint8_t>(i);
    p.crop(13, 2);
    p.add_image_flags(kFromJpeg);
    auto c = p.copy();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->stride(), 13u);
    EXPECT_EQ(c->plane(1)[13], 16);  // row 1 starts with the source's sample 16
    EXPECT_EQ(c->image_flags(), kFromJpeg);
}

TEST(Pixmap, SpreadError) {
    Pixmap p = make(4, 4, 0);
    for (auto& s : p.drawn_plane(0)) s = 100;
    p.spread_error_in(0, 0, 0, 16);  // even row, x = 0: only below and below-right
    EXPECT_EQ(p.get(1, 1), 103);
    EXPECT_EQ(p.get(0, 1), 105);
    EXPECT_EQ(p.get(1, 0), 100);

    Pixmap q = make(4, 4, 0);
    for (auto& s : q.drawn_plane(0)) s = 100;
    q.spread_error_in(0, 3, 1, 32);  // odd row, last column: its right neighbour is the next row's first
    EXPECT_EQ(q.get(0, 2), 114);
    EXPECT_EQ(q.get(2, 2), 106);
    EXPECT_EQ(q.get(3, 2), 110);
    EXPECT_EQ(q.get(0, 3), 102);

    Pixmap r = make(4, 4, 0);
    for (auto& s : r.drawn_plane(0)) s = 100;
    r.spread_error_in(0, 2, 0, -1);  // every share truncates to 0
    for (uint8_t s : r.plane(0)) EXPECT_EQ(s, 100);
    r.spread_error_in(0, 2, 0, -16);
    EXPECT_EQ(r.get(1, 0), 93);
    EXPECT_EQ(r.get(3, 1), 97);
    EXPECT_EQ(r.get(2, 1), 95);
    EXPECT_EQ(r.get(1, 1), 99);
    // -5 × 7 / 16 truncates toward zero: -2.
    Pixmap t = make(4, 1, kColour);
    for (auto& s : t.drawn_plane(2)) s = 10;
    t.spread_error_in(2, 2, 0, -5);
    EXPECT_EQ(t.plane(2)[1], 8);
}

TEST(PixTables, SizesAndOrder) {
    EXPECT_TRUE(std::is_sorted(PALM_PALETTE.begin(), PALM_PALETTE.end()));
    EXPECT_EQ(std::adjacent_find(PALM_PALETTE.begin(), PALM_PALETTE.end()), PALM_PALETTE.end());
    for (const Rgb& c : PALM_PALETTE) EXPECT_TRUE(palette_contains(c.r, c.g, c.b));
    EXPECT_FALSE(palette_contains(100, 100, 100));
    EXPECT_FALSE(palette_contains(255, 0, 1));
    EXPECT_TRUE(palette_contains(128, 0, 128));
    EXPECT_EQ(CUBE_INDEX[5 * 36], 125);  // red
    EXPECT_EQ(CUBE_INDEX[5], 95);        // blue
    EXPECT_EQ(CUBE_INDEX[215], 0);       // white
    EXPECT_EQ(CUBE_INDEX[0], 255);       // black
    EXPECT_EQ(CUBE_INDEX[3 * 36], 161);
    EXPECT_EQ(CUBE_LEVEL[178], 204);
    EXPECT_EQ(CUBE_LEVEL[177], 153);
    EXPECT_EQ(CONTRAST[77], 39);
    EXPECT_EQ(CONTRAST[255], 255);
    EXPECT_EQ(CONTRAST[254], 254);
}

TEST(ToDepth, GreyLevelsContrastAndColour) {
    Pixmap red = make(1, 1, kColour);
    red.drawn_plane(0)[0] = 255;
    Pixmap two = *red.copy();
    ASSERT_TRUE(to_depth(two, 2, 0));
    EXPECT_FALSE(two.colour());
    EXPECT_EQ(two.get(0, 0), 85);  // grey 77 is level 1
    Pixmap contrast = *red.copy();
    ASSERT_TRUE(to_depth(contrast, 2, image_bit::kImproveContrast));
    EXPECT_EQ(contrast.get(0, 0), 0);  // 77 → 39 → level 0

    Pixmap c = make(2, 1, kColour);
    const std::array<std::array<uint8_t, 2>, 3> samples{{{178, 255}, {3, 255}, {3, 255}}};
    for (uint32_t k = 0; k < 3; ++k) std::ranges::copy(samples[k], c.drawn_plane(k).begin());
    Pixmap eight = *c.copy();
    ASSERT_TRUE(to_depth(eight, 8, 0));
    EXPECT_EQ(eight.plane(0)[0], 204);
    EXPECT_EQ(eight.plane(1)[0], 0);
    Pixmap sixteen = *c.copy();
    ASSERT_TRUE(to_depth(sixteen, 16, 0));
    EXPECT_EQ(sixteen.plane(0)[1], 248);
    EXPECT_EQ(sixteen.plane(1)[1], 252);
    EXPECT_EQ(sixteen.plane(1)[0], 4);  // (3 + 2) >> 2 << 2
    EXPECT_EQ(sixteen.plane(2)[0], 0);

    Pixmap grey = make(2, 1, 0);
    auto refused = to_depth(grey, 8, image_bit::kDither);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().function().function, "FUN_10084860");
}

TEST(ToDepth, DitherKeepsTheMeanOfAFlatGrey) {
    Pixmap p = make(32, 32, 0);
    for (auto& s : p.drawn_plane(0)) s = 128;
    ASSERT_TRUE(to_depth(p, 1, image_bit::kDither));
    size_t white = 0;
    for (uint8_t s : p.plane(0)) {
        ASSERT_TRUE(s == 0 || s == 255);
        white += s == 255 ? 1 : 0;
    }
    EXPECT_NEAR(static_cast<double>(white) / 1024.0, 0.5, 0.05);
}

}  // namespace
}  // namespace folvane::image::pix
