// Damaged and hostile files: every reader answers a picture, a code or a refusal, never more than
// that, on truncated and bit-flipped copies of a corpus made at test time.
#include <gtest/gtest.h>

#include <random>
#include <utility>

#include "image/decoders.hpp"
#include "image/image.hpp"
#include "tools.hpp"

namespace folvane::image {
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
            return fail_code(ImageCode::NotAnImage);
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
                EXPECT_LE(r->width(), pix::kMaxSide);
                EXPECT_LE(size_t{r->width()} * r->height(), r->plane(0).size());
            } else {
                ++failures;
            }
        }
    }
    EXPECT_GT(pictures, 0u);
    EXPECT_GT(failures, 0u);
}

// A progressive file that repeats its scans beyond what any legal script can ask (a first scan
// and 13 refinements of each of the 64 coefficients of a block) is dropped.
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
        seg(0xC2, {8, 0x00, 0x80, 0x00, 0x80, 1, 1, 0x11, 0});                  // 128 x 128 grey: 256 blocks
        Bytes dht{0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0};  // one code: EOB run of 2^14+
        seg(0xC4, dht);
        seg(0xC4, {0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});  // one DC code: no change
        seg(0xDA, {1, 1, 0x00, 0, 0, 0x00});
        b.insert(b.end(), 256 / 8, 0x00);  // a DC scan of 256 blocks
        for (size_t i = 0; i < scans; ++i) {
            seg(0xDA, {1, 1, 0x00, 1, 63, 0x00});
            b.insert(b.end(), {0x7F, 0xFF, 0x00});  // a run of 32766 blocks
        }
        b.insert(b.end(), {0xFF, 0xD9});
        return b;
    };
    auto legal_count = jpeg_in::decode(file_with_scans(64 * 14 - 1));
    ASSERT_TRUE(legal_count) << std::to_underlying(legal_count.error().code());
    EXPECT_EQ(legal_count->width(), 128u);
    auto many = jpeg_in::decode(file_with_scans(64 * 14 + 1));
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error(), ImageFailure::code(ImageCode::TooMuchWork));
}

