// Files shorter than their headers claim: the loader works on the rows their data drew and takes
// every other row as one fill. Each picture is loaded twice, once as decoded and once with every
// row counted as drawn (each sample read one by one, as for a whole file), and the two stores
// must hold the same pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "format/option_bits.hpp"
#include "image/decoders.hpp"
#include "image/imgload.hpp"

namespace folvane::image::short_files {
namespace {

using Bytes = std::vector<uint8_t>;
using Rgb = std::array<uint8_t, 3>;

constexpr uint32_t kClaimedWidth = 200;
constexpr uint32_t kClaimedHeight = 120;

void put_le(Bytes& b, size_t at, uint32_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// n bytes of a fixed pseudo-random sequence: no run or palette makes them uniform.
Bytes counting(size_t n, uint32_t seed) {
    Bytes b(n);
    uint32_t v = seed;
    for (uint8_t& x : b) {
        v = v * 1103515245u + 12345u;
        x = static_cast<uint8_t>(v >> 16);
    }
    return b;
}

const std::vector<Rgb> kPalette16{{0, 0, 0},       {255, 255, 255}, {200, 10, 10},  {10, 200, 10},
                                  {10, 10, 200},   {90, 90, 90},    {255, 200, 0},  {0, 120, 255},
                                  {31, 62, 93},    {124, 155, 186}, {217, 248, 23}, {54, 85, 116},
                                  {147, 178, 209}, {240, 15, 46},   {77, 108, 139}, {170, 201, 232}};

Bytes short_bmp(uint16_t bits, uint32_t compression, uint32_t colours_used, const Bytes& data) {
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    put_le(b, 14, 40, 4);
    put_le(b, 18, kClaimedWidth, 4);
    put_le(b, 22, kClaimedHeight, 4);
    b[26] = 1;
    put_le(b, 28, bits, 2);
    put_le(b, 30, compression, 4);
    put_le(b, 46, colours_used, 4);
    if (bits <= 8) {
        const uint32_t entries = colours_used != 0 ? colours_used : 1u << bits;
        for (uint32_t i = 0; i < entries; ++i) {
            const Rgb& c = kPalette16[i % kPalette16.size()];
            b.insert(b.end(), {c[2], c[1], static_cast<uint8_t>(c[0] ^ i), 0});
        }
    }
    put_le(b, 10, static_cast<uint32_t>(b.size()), 4);
    b.insert(b.end(), data.begin(), data.end());
    put_le(b, 2, static_cast<uint32_t>(b.size()), 4);
    return b;
}

uint32_t bmp_stride(uint32_t bits) {
    return (kClaimedWidth * bits + 31) / 32 * 4;
}

// LZW data of literal codes only, a clear code before every 2^minimum − 2 of them so that the
// code size stays minimum + 1, in sub-blocks; `cut` bytes of it at most.
Bytes lzw_literals(const std::vector<uint8_t>& indices, uint32_t minimum, size_t cut) {
    const uint32_t clear = 1u << minimum, size = minimum + 1, per_clear = clear - 2;
    Bytes data;
    uint32_t buffer = 0, bits = 0;
    auto emit = [&](uint32_t code) {
        buffer |= code << bits;
        bits += size;
        while (bits >= 8) {
            data.push_back(static_cast<uint8_t>(buffer));
            buffer >>= 8;
            bits -= 8;
        }
    };
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i % per_clear == 0) emit(clear);
        emit(indices[i]);
    }
    emit(clear + 1);
    if (bits != 0) data.push_back(static_cast<uint8_t>(buffer));
    data.resize(std::min(data.size(), cut));
    Bytes blocks{static_cast<uint8_t>(minimum)};
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        blocks.push_back(static_cast<uint8_t>(n));
        blocks.insert(blocks.end(), data.begin() + static_cast<ptrdiff_t>(at),
                      data.begin() + static_cast<ptrdiff_t>(at + n));
    }
    return blocks;
}

// A GIF of 16 colours (entry 0 black, the colour a decoder leaves where no data reaches) claiming
// the size above, with `pixels` indices of data cut to `cut` bytes.
Bytes short_gif(bool interlaced, int transparent, size_t pixels, size_t cut) {
    Bytes b{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x83, 0, 0};
    put_le(b, 6, kClaimedWidth, 2);
    put_le(b, 8, kClaimedHeight, 2);
    for (const Rgb& c : kPalette16) b.insert(b.end(), c.begin(), c.end());
    if (transparent >= 0) b.insert(b.end(), {0x21, 0xF9, 4, 1, 0, 0, static_cast<uint8_t>(transparent), 0});
    b.insert(b.end(), {0x2C, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(interlaced ? 0x40 : 0)});
    put_le(b, b.size() - 5, kClaimedWidth, 2);
    put_le(b, b.size() - 3, kClaimedHeight, 2);
    std::vector<uint8_t> indices = counting(pixels, 7);
    for (uint8_t& i : indices) i %= 16;
    const Bytes data = lzw_literals(indices, 4, cut);
    b.insert(b.end(), data.begin(), data.end());
    b.insert(b.end(), {0, 0x3B});
    return b;
}

