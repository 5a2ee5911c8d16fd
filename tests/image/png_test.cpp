/*
 * Checks the PNG decoder on files built in memory and on files that ImageMagick writes. The
 * in-memory ones start as a Png value, whose bytes() lays out signature, chunks, CRCs and
 * compressed rows; a test then decodes the result and looks at planes, flags, transparent keys or
 * the error. Where only the kind of result matters, outcome() turns it into one string to compare.
 * The tool-based tests need a reference instead: the plain file for an interlaced one, or what
 * pngtopam makes of the same file.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <utility>

#include "image/decoders.hpp"
#include "tools.hpp"

namespace folvane::image::png_in {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::plane_at;

// Most significant byte first, the order PNG uses for lengths, sizes and CRCs: 0x01020304 is
// pushed as 1, 2, 3, 4.
void be32(Bytes& b, uint32_t v) {
    // The counter is signed so that it can fall to -8 and end the loop after the shift by 0.
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// The type must have four characters, since exactly four are copied.
void chunk(Bytes& b, const char* type, const Bytes& data) {
    be32(b, static_cast<uint32_t>(data.size()));
    // Taken after the length is written, because a PNG chunk's CRC covers its type and data but
    // not its length.
    const size_t start = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    be32(b, static_cast<uint32_t>(crc32(0, b.data() + start, static_cast<uInt>(b.size() - start))));
}

// The fields go into the header as given, without a check, so that a test can also describe a file
// that breaks the format.
struct Png {
    uint32_t width, height;
    uint8_t depth, type;
    std::vector<std::pair<std::string, Bytes>> before;  // chunks before IDAT
    Bytes rows;                                         // unfiltered rows, without filter bytes
    // The end chunk takes 12 bytes and the CRC of the last IDAT 4, so a cut must exceed 16 to
    // reach the compressed data; 30 removes its last 14 bytes.
    size_t cut = 0;                                     // bytes dropped from the end
    // The zlib header has two bytes, so this puts its halves in different chunks.
    bool split_header = false;                          // first IDAT of one byte

    Bytes bytes() const {
        Bytes b{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        Bytes ihdr;
        be32(ihdr, width);
        be32(ihdr, height);
        // After depth and colour type come the compression, filter and interlace methods, all 0; a
        // test that wants Adam7 patches the last one afterwards.
        ihdr.insert(ihdr.end(), {depth, type, 0, 0, 0});
        chunk(b, "IHDR", ihdr);
        for (const auto& [type_name, data] : before) chunk(b, type_name.c_str(), data);
        Bytes raw;
        // The length of a row follows from the data, not from width and depth. The height must not
        // be 0, and the rows should divide evenly: bytes left over by the division are not
        // written.
        const size_t row = rows.size() / height;
        for (uint32_t y = 0; y < height; ++y) {
            // Filter type 0 before each row: the bytes after it are the samples themselves.
            raw.push_back(0);
            raw.insert(raw.end(), rows.begin() + static_cast<ptrdiff_t>(y * row),
                       rows.begin() + static_cast<ptrdiff_t>((y + 1) * row));
        }
        // Room for the worst case; compress() then sets size to the length really used, and the
        // resize drops the rest so that no padding enters the IDAT.
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        Bytes z(size);
        compress(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
        z.resize(size);
        if (split_header) {
            chunk(b, "IDAT", Bytes(z.begin(), z.begin() + 1));
            chunk(b, "IDAT", Bytes(z.begin() + 1, z.end()));
        } else {
            chunk(b, "IDAT", z);
        }
        chunk(b, "IEND", {});
        b.resize(b.size() - cut);
        return b;
    }
};

// Three kinds of result in one string: "picture", the decimal value of an error code, or the
// function name a refusal carries. The refusal has to be ruled out before the code is read.
std::string outcome(const Bytes& f) {
    auto r = decode(f);
    if (r) return "picture";
    if (!r.error().is_refusal()) return std::to_string(std::to_underlying(r.error().code()));
    return std::string(r.error().refusal().function().function);
}

TEST(Png, ColourAndGreyRows) {
    Png rgb{2, 1, 8, 2, {}, {10, 20, 30, 40, 50, 60}};
    auto p = decode(rgb.bytes());
    ASSERT_TRUE(p);
    EXPECT_EQ(plane_at(*p, 0, 1, 0), 40);
    EXPECT_EQ(plane_at(*p, 2, 1, 0), 60);
    EXPECT_EQ(p->image_flags() & pix::kHasTransparent, 0u);

    // One pixel of four 16-bit samples. Each plane is expected to hold the high byte, so 0x1234
    // gives 0x12; the last pair, 0x0001, is the alpha and is in no plane checked here.
    Png rgba16{1, 1, 16, 6, {}, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x00, 0x01}};
    auto q = decode(rgba16.bytes());
    ASSERT_TRUE(q);
    EXPECT_EQ(plane_at(*q, 0, 0, 0), 0x12);
    EXPECT_EQ(plane_at(*q, 1, 0, 0), 0x56);
    EXPECT_EQ(plane_at(*q, 2, 0, 0), 0x9A);

    Png grey16{2, 1, 16, 0, {}, {0xAB, 0xCD, 0x01, 0x02}};
    auto g = decode(grey16.bytes());
    ASSERT_TRUE(g);
    // A grey sample is expected in all three planes alike.
    for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(plane_at(*g, c, 0, 0), 0xAB);
    EXPECT_EQ(plane_at(*g, 2, 1, 0), 0x01);

    Png split{2, 1, 8, 2, {}, {10, 20, 30, 40, 50, 60}, 0, true};
    EXPECT_EQ(outcome(split.bytes()), "picture");
}

TEST(Png, TransparentKeys) {
    // Three 16-bit keys: 0x00FF, 0x0080 and 0x0000. With 8-bit samples the low bytes count, giving
    // 255, 128 and 0; with 16-bit samples the same chunk gives 0 for the first two.
    const Bytes keys{0x00, 0xFF, 0x00, 0x80, 0x00, 0x00};
    Png eight{1, 1, 8, 2, {{"tRNS", keys}}, {1, 2, 3}};
    auto p = decode(eight.bytes());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->image_flags() & pix::kHasTransparent, pix::kHasTransparent);
    EXPECT_EQ(p->transparent()[0], 255);
    EXPECT_EQ(p->transparent()[1], 128);
    EXPECT_EQ(p->transparent()[2], 0);
    Png sixteen{1, 1, 16, 2, {{"tRNS", keys}}, {1, 2, 3, 4, 5, 6}};
    auto q = decode(sixteen.bytes());
    ASSERT_TRUE(q);
    EXPECT_EQ(q->transparent()[0], 0);
    EXPECT_EQ(q->transparent()[1], 0);
    EXPECT_EQ(q->image_flags() & pix::kHasTransparent, pix::kHasTransparent);
}

TEST(Png, RefusalsAndCodes) {
    const std::string not_image = std::to_string(std::to_underlying(ImageCode::NotAnImage));
    EXPECT_EQ(outcome(Png{8, 1, 1, 0, {}, Bytes(1, 0xAA)}.bytes()), "FUN_1008dc70");
    const Bytes plte{0, 0, 0, 255, 255, 255};
    EXPECT_EQ(outcome(Png{8, 1, 1, 3, {{"PLTE", plte}}, Bytes(1, 0xAA)}.bytes()), "FUN_1008e0a0");
    // The same palette picture with tRNS placed ahead of PLTE: the order of the chunks alone moves
    // the refusal to another function.
    EXPECT_EQ(outcome(Png{8, 1, 1, 3, {{"tRNS", {0}}, {"PLTE", plte}}, Bytes(1, 0xAA)}.bytes()),
              "FUN_1008bbe0");
    // PNG defines no colour type 5, and type 2 only at depths 8 and 16, so these two give a code
    // and not a refusal.
    EXPECT_EQ(outcome(Png{1, 1, 8, 5, {}, {1, 2}}.bytes()), not_image);
    EXPECT_EQ(outcome(Png{1, 1, 4, 2, {}, {1}}.bytes()), not_image);
    EXPECT_EQ(outcome(Png{16001, 1, 8, 0, {}, Bytes(16001, 0)}.bytes()),
              std::to_string(std::to_underlying(ImageCode::TooLarge)));
    // Image data cut short: the decoder refuses what zAdozA would read.
    Png cut{40, 40, 8, 2, {}, Bytes(4800, 7), 30};
    auto r = decode(cut.bytes());
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().is_refusal());
    EXPECT_EQ(r.error().refusal().text(),
              "FUN_1008bbe0: zAdozA accepts this PNG image, but the PNG decoder refuses it");
    // No IDAT before the end of the file.
    Bytes no_idat = Png{1, 1, 8, 0, {}, {1}}.bytes();
    // Signature (8 bytes) and the whole IHDR chunk (25) remain.
    no_idat.resize(33);
    EXPECT_EQ(outcome(no_idat), not_image);
}

TEST(Png, RefusalTextsKeepTheirBlanks) {
    const Bytes plte{0, 0, 0, 255, 255, 255};
    auto before = decode(Png{8, 1, 1, 3, {{"tRNS", {0}}, {"PLTE", plte}}, Bytes(1, 0)}.bytes());
    const std::string_view reason = before.error().refusal().function().reason;
    EXPECT_EQ(reason, "type 3: tRNS before PLTE (the alpha of +0x318 is the" + std::string(30, ' ') +
                          "uninitialized stack of FUN_1008eee0)");
    // The first palette has one entry and the tRNS none, so the second palette, with two entries,
    // outgrows the alpha.
    auto after =
        decode(Png{8, 1, 1, 3, {{"PLTE", {0, 0, 0}}, {"tRNS", {}}, {"PLTE", plte}}, Bytes(1, 0)}.bytes());
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().refusal().function().reason,
              "type 3: PLTE after tRNS with more entries than the alpha filled" + std::string(26, ' ') +
                  "(the rest of +0x318 is the uninitialized stack of FUN_1008eee0)");
}

TEST(Png, ChunkCountBeforeImageData) {
    // Both sides of the limit, counting the tEXt chunks alone; the IHDR comes on top of them.
    for (size_t n : {31999u, 32000u}) {
        Png many{1, 1, 8, 0, {}, {1}};
        many.before.assign(n, {"tEXt", {'a', 0, 'b'}});
        EXPECT_EQ(outcome(many.bytes()), n == 31999 ? "picture" : "FUN_1008bbe0") << n;
    }
}

TEST(Png, Adam7GivesThePictureOfThePlainFile) {
    FOLVANE_NEED_TOOL("convert");
    const auto dir = testing::scratch();
    const std::string plain = (dir / "adam7-plain.png").string(), interlaced = (dir / "adam7.png").string();
    ASSERT_TRUE(testing::run("convert -seed 6 -size 29x13 plasma:fractal -depth 16 PNG48:" + plain));
    // Made from the plain file and not from a second plasma, so both files hold the same pixels.
    ASSERT_TRUE(testing::run("convert " + plain + " -interlace PNG PNG48:" + interlaced));
    // Without this check, a tool that ignored the option would leave two plain files to compare,
    // and the test would prove nothing.
    ASSERT_EQ(testing::read_file(interlaced)[28], 1);  // the interlace method
    auto a = decode(testing::read_file(plain));
    auto b = decode(testing::read_file(interlaced));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(testing::same_planes(*a, *b));
    // Pictures one pixel high or wide leave the later passes empty.
    for (const char* size : {"1x1", "2x1", "5x1", "8x1", "9x1", "33x1", "1x2", "1x9", "3x3"}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(testing::run(std::string("convert -seed 6 -size ") + size +
                                 " plasma:fractal -depth 8 PNG24:" + plain));
        ASSERT_TRUE(testing::run("convert " + plain + " -interlace PNG PNG24:" + interlaced));
        ASSERT_EQ(testing::read_file(interlaced)[28], 1);
        auto flat = decode(testing::read_file(plain));
        auto adam7 = decode(testing::read_file(interlaced));
        ASSERT_TRUE(flat);
        ASSERT_TRUE(adam7) << (adam7.error().is_refusal() ? adam7.error().refusal().text() : "a code");
        EXPECT_TRUE(testing::same_planes(*flat, *adam7));
    }
}

// A few bytes claiming the largest interlaced picture: refused without a picture's worth of memory.
TEST(Png, ATinyFileClaimingAHugeInterlacedImage) {
    // bytes() spreads these 96000 bytes as 8 per row, so with the filter bytes 108000 are
    // compressed, against over 1.15 billion claimed.
    Png huge{12000, 12000, 16, 6, {}, Bytes(8 * 12000, 0)};  // one row of data for 12000 rows
    Bytes file = huge.bytes();
    file[28] = 1;  // Adam7
    // The IHDR CRC no longer matches: the chunk is rewritten with a correct one.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, file.data() + 12, 17));
    for (int i = 0; i < 4; ++i) file[29 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    auto r = decode(file);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is_refusal());
}

// Our reader beside pngtopam on files that ImageMagick writes, 16-bit samples by their high byte.
TEST(Png, MatchesPngtopam) {
    FOLVANE_NEED_TOOL("convert");
    FOLVANE_NEED_TOOL("pngtopam");
    const auto dir = testing::scratch();
    // Each entry ends in the output format prefix, which must touch the file name that follows it.
    const char* options[] = {"-depth 8 PNG24:",
                             "-depth 16 PNG48:",
                             "-alpha set -channel A -evaluate set 50% +channel -depth 16 PNG64:",
                             "-colorspace gray -depth 8 PNG8:",
                             "-colorspace gray -depth 16 -define png:color-type=0 PNG:",
                             "-depth 8 -interlace PNG PNG24:",
                             "-depth 16 -interlace PNG PNG48:"};
    for (const char* o : options) {
        SCOPED_TRACE(o);
        const std::string file = (dir / "oracle.png").string();
        std::string option(o);
        const size_t colon = option.rfind(' ');
        ASSERT_TRUE(testing::run("convert -seed 9 -size 41x27 plasma:fractal " + option.substr(0, colon + 1) +
                                 option.substr(colon + 1) + file));
        auto ours = decode(testing::read_file(file));
        // Only this one refusal is let through; any other failure to decode stops the test below.
        if (!ours && ours.error().is_refusal() &&
            ours.error().refusal().function().function == "FUN_1008e0a0") {
            continue;  // ImageMagick chose a palette: refused by design
        }
        ASSERT_TRUE(ours);
        const auto picture = testing::picture_from("pngtopam " + file + " 2>/dev/null");
        ASSERT_TRUE(picture);
        EXPECT_TRUE(testing::same_pixels(*ours, *picture));
    }
}

}  // namespace
}  // namespace folvane::image::png_in
