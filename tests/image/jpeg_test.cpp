#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <utility>

#include "image/jpeg_in.hpp"
#include "tools.hpp"

namespace folvane::image::jpeg_in {
namespace {

using testing::plane_at;
using Bytes = std::vector<uint8_t>;

std::array<uint16_t, 64> flat(uint16_t q) {
    std::array<uint16_t, 64> t{};
    t.fill(q);
    return t;
}

TEST(JpegIdct, DcOnlyBlocks) {
    struct Case {
        int32_t dc;
        uint16_t q;
        uint8_t sample;
    };
    // 1000 × 255 × 4 × 8192 overflows 32 bits in the row pass and wraps to a sample of 0.
    const Case cases[] = {{8, 16, 144},   {100, 16, 255},  {-100, 16, 0},
                          {1000, 255, 0}, {1000, 16, 255}, {0, 1, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dc);
        Block b{};
        b[0] = c.dc;
        const SampleBlock s = idct(b, flat(c.q));
        for (uint8_t v : s) ASSERT_EQ(v, c.sample);
    }
}

TEST(JpegUpsample, EdgesUseTheBlocksOwnSamples) {
    SampleBlock constant{};
    constant.fill(77);
    for (uint8_t v : upsample_h2v2(constant)) ASSERT_EQ(v, 77);
    for (uint8_t v : upsample_h2(constant)) ASSERT_EQ(v, 77);
    for (uint8_t v : upsample_h4(constant)) ASSERT_EQ(v, 77);

    SampleBlock last_column{};
    for (size_t r = 0; r < 8; ++r) last_column[r * 8 + 7] = 255;
    const auto up = upsample_h2v2(last_column);
    for (size_t r = 0; r < 16; ++r) {
        EXPECT_EQ(up[r * 16 + 13], 64);
        EXPECT_EQ(up[r * 16 + 14], 191);
        EXPECT_EQ(up[r * 16 + 15], 255);
    }
    const auto h4 = upsample_h4(last_column);
    EXPECT_EQ(h4[26], 64);
    EXPECT_EQ(h4[27], 128);
    EXPECT_EQ(h4[28], 128);
    EXPECT_EQ(h4[29], 191);
    EXPECT_EQ(h4[30], 255);
    EXPECT_EQ(h4[31], 255);
    EXPECT_EQ(h4[25], 0);
}

TEST(JpegColour, YccToRgbInDoubles) {
    struct Case {
        uint8_t y, cb, cr, r, g, b;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 135, 0}, {128, 128, 128, 128, 128, 128}, {255, 128, 255, 255, 164, 255}};
    for (const Case& c : cases) {
        auto p = pix::Pixmap::create(1, 1, pix::kColour);
        ASSERT_TRUE(p);
        p->drawn_plane(0)[0] = c.y;
        p->drawn_plane(1)[0] = c.cb;
        p->drawn_plane(2)[0] = c.cr;
        ycc_to_rgb(*p);
        EXPECT_EQ(p->plane(0)[0], c.r);
        EXPECT_EQ(p->plane(1)[0], c.g);
        EXPECT_EQ(p->plane(2)[0], c.b);
    }
}

// The transform the decoder uses (vector instructions where the processor has them, a shortcut for
// blocks without AC terms) against the plain one, on random blocks from small to wrapping values.
TEST(JpegIdct, FastPathsMatchThePlainTransform) {
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 4000; ++round) {
        const uint32_t spread = round % 4 == 0 ? 1u << 20 : round % 4 == 1 ? 2048 : 64;
        const uint32_t density = next() % 64;
        std::array<int32_t, 64> coef{};
        std::array<uint16_t, 64> quant{};
        bool ac = false;
        for (size_t i = 0; i < 64; ++i) {
            quant[i] = static_cast<uint16_t>(1 + next() % (round % 3 == 0 ? 65535 : 255));
            if (i == 0 || next() % 64 < density) {
                coef[i] = static_cast<int32_t>(next() % (2 * spread)) - static_cast<int32_t>(spread);
                ac = ac || (i > 0 && coef[i] != 0);
            }
        }
        std::array<uint8_t, 64> fast{}, plain{};
        idct_into(coef.data(), quant.data(), !ac, fast.data(), 8);
        idct_scalar_into(coef.data(), quant.data(), plain.data(), 8);
        ASSERT_EQ(fast, plain) << "round " << round;
    }
}

