// Coefficients to samples: the integer inverse DCT of Loeffler, Ligtenberg and Moschytz (13-bit
// constants, 2 extra bits between the passes), the block upsamplers of subsampled components,
// and the YCbCr to RGB conversion of JFIF. Every operation is as the mirrored converter does it:
// 32-bit integers that wrap, doubles in a fixed order without fused multiply-add.
#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define FOLVANE_X86 1
#endif
#include <vector>

#include "image/jpeg_in.hpp"

namespace folvane::image::jpeg_in {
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

// The one-dimensional kernel: eight inputs to eight outputs before scaling. Inlined into both
// passes, where it runs once per column and row of every block.
// T is a 32-bit unsigned integer or a vector of them (eight columns or rows at once).
template <class T>
[[gnu::always_inline]] inline void kernel(const T (&d)[8], T (&o)[8]) {
    T z1 = (d[2] + d[6]) * 4433u;
    const T t2 = z1 - d[6] * 15137u;
    const T t3 = z1 + d[2] * 6270u;
    const T t0 = (d[0] + d[4]) * 8192u;
    const T t1 = (d[0] - d[4]) * 8192u;
    const T t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;

    T a0 = d[7], a1 = d[5], a2 = d[3], a3 = d[1];
    z1 = a0 + a3;
    T z2 = a1 + a2, z3 = a0 + a2, z4 = a1 + a3;
    const T z5 = (z3 + z4) * 9633u;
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

uint8_t descale_row(W v) {
    return static_cast<uint8_t>(std::clamp((s(v + 131072u) >> 18) + 128, 0, 255));
}

#ifdef FOLVANE_X86
// The same transform on eight columns, then eight rows, at once, for processors with AVX2: the
// same 32-bit products and sums that wrap and the same arithmetic shifts, lane by lane.
using V = uint32_t __attribute__((vector_size(32)));
using SV = int32_t __attribute__((vector_size(32)));
using Q = uint16_t __attribute__((vector_size(16)));

// Rows become columns: an 8 × 8 transpose of 32-bit lanes.
[[gnu::target("avx2")]] inline void transpose(V (&m)[8]) {
    __m256i r[8], t[8];
#pragma GCC unroll 8
    for (size_t i = 0; i < 8; ++i) r[i] = reinterpret_cast<__m256i>(m[i]);
#pragma GCC unroll 8
    for (size_t i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
    }
#pragma GCC unroll 8
    for (size_t i = 0; i < 8; i += 4) {
        r[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        r[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        r[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        r[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
#pragma GCC unroll 8
    for (size_t i = 0; i < 4; ++i) {
        m[i] = reinterpret_cast<V>(_mm256_permute2x128_si256(r[i], r[i + 4], 0x20));
        m[i + 4] = reinterpret_cast<V>(_mm256_permute2x128_si256(r[i], r[i + 4], 0x31));
    }
}

[[gnu::target("avx2")]] void idct_avx2(const int32_t* coefficients, const uint16_t* quant, uint8_t* out,
                                       size_t stride) {
    V d[8], o[8];
#pragma GCC unroll 8
    for (size_t r = 0; r < 8; ++r) {
        V c;
        Q q;
        std::memcpy(&c, coefficients + r * 8, sizeof c);
        std::memcpy(&q, quant + r * 8, sizeof q);
        d[r] = c * __builtin_convertvector(q, V);
    }
    const V ac = d[1] | d[2] | d[3] | d[4] | d[5] | d[6] | d[7];
    kernel(d, o);
    // Columns: lane c of row r. A column without AC terms takes d0 × 4.
    const V dc4 = d[0] * 4u;
#pragma GCC unroll 8
    for (size_t r = 0; r < 8; ++r) {
        d[r] = ac == 0 ? dc4 : reinterpret_cast<V>(reinterpret_cast<SV>(o[r] + 1024u) >> 11);
    }
    // Rows: lane r of column c.
    transpose(d);
    kernel(d, o);
#pragma GCC unroll 8
    for (size_t c = 0; c < 8; ++c) {
        SV v = (reinterpret_cast<SV>(o[c] + 131072u) >> 18) + 128;
        v = v < 0 ? 0 : v;
        v = v > 255 ? 255 : v;
        o[c] = reinterpret_cast<V>(v);
    }
    transpose(o);
    using B = uint8_t __attribute__((vector_size(8)));
#pragma GCC unroll 8
    for (size_t r = 0; r < 8; ++r) {
        const B row = __builtin_convertvector(o[r], B);
        std::memcpy(out + r * stride, &row, sizeof row);
    }
}

// Asked at the first JPEG, as __builtin_cpu_supports("avx2") asks it: the processor has AVX2
// (leaf 7) and the system saves the vector registers (XCR0's SSE and AVX bits). Not through that
// builtin, whose library asks the processor a dozen questions among the static constructors of
// every run: each answer is slow in a virtual machine, and most runs decode no JPEG.
bool have_avx2() {
    static const bool answer = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (__get_cpuid_max(0, nullptr) < 7 || __get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0)
            return false;
        unsigned low = 0, high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        constexpr unsigned kSseAndAvxState = 6;
        if ((low & kSseAndAvxState) != kSseAndAvxState) return false;
        __cpuid_count(7, 0, a, b, c, d);
        return (b & bit_AVX2) != 0;
    }();
    return answer;
}
#else
constexpr bool have_avx2() {
    return false;
}
#endif

}  // namespace

void idct_into(const int32_t* coefficients, const uint16_t* quant, bool dc_only, uint8_t* out,
               size_t stride) {
    if (dc_only) {
        // Every column is d0 × 4 in row 0 and 0 elsewhere, so every row is the DC-only row below.
        const uint8_t sample = descale_row(w(coefficients[0]) * quant[0] * 4u * 8192u);
        for (size_t r = 0; r < 8; ++r) std::memset(out + r * stride, sample, 8);
        return;
    }
#ifdef FOLVANE_X86
    if (have_avx2()) {
        idct_avx2(coefficients, quant, out, stride);
        return;
    }
#endif
    idct_scalar_into(coefficients, quant, out, stride);
}

void idct_scalar_into(const int32_t* coefficients, const uint16_t* quant, uint8_t* out, size_t stride) {
    W work[64];
    for (size_t c = 0; c < 8; ++c) {
        W d[8];
        W ac = 0;
        for (size_t r = 0; r < 8; ++r) {
            d[r] = w(coefficients[r * 8 + c]) * quant[r * 8 + c];
            if (r > 0) ac |= d[r];
        }
        if (ac == 0) {
            for (size_t r = 0; r < 8; ++r) work[r * 8 + c] = d[0] * 4u;
            continue;
        }
        W o[8];
        kernel(d, o);
        for (size_t r = 0; r < 8; ++r) work[r * 8 + c] = w(s(o[r] + 1024u) >> 11);
    }
    for (size_t r = 0; r < 8; ++r) {
        W d[8], o[8];
        for (size_t c = 0; c < 8; ++c) d[c] = work[r * 8 + c];
        uint8_t* row = out + r * stride;
        if ((d[1] | d[2] | d[3] | d[4] | d[5] | d[6] | d[7]) == 0) {
            // The kernel of a row without AC terms gives d0 × 8192 in every output (t0 = t1 and
            // all else 0): the same sums, without the products.
            std::memset(row, descale_row(d[0] * 8192u), 8);
            continue;
        }
        kernel(d, o);
        for (size_t c = 0; c < 8; ++c) row[c] = descale_row(o[c]);
    }
}

SampleBlock idct(const Block& coefficients, const std::array<uint16_t, 64>& quant) {
    SampleBlock out;  // every sample is written by idct_into
    idct_into(coefficients.data(), quant.data(), false, out.data(), 8);
    return out;
}

void upsample_h2_into(const uint8_t* b, uint8_t* out, size_t stride) {
    for (size_t r = 0; r < 8; ++r) {
        const uint8_t* p = &b[r * 8];
        uint8_t* o = out + r * stride;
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
}

std::array<uint8_t, 16 * 8> upsample_h2(const SampleBlock& b) {
    std::array<uint8_t, 16 * 8> out;  // every sample is written below
    upsample_h2_into(b.data(), out.data(), 16);
    return out;
}

#ifdef FOLVANE_X86
void upsample_h2v2_into(const uint8_t* b, uint8_t* out, size_t stride) {
    // Eight columns at once in 16-bit lanes (SSE2): column sums are at most 1020 and every sum
    // below at most 4088, so no lane overflows and the results are those of the formulas.
    const __m128i zero = _mm_setzero_si128();
    const __m128i seven = _mm_set1_epi16(7), eight = _mm_set1_epi16(8);
    for (size_t i = 0; i < 8; ++i) {
        const __m128i p =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + i * 8)), zero);
        const __m128i p3 = _mm_add_epi16(_mm_add_epi16(p, p), p);
        for (size_t half = 0; half < 2; ++half) {
            const size_t n = half == 0 ? (i == 0 ? 0 : i - 1) : (i == 7 ? 7 : i + 1);
            const __m128i q =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + n * 8)), zero);
            const __m128i cs = _mm_add_epi16(p3, q);     // cs_c
            const __m128i next = _mm_srli_si128(cs, 2);  // cs_(c+1); lane 7 unused
            const __m128i cs3 = _mm_add_epi16(_mm_add_epi16(cs, cs), cs);
            const __m128i next3 = _mm_add_epi16(_mm_add_epi16(next, next), next);
            const __m128i odd = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(cs3, next), seven), 4);
            const __m128i even = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(cs, next3), eight), 4);
            const __m128i both =
                _mm_packus_epi16(_mm_unpacklo_epi16(odd, even), _mm_unpackhi_epi16(odd, even));
            uint8_t* o = out + (2 * i + half) * stride;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_slli_si128(both, 1));  // s1 .. s14 in place
            const uint32_t cs0 = 3u * b[i * 8] + b[n * 8], cs7 = 3u * b[i * 8 + 7] + b[n * 8 + 7];
            o[0] = static_cast<uint8_t>((4 * cs0 + 8) >> 4);
            o[15] = static_cast<uint8_t>((4 * cs7 + 4) >> 4);
        }
    }
}
#else
void upsample_h2v2_into(const uint8_t* b, uint8_t* out, size_t stride) {
    for (size_t i = 0; i < 8; ++i) {
        for (size_t half = 0; half < 2; ++half) {
            const size_t n = half == 0 ? (i == 0 ? 0 : i - 1) : (i == 7 ? 7 : i + 1);
            uint32_t cs[8];
            for (size_t c = 0; c < 8; ++c) cs[c] = 3 * uint32_t{b[i * 8 + c]} + b[n * 8 + c];
            uint8_t* o = out + (2 * i + half) * stride;
            o[0] = static_cast<uint8_t>((4 * cs[0] + 8) >> 4);
            for (size_t c = 0; c < 7; ++c) {
                o[2 * c + 1] = static_cast<uint8_t>((3 * cs[c] + cs[c + 1] + 7) >> 4);
                o[2 * c + 2] = static_cast<uint8_t>((cs[c] + 3 * cs[c + 1] + 8) >> 4);
            }
            o[15] = static_cast<uint8_t>((4 * cs[7] + 4) >> 4);
        }
    }
}
#endif

