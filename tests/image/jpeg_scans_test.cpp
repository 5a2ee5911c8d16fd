// The decoder's choices on unusual JPEG layouts, on files that cjpeg writes and that the tests
// then edit.
#include <gtest/gtest.h>

#include <fstream>
#include <utility>

#include "image/jpeg_in.hpp"
#include "tools.hpp"

namespace folvane::image::jpeg_in {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::plane_at;

// A JPEG of the shared test picture, written by cjpeg with the given options (and scan script).
std::optional<Bytes> make_jpeg(const std::string& name, const std::string& options,
                               const std::string& script = "") {
    const auto dir = testing::scratch();
    const std::string source = (dir / (name + ".ppm")).string();  // one per test: they run side by side
    // The fixed seed gives the same picture on every call, so files made with different cjpeg
    // options can be compared sample by sample.
    if (!testing::run("convert -seed 21 -size 48x32 plasma:fractal -blur 0x1 ppm:" + source))
        return std::nullopt;
    std::string extra;
    // In the script each line ending in a semicolon is one scan and lists the component indexes it
    // carries: "0;\n1 2;\n" puts component 0 in a scan alone and 1 and 2 together in a second.
    if (!script.empty()) {
        const auto file = dir / (name + ".scans");
        std::ofstream(file) << script;
        extra = " -scans " + file.string();
    }
    const std::string out = (dir / (name + ".jpg")).string();
    if (!testing::run("cjpeg -dct int " + options + extra + " -outfile " + out + " " + source))
        return std::nullopt;
    return testing::read_file(out);
}

// Offsets of the segments with a given marker.
std::vector<size_t> segments(const Bytes& b, uint8_t marker) {
    std::vector<size_t> at;
    // Starts after the two SOI bytes. The bound keeps both length bytes, i + 2 and i + 3, inside
    // the buffer.
    for (size_t i = 2; i + 3 < b.size();) {
        // Bytes that begin no segment with a length: entropy data, a stuffed FF 00, an FF fill
        // byte and the restart markers D0 to D7. Stepping one byte at a time here carries the walk
        // through a scan's data to the next marker.
        if (b[i] != 0xFF || b[i + 1] == 0x00 || b[i + 1] == 0xFF || (b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7)) {
            ++i;
            continue;
        }
        if (b[i + 1] == marker) at.push_back(i);
        if (b[i + 1] == 0xD9) break;
        // The big-endian length counts its own two bytes but not the marker, hence the extra 2: a
        // length of 00 11 moves on by 19.
        i += 2 + ((size_t{b[i + 2]} << 8) | b[i + 3]);
    }
    return at;
}

// Folds the three outcomes into one string, so that a failed comparison prints what happened
// instead: "picture", the error code in decimal, or the name of the refusing function.
std::string refusal_of(const Decoded& r) {
    if (r) return "picture";
    if (!r.error().is_refusal()) return std::to_string(std::to_underlying(r.error().code()));
    return std::string(r.error().refusal().function().function);
}

// A skip raised in SetUp keeps the test body from running, so the bodies may assume that both
// tools exist.
class JpegScans : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::have_tool("cjpeg") || !testing::have_tool("convert")) {
            GTEST_SKIP() << "cjpeg and convert are needed (scripts/install-deps)";
        }
    }
};

TEST_F(JpegScans, SeparateComponentScansDecodeIntoThePlanesOfTheirIds) {
    auto separate = make_jpeg("separate", "-sample 1x1", "0;\n1;\n2;\n");
    auto interleaved = make_jpeg("interleaved", "-sample 1x1");
    ASSERT_TRUE(separate && interleaved);
    auto a = decode(*separate);
    auto b = decode(*interleaved);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(testing::same_planes(*a, *b));  // the same coefficients, scans apart or together
}

