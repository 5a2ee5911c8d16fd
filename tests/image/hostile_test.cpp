// Damaged and hostile files: every reader answers a picture, a code or a refusal, never more than
// that, on truncated and bit-flipped copies of a corpus made at test time.
#include <gtest/gtest.h>

#include <random>

#include "conv/decoders.hpp"
#include "conv/image.hpp"
#include "tools.hpp"

namespace folvane::conv {
namespace {

using Bytes = std::vector<uint8_t>;

Decoded decode_any(const Bytes& file) {
    switch (imgload::sniff_kind(file)) {
        case ImageKind::Bmp:
            return bmp_in::decode(file);
        case ImageKind::Gif:
            return gif_in::decode(file);
        case ImageKind::Jpeg:
            return jpeg_in::decode(file);
        case ImageKind::Png:
            return png_in::decode(file);
        default:
            return fail_code(codes::kNotAnImage);
    }
}

TEST(Hostile, TruncatedAndBitFlippedCopies) {
    FOLVANE_NEED_TOOL("convert");
    FOLVANE_NEED_TOOL("cjpeg");
    const auto dir = testing::scratch();
    const std::string source = (dir / "hostile.ppm").string();
    ASSERT_TRUE(testing::run("convert -seed 2 -size 35x19 plasma:fractal " + source));
    struct Make {
        const char* name;
        std::string command;
    };
    const Make corpus[] = {
        {"a.bmp", "convert " + source + " BMP3:"},
        {"b.bmp", "convert " + source + " -colors 16 -type palette -compress none BMP3:"},
        {"c.bmp", "convert " + source + " -colors 100 -type palette -compress RLE BMP3:"},
        {"d.gif", "convert " + source + " -colors 50 "},
        {"e.gif", "convert " + source + " -colors 50 -interlace GIF "},
        {"f.png", "convert " + source + " PNG24:"},
        {"g.png", "convert " + source + " -interlace PNG -depth 16 PNG48:"},
        {"h.jpg", "cjpeg -sample 2x2 -outfile "},
        {"i.jpg", "cjpeg -progressive -sample 2x1 -outfile "},
        {"j.jpg", "cjpeg -restart 1B -grayscale -outfile "},
    };
    std::mt19937 random(1234);
    size_t pictures = 0, failures = 0;
    for (const Make& m : corpus) {
        SCOPED_TRACE(m.name);
        const std::string file = (dir / m.name).string();
        const bool jpeg = m.command.rfind("cjpeg", 0) == 0;
        ASSERT_TRUE(testing::run(jpeg ? m.command + file + " " + source : m.command + file));
        const Bytes original = testing::read_file(file);
        ASSERT_TRUE(decode_any(original)) << "the untouched file decodes";
        std::vector<Bytes> copies;
        for (size_t k = 1; k <= 24; ++k)
            copies.emplace_back(original.begin(),
                                original.begin() + static_cast<ptrdiff_t>(original.size() * k / 25));
        for (size_t k = 0; k < 96; ++k) {
            Bytes flipped = original;
            for (int n = 0; n < 1 + static_cast<int>(k % 3); ++n) {
                const size_t at = random() % flipped.size();
                flipped[at] = static_cast<uint8_t>(flipped[at] ^ (1u << (random() % 8)));
            }
            copies.push_back(std::move(flipped));
        }
        for (const Bytes& copy : copies) {
            auto r = decode_any(copy);
            if (r) {
                ++pictures;
                EXPECT_LE(r->width, pix::kMaxSide);
                EXPECT_LE(size_t{r->width} * r->height, r->planes[0].size());
            } else {
                ++failures;
            }
        }
    }
    EXPECT_GT(pictures, 0u);
    EXPECT_GT(failures, 0u);
}

// A progressive file that repeats its scans far beyond what any encoder writes is dropped.
TEST(Hostile, ProgressiveWorkIsBounded) {
    auto file_with_scans = [](size_t scans) {
        Bytes b{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02};
        auto seg = [&](uint8_t marker, Bytes body) {
            const size_t length = body.size() + 2;
            b.insert(b.end(),
                     {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
            b.insert(b.end(), body.begin(), body.end());
        };
        seg(0xDB, Bytes(65, 1));
        seg(0xC2, {8, 0x07, 0xD0, 0x07, 0xD0, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0});  // 2000 × 2000
        Bytes dht{0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0};  // one code: EOB run of 2^14+
        seg(0xC4, dht);
        for (size_t i = 0; i < scans; ++i) {
            seg(0xDA, {1, 1, 0x00, 1, 63, 0x00});
            b.insert(b.end(), {0x7F, 0xFF, 0x00, 0x7F, 0xFF, 0x00});  // two runs of 32766 blocks
        }
        b.insert(b.end(), {0xFF, 0xD9});
        return b;
    };
    auto few = jpeg_in::decode(file_with_scans(10));
    ASSERT_TRUE(few);
    EXPECT_EQ(few->width, 2000u);
    auto many = jpeg_in::decode(file_with_scans(70));
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error(), ImageFailure::code(codes::kTooMuchWork));
}

}  // namespace
}  // namespace folvane::conv