// Every Cb and Cr pair with several lumas, in rows long enough for the four-pixel path, against
// the formula computed here pixel by pixel.
TEST(JpegColour, WholeRowsMatchTheFormula) {
    auto p = pix::Pixmap::create(256 * 4, 256, pix::kColour);
    ASSERT_TRUE(p);
    for (uint32_t row = 0; row < 256; ++row) {
        for (uint32_t x = 0; x < 1024; ++x) {
            const size_t i = size_t{row} * 1024 + x;
            p->drawn_plane(0)[i] = static_cast<uint8_t>((x >> 8) * 85 + (row * 7 + x * 3) % 64);
            p->drawn_plane(1)[i] = static_cast<uint8_t>(x);
            p->drawn_plane(2)[i] = static_cast<uint8_t>(row);
        }
    }
    p->crop(1021, p->height());  // a short tail in each row
    std::vector<std::vector<uint8_t>> before;
    for (uint32_t c = 0; c < 3; ++c) before.emplace_back(p->plane(c).begin(), p->plane(c).end());
    ycc_to_rgb(*p);
    auto to_byte = [](double v) -> uint8_t {
        if (v < 0) return 0;
        if (v > 255) return 255;
        return static_cast<uint8_t>(std::min(255.0, v + 0.5));
    };
    for (uint32_t row = 0; row < 256; ++row) {
        for (uint32_t x = 0; x < 1024; ++x) {
            const size_t i = size_t{row} * 1024 + x;
            const double y = before[0][i], cb = before[1][i] - 128.0, cr = before[2][i] - 128.0;
            const bool converted = x < 1021;
            ASSERT_EQ(p->plane(0)[i], converted ? to_byte(cr * 1.402 + y) : before[0][i]) << x << "," << row;
            ASSERT_EQ(p->plane(1)[i], converted ? to_byte(cr * -0.71414 + (cb * -0.34414 + y)) : before[1][i])
                << x << "," << row;
            ASSERT_EQ(p->plane(2)[i], converted ? to_byte(cb * 1.772 + y) : before[2][i]) << x << "," << row;
        }
    }
}

