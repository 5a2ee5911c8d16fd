// Coefficients to samples: the integer inverse DCT of Loeffler, Ligtenberg and Moschytz (13-bit
// constants, 2 extra bits between the passes), the block upsamplers of subsampled components,
// and the YCbCr to RGB conversion of JFIF. Every operation is as the mirrored converter does it:
// 32-bit integers that wrap, doubles in a fixed order without fused multiply-add.
#include <algorithm>
#include <vector>

#include "conv/jpeg_in.hpp"

namespace folvane::conv::jpeg_in {
namespace {

// Signed 32-bit arithmetic that wraps: carried out on unsigned values, read back as signed for
// the arithmetic shifts.
using W = uint32_t;
constexpr W w(int32_t v) {
    return static_cast<W>(v);
}
constexpr int32_t s(W v) {
    return static_cast<int32_t>(v);
}

// The one-dimensional kernel: eight inputs to eight outputs before scaling.
void kernel(const W (&d)[8], W (&o)[8]) {
    W z1 = (d[2] + d[6]) * 4433u;
    const W t2 = z1 - d[6] * 15137u;
    const W t3 = z1 + d[2] * 6270u;
    const W t0 = (d[0] + d[4]) * 8192u;
    const W t1 = (d[0] - d[4]) * 8192u;
    const W t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;

    W a0 = d[7], a1 = d[5], a2 = d[3], a3 = d[1];
    z1 = a0 + a3;
    W z2 = a1 + a2, z3 = a0 + a2, z4 = a1 + a3;
    const W z5 = (z3 + z4) * 9633u;
    a0 = a0 * 2446u;
    a1 = a1 * 16819u;
    a2 = a2 * 25172u;
    a3 = a3 * 12299u;
    z1 = z1 * w(-7373);
    z2 = z2 * w(-20995);
    z3 = z3 * w(-16069) + z5;
    z4 = z4 * w(-3196) + z5;
    a0 += z1 + z3;
    a1 += z2 + z4;
    a2 += z2 + z3;
    a3 += z1 + z4;

    o[0] = t10 + a3;
    o[7] = t10 - a3;
    o[1] = t11 + a2;
    o[6] = t11 - a2;
    o[2] = t12 + a1;
    o[5] = t12 - a1;
    o[3] = t13 + a0;
    o[4] = t13 - a0;
}

}  // namespace

SampleBlock idct(const Block& coefficients, const std::array<uint16_t, 64>& quant) {
    W work[64];
    for (size_t c = 0; c < 8; ++c) {
        W d[8];
        bool ac_zero = true;
        for (size_t r = 0; r < 8; ++r) {
            d[r] = w(coefficients[r * 8 + c]) * quant[r * 8 + c];
            if (r > 0 && d[r] != 0) ac_zero = false;
        }
        if (ac_zero) {
            for (size_t r = 0; r < 8; ++r) work[r * 8 + c] = d[0] * 4u;
            continue;
        }
        W o[8];
        kernel(d, o);
        for (size_t r = 0; r < 8; ++r) work[r * 8 + c] = w(s(o[r] + 1024u) >> 11);
    }
    SampleBlock out;  // every sample is written below
    for (size_t r = 0; r < 8; ++r) {
        W d[8], o[8];
        for (size_t c = 0; c < 8; ++c) d[c] = work[r * 8 + c];
        if ((d[1] | d[2] | d[3] | d[4] | d[5] | d[6] | d[7]) == 0) {
            // The kernel of a row without AC terms gives d0 × 8192 in every output (t0 = t1 and
            // all else 0): the same sums, without the products.
            const auto sample =
                static_cast<uint8_t>(std::clamp((s(d[0] * 8192u + 131072u) >> 18) + 128, 0, 255));
            for (size_t c = 0; c < 8; ++c) out[r * 8 + c] = sample;
            continue;
        }
        kernel(d, o);
        for (size_t c = 0; c < 8; ++c) {
            out[r * 8 + c] = static_cast<uint8_t>(std::clamp((s(o[c] + 131072u) >> 18) + 128, 0, 255));
        }
    }
    return out;
}

std::array<uint8_t, 16 * 8> upsample_h2(const SampleBlock& b) {
    std::array<uint8_t, 16 * 8> out;  // every sample is written below
    for (size_t r = 0; r < 8; ++r) {
        const uint8_t* p = &b[r * 8];
        uint8_t* o = &out[r * 16];
        auto at = [&](size_t i) { return uint32_t{p[i]}; };
        o[0] = p[0];
        o[1] = static_cast<uint8_t>((3 * at(0) + at(1) + 2) >> 2);
        for (size_t i = 1; i <= 6; ++i) {
            o[2 * i] = static_cast<uint8_t>((3 * at(i) + at(i - 1) + 1) >> 2);
            o[2 * i + 1] = static_cast<uint8_t>((3 * at(i) + at(i + 1) + 2) >> 2);
        }
        o[14] = static_cast<uint8_t>((3 * at(7) + at(6) + 1) >> 2);
        o[15] = p[7];
    }
    return out;
}

std::array<uint8_t, 16 * 16> upsample_h2v2(const SampleBlock& b) {
    std::array<uint8_t, 16 * 16> out;  // every sample is written below
    for (size_t i = 0; i < 8; ++i) {
        for (size_t half = 0; half < 2; ++half) {
            const size_t n = half == 0 ? (i == 0 ? 0 : i - 1) : (i == 7 ? 7 : i + 1);
            uint32_t cs[8];
            for (size_t c = 0; c < 8; ++c) cs[c] = 3 * uint32_t{b[i * 8 + c]} + b[n * 8 + c];
            uint8_t* o = &out[(2 * i + half) * 16];
            o[0] = static_cast<uint8_t>((4 * cs[0] + 8) >> 4);
            for (size_t c = 0; c < 7; ++c) {
                o[2 * c + 1] = static_cast<uint8_t>((3 * cs[c] + cs[c + 1] + 7) >> 4);
                o[2 * c + 2] = static_cast<uint8_t>((cs[c] + 3 * cs[c + 1] + 8) >> 4);
            }
            o[15] = static_cast<uint8_t>((4 * cs[7] + 4) >> 4);
        }
    }
    return out;
}

std::array<uint8_t, 32 * 8> upsample_h4(const SampleBlock& b) {
    std::array<uint8_t, 32 * 8> out;  // every sample is written below
    for (size_t r = 0; r < 8; ++r) {
        const uint8_t* p = &b[r * 8];
        uint8_t* o = &out[r * 32];
        auto at = [&](size_t i) { return uint32_t{p[i]}; };
        o[0] = o[1] = p[0];
        for (size_t i = 0; i <= 5; ++i) {
            o[4 * i + 2] = static_cast<uint8_t>((3 * at(i) + at(i + 1) + 2) >> 2);
            o[4 * i + 3] = static_cast<uint8_t>((at(i) + at(i + 1) + 1) >> 1);
            o[4 * i + 4] = static_cast<uint8_t>((at(i) + 3 * at(i + 1) + 2) >> 2);
            o[4 * i + 5] = p[i + 1];
        }
        o[26] = static_cast<uint8_t>((3 * at(6) + at(7) + 2) >> 2);
        o[27] = o[28] = static_cast<uint8_t>((at(6) + at(7) + 1) >> 1);
        o[29] = static_cast<uint8_t>((at(6) + 3 * at(7) + 2) >> 2);
        o[30] = o[31] = p[7];
    }
    return out;
}

namespace {

uint8_t to_byte(double v) {
    if (v < 0) return 0;
    if (v > 255) return 255;
    return static_cast<uint8_t>(std::min(255.0, v + 0.5));
}

}  // namespace

namespace {

// The colour conversion's products and its red and blue results, computed once with exactly the
// double operations of the per-pixel formula, so that looking them up changes no byte.
struct YccTables {
    std::array<double, 256> cr_green{};  // (Cr − 128.0) × −0.71414
    std::array<double, 256> cb_green{};  // (Cb − 128.0) × −0.34414
    std::vector<uint8_t> red;            // [Cr][Y]: to_byte((Cr − 128.0) × 1.402 + Y)
    std::vector<uint8_t> blue;           // [Cb][Y]: to_byte((Cb − 128.0) × 1.772 + Y)