std::array<uint8_t, 16 * 16> upsample_h2v2(const SampleBlock& b) {
    std::array<uint8_t, 16 * 16> out;  // every sample is written below
    upsample_h2v2_into(b.data(), out.data(), 16);
    return out;
}

void upsample_h4_into(const uint8_t* b, uint8_t* out, size_t stride) {
    for (size_t r = 0; r < 8; ++r) {
        const uint8_t* p = &b[r * 8];
        uint8_t* o = out + r * stride;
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
}

std::array<uint8_t, 32 * 8> upsample_h4(const SampleBlock& b) {
    std::array<uint8_t, 32 * 8> out;  // every sample is written below
    upsample_h4_into(b.data(), out.data(), 32);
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

#ifdef FOLVANE_X86
// Four pixels of a row at once with AVX2 doubles: the same products and sums in the same order
// as the formula (no fused multiply-add), and the same rounding to a byte: clamping to [0, 255]
// first and then taking the integer part of min(255, v + 0.5) gives what `to_byte` gives. Returns
// how many leading pixels it converted.
[[gnu::target("avx2")]] inline __m256d load4(const uint8_t* p) {
    int32_t bytes = 0;
    std::memcpy(&bytes, p, 4);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)));
}

[[gnu::target("avx2")]] inline void store4(uint8_t* p, __m256d v) {
    v = _mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
    v = _mm256_min_pd(_mm256_add_pd(v, _mm256_set1_pd(0.5)), _mm256_set1_pd(255.0));
    const __m128i i = _mm256_cvttpd_epi32(v);
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(i, i), _mm_setzero_si128()));
    std::memcpy(p, &bytes, 4);
}