// Segments of a small file put together by hand.
struct Builder {
    std::vector<uint8_t> b{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02};  // SOI and an empty APP0
    Builder& seg(uint8_t marker, std::vector<uint8_t> body) {
        const size_t length = body.size() + 2;
        b.insert(b.end(), {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
        b.insert(b.end(), body.begin(), body.end());
        return *this;
    }
    Builder& raw(std::vector<uint8_t> bytes) {
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Builder& frame(uint8_t marker, uint16_t w, uint16_t h, uint8_t sampling = 0x11) {
        return seg(marker, {8, static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h),
                            static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w), 1, 1, sampling, 0});
    }
    Builder& eoi() { return raw({0xFF, 0xD9}); }
};

std::vector<uint8_t> dht(uint8_t cls, std::array<uint8_t, 16> counts, std::vector<uint8_t> symbols) {
    std::vector<uint8_t> body{cls};
    body.insert(body.end(), counts.begin(), counts.end());
    body.insert(body.end(), symbols.begin(), symbols.end());
    return body;
}

TEST(JpegStream, StartsAndSegments) {
    auto code_of = [](const std::vector<uint8_t>& f) -> int64_t {
        auto r = decode(f);
        if (r) return 1;
        if (r.error().is_refusal()) return 2;
        return std::to_underlying(r.error().code());
    };
    EXPECT_EQ(code_of({0xFF, 0xD8, 0xFF, 0xDB, 0, 4}), std::to_underlying(ImageCode::NotAnImage));
    EXPECT_EQ(code_of({0xFF, 0xD8, 0xFF}), std::to_underlying(ImageCode::NotAnImage));
    // COM followed directly by SOF0: the second segment must be APPn.
    EXPECT_EQ(code_of({0xFF, 0xD8, 0xFF, 0xFE, 0, 2, 0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0}),
              std::to_underlying(ImageCode::NotAnImage));
    // SOI, APP0, EOI: no frame.
    auto no_frame = decode(Builder().eoi().b);
    ASSERT_FALSE(no_frame);
    ASSERT_TRUE(no_frame.error().is_refusal());
    EXPECT_EQ(no_frame.error().refusal().function().function, "FUN_10091350");
    auto no_scan = decode(Builder().frame(0xC0, 8, 8).eoi().b);
    ASSERT_FALSE(no_scan);
    EXPECT_EQ(no_scan.error().refusal().function().function, "FUN_10091350");
    // DHT of length 2 is accepted; of length 3 it is not.
    EXPECT_EQ(code_of(Builder().seg(0xC4, {}).eoi().b), 2);
    EXPECT_EQ(code_of(Builder().seg(0xC4, {0}).eoi().b), std::to_underlying(ImageCode::NotAnImage));
    // Lossless frames, precision 12, four components, sampling 5: not accepted.
    EXPECT_EQ(code_of(Builder().seg(0xC3, {8, 0, 8, 0, 8, 1, 1, 0x11, 0}).eoi().b),
              std::to_underlying(ImageCode::NotAnImage));
    EXPECT_EQ(code_of(Builder().seg(0xC0, {12, 0, 8, 0, 8, 1, 1, 0x11, 0}).eoi().b),
              std::to_underlying(ImageCode::NotAnImage));
    EXPECT_EQ(code_of(Builder().frame(0xC0, 8, 8, 0x51).eoi().b), std::to_underlying(ImageCode::NotAnImage));
    // DQT 0x04 names table 4; a DRI of length 5.
    EXPECT_EQ(code_of(Builder().seg(0xDB, std::vector<uint8_t>(65, 0x04)).eoi().b),
              std::to_underlying(ImageCode::NotAnImage));
    EXPECT_EQ(code_of(Builder().seg(0xDD, {0, 1, 0}).eoi().b), std::to_underlying(ImageCode::NotAnImage));
    // Garbage between segments and a run of FF before the marker are skipped.
    EXPECT_EQ(code_of(Builder().raw({1, 2, 3}).raw({0xFF, 0xFF}).seg(0xC4, {}).eoi().b), 2);
    // A scan naming a component the frame does not have.
    EXPECT_EQ(code_of(Builder().frame(0xC0, 8, 8).seg(0xDA, {1, 9, 0, 0, 63, 0}).eoi().b),
              std::to_underlying(ImageCode::NotAnImage));
    // A frame above 16000 pixels.
    EXPECT_EQ(code_of(Builder().frame(0xC0, 16001, 8).seg(0xDA, {1, 1, 0, 0, 63, 0}).eoi().b),
              std::to_underlying(ImageCode::TooLarge));
}

TEST(JpegStream, HuffmanTables) {
    // Three codes of length 1: the third lands over the first.
    JpegDecoder d;
    std::vector<uint8_t> body = dht(0x00, {3}, {5, 6, 7});
    std::vector<uint8_t> file{0xFF, 0xC4, 0, static_cast<uint8_t>(body.size() + 2)};
    file.insert(file.end(), body.begin(), body.end());
    file.insert(file.end(), {0xFF, 0xD9});
    d.data = file;
    auto ok = read_markers(d);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(*ok);
    EXPECT_EQ(d.trees[0].child0[0], 0x100 + 7);
    EXPECT_EQ(d.trees[0].child1[0], 0x100 + 6);

    // A code that continues below a shorter code's leaf: length 1 codes 0 and 1, then length 2.
    auto refused = decode(Builder().seg(0xC4, dht(0x10, {2, 1}, {1, 2, 3})).eoi().b);
    ASSERT_FALSE(refused);
    ASSERT_TRUE(refused.error().is_refusal());
    EXPECT_EQ(refused.error().refusal().function().function, "FUN_1008f900");
}

TEST(JpegStream, BitReaderAtTheEndRereadsTheLastByte) {
    JpegDecoder d;
    const std::vector<uint8_t> data{0xA0};
    d.data = data;
    uint32_t v = 0;
    ASSERT_TRUE(receive(d, 8, v));
    EXPECT_EQ(v, 0xA0u);
    ASSERT_TRUE(receive(d, 4, v));
    EXPECT_EQ(v, 0xAu);
    // FF D9 inside the data makes the fetch fail; FF 00 is a byte FF.
    JpegDecoder m;
    const std::vector<uint8_t> marker{0xFF, 0x00, 0xFF, 0xD9};
    m.data = marker;
    ASSERT_TRUE(receive(m, 8, v));
    EXPECT_EQ(v, 0xFFu);
    EXPECT_FALSE(receive(m, 1, v));
    EXPECT_EQ(extend(0, 1), -1);
    EXPECT_EQ(extend(1, 1), 1);
    EXPECT_EQ(extend(2, 3), -5);
}

// An arithmetic-coded file, read with empty Huffman trees: every symbol fails, the picture stays
// at sample 0 and converts to green.
TEST(JpegDecode, ArithmeticFileGivesSampleZero) {
    FOLVANE_NEED_TOOL("convert");
    FOLVANE_NEED_TOOL("cjpeg");
    const auto dir = testing::scratch();
    ASSERT_TRUE(testing::run("convert -size 24x16 xc:orange ppm:" + (dir / "arith.ppm").string()));
    auto file = testing::run("cjpeg -arithmetic " + (dir / "arith.ppm").string());
    if (!file) {
        GTEST_SKIP() << "cjpeg was built without arithmetic coding";
    }
    auto p = decode(*file);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width(), 24u);
    EXPECT_EQ(plane_at(*p, 0, 5, 5), 0);
    EXPECT_EQ(plane_at(*p, 1, 5, 5), 135);
    EXPECT_EQ(plane_at(*p, 2, 5, 5), 0);
}

