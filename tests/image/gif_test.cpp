/*
 * Feeds the GIF decoder files built byte by byte, then checks single samples, the transparent
 * entry and the answer to damaged input. Gif starts from a header and appends blocks to one buffer
 * as its methods are chained, so the order of calls is the order in the file: control, image, then
 * data, which closes it. The LZW codes are packed by hand, lowest bits first. The last test
 * compares whole pictures with those of giftopnm.
 */
#include <gtest/gtest.h>

#include <utility>

#include "image/decoders.hpp"
#include "image/gif_in.hpp"
#include "tools.hpp"

namespace folvane::image::gif_in {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::plane_at;

// The screen size in the header stays 0 x 0, so these pictures can take their size only from the
// image descriptor.
struct Gif {
    Bytes b{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0};
    explicit Gif(std::vector<std::array<uint8_t, 3>> global = {}) {
        if (!global.empty()) {
            // The low bits hold n for a table of 2^(n+1) entries: 3 colours give n = 1, and the
            // resize pads them with black to the 4 announced.
            uint8_t bits = 0;
            while ((2u << bits) < global.size()) ++bits;
            b[10] = static_cast<uint8_t>(0x80 | bits);
            global.resize(2u << bits);
            for (const auto& c : global) b.insert(b.end(), c.begin(), c.end());
        }
    }
    Gif& control(uint8_t flags, uint8_t transparent) {
        b.insert(b.end(), {0x21, 0xF9, 4, flags, 0, 0, transparent, 0});
        return *this;
    }
    // Nothing is padded or derived here, so the caller's flags must agree with the local table:
    // 0x81 announces 4 entries. 0x40 marks interlaced rows.
    Gif& image(uint16_t w, uint16_t h, uint8_t flags, std::vector<std::array<uint8_t, 3>> local = {}) {
        b.insert(b.end(), {0x2C, 0, 0, 0, 0, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                           static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), flags});
        for (const auto& c : local) b.insert(b.end(), c.begin(), c.end());
        return *this;
    }
    // The length is one byte, so codes may hold at most 255. The 0 ends the sub-blocks and 0x3B
    // the file, so this call comes last.
    Gif& data(uint8_t minimum, const Bytes& codes) {
        b.push_back(minimum);
        b.push_back(static_cast<uint8_t>(codes.size()));
        b.insert(b.end(), codes.begin(), codes.end());
        b.insert(b.end(), {0, 0x3B});
        return *this;
    }
};

// Plane 0 tells which entry was drawn: index 3 reads 90. With more than 9 entries the product
// wraps (9 * 30 = 270 gives 14).
std::vector<std::array<uint8_t, 3>> greys(size_t n) {
    std::vector<std::array<uint8_t, 3>> p;
    for (size_t i = 0; i < n; ++i)
        p.push_back({static_cast<uint8_t>(i * 30), static_cast<uint8_t>(i * 30), 9});
    return p;
}

// The first 6 is used before its entry exists, so it means the previous string plus its own first
// pixel: 1, 1. The second 6 repeats that, which makes 1 + 2 + 2 = 5 pixels.
TEST(Gif, LzwRepeatsTheStringOfThePreviousCode) {
    // Codes of 3 bits: 4 (clear), 1, 6, 6, then 5 (end) in 4 bits: pixels 1, 1, 1, 1, 1.
    auto p = decode(Gif(greys(4)).image(5, 1, 0).data(2, {0x8C, 0x5D}).b);
    ASSERT_TRUE(p);
    for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(plane_at(*p, 0, x, 0), 30) << x;
}

TEST(Gif, InterlacedRowsFillInFourPasses) {
    // Minimum size 3; a clear before every pixel keeps the codes 4 bits wide.
    Bytes codes;
    // The low four bits are read first: k = 3 gives 0x38, a clear (8) and then pixel 3.
    for (uint8_t k = 0; k < 8; ++k) codes.push_back(static_cast<uint8_t>(8 | (k << 4)));
    codes.push_back(9);
    auto p = decode(Gif(greys(8)).image(1, 8, 0x40).data(3, codes).b);
    ASSERT_TRUE(p);
    const uint32_t rows[8] = {0, 4, 2, 6, 1, 3, 5, 7};
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(plane_at(*p, 0, 0, rows[k]), k * 30) << k;
}