    YccTables() : red(256 * 256), blue(256 * 256) {
        for (uint32_t c = 0; c < 256; ++c) {
            const double centred = c - 128.0;
            cr_green[c] = centred * -0.71414;
            cb_green[c] = centred * -0.34414;
            for (uint32_t y = 0; y < 256; ++y) {
                const double luma = y;
                red[c * 256 + y] = to_byte(centred * 1.402 + luma);
                blue[c * 256 + y] = to_byte(centred * 1.772 + luma);
            }
        }
    }
};

const YccTables& ycc_tables() {
    static const YccTables tables;
    return tables;
}

}  // namespace

void ycc_to_rgb(pix::Pixmap& p) {
    if (p.plane_count() != 3 || p.width == 0 || p.height == 0 || p.wide()) return;
    const YccTables& t = ycc_tables();
    uint8_t* y_plane = p.planes[0].data();
    uint8_t* cb_plane = p.planes[1].data();
    uint8_t* cr_plane = p.planes[2].data();
    for (uint32_t row = 0; row < p.height; ++row) {
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint32_t i = row * p.stride + x;
            if (i >= p.count) continue;
            const uint32_t luma = y_plane[i], cb = cb_plane[i], cr = cr_plane[i];
            // G := cr × −0.71414 + (cb × −0.34414 + Y), in that order.
            const double g = t.cr_green[cr] + (t.cb_green[cb] + static_cast<double>(luma));
            y_plane[i] = t.red[cr * 256 + luma];
            cb_plane[i] = to_byte(g);
            cr_plane[i] = t.blue[cb * 256 + luma];
        }
    }
}

void grey_to_rgb(pix::Pixmap& p) {
    for (size_t c = 1; c < p.planes.size(); ++c) {
        const size_t n = std::min(p.planes[0].size(), p.planes[c].size());
        std::copy_n(p.planes[0].begin(), n, p.planes[c].begin());
    }
}

}  // namespace folvane::conv::jpeg_in