[[gnu::target("avx2")]] uint32_t ycc_row_avx2(uint8_t* yr, uint8_t* cbr, uint8_t* crr, uint32_t n) {
    const __m256d centre = _mm256_set1_pd(128.0);
    uint32_t x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m256d luma = load4(yr + x);
        const __m256d cb = _mm256_sub_pd(load4(cbr + x), centre);
        const __m256d cr = _mm256_sub_pd(load4(crr + x), centre);
        const __m256d r = _mm256_add_pd(_mm256_mul_pd(cr, _mm256_set1_pd(1.402)), luma);
        const __m256d g = _mm256_add_pd(_mm256_mul_pd(cr, _mm256_set1_pd(-0.71414)),
                                        _mm256_add_pd(_mm256_mul_pd(cb, _mm256_set1_pd(-0.34414)), luma));
        const __m256d b = _mm256_add_pd(_mm256_mul_pd(cb, _mm256_set1_pd(1.772)), luma);
        store4(yr + x, r);
        store4(cbr + x, g);
        store4(crr + x, b);
    }
    return x;
}
#endif

}  // namespace

namespace {

// n pixels of a row, in place.
void ycc_row(uint8_t* yr, uint8_t* cbr, uint8_t* crr, uint32_t n) {
    const YccTables& t = ycc_tables();
#ifdef FOLVANE_X86
    const uint32_t done = have_avx2() ? ycc_row_avx2(yr, cbr, crr, n) : 0;
#else
    const uint32_t done = 0;
#endif
    for (uint32_t x = done; x < n; ++x) {
        const uint32_t luma = yr[x], cb = cbr[x], cr = crr[x];
        // G := cr × −0.71414 + (cb × −0.34414 + Y), in that order.
        const double g = t.cr_green[cr] + (t.cb_green[cb] + static_cast<double>(luma));
        yr[x] = t.red[cr * 256 + luma];
        cbr[x] = to_byte(g);
        crr[x] = t.blue[cb * 256 + luma];
    }
}

}  // namespace