// The decoder beside djpeg -dct int (libjpeg-turbo), on files that cjpeg makes from one picture.
struct Layout {
    const char* name;
    const char* cjpeg;  // options
    uint32_t width, height;
    uint32_t block_w, block_h;  // the chroma block as drawn; 0 where every pixel compares
    bool grey;
};

void PrintTo(const Layout& l, std::ostream* os) {
    *os << l.name;
}

class JpegOracle : public ::testing::TestWithParam<Layout> {};

// The picture djpeg -dct int (libjpeg-turbo) decodes from a file.
std::optional<testing::Pnm> djpeg(const std::string& jpeg) {
    auto bytes = testing::run("djpeg -dct int -pnm " + jpeg);
    if (!bytes) return std::nullopt;
    return testing::parse_pnm(*bytes);
}

std::string failure_text(const Decoded& d) {
    if (d) return "a picture";
    return d.error().is_refusal() ? d.error().refusal().text()
                                  : std::to_string(std::to_underlying(d.error().code()));
}

// A progressive file whose one scan sets a coefficient in at most the first block, its data then
// ending in EOB codes: the last pass draws the blocks of the rows that block reaches, and every
// other row is the picture's fill, what a block without a coefficient draws (mid-grey). djpeg
// decodes the same file (warning that no DC scan came first) to the same picture.
TEST(JpegDecode, RowsNoCoefficientReachesAreTheFill) {
    FOLVANE_NEED_TOOL("djpeg");
    const auto segment = [](Bytes& b, uint8_t marker, const Bytes& body) {
        const auto length = static_cast<uint32_t>(body.size() + 2);
        b.insert(b.end(), {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
        b.insert(b.end(), body.begin(), body.end());
    };
    // An AC scan of the first component, with one AC table: code 0 ends the block, code 10 is a
    // coefficient of four bits.
    const auto progressive = [&](uint32_t width, uint32_t height, const Bytes& components,
                                 const Bytes& data) {
        Bytes b{0xFF, 0xD8};
        segment(b, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
        Bytes quant(65, 1);
        quant[0] = 0;
        segment(b, 0xDB, quant);
        Bytes frame{8,
                    static_cast<uint8_t>(height >> 8),
                    static_cast<uint8_t>(height),
                    static_cast<uint8_t>(width >> 8),
                    static_cast<uint8_t>(width),
                    static_cast<uint8_t>(components.size() / 3)};
        frame.insert(frame.end(), components.begin(), components.end());
        segment(b, 0xC2, frame);
        Bytes table{0x10, 1, 1};
        table.resize(17, 0);
        table.insert(table.end(), {0x00, 0x04});
        segment(b, 0xC4, table);
        segment(b, 0xDA, {1, 1, 0x00, 1, 63, 0});
        b.insert(b.end(), data.begin(), data.end());
        b.insert(b.end(), {0xFF, 0xD9});
        return b;
    };
    const Bytes grey{1, 0x11, 0};
    const Bytes colour_420{1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0};
    const struct {
        const char* name;
        Bytes file;
        uint32_t drawn_end;
    } cases[] = {
        {"grey, no coefficient", progressive(40, 40, grey, {0x00}), 0},
        {"grey, one coefficient", progressive(40, 40, grey, {0xBC, 0x00}), 16},
        {"4:2:0, one coefficient", progressive(40, 40, colour_420, {0xBC, 0x00}), 16},
        {"4:2:0, a coefficient in block 6", progressive(48, 40, colour_420, {0x02, 0xF0, 0x00}), 16},
    };
    const auto dir = testing::scratch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ours = decode(c.file);
        ASSERT_TRUE(ours) << failure_text(ours);
        EXPECT_EQ(ours->drawn_rows_end() - ours->drawn_rows_first(), c.drawn_end);
        const auto file = dir / "partial.jpg";
        testing::write_file(file, c.file);
        // djpeg warns, and says so in its status.
        auto theirs = testing::picture_from("djpeg -dct int -pnm " + file.string() + " 2>/dev/null || true");
        ASSERT_TRUE(theirs);
        ASSERT_EQ(ours->width(), theirs->width);
        ASSERT_EQ(ours->height(), theirs->height);
        for (uint32_t y = 0; y < theirs->height; ++y)
            for (uint32_t x = 0; x < theirs->width; ++x)
                for (uint32_t k = 0; k < 3; ++k) {
                    const int mine = plane_at(*ours, k, x, y);
                    ASSERT_LE(std::abs(mine - theirs->at(x, y, theirs->channels == 1 ? 0 : k)), 1)
                        << "at " << x << "," << y << " plane " << k;
                    if (y >= c.drawn_end) {
                        ASSERT_EQ(mine, 128) << "at " << x << "," << y << " plane " << k;
                    }
                }
    }
}

TEST_P(JpegOracle, MatchesDjpeg) {
    FOLVANE_NEED_TOOL("convert");
    FOLVANE_NEED_TOOL("cjpeg");
    FOLVANE_NEED_TOOL("djpeg");
    const Layout& l = GetParam();
    const auto dir = testing::scratch();
    const std::string source = (dir / (std::string(l.name) + ".ppm")).string();
    const std::string jpeg = (dir / (std::string(l.name) + ".jpg")).string();
    ASSERT_TRUE(testing::run("convert -seed 7 -size " + std::to_string(l.width) + "x" +
                             std::to_string(l.height) + " plasma:fractal -blur 0x1 ppm:" + source));
    ASSERT_TRUE(testing::run(std::string("cjpeg -dct int ") + l.cjpeg + " -outfile " + jpeg + " " + source));
    const auto theirs = djpeg(jpeg);
    ASSERT_TRUE(theirs);
    auto ours = decode(testing::read_file(jpeg));
    ASSERT_TRUE(ours) << failure_text(ours);
    ASSERT_EQ(ours->width(), theirs->width);
    ASSERT_EQ(ours->height(), theirs->height);
    size_t compared = 0, off_by_one = 0;
    for (uint32_t y = 0; y < theirs->height; ++y) {
        if (l.block_h != 0 && (y % l.block_h == 0 || y % l.block_h == l.block_h - 1)) continue;
        for (uint32_t x = 0; x < theirs->width; ++x) {
            if (l.block_w != 0 && (x % l.block_w == 0 || x % l.block_w == l.block_w - 1)) continue;
            for (uint32_t c = 0; c < 3; ++c) {
                const int mine = plane_at(*ours, c, x, y);
                const int other = theirs->at(x, y, theirs->channels == 1 ? 0 : c);
                ++compared;
                if (mine != other) {
                    ASSERT_LE(std::abs(mine - other), 1) << "at " << x << "," << y << " plane " << c;
                    ++off_by_one;
                }
            }
        }
    }
    if (l.grey) {
        EXPECT_EQ(off_by_one, 0u);
    }
    EXPECT_LE(off_by_one * 50, compared) << off_by_one << " of " << compared << " samples differ by 1";
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, JpegOracle,
    ::testing::Values(Layout{"grey", "-grayscale", 61, 43, 0, 0, true},
                      Layout{"grey_progressive", "-grayscale -progressive", 61, 43, 0, 0, true},
                      Layout{"s444", "-sample 1x1", 53, 37, 0, 0, false},
                      Layout{"s444_progressive", "-sample 1x1 -progressive", 53, 37, 0, 0, false},
                      Layout{"s444_restart", "-sample 1x1 -restart 3B", 53, 37, 0, 0, false},
                      Layout{"s422", "-sample 2x1", 64, 40, 16, 0, false},
                      Layout{"s422_progressive", "-sample 2x1 -progressive -restart 1", 64, 40, 16, 0, false},
                      Layout{"s420", "-sample 2x2", 96, 64, 16, 16, false},
                      Layout{"s420_progressive", "-sample 2x2 -progressive", 96, 64, 16, 16, false},
                      Layout{"s420_restart", "-sample 2x2 -restart 2B -optimize", 96, 64, 16, 16, false},
                      Layout{"s420_quality", "-sample 2x2 -quality 97", 80, 48, 16, 16, false}),
    [](const ::testing::TestParamInfo<Layout>& layout) { return std::string(layout.param.name); });

// Long scan scripts as encoders write them (cjpeg takes at most 100 scans: here 98, each AC
// coefficient up to 47 in a scan of its own, sent at Al = 1 and refined) decode as djpeg decodes
// them; a bound on decoding work once dropped such files.
TEST(JpegWork, LongLegalScanScriptsDecode) {
    FOLVANE_NEED_TOOL("convert");
    FOLVANE_NEED_TOOL("cjpeg");
    FOLVANE_NEED_TOOL("djpeg");
    const auto dir = testing::scratch();
    const std::string source = (dir / "long_script.pgm").string();
    const std::string script = (dir / "long_script.txt").string();
    const std::string jpeg = (dir / "long_script.jpg").string();
    ASSERT_TRUE(
        testing::run("convert -seed 3 -size 1024x1024 plasma:fractal -colorspace gray pgm:" + source));
    std::string scans = "0: 0-0, 0, 1;\n0: 0-0, 1, 0;\n0: 48-63, 0, 1;\n0: 48-63, 1, 0;\n";
    for (int k = 1; k <= 47; ++k) scans += fmt::format("0: {}-{}, 0, 1;\n0: {}-{}, 1, 0;\n", k, k, k, k);
    std::ofstream(script) << scans;
    ASSERT_TRUE(
        testing::run("cjpeg -dct int -grayscale -scans " + script + " -outfile " + jpeg + " " + source));
    const auto theirs = djpeg(jpeg);
    ASSERT_TRUE(theirs);
    auto ours = decode(testing::read_file(jpeg));
    ASSERT_TRUE(ours) << failure_text(ours);
    ASSERT_EQ(ours->width(), 1024u);
    size_t differ = 0;
    for (uint32_t y = 0; y < theirs->height; ++y)
        for (uint32_t x = 0; x < theirs->width; ++x)
            differ += plane_at(*ours, 0, x, y) != theirs->at(x, y, 0);
    EXPECT_EQ(differ, 0u);
}

}  // namespace
}  // namespace folvane::image::jpeg_in