struct ShortFile {
    std::string name;
    Bytes file;
    bool gif = false;
    bool short_of_rows = true;  // the data reaches only some of the rows
};

std::vector<ShortFile> short_files() {
    std::vector<ShortFile> files;
    for (const uint16_t bits : {uint16_t{1}, uint16_t{4}, uint16_t{8}, uint16_t{24}}) {
        const uint32_t stride = bmp_stride(bits);
        for (const uint32_t rows : {0u, 1u, 5u}) {
            const Bytes data = counting(size_t{stride} * rows + stride / 3 + 7, bits + rows);
            files.push_back(
                {"bmp" + std::to_string(bits) + "-rows" + std::to_string(rows), short_bmp(bits, 0, 0, data)});
        }
    }
    // Indices past the colours used stay the fill.
    files.push_back({"bmp8-three-colours", short_bmp(8, 0, 3, counting(bmp_stride(8) * 2 + 40, 3))});
    files.push_back({"bmp24-whole", short_bmp(24, 0, 0, counting(size_t{bmp_stride(24)} * kClaimedHeight, 9)),
                     false, false});
    // RLE8: runs, literal runs, ends of line, a delta upwards and a run past the row's end.
    files.push_back({"rle8", short_bmp(8, 1, 0, {200, 17, 0, 4,  1, 2,   3,  4,   0,  0, 0, 0,  120,
                                                 9,   0,  2, 30, 6, 255, 33, 255, 34, 0, 0, 40, 5})});
    // A delta that wraps the row below zero: the places it reaches are outside the picture.
    files.push_back({"rle8-wrapping-delta", short_bmp(8, 1, 0, {10, 3, 0, 2, 5, 250, 20, 9, 0, 0, 30, 4})});
    // Deltas up to the top rows alone.
    files.push_back({"rle8-top", short_bmp(8, 1, 0, {0, 2, 0, 110, 0, 2, 7, 8, 40, 2, 0, 0, 9, 11})});
    files.push_back({"rle4", short_bmp(4, 2, 0, {255, 0x12, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 100, 0x9A})});
    for (const bool interlaced : {false, true}) {
        for (const int transparent : {-1, 0, 5}) {
            const std::string kind = std::string(interlaced ? "gif-interlaced" : "gif") + "-transparent" +
                                     std::to_string(transparent);
            files.push_back({kind + "-empty", short_gif(interlaced, transparent, 0, SIZE_MAX), true});
            files.push_back({kind + "-half-row", short_gif(interlaced, transparent, 150, 1000), true});
            files.push_back({kind + "-rows", short_gif(interlaced, transparent, 5000, 1400), true});
            files.push_back({kind + "-whole",
                             short_gif(interlaced, transparent, kClaimedWidth * kClaimedHeight, SIZE_MAX),
                             true, false});
        }
    }
    return files;
}

Decoded decode_short(const ShortFile& f) {
    return f.gif ? gif_in::decode(f.file) : bmp_in::decode(f.file);
}

// One image placed four times: alone, asked narrower, on a coloured paragraph (its transparent
// colour shows that colour), and both.
imgload::ImageTable four_placements() {
    imgload::ImageTable t;
    const Rgb colour{40, 160, 90};
    const struct {
        uint32_t width, flags;
    } asks[] = {{0, 0}, {37, 0}, {0, imgload::kColourApplies}, {120, imgload::kColourApplies}};
    for (const auto& ask : asks) {
        imgload::Placement p;
        p.address = "short";
        p.width = ask.width;
        p.flags = ask.flags;
        p.colour = colour;
        if (t.entries.empty()) {
            t.entries.push_back({"short", t.next_position, 1, 0, 1, 0});
        } else {
            imgload::ImageTableEntry& e = t.entries.front();
            p.previous = e.last_placement;
            e.last_placement = t.next_position;
            ++e.placements;
            ++e.uses;
        }
        t.placements.push_back(p);
        t.next_position += imgload::kPlacementUnit;
    }
    return t;
}

struct Loaded {
    imgload::LoadAnswer answer;
    imgload::ImageTable table;
    imgload::ImageStore store;
};