// Files of a few bytes whose headers claim pictures of hundreds of megabytes are refused from
// their headers, before anything is allocated; the caller's limits decide, and lowering them
// drops pictures that the defaults keep.
TEST(Hostile, ImageBombsAreRefusedFromTheirHeaders) {
    auto be16 = [](uint32_t v) { return Bytes{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; };
    auto le16 = [](uint32_t v) { return Bytes{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    auto jpeg = [&](uint32_t side, uint8_t sof) {
        return cat({{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0xFF, 0xDB, 0x00, 0x43, 0x00},
                    Bytes(64, 1),
                    {0xFF, sof, 0x00, 0x11, 8},
                    be16(side),
                    be16(side),
                    {3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0},
                    {0xFF, 0xC4, 0x00, 0x14, 0x00, 1},
                    Bytes(15, 0),
                    {0x00},
                    {0xFF, 0xDA, 0x00, 0x0C, 3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0},
                    Bytes(4096, 0x00),
                    {0xFF, 0xD9}});
    };
    auto gif = [&](uint32_t side) {
        return cat({{'G', 'I', 'F', '8', '9', 'a'},
                    le16(side),
                    le16(side),
                    {0x80, 0, 0},
                    Bytes(6, 0),
                    {0x2C, 0, 0, 0, 0},
                    le16(side),
                    le16(side),
                    {0x00, 2, 2, 0x4C, 0x01, 0x00, 0x3B}});
    };
    auto png = [&](uint32_t side) {
        const Bytes be32_side = cat({be16(0), be16(side)});
        return cat({{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'},
                    be32_side,
                    be32_side,
                    {8, 2, 0, 0, 0},
                    Bytes(4, 0),
                    {0, 0, 0, 2, 'I', 'D', 'A', 'T', 0x78, 0x9C},
                    Bytes(4, 0),
                    {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}});
    };
    auto bmp = [&](uint32_t side) {
        Bytes b = cat({{'B', 'M'},
                       Bytes(8, 0),
                       {54, 0, 0, 0, 40, 0, 0, 0},
                       le16(side),
                       {0, 0},
                       le16(side),
                       {0, 0, 1, 0, 24, 0},
                       Bytes(24, 0),
                       Bytes(16, 0)});
        return b;
    };
    // 256 megapixels is beyond the default limits whatever the file holds; 144 megapixels is within
    // them, but a JPEG file of a few kilobytes cannot hold one block of each of its MCUs.
    const struct {
        const char* kind;
        Bytes file;
    } bombs[] = {{"baseline", jpeg(16000, 0xC0)},
                 {"progressive", jpeg(16000, 0xC2)},
                 {"gif", gif(16000)},
                 {"png", png(16000)},
                 {"bmp", bmp(16000)},
                 {"short baseline", jpeg(12000, 0xC0)},
                 {"short progressive", jpeg(12000, 0xC2)}};
    for (const auto& bomb : bombs) {
        SCOPED_TRACE(bomb.kind);
        auto r = decode_any(bomb.file);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), ImageFailure::code(ImageCode::TooLarge));
    }
    // The caller's limits: a 35 x 19 picture within them, beyond a smaller pixel or byte bound.
    const Bytes small = bmp(0);
    EXPECT_TRUE(bmp_in::decode(small));
    Bytes picture = bmp(35);
    picture[22] = 19;
    picture.resize(54 + 108 * 19, 0x80);  // rows of 105 bytes and their padding
    EXPECT_TRUE(bmp_in::decode(picture));
    Limits few_pixels;
    few_pixels.max_pixels = 35 * 19 - 1;
    EXPECT_EQ(bmp_in::decode(picture, few_pixels).error(), ImageFailure::code(ImageCode::TooLarge));
    Limits document;
    document.max_document_bytes = 4096;
    EXPECT_TRUE(bmp_in::decode(picture, document.for_next_image(0)));
    EXPECT_EQ(bmp_in::decode(picture, document.for_next_image(4096 - 35 * 19 * 3 + 1)).error(),
              ImageFailure::code(ImageCode::TooLarge));
}

// A frame header after the first scan that claims another size than the picture was checked and
// made for (the first 40 x 39, then 65183 x 65471, as a 175-byte file can claim) drops the picture
// as one beyond the limits, in the progressive and in the sequential decoder, whether or not a scan
// follows it: the scans after it and the last pass of a progressive frame would walk its 67 million
// blocks. A second frame of the same size still decodes.
TEST(Hostile, ALaterFrameOfAnotherSizeIsDropped) {
    auto be16 = [](uint32_t v) { return Bytes{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; };
    auto file = [&](uint8_t first_sof, uint32_t components, uint8_t later_sof, uint32_t width,
                    uint32_t height, bool later_scan) {
        Bytes b{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02};
        auto seg = [&](uint8_t marker, const Bytes& body) {
            const Bytes length = be16(static_cast<uint32_t>(body.size()) + 2);
            b.insert(b.end(), {0xFF, marker, length[0], length[1]});
            b.insert(b.end(), body.begin(), body.end());
        };
        auto frame = [&](uint8_t sof, uint32_t w, uint32_t h) {
            Bytes body{8};
            for (const Bytes& v : {be16(h), be16(w)}) body.insert(body.end(), v.begin(), v.end());
            body.push_back(static_cast<uint8_t>(components));
            for (uint8_t c = 1; c <= components; ++c) body.insert(body.end(), {c, 0x11, 0});
            seg(sof, body);
        };
        auto scan = [&](uint8_t component, uint8_t ss, uint8_t se) {
            seg(0xDA, {1, component, 0x00, ss, se, 0x00});
            b.insert(b.end(), 8, 0x00);  // the 25 blocks at one or two bits each
        };
        seg(0xDB, Bytes(65, 1));
        seg(0xC4, {0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});  // DC: no change
        seg(0xC4, {0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});  // AC: end of block
        frame(first_sof, 40, 39);
        scan(1, 0, first_sof == 0xC2 ? 0 : 63);
        frame(later_sof, width, height);
        if (later_scan) scan(components == 1 ? 1 : 2, first_sof == 0xC2 ? 1 : 0, 63);
        b.insert(b.end(), {0xFF, 0xD9});
        return b;
    };
    const struct {
        const char* name;
        Bytes file;
        bool picture;
    } cases[] = {
        {"progressive, a huge frame, then the end", file(0xC2, 1, 0xC0, 65183, 65471, false), false},
        {"progressive, a huge frame, then a scan", file(0xC2, 1, 0xC2, 65183, 65471, true), false},
        {"progressive, a smaller frame", file(0xC2, 1, 0xC0, 16, 16, false), false},
        {"progressive, one side wider", file(0xC2, 1, 0xC2, 41, 39, true), false},
        {"sequential scans of one component, a huge frame", file(0xC0, 3, 0xC0, 65183, 65471, true), false},
        {"sequential scans of one component, a smaller frame", file(0xC0, 3, 0xC0, 8, 8, true), false},
        {"progressive, a frame of the same size", file(0xC2, 1, 0xC0, 40, 39, true), true},
        {"sequential, a frame of the same size", file(0xC0, 3, 0xC0, 40, 39, true), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = jpeg_in::decode(c.file);
        if (c.picture) {
            ASSERT_TRUE(r) << r.error().is_refusal();
            EXPECT_EQ(r->width(), 40u);
            EXPECT_EQ(r->height(), 39u);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), ImageFailure::code(ImageCode::TooLarge));
        }
    }
}

}  // namespace
}  // namespace folvane::image