// The pair of components is tried both after a valid single scan and as the very first scan.
TEST_F(JpegScans, ScansOfTwoComponentsOutOfThreeAreRefused) {
    auto later = make_jpeg("later", "-sample 1x1", "0;\n1 2;\n");
    auto first = make_jpeg("first", "-sample 1x1", "0 1;\n2;\n");
    ASSERT_TRUE(later && first);
    EXPECT_EQ(refusal_of(decode(*later)), "FUN_10091660");
    EXPECT_EQ(refusal_of(decode(*first)), "FUN_10091660");
}

TEST_F(JpegScans, BaselineFourToOneChromaIsNotDrawn) {
    auto file = make_jpeg("s411", "-sample 4x1");
    ASSERT_TRUE(file);
    auto p = decode(*file);
    ASSERT_TRUE(p);
    // Cb and Cr stay 0: red and blue fall to the floor, green rises by 135.
    for (uint32_t y = 0; y < p->height(); ++y) {
        for (uint32_t x = 0; x < p->width(); ++x) {
            // With Cb and Cr at 0, red is about Y - 179 and green about Y + 135, each clamped to
            // 0..255. Y = 0 gives 0 and 135, Y = 255 gives 76 and 255, so green is above red for
            // every Y.
            ASSERT_GT(plane_at(*p, 1, x, y), plane_at(*p, 0, x, y));
            ASSERT_GE(plane_at(*p, 1, x, y), 135);
        }
    }
    auto progressive = make_jpeg("p411", "-sample 4x1 -progressive");
    ASSERT_TRUE(progressive);
    auto q = decode(*progressive);
    ASSERT_TRUE(q);
    EXPECT_FALSE(testing::same_planes(*q, *p));  // drawn there by the 4× upsampler
}

TEST_F(JpegScans, AnInvalidProgressiveScanEndsWithoutTheLastPass) {
    auto file = make_jpeg("badscan", "-sample 1x1 -progressive");
    ASSERT_TRUE(file);
    const auto sos = segments(*file, 0xDA);
    ASSERT_GE(sos.size(), 5u);
    Bytes edited = *file;
    const size_t at = sos[4];
    const size_t ns = edited[at + 4];
    // After the marker and length, Ns is at offset 4 and two bytes follow for each component, so
    // Ss is at 5 + 2 * Ns: offset 7 in a scan of one component.
    edited[at + 5 + 2 * ns] = 1;  // Ss
    edited[at + 6 + 2 * ns] = 0;  // Se below Ss
    auto p = decode(edited);
    ASSERT_TRUE(p);
    for (uint32_t y = 0; y < p->height(); ++y) {
        for (uint32_t x = 0; x < p->width(); ++x) {
            // The four valid scans before the edited one leave nothing in the picture: Y, Cb and
            // Cr are all 0, which converts to 0, 135, 0.
            ASSERT_EQ(plane_at(*p, 0, x, y), 0);
            ASSERT_EQ(plane_at(*p, 1, x, y), 135);
            ASSERT_EQ(plane_at(*p, 2, x, y), 0);
        }
    }
}

TEST_F(JpegScans, ASecondFrameAboveTheFirstsMaximaIsRefused) {
    auto file = make_jpeg("twoframes", "-sample 1x1 -progressive");
    ASSERT_TRUE(file);
    const auto sof = segments(*file, 0xC2);
    const auto sos = segments(*file, 0xDA);
    ASSERT_EQ(sof.size(), 1u);
    ASSERT_GE(sos.size(), 2u);
    const size_t length = 2 + ((size_t{(*file)[sof[0] + 2]} << 8) | (*file)[sof[0] + 3]);
    Bytes frame(file->begin() + static_cast<ptrdiff_t>(sof[0]),
                file->begin() + static_cast<ptrdiff_t>(sof[0] + length));
    // Offset 10 holds the first component's id and 11 its sampling factors, horizontal in the high
    // four bits.
    frame[11] = 0x22;  // the first component sampled 2 × 2
    // The second frame goes in just before the second scan, so one scan has already been met under
    // the 1 × 1 frame.
    Bytes edited(file->begin(), file->begin() + static_cast<ptrdiff_t>(sos[1]));
    edited.insert(edited.end(), frame.begin(), frame.end());
    edited.insert(edited.end(), file->begin() + static_cast<ptrdiff_t>(sos[1]), file->end());
    EXPECT_EQ(refusal_of(decode(edited)), "FUN_100920c0");
}

