#include <gtest/gtest.h>

#include <utility>

#include "image/decoders.hpp"
#include "tools.hpp"

namespace folvane::image::bmp_in {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::plane_at;

void le32(Bytes& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A BMP with the 40-byte header, the palette at 54 and the data after it.
Bytes bmp(uint32_t w, uint32_t h, uint16_t bits, uint32_t compression, uint32_t colours_used,
          const std::vector<std::array<uint8_t, 3>>& palette, const Bytes& data) {
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    le32(b, 14, 40);
    le32(b, 18, w);
    le32(b, 22, h);
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bits);
    le32(b, 30, compression);
    le32(b, 46, colours_used);
    for (const auto& c : palette) b.insert(b.end(), {c[2], c[1], c[0], 0});
    le32(b, 10, static_cast<uint32_t>(b.size()));
    b.insert(b.end(), data.begin(), data.end());
    le32(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

std::vector<std::array<uint8_t, 3>> ramp(size_t n) {
    std::vector<std::array<uint8_t, 3>> p;
    for (size_t i = 0; i < n; ++i) p.push_back({static_cast<uint8_t>(10 * i), static_cast<uint8_t>(i), 200});
    return p;
}

TEST(Bmp, IndexedRowsAreBottomUp) {
    auto p = decode(bmp(2, 2, 1, 0, 0, {{0, 0, 0}, {255, 255, 255}}, {0x40, 0, 0, 0, 0x80, 0, 0, 0}));
    ASSERT_TRUE(p);
    EXPECT_EQ(plane_at(*p, 0, 0, 0), 255);
    EXPECT_EQ(plane_at(*p, 0, 1, 0), 0);
    EXPECT_EQ(plane_at(*p, 0, 0, 1), 0);
    EXPECT_EQ(plane_at(*p, 0, 1, 1), 255);

    // Two colours used on an 8-bit file: index 2 leaves the pixel black.
    auto used = decode(bmp(3, 1, 8, 0, 2, ramp(2), {1, 2, 0, 0}));
    ASSERT_TRUE(used);
    EXPECT_EQ(plane_at(*used, 2, 0, 0), 200);
    EXPECT_EQ(plane_at(*used, 2, 1, 0), 0);
    EXPECT_EQ(plane_at(*used, 0, 2, 0), 0);
}

TEST(Bmp, Failures) {
    auto code = [](const Bytes& f) -> int64_t {
        auto r = decode(f);
        if (r) return 1;
        return r.error().is_refusal() ? 2 : std::to_underlying(r.error().code());
    };
    EXPECT_EQ(code(bmp(2, 2, 16, 0, 0, {}, Bytes(8, 0))), std::to_underlying(ImageCode::NotAnImage));
    EXPECT_EQ(code(bmp(2, 2, 32, 0, 0, {}, Bytes(16, 0))), std::to_underlying(ImageCode::NotAnImage));
    EXPECT_EQ(code(bmp(2, 2, 24, 3, 0, {}, Bytes(16, 0))), std::to_underlying(ImageCode::Unsupported));
    EXPECT_EQ(code(Bytes(53, 'B')), std::to_underlying(ImageCode::NotAnImage));
    EXPECT_EQ(code(bmp(16001, 1, 24, 0, 0, {}, {})), std::to_underlying(ImageCode::TooLarge));
    EXPECT_EQ(code(bmp(1, 0xFFFFFFFF, 24, 0, 0, {}, {})),
              std::to_underlying(ImageCode::TooLarge));  // top-down
    Bytes cut = bmp(2, 2, 8, 0, 0, ramp(256), {});
    cut.resize(54 + 1000);
    EXPECT_EQ(code(cut), std::to_underlying(ImageCode::NotAnImage));  // palette cut short

    // bfOffBits one byte below the length: a refusal at 4 bits, black at 24 bits.
    Bytes four = bmp(2, 2, 4, 0, 0, ramp(16), {0x12});
    le32(four, 10, static_cast<uint32_t>(four.size() - 1));
    EXPECT_EQ(code(four), 2);
    Bytes deep = bmp(2, 2, 24, 0, 0, {}, {0x12});
    le32(deep, 10, static_cast<uint32_t>(deep.size() - 1));
    auto black = decode(deep);
    ASSERT_TRUE(black);
    EXPECT_EQ(plane_at(*black, 0, 0, 0), 0);

    // bfOffBits past the end: a black picture of the declared size.
    Bytes past = bmp(3, 4, 8, 0, 0, ramp(256), {});
    le32(past, 10, 100000);
    auto empty = decode(past);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->width(), 3u);
    EXPECT_EQ(empty->height(), 4u);
}

// A file whose pixel data would start at or past its end, or ends before a pixel, draws no row: the
// picture is all its fill (black), whatever the header's shape, and the decoder touches none of
// its rows.
TEST(Bmp, NoPixelDataDrawsNoRow) {
    // 73 bytes claiming an RLE8 picture whose data would start at 14185 (a file a user met).
    const Bytes found{0x42, 0x4D, 0x46, 0x0E, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x69, 0x37, 0x00,
                      0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x1E, 0x00, 0x00,
                      0x00, 0x01, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0xA2, 0x2F,
                      0x2F, 0x2F, 0x2F, 0x42, 0x4D, 0x46, 0xAF, 0x04, 0x00, 0x00, 0x00, 0x00, 0xFF,
                      0x4D, 0x44, 0x0E, 0x00, 0x02, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x04, 0xEE, 0x00, 0x08, 0xFF, 0xFF};
    const auto past = [](Bytes b, uint32_t beyond) {
        le32(b, 10, static_cast<uint32_t>(b.size()) + beyond);
        return b;
    };
    Bytes os2 = past(bmp(700, 300, 8, 0, 4, ramp(4), {}), 1000);
    le32(os2, 14, 12);  // an OS/2 header's size; the fields are read where a 40-byte header has them
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"found", found},
        {"rle8 past the end", past(bmp(700, 300, 8, 1, 4, ramp(4), {}), 5000)},
        {"rle8 ended at once", bmp(700, 300, 8, 1, 4, ramp(4), {0x00, 0x01})},
        {"rle4 at the end", past(bmp(700, 300, 4, 2, 4, ramp(4), {}), 0)},
        {"8 bits past the end", past(bmp(700, 300, 8, 0, 4, ramp(4), {}), 1)},
        {"1 bit past the end", past(bmp(700, 300, 1, 0, 0, ramp(2), {}), 70000)},
        {"24 bits past the end", past(bmp(700, 300, 24, 0, 0, {}, {}), 9)},
        {"os/2 header", os2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = decode(c.file);
        ASSERT_TRUE(p);
        ASSERT_GT(p->width(), 0u);
        ASSERT_GT(p->height(), 0u);
        EXPECT_EQ(p->drawn_rows_first(), p->drawn_rows_end());
        for (const auto& [x, y] :
             {std::pair{0u, 0u}, {p->width() - 1, p->height() - 1}, {p->width() / 2, p->height() / 3}})
            for (uint32_t plane = 0; plane < 3; ++plane) EXPECT_EQ(plane_at(*p, plane, x, y), 0);
    }
}

TEST(Bmp, RunLengths) {
    auto p = decode(bmp(4, 2, 8, 1, 8, ramp(8), {0x03, 0x05, 0x00, 0x00, 0x02, 0x07, 0x00, 0x01}));
    ASSERT_TRUE(p);
    for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(plane_at(*p, 0, x, 1), 50) << x;
    EXPECT_EQ(plane_at(*p, 2, 3, 1), 0);
    EXPECT_EQ(plane_at(*p, 0, 0, 0), 70);
    EXPECT_EQ(plane_at(*p, 0, 1, 0), 70);
    EXPECT_EQ(plane_at(*p, 2, 2, 0), 0);

    // A delta of two right and one up, then an absolute run of 3 (padded to 4 bytes).
    auto d =
        decode(bmp(6, 2, 8, 1, 8, ramp(8), {0x00, 0x02, 0x02, 0x01, 0x00, 0x03, 1, 2, 3, 0, 0x00, 0x01}));
    ASSERT_TRUE(d);
    EXPECT_EQ(plane_at(*d, 0, 2, 0), 10);
    EXPECT_EQ(plane_at(*d, 0, 3, 0), 20);
    EXPECT_EQ(plane_at(*d, 0, 4, 0), 30);
    EXPECT_EQ(plane_at(*d, 2, 1, 0), 0);

    // RLE4: a run alternates the two nibbles; an absolute run takes two pixels a byte.
    auto f = decode(bmp(6, 1, 4, 2, 16, ramp(16), {0x03, 0x12, 0x00, 0x03, 0x45, 0x60, 0x00, 0x01}));
    ASSERT_TRUE(f);
    const uint8_t want[6] = {10, 20, 10, 40, 50, 60};
    for (uint32_t x = 0; x < 6; ++x) EXPECT_EQ(plane_at(*f, 0, x, 0), want[x]) << x;
}

TEST(Bmp, TwentyFourBitRowsCutInTheMiddle) {
    const uint32_t w = 1000;
    const uint32_t stride = (3 * w + 3) & ~3u;
    Bytes data(stride + 600 * 3, 0);
    for (size_t i = 0; i < data.size(); i += 3) data[i + 2] = 9;  // red, stored B G R
    auto p = decode(bmp(w, 2, 24, 0, 0, {}, data));
    ASSERT_TRUE(p);
    EXPECT_EQ(plane_at(*p, 0, 999, 1), 9);  // the bottom row is whole
    EXPECT_EQ(plane_at(*p, 0, 511, 0), 9);  // the top row's first piece of 512 is whole
    EXPECT_EQ(plane_at(*p, 0, 512, 0), 0);  // its second piece is not
}

// Our reader beside bmptopnm (and ImageMagick for run-length files, which bmptopnm refuses). The
// width is a multiple of 4: ImageMagick pads encoded rows to that, and we, as zAdozA, carry the
// padding pixels over into the next row.
TEST(Bmp, MatchesOtherDecoders) {
    FOLVANE_NEED_TOOL("convert");
    FOLVANE_NEED_TOOL("bmptopnm");
    const auto dir = testing::scratch();
    struct Case {
        const char* name;
        const char* options;
        const char* decoder;
    };
    const Case cases[] = {
        {"bmp24", "", "bmptopnm"},
        {"bmp8", "-colors 200 -type palette -compress none", "bmptopnm"},
        {"bmp4", "-colors 14 -type palette -compress none", "bmptopnm"},
        {"bmp1", "-monochrome", "bmptopnm"},
        {"bmprle8", "-colors 200 -type palette -compress RLE", "convert"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = (dir / (std::string(c.name) + ".bmp")).string();
        ASSERT_TRUE(testing::run(std::string("convert -seed 3 -size 40x21 plasma:fractal ") + c.options +
                                 " BMP3:" + file));
        const std::string command = std::string(c.decoder) == "convert"
                                        ? "convert " + file + " -depth 8 ppm:-"
                                        : "bmptopnm " + file + " 2>/dev/null";
        const auto picture = testing::picture_from(command);
        ASSERT_TRUE(picture);
        auto ours = decode(testing::read_file(file));
        ASSERT_TRUE(ours);
        EXPECT_TRUE(testing::same_pixels(*ours, *picture));
    }
}

}  // namespace
}  // namespace folvane::image::bmp_in