// The pictures of a store as it counts them: each at its offset, its head, its header and every
// sample of each plane, those of the rows it does not hold being its fill.
Bytes whole_pictures(const imgload::ImageStore& store) {
    namespace at = imgload::stored;
    Bytes out;
    for (const imgload::StoredPicture& p : store.pictures) {
        EXPECT_EQ(out.size(), p.offset);
        const auto le32 = [&](size_t i) {
            return uint32_t{store.bytes[i]} | uint32_t{store.bytes[i + 1]} << 8 |
                   uint32_t{store.bytes[i + 2]} << 16 | uint32_t{store.bytes[i + 3]} << 24;
        };
        const size_t header = p.at + at::kHeadSize;
        const uint32_t width = le32(header + at::kWidth), height = le32(header + at::kHeight);
        const uint32_t planes = le32(header + at::kPlanes);
        out.insert(out.end(), store.bytes.begin() + static_cast<ptrdiff_t>(p.at),
                   store.bytes.begin() + static_cast<ptrdiff_t>(header + at::kHeaderSize));
        const size_t drawn = size_t{width} * (p.drawn_end - p.drawn_first);
        for (uint32_t c = 0; c < planes; ++c) {
            out.insert(out.end(), size_t{width} * p.drawn_first, p.fill[c]);
            const auto from =
                store.bytes.begin() + static_cast<ptrdiff_t>(header + at::kHeaderSize + c * drawn);
            out.insert(out.end(), from, from + static_cast<ptrdiff_t>(drawn));
            out.insert(out.end(), size_t{width} * (height - p.drawn_end), p.fill[c]);
        }
    }
    EXPECT_EQ(out.size(), store.next);
    return out;
}

Loaded load_short(pix::Pixmap picture, const imgload::LoadOptions& options) {
    Loaded l{{}, four_placements(), {}};
    l.answer = imgload::load_picture(l.table, l.store, options, 0, std::move(picture));
    return l;
}

TEST(ShortFiles, DrawnRowsGiveWhatEverySampleGives) {
    namespace image_bit = folvane_format::image_bit;
    const imgload::LoadOptions options[] = {
        {},
        {image_bit::kResizeLargeImages, 144, 144},
        {image_bit::kResizeLargeImages, 50, 190},
        {image_bit::kResizeLargeImages, 7, 3},
    };
    for (const ShortFile& f : short_files()) {
        SCOPED_TRACE(f.name);
        const Decoded decoded = decode_short(f);
        ASSERT_TRUE(decoded) << (decoded.error().is_refusal() ? decoded.error().refusal().text() : "a code");
        const pix::Pixmap& drawn = *decoded;
        ASSERT_EQ(drawn.width(), kClaimedWidth);
        ASSERT_EQ(drawn.height(), kClaimedHeight);
        // Each short file leaves rows to the fill, so that the drawn rows' road is the one taken.
        EXPECT_EQ(drawn.drawn_rows_end() - drawn.drawn_rows_first() < drawn.rows(), f.short_of_rows);
        for (size_t o = 0; o < std::size(options); ++o) {
            SCOPED_TRACE(o);
            // Each road from a picture of its own decoding: a copy holds only the drawn rows.
            Decoded every = decode_short(f);
            every->keep_drawn_rows(0, UINT32_MAX);
            const Loaded fast = load_short(*decode_short(f), options[o]);
            const Loaded slow = load_short(std::move(*every), options[o]);
            ASSERT_TRUE(slow.answer);
            EXPECT_EQ(fast.answer, slow.answer);
            EXPECT_EQ(fast.table.placements, slow.table.placements);
            EXPECT_EQ(fast.store.pictures.size(), slow.store.pictures.size());
            EXPECT_TRUE(whole_pictures(fast.store) == whole_pictures(slow.store))
                << "the stored pictures differ";
        }
    }
}

// A picture whose claimed rows the data leaves out keeps the memory of those rows untouched: a
// decoded picture reads as it did, zero where no data reached, and the loader's copy and shrink
// leave the rows outside the drawn ones zero.
TEST(ShortFiles, RowsNotDrawnStayZero) {
    const ShortFile files[] = {
        {"bmp24", short_bmp(24, 0, 0, counting(size_t{bmp_stride(24)} * 3 + 5, 1))},
        {"gif", short_gif(false, -1, kClaimedWidth * 3, SIZE_MAX), true},
    };
    for (const ShortFile& f : files) {
        SCOPED_TRACE(f.name);
        Decoded decoded = decode_short(f);
        ASSERT_TRUE(decoded);
        pix::Pixmap& p = *decoded;
        const uint32_t first = p.drawn_rows_first(), end = p.drawn_rows_end();
        EXPECT_EQ(end - first, 3u);  // three rows of data in each
        imgload::shrink(p, 100);
        ASSERT_EQ(p.height(), 60u);
        for (uint32_t c = 0; c < 3; ++c) {
            for (uint32_t y = 0; y < p.height(); ++y) {
                if (p.drawn(y)) continue;
                for (uint32_t x = 0; x < p.width(); ++x)
                    ASSERT_EQ(p.plane(c)[size_t{y} * p.stride() + x], 0) << c << " " << x << " " << y;
            }
        }
    }
}

}  // namespace
}  // namespace folvane::image::short_files