TEST(Gif, TransparentEntryMovesToAGreyOfItsOwn) {
    std::vector<std::array<uint8_t, 3>> palette = greys(8);
    // The transparent entry 3 and the opaque entry 7 share white, so by colour alone their pixels
    // could not be told apart.
    palette[3] = {255, 255, 255};
    palette[7] = {255, 255, 255};
    auto p = decode(Gif(palette).control(1, 3).image(2, 1, 0).data(3, {0x38, 0x97}).b);  // 8, 3, 7, 9
    ASSERT_TRUE(p);
    EXPECT_EQ(p->image_flags() & pix::kHasTransparent, pix::kHasTransparent);
    EXPECT_EQ(p->transparent()[0], 232);  // entry 7 (grey 255) holds the band from 248
    EXPECT_EQ(plane_at(*p, 0, 0, 0), 232);
    EXPECT_EQ(plane_at(*p, 0, 1, 0), 255);

    PaletteState unique;
    unique.colour_count = 4;
    unique.palette[1] = {1, 2, 3};
    unique.transparent = 1;
    isolate_transparent(unique);
    EXPECT_EQ(unique.palette[1], (std::array<uint8_t, 3>{1, 2, 3}));  // no other entry shares it
}

TEST(Gif, Failures) {
    // Puts the three outcomes into one string: "picture", the number of a code, or the function a
    // refusal names.
    auto function_of = [](const Bytes& f) -> std::string {
        auto r = decode(f);
        if (r) return "picture";
        if (!r.error().is_refusal()) return std::to_string(std::to_underlying(r.error().code()));
        return std::string(r.error().refusal().function().function);
    };
    const std::string not_image = std::to_string(std::to_underlying(ImageCode::NotAnImage));
    EXPECT_EQ(function_of(Bytes{'G', 'I', 'F'}), not_image);
    Bytes global_cut = Gif(greys(4)).b;
    global_cut.pop_back();
    EXPECT_EQ(function_of(global_cut), not_image);
    Bytes local_cut = Gif().image(1, 1, 0x81, greys(4)).b;
    local_cut.pop_back();
    EXPECT_EQ(function_of(local_cut), "FUN_10093130");
    Bytes descriptor_cut = Gif(greys(2)).b;
    descriptor_cut.insert(descriptor_cut.end(), {0x2C, 0, 0});
    EXPECT_EQ(function_of(descriptor_cut), "FUN_10093130");
    EXPECT_EQ(function_of(Gif().image(1, 1, 0).data(2, {0x4C}).b), "FUN_10094080");
    EXPECT_EQ(function_of(Gif(greys(2)).image(1, 1, 0).data(9, {0}).b),
              std::to_string(std::to_underlying(ImageCode::Unsupported)));
    EXPECT_EQ(function_of(Gif(greys(2)).image(1, 1, 0).b),
              std::to_string(std::to_underlying(ImageCode::Unsupported)));
    // Only 16001 pixels in all, so it is the length of the side that is refused.
    EXPECT_EQ(function_of(Gif(greys(2)).image(16001, 1, 0).data(2, {0}).b),
              std::to_string(std::to_underlying(ImageCode::TooLarge)));
    Bytes trailer = Gif(greys(2)).b;
    trailer.push_back(0x3B);
    EXPECT_EQ(function_of(trailer), not_image);
    // A local table of 4 without a global one: indices 4 and above are skipped.
    auto local = decode(Gif().image(2, 1, 0x81, greys(4)).data(3, {0x38, 0x94, 0x09}).b);  // 8, 3, 4, 9
    ASSERT_TRUE(local);
    EXPECT_EQ(plane_at(*local, 0, 0, 0), 90);
    EXPECT_EQ(plane_at(*local, 2, 0, 0), 9);
    // Every table entry has 9 in this plane, so 0 shows that nothing was drawn, not even entry 0.
    EXPECT_EQ(plane_at(*local, 2, 1, 0), 0);
}

// Our reader beside giftopnm on files that ImageMagick writes.
TEST(Gif, MatchesGiftopnm) {
    FOLVANE_NEED_TOOL("convert");
    FOLVANE_NEED_TOOL("giftopnm");
    const auto dir = testing::scratch();
    const char* options[] = {"-colors 200", "-colors 7 -interlace GIF", "-colors 64 -interlace GIF",
                             "-monochrome"};
    for (const char* o : options) {
        SCOPED_TRACE(o);
        const std::string file = (dir / "oracle.gif").string();
        // The fixed seed repeats the same picture, and each round overwrites the file. 29 rows are
        // no multiple of 8, so the interlaced passes end unevenly.
        ASSERT_TRUE(
            testing::run(std::string("convert -seed 4 -size 53x29 plasma:fractal ") + o + " " + file));
        const auto picture = testing::picture_from("giftopnm " + file + " 2>/dev/null");
        ASSERT_TRUE(picture);
        auto ours = decode(testing::read_file(file));
        ASSERT_TRUE(ours);
        EXPECT_TRUE(testing::same_pixels(*ours, *picture));
    }
}

}  // namespace
}  // namespace folvane::image::gif_in