TEST_F(JpegScans, ARedundantSecondScanIsNotRead) {
    auto file = make_jpeg("redundant", "-sample 2x2");
    ASSERT_TRUE(file);
    const auto sos = segments(*file, 0xDA);
    ASSERT_EQ(sos.size(), 1u);
    Bytes edited(file->begin(), file->end() - 2);  // before EOI
    // A well-formed scan of component 1 over coefficients 0 to 63, with two bytes of data and a
    // new EOI. Decoding it would disturb the first component's samples.
    edited.insert(edited.end(),
                  {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x12, 0x34, 0xFF, 0xD9});
    auto a = decode(*file);
    auto b = decode(edited);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(testing::same_planes(*a, *b));
}

TEST_F(JpegScans, ACommentBeforeTheFirstAppSegmentIsSkipped) {
    auto file = make_jpeg("comment", "-sample 2x2");
    ASSERT_TRUE(file);
    ASSERT_EQ((*file)[3], 0xE0);
    Bytes edited(file->begin(), file->begin() + 2);
    // The length 5 is its own two bytes plus the three letters.
    edited.insert(edited.end(), {0xFF, 0xFE, 0x00, 0x05, 'a', 'b', 'c'});
    edited.insert(edited.end(), file->begin() + 2, file->end());
    auto a = decode(*file);
    auto b = decode(edited);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(testing::same_planes(*a, *b));
}

TEST_F(JpegScans, AMissingRestartMarkerEndsABaselineDecode) {
    auto file = make_jpeg("restart", "-sample 1x1 -restart 2B");
    ASSERT_TRUE(file);
    const auto sos = segments(*file, 0xDA);
    ASSERT_EQ(sos.size(), 1u);
    Bytes edited = *file;
    // Entropy data stuffs a 00 after each FF, so the first FF D0 found is the real marker. Only
    // its two bytes are erased; the data after it stays.
    size_t rst = sos[0] + 2;
    while (rst + 1 < edited.size() && !(edited[rst] == 0xFF && edited[rst + 1] == 0xD0)) ++rst;
    ASSERT_LT(rst + 1, edited.size());
    edited.erase(edited.begin() + static_cast<ptrdiff_t>(rst),
                 edited.begin() + static_cast<ptrdiff_t>(rst + 2));
    auto whole = decode(*file);
    auto cut = decode(edited);
    ASSERT_TRUE(whole && cut);
    for (uint32_t y = 0; y < cut->height(); ++y) {
        for (uint32_t x = 0; x < cut->width(); ++x) {
            for (uint32_t c = 0; c < 3; ++c) {
                // At 1 × 1 sampling an MCU is 8 × 8 pixels, so a restart interval of two covers x
                // below 16 in the first eight rows.
                if (x < 16 && y < 8) {
                    ASSERT_EQ(plane_at(*cut, c, x, y), plane_at(*whole, c, x, y));  // the first two MCUs
                } else {
                    ASSERT_EQ(plane_at(*cut, c, x, y), c == 1 ? 135 : 0);  // never decoded
                }
            }
        }
    }
    // The rows below the first row of MCUs were never drawn: the colour conversion turned their
    // fill, not each of their samples.
    EXPECT_EQ(cut->drawn_rows_first(), 0u);
    EXPECT_EQ(cut->drawn_rows_end(), 8u);
}

}  // namespace
}  // namespace folvane::image::jpeg_in