void ycc_to_rgb(pix::Pixmap& p) {
    if (p.plane_count() != 3 || p.width() == 0 || p.height() == 0 || p.wide()) return;
    const std::span<uint8_t> y_plane = p.drawn_plane(0), cb_plane = p.drawn_plane(1),
                             cr_plane = p.drawn_plane(2);
    const uint32_t first = p.drawn_rows_first();
    for (uint32_t row = first; row < std::min(p.drawn_rows_end(), p.height()); ++row) {
        // The samples of this row within the drawn rows' memory.
        const uint64_t start = uint64_t{row - first} * p.stride();
        if (start >= y_plane.size()) break;
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(p.width(), y_plane.size() - start));
        ycc_row(y_plane.data() + start, cb_plane.data() + start, cr_plane.data() + start, n);
    }
    std::array<uint8_t, 3> fill = p.fill();
    ycc_row(&fill[0], &fill[1], &fill[2], 1);
    p.set_fill(fill);
}

void grey_to_rgb(pix::Pixmap& p) {
    const std::span<const uint8_t> grey = p.drawn_plane(0);
    for (uint32_t c = 1; c < p.plane_count(); ++c) {
        const std::span<uint8_t> to = p.drawn_plane(c);
        std::copy_n(grey.begin(), std::min(grey.size(), to.size()), to.begin());
    }
    if (p.plane_count() == 3) p.set_fill({p.fill()[0], p.fill()[0], p.fill()[0]});
}

}  // namespace folvane::image::jpeg_in
