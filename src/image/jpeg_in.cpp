// JPEG decoding of scans (ITU T.81 Annex F and G): sequential scans block by block straight into
// the output planes, progressive scans into planes of coefficients that one last pass turns into
// samples, then the colour conversion.
#include "image/jpeg_in.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "format/try.hpp"

namespace folvane::image::jpeg_in {
namespace {

constexpr uint32_t kNoPlane = 3;

uint32_t ceil_div(uint32_t a, uint32_t b) {
    return (a + b - 1) / b;
}
uint32_t round_up(uint32_t v, uint32_t m) {
    return (v + m - 1) / m * m;
}

std::unexpected<ImageFailure> refusal(std::string_view function, std::string_view reason) {
    return fail_refusal(function, reason);
}

// The restart check before a block or MCU (ITU T.81 F.2.1.3): any RST marker, in any order.
bool restart_check(JpegDecoder& d) {
    if (d.restart_interval == 0 || d.restarts_left != 0) return true;
    d.bit_mask = 0;
    const size_t size = d.data.size();
    while (d.position < size && d.data[d.position] == 0xFF) ++d.position;
    if (d.position >= size) return false;
    const uint8_t marker = d.data[d.position++];
    if (marker < 0xD0 || marker > 0xD7) return false;
    d.dc.fill(0);
    d.eob_run = 0;
    d.restarts_left = d.restart_interval;
    return true;
}

void after_unit(JpegDecoder& d) {
    d.restarts_left = static_cast<uint16_t>(d.restarts_left - 1);
}

// The rows of the picture that the blocks drawn so far reach: the decoding draws no other.
struct DrawnRows {
    uint32_t first = UINT32_MAX;
    uint32_t end = 0;

    void note(uint32_t y, uint32_t rows) {
        first = std::min(first, y);
        end = std::max(end, y + rows);
    }
    void mark(pix::Pixmap& p) const { p.keep_drawn_rows(first < end ? first : 0, first < end ? end : 0); }
};

// Transforms a block and draws it into a plane at (x, y), widened when the component is
// subsampled against the frame's maxima; everything is cut to the picture. `h4` allows the
// horizontal 4× layout, which only the last pass of a progressive frame draws. A block that lies
// wholly inside the plane is written in place; one at the edge goes through a buffer and is cut.
void place(pix::Pixmap& out, DrawnRows& drawn, uint32_t plane, uint32_t x, uint32_t y,
           const int32_t* coefficients, const std::array<uint16_t, 64>& quant, bool dc_only,
           const FrameComponent& c, uint32_t max_h, uint32_t max_v, bool h4) {
    if (plane >= out.plane_count()) return;
    using Into = void (*)(const uint8_t*, uint8_t*, size_t);
    Into widen = nullptr;
    uint32_t w = 8, h = 8;
    if (c.h == max_h && c.v == max_v) {
    } else if (c.h == 1 && max_h == 2 && c.v == 1 && max_v == 2) {
        widen = upsample_h2v2_into;
        w = 16;
        h = 16;
    } else if (c.h == 1 && max_h == 2 && c.v == max_v) {
        widen = upsample_h2_into;
        w = 16;
    } else if (h4 && c.h == 1 && max_h == 4 && c.v == max_v) {
        widen = upsample_h4_into;
        w = 32;
    } else {
        return;
    }
    if (x >= out.width() || y >= out.height()) return;
    const std::span<uint8_t> dst = out.drawn_plane(plane);
    const uint64_t first = uint64_t{y} * out.stride() + x;
    if (x + w <= out.width() && y + h <= out.height() &&
        first + uint64_t{h - 1} * out.stride() + w <= dst.size()) {
        drawn.note(y, h);
        uint8_t* to = dst.data() + first;
        if (widen == nullptr) {
            idct_into(coefficients, quant.data(), dc_only, to, out.stride());
        } else {
            SampleBlock b;  // every sample is written by idct_into
            idct_into(coefficients, quant.data(), dc_only, b.data(), 8);
            widen(b.data(), to, out.stride());
        }
        return;
    }
    std::array<uint8_t, 32 * 16> samples;  // the block, widened; every used sample is written
    SampleBlock b;
    idct_into(coefficients, quant.data(), dc_only, b.data(), 8);
    if (widen == nullptr) {
        std::copy(b.begin(), b.end(), samples.begin());
    } else {
        widen(b.data(), samples.data(), w);
    }
    const uint32_t cw = std::min(w, out.width() - x), ch = std::min(h, out.height() - y);
    drawn.note(y, ch);
    for (uint32_t r = 0; r < ch; ++r) {
        const uint64_t i = (uint64_t{y} + r) * out.stride() + x;
        if (i + cw > dst.size()) break;
        std::copy_n(samples.data() + size_t{r} * w, cw, dst.data() + i);
    }
}

// The coefficients of one sequential block; only the positions the last block wrote are cleared
// for the next one.
struct BlockBuffer {
    Block block{};
    std::array<uint8_t, 64> written{};
    uint32_t count = 0;

    void clear() {
        for (uint32_t i = 0; i < count; ++i) block[written[i]] = 0;
        block[0] = 0;
        count = 0;
    }
    void put(uint32_t position, int32_t value) {
        if (count < written.size()) {
            written[count++] = static_cast<uint8_t>(position);
        } else {
            block.fill(0);  // more than 64 writes: start again from a cleared block
            count = 0;
            written[count++] = static_cast<uint8_t>(position);
        }
        block[position] = value;
    }
};

// A symbol and n received bits, from the window where it holds them, else through the bit-by-bit
// reader with the window committed first.
[[gnu::noinline]] bool symbol_slow(JpegDecoder& d, BitWindow& w, HuffTree& tree, uint32_t& symbol) {
    window_commit(d, w);
    if (window_symbol(tree, w, symbol)) return true;
    const bool ok = decode_symbol(d, tree, symbol);
    window_load(d, w);
    return ok;
}

inline bool symbol_at(JpegDecoder& d, BitWindow& w, HuffTree& tree, uint32_t& symbol) {
    if (w.left() >= 32 && window_symbol(tree, w, symbol)) return true;
    return symbol_slow(d, w, tree, symbol);
}

[[gnu::noinline]] bool receive_slow(JpegDecoder& d, BitWindow& w, uint32_t n, uint32_t& value) {
    window_commit(d, w);
    const bool ok = receive(d, n, value);
    window_load(d, w);
    return ok;
}

inline bool receive_at(JpegDecoder& d, BitWindow& w, uint32_t n, uint32_t& value) {
    if (n <= 15 && w.left() >= n) {
        value = window_take(w, n);
        return true;
    }
    return receive_slow(d, w, n, value);
}

bool decode_block_bits(JpegDecoder& d, BitWindow& w, uint32_t j, BlockBuffer& buffer) {
    buffer.clear();
    Block& block = buffer.block;
    const FrameComponent& c = d.components[d.scan_components[j]];
    if (c.td > 7) return false;
    uint32_t s = 0, bits = 0;
    if (!symbol_at(d, w, d.trees[c.td], s)) return false;
    int32_t diff = 0;
    if (s != 0) {
        if (!receive_at(d, w, s, bits)) return false;
        diff = extend(bits, s);
    }
    d.dc[j] = static_cast<int32_t>(static_cast<uint32_t>(d.dc[j]) + static_cast<uint32_t>(diff));
    block[0] = d.dc[j];
    if (c.ta > 3) return false;
    HuffTree& ac = d.trees[4 + c.ta];
    for (uint32_t k = 1;;) {
        uint32_t rs = 0;
        if (!symbol_at(d, w, ac, rs)) return false;
        const uint32_t r = rs >> 4;
        s = rs & 15;
        if (s != 0) {
            k += r;
            if (k > 64) return false;
            if (!receive_at(d, w, s, bits)) return false;
            buffer.put(ZIGZAG[k], extend(bits, s));
        } else if (rs == 0xF0) {
            if (k > 49) return false;
            k += 15;
        } else {
            return true;
        }
        if (k >= 63) return true;
        ++k;
    }
}

bool decode_block(JpegDecoder& d, uint32_t j, BlockBuffer& buffer) {
    BitWindow w;
    window_load(d, w);
    const bool ok = decode_block_bits(d, w, j, buffer);
    window_commit(d, w);
    return ok;
}

struct Decode {
    JpegDecoder& d;
    pix::Pixmap& out;
    std::array<uint32_t, 3> plane_map{kNoPlane, kNoPlane, kNoPlane};
    BlockBuffer buffer{};
    // The size of the frame the picture was checked against the limits and made for.
    uint32_t width = d.x, height = d.y;
    DrawnRows drawn{};
};

// The scans after a later frame header belong to that frame: one of another size than the picture
// was checked and made for would have them walk a grid the limits never saw (a few bytes can claim
// 65535 x 65535), so the file is dropped as a picture beyond the limits is.
std::expected<void, ImageFailure> frame_kept(const Decode& s) {
    if (s.d.x != s.width || s.d.y != s.height) return fail_code(ImageCode::TooLarge);
    return {};
}

bool decode_mcu(Decode& s, uint32_t x, uint32_t y) {
    JpegDecoder& d = s.d;
    if (!restart_check(d)) return false;
    for (uint32_t j = 0; j < d.scan_count; ++j) {
        const FrameComponent& c = d.components[d.scan_components[j]];
        for (uint32_t r = 0; r < c.v; ++r) {
            for (uint32_t k = 0; k < c.h; ++k) {
                if (!decode_block(d, j, s.buffer)) return false;
                place(s.out, s.drawn, s.plane_map[j], x + 8 * k, y + 8 * r, s.buffer.block.data(),
                      d.quant[c.tq], s.buffer.count == 0, c, d.max_h, d.max_v, false);
            }
        }
    }
    return true;
}

void take_maxima(JpegDecoder& d) {
    d.max_h = 1;
    d.max_v = 1;
    for (uint32_t i = 0; i < d.nf; ++i) {
        d.max_h = std::max(d.max_h, d.components[i].h);
        d.max_v = std::max(d.max_v, d.components[i].v);
    }
}

std::expected<void, ImageFailure> decode_sequential(Decode& s) {
    JpegDecoder& d = s.d;
    const uint32_t block_rows = ceil_div(d.y, 8), block_cols = ceil_div(d.x, 8);
    if (d.scan_count == d.nf) {
        for (uint32_t j = 0; j < 3; ++j) s.plane_map[j] = j;
        d.restarts_left = d.restart_interval;
        if (d.nf == 1) {
            const FrameComponent& c = d.components[d.scan_components[0]];
            for (uint32_t by = 0; by < block_rows; ++by) {
                for (uint32_t bx = 0; bx < block_cols; ++bx) {
                    if (!restart_check(d) || !decode_block(d, 0, s.buffer)) return {};
                    place(s.out, s.drawn, 0, 8 * bx, 8 * by, s.buffer.block.data(), d.quant[c.tq],
                          s.buffer.count == 0, c, c.h, c.v, false);  // drawn unscaled
                    after_unit(d);
                }
            }
            return {};
        }
        const FrameComponent& first = d.components[d.scan_components[0]];
        const uint32_t mcu_rows = ceil_div(block_rows, first.v), mcu_cols = ceil_div(block_cols, first.h);
        for (uint32_t my = 0; my < mcu_rows; ++my) {
            for (uint32_t mx = 0; mx < mcu_cols; ++mx) {
                if (!decode_mcu(s, 8 * first.h * mx, 8 * first.v * my)) return {};
                after_unit(d);
            }
        }
        return {};
    }
    // Scans of one component each, every one decoded in MCUs of its own sampling factors.
    for (uint32_t scan = 0; scan < d.nf; ++scan) {
        if (d.scan_count >= 2) {
            return refusal(
                "FUN_10091660",
                "a scan of Ns >= 2 components out of Nf: the DLL reads the planes +0x3394.. that no code "
                "wrote");
        }
        const FrameComponent& c = d.components[d.scan_components[0]];
        s.plane_map = {c.id >= 1 && c.id <= 3 ? c.id - 1 : kNoPlane, kNoPlane, kNoPlane};
        d.restarts_left = d.restart_interval;
        const uint32_t rows = ceil_div(ceil_div(d.y, 8), c.v), cols = ceil_div(ceil_div(d.x, 8), c.h);
        bool failed = false;
        for (uint32_t my = 0; my < rows && !failed; ++my) {
            for (uint32_t mx = 0; mx < cols; ++mx) {
                if (!decode_mcu(s, 8 * c.h * mx, 8 * c.v * my)) {
                    failed = true;
                    break;
                }
                after_unit(d);
            }
        }
        FOLVANE_TRY_ASSIGN_MAP(auto more, read_markers(d), ImageFailure);
        FOLVANE_TRY(frame_kept(s));
        if (!more || d.eoi_seen) return {};
        take_maxima(d);
        d.dc.fill(0);
        d.bit_mask = 0;
        d.restarts_left = 0;
    }
    return {};
}

// --- progressive ---

struct Progressive {
    Decode& s;
    std::vector<pix::Pixmap> coefficients;  // one plane of 16-bit coefficients per frame component
    uint32_t first_max_h = 1, first_max_v = 1;
    // The rows of each coefficient plane that a scan set a coefficient in; every other row is 0.
    std::array<DrawnRows, 3> set_rows{};

    // The coefficient of natural position p of the block at (x, y), addressed as `get` and `set`
    // address a sample; stored as its low 16 bits.
    int32_t coef(uint32_t c, uint32_t x, uint32_t y, uint32_t p) const {
        const pix::Pixmap& plane = coefficients[c];
        const uint32_t i = (y + p / 8) * plane.stride() + x + p % 8;
        if (i >= plane.count()) return 0;
        const uint8_t* at = plane.plane(0).data() + size_t{i} * 2;
        return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
    }
    // The 64 coefficients of the block at (x, y), as `coef` reads them; true when one of
    // coefficients 1 to 63 is not 0.
    bool read_block(uint32_t c, uint32_t x, uint32_t y, Block& block) const {
        const pix::Pixmap& plane = coefficients[c];
        if (uint64_t{y + 7} * plane.stride() + x + 8 > plane.count()) {
            int32_t ac = 0;
            for (uint32_t pos = 0; pos < 64; ++pos) {
                block[pos] = coef(c, x, y, pos);
                if (pos > 0) ac |= block[pos];
            }
            return ac != 0;
        }
        const uint8_t* base = plane.plane(0).data();
        for (uint32_t r = 0; r < 8; ++r) {
            const uint8_t* at = base + (size_t{y + r} * plane.stride() + x) * 2;
            for (uint32_t k = 0; k < 8; ++k) {
                block[r * 8 + k] =
                    static_cast<int16_t>(static_cast<uint16_t>(at[2 * k] | (at[2 * k + 1] << 8)));
            }
        }
        int32_t ac = 0;
        for (uint32_t pos = 1; pos < 64; ++pos) ac |= block[pos];
        return ac != 0;
    }
    void set_coef(uint32_t c, uint32_t x, uint32_t y, uint32_t p, int32_t v) {
        pix::Pixmap& plane = coefficients[c];
        const uint32_t i = (y + p / 8) * plane.stride() + x + p % 8;
        if (i >= plane.count()) return;
        // A column past the row's end addresses the rows after it.
        set_rows[c].note(x + p % 8 < plane.stride() ? y + p / 8 : i / plane.stride(), 1);
        uint8_t* at = plane.drawn_plane(0).data() + size_t{i} * 2;
        const auto u = static_cast<uint32_t>(v);
        at[0] = static_cast<uint8_t>(u);
        at[1] = static_cast<uint8_t>(u >> 8);
    }
};

// The block grid of a component in a progressive frame: ceil(Y / 8) rows, divided by maxV / V
// when subsampled; likewise the columns.
void block_grid(const JpegDecoder& d, const FrameComponent& c, uint32_t max_h, uint32_t max_v, uint32_t& rows,
                uint32_t& cols) {
    rows = ceil_div(d.y, 8);
    cols = ceil_div(d.x, 8);
    if (c.v < max_v) rows = ceil_div(rows, max_v / c.v);
    if (c.h < max_h) cols = ceil_div(cols, max_h / c.h);
}

void dc_scan(Progressive& p) {
    JpegDecoder& d = p.s.d;
    uint32_t hm = 0, vm = 0;
    bool luma = false;
    for (uint32_t j = 0; j < d.scan_count; ++j) {
        const FrameComponent& c = d.components[d.scan_components[j]];
        if (c.id == d.luma_id) {
            hm = c.h;
            vm = c.v;
            luma = true;
            break;
        }
    }
    if (!luma) {
        for (uint32_t j = 0; j < d.scan_count; ++j) {
            hm = std::max(hm, d.components[d.scan_components[j]].h);
            vm = std::max(vm, d.components[d.scan_components[j]].v);
        }
    }
    const uint32_t rows = ceil_div(ceil_div(d.y, 8), vm), cols = ceil_div(ceil_div(d.x, 8), hm);
    for (uint32_t my = 0; my < rows; ++my) {
        for (uint32_t mx = 0; mx < cols; ++mx) {
            if (!restart_check(d)) goto next_row;
            for (uint32_t j = 0; j < d.scan_count; ++j) {
                const uint32_t ci = d.scan_components[j];
                const FrameComponent& c = d.components[ci];
                const uint32_t x0 = (8 * hm * mx) / (p.first_max_h / c.h);
                const uint32_t y0 = (8 * vm * my) / (p.first_max_v / c.v);
                for (uint32_t r = 0; r < c.v; ++r) {
                    for (uint32_t k = 0; k < c.h; ++k) {
                        const uint32_t bx = x0 + 8 * k, by = y0 + 8 * r;
                        if (d.ah == 0) {
                            if (c.td > 7) goto next_row;
                            uint32_t sym = 0, bits = 0;
                            if (!decode_symbol(d, d.trees[c.td], sym)) goto next_row;
                            int32_t diff = 0;
                            if (sym != 0) {
                                if (!receive(d, sym, bits)) goto next_row;
                                diff = extend(bits, sym);
                            }
                            d.dc[j] = static_cast<int32_t>(static_cast<uint32_t>(d.dc[j]) +
                                                           static_cast<uint32_t>(diff));
                            p.set_coef(ci, bx, by, 0,
                                       static_cast<int32_t>(static_cast<uint32_t>(d.dc[j]) << d.al));
                        } else {
                            uint32_t bit = 0;
                            if (!next_bit(d, bit)) goto next_row;
                            if (bit != 0) {
                                p.set_coef(ci, bx, by, 0,
                                           static_cast<int32_t>(static_cast<uint32_t>(p.coef(ci, bx, by, 0)) |
                                                                (1u << d.al)));
                            }
                        }
                    }
                }
            }
            after_unit(d);
        }
    next_row:;
    }
}

// One correction bit for a coefficient already non-zero (ITU T.81 G.1.2.3).
bool correct(Progressive& p, uint32_t ci, uint32_t bx, uint32_t by, uint32_t pos, int32_t p1, int32_t m1) {
    JpegDecoder& d = p.s.d;
    const int32_t v = p.coef(ci, bx, by, pos);
    uint32_t bit = 0;
    if (!next_bit(d, bit)) return false;
    if (bit != 0 && (v & p1) == 0) p.set_coef(ci, bx, by, pos, v >= 0 ? v + p1 : v + m1);
    return true;
}

// One block of an AC scan; false skips the rest of the block row.
bool ac_block(Progressive& p, uint32_t ci, uint32_t bx, uint32_t by) {
    JpegDecoder& d = p.s.d;
    const FrameComponent& c = d.components[ci];
    const int32_t p1 = static_cast<int32_t>(1u << d.al);
    const int32_t m1 = static_cast<int32_t>(~0u << d.al);
    if (d.ah == 0) {
        if (d.eob_run > 0) {
            --d.eob_run;
            return true;
        }
        if (c.ta > 3) return false;
        for (uint32_t k = d.ss;;) {
            uint32_t rs = 0, bits = 0;
            if (!decode_symbol(d, d.trees[4 + c.ta], rs)) return false;
            const uint32_t r = rs >> 4, s = rs & 15;
            if (s != 0) {
                k += r;
                if (k > 64) return false;
                if (!receive(d, s, bits)) return false;
                p.set_coef(ci, bx, by, ZIGZAG[k],
                           static_cast<int32_t>(static_cast<uint32_t>(extend(bits, s)) << d.al));
            } else if (r == 15) {
                k += 15;
                if (k > 64) return false;
            } else {
                bits = 0;
                if (r > 0 && !receive(d, r, bits)) return false;
                d.eob_run = static_cast<int32_t>((1u << r) + bits - 1);
                return true;
            }
            if (k >= d.se) return true;
            ++k;
        }
    }
    if (c.ta > 3) return false;
    uint32_t k = d.ss;
    if (d.eob_run == 0) {
        while (k <= d.se) {
            uint32_t rs = 0, bits = 0;
            if (!decode_symbol(d, d.trees[4 + c.ta], rs)) return false;
            uint32_t r = rs >> 4;
            const uint32_t s = rs & 15;
            int32_t v = 0;
            bool have_value = false;
            if (s != 0) {
                uint32_t bit = 0;
                if (!next_bit(d, bit)) return false;
                v = bit != 0 ? p1 : m1;
                have_value = true;
            } else if (r < 15) {
                if (r > 0 && !receive(d, r, bits)) return false;
                d.eob_run = static_cast<int32_t>((1u << r) + bits);
                break;
            }
            while (k <= d.se) {
                const uint32_t pos = ZIGZAG[k];
                if (p.coef(ci, bx, by, pos) != 0) {
                    if (!correct(p, ci, bx, by, pos, p1, m1)) return false;
                } else {
                    if (r == 0) break;
                    --r;
                }
                ++k;
            }
            if (k > 64) return false;
            if (have_value) p.set_coef(ci, bx, by, ZIGZAG[k], v);
            ++k;
        }
    }
    if (d.eob_run > 0) {
        for (; k <= d.se; ++k) {
            const uint32_t pos = ZIGZAG[k];
            if (p.coef(ci, bx, by, pos) != 0 && !correct(p, ci, bx, by, pos, p1, m1)) return false;
        }
        --d.eob_run;
    }
    return true;
}

void ac_scan(Progressive& p) {
    JpegDecoder& d = p.s.d;
    const uint32_t ci = d.scan_components[0];
    uint32_t rows = 0, cols = 0;
    block_grid(d, d.components[ci], p.first_max_h, p.first_max_v, rows, cols);
    for (uint32_t by = 0; by < rows; ++by) {
        for (uint32_t bx = 0; bx < cols; ++bx) {
            if (!restart_check(d) || !ac_block(p, ci, 8 * bx, 8 * by)) break;
            after_unit(d);
        }
    }
}

// The blocks a scan visits, for the bound on a file's decoding work.
uint64_t scan_work(const JpegDecoder& d, uint32_t max_h, uint32_t max_v) {
    if (d.ss > 0) {
        uint32_t rows = 0, cols = 0;
        block_grid(d, d.components[d.scan_components[0]], max_h, max_v, rows, cols);
        return uint64_t{rows} * cols;
    }
    uint64_t per_mcu = 0;
    for (uint32_t j = 0; j < d.scan_count; ++j) {
        per_mcu += uint64_t{d.components[d.scan_components[j]].h} * d.components[d.scan_components[j]].v;
    }
    return uint64_t{ceil_div(d.y, 8)} * ceil_div(d.x, 8) * per_mcu;
}

// The last pass: the blocks through the inverse transform, each component's drawn `step`
// samples apart. A block without a coefficient draws the same samples wherever it lies, so the
// rows that only such blocks reach are the picture's fill, which one such block of each
// component shows; the rows that blocks holding a coefficient reach are drawn by every
// component, in rows of the tallest block so that each component's blocks cover them whole.
std::expected<void, ImageFailure> last_pass(Decode& s, const Progressive& p) {
    const JpegDecoder& d = s.d;
    struct Steps {
        uint32_t x, y;
    };
    const auto steps = [&](const FrameComponent& c) {
        const uint32_t step_x = c.h == p.first_max_h && c.v == p.first_max_v ? 8
                                : c.h == 1 && p.first_max_h == 4             ? 32
                                : c.h == 1 && p.first_max_h == 2             ? 16
                                                                             : 8;
        const uint32_t step_y = c.h == 1 && p.first_max_h == 2 && c.v == 1 && p.first_max_v == 2 ? 16 : 8;
        return Steps{step_x, step_y};
    };
    constexpr uint32_t kTallestBlock = 16;
    DrawnRows reach;
    for (uint32_t ci = 0; ci < d.nf; ++ci) {
        const DrawnRows& set = p.set_rows[ci];
        if (set.first >= set.end) continue;
        const uint32_t step_y = steps(d.components[ci]).y;
        reach.note(step_y * (set.first / 8), step_y * (ceil_div(set.end, 8) - set.first / 8));
    }
    const uint32_t first_row = reach.first < reach.end ? reach.first / kTallestBlock * kTallestBlock : 0;
    const uint32_t end_row = reach.first < reach.end ? round_up(reach.end, kTallestBlock) : 0;
    Block block{};
    for (uint32_t ci = 0; ci < d.nf; ++ci) {
        const FrameComponent& c = d.components[ci];
        uint32_t rows = 0, cols = 0;
        block_grid(d, c, p.first_max_h, p.first_max_v, rows, cols);
        const Steps step = steps(c);
        for (uint32_t by = first_row / step.y; by < std::min(rows, ceil_div(end_row, step.y)); ++by) {
            for (uint32_t bx = 0; bx < cols; ++bx) {
                const bool ac = p.read_block(ci, 8 * bx, 8 * by, block);
                place(s.out, s.drawn, s.plane_map[ci], step.x * bx, step.y * by, block.data(), d.quant[c.tq],
                      !ac, c, p.first_max_h, p.first_max_v, true);
            }
        }
    }
    auto shown = pix::Pixmap::create(32, kTallestBlock, pix::kColour);  // the widest block
    if (!shown) return fail_code(shown.error());
    DrawnRows unused;
    const Block empty{};
    for (uint32_t ci = 0; ci < d.nf; ++ci) {
        const FrameComponent& c = d.components[ci];
        place(*shown, unused, s.plane_map[ci], 0, 0, empty.data(), d.quant[c.tq], true, c, p.first_max_h,
              p.first_max_v, true);
    }
    s.out.set_fill({shown->plane(0)[0], shown->plane(1)[0], shown->plane(2)[0]});
    return {};
}

std::expected<void, ImageFailure> decode_progressive(Decode& s) {
    JpegDecoder& d = s.d;
    Progressive p{s, {}, d.max_h, d.max_v};
    for (uint32_t i = 0; i < d.nf; ++i) {
        auto plane = pix::Pixmap::create(round_up(d.x, 16), round_up(d.y, 16), pix::kWide);
        if (!plane) return fail_code(plane.error());
        p.coefficients.push_back(std::move(*plane));
    }
    bool has_one = false, has_plane1 = false, has_plane2 = false;
    for (uint32_t i = 0; i < d.nf; ++i) {
        const uint32_t id = d.components[i].id;
        s.plane_map[i] = id >= 1 && id <= 3 ? id - 1 : kNoPlane;
        has_one = has_one || id == 1;
        has_plane1 = has_plane1 || id == 2;
        has_plane2 = has_plane2 || id == 3;
    }
    d.luma_id = has_one ? 1 : d.components[0].id;
    if (d.nf >= 2 && !has_plane1) s.plane_map[1] = 1;
    if (d.nf == 3 && !has_plane2) s.plane_map[2] = 2;

    // A legal progressive script (ITU T.81 G.1.1.1) visits a block of a component once for each
    // successive-approximation step of each of its 64 coefficients: a first scan and at most 13
    // refinements (Al is at most 13). A file asking for more than every legal script can is dropped
    // instead of holding the run.
    constexpr uint64_t kLegalVisitsPerBlock = 64 * 14;
    uint64_t blocks = 0;
    for (uint32_t i = 0; i < d.nf; ++i) {
        blocks += uint64_t{ceil_div(d.y, 8)} * ceil_div(d.x, 8) * d.components[i].h * d.components[i].v;
    }
    const uint64_t budget = kLegalVisitsPerBlock * blocks;
    uint64_t work = 0;

    for (;;) {
        const bool valid = d.ss > 0 ? (d.se >= d.ss && d.se <= 63 && d.scan_count == 1) : d.se == 0;
        if (!valid || (d.ah > 0 && (d.al != d.ah - 1 || d.al > 13))) return {};  // no last pass
        work += scan_work(d, p.first_max_h, p.first_max_v);
        if (work > budget) return fail_code(ImageCode::TooMuchWork);
        d.eob_run = 0;
        d.bit_mask = 0;
        d.restarts_left = d.restart_interval;
        if (d.ss == 0) {
            dc_scan(p);
        } else {
            ac_scan(p);
        }
        FOLVANE_TRY_ASSIGN_MAP(auto more, read_markers(d), ImageFailure);
        bool beyond = d.nf > p.coefficients.size();
        for (uint32_t i = 0; i < d.nf && i < 3; ++i) {
            beyond = beyond || d.components[i].h > p.first_max_h || d.components[i].v > p.first_max_v;
        }
        if (beyond) {
            return refusal(
                "FUN_100920c0",
                "a second SOF past the planes FUN_10092e10 allocated or above the first frame's maxima: "
                "the DLL reads a plane image it never allocated and divides by maxH/H = 0");
        }
        FOLVANE_TRY(frame_kept(s));
        if (!more || d.eoi_seen) break;
    }

    return last_pass(s, p);
}

// Whether the picture and the planes that decoding it holds fit the caller's limits, and whether
// the file holds enough data for its first scan: Huffman coding spends at least one bit on each
// block of a DC or sequential scan, and every MCU holds a block of each component of the scan, so
// a file far shorter than that (a few hundred bytes claiming 16000 x 16000) cannot be a picture
// of that size and is refused before anything is allocated.
bool within_limits(const JpegDecoder& d, const Limits& limits) {
    const uint64_t coefficients =
        d.progressive ? uint64_t{d.nf} * round_up(d.x, 16) * round_up(d.y, 16) * sizeof(int16_t) : 0;
    const uint64_t bytes = Limits::colour_picture_bytes(round_up(d.x, 8), round_up(d.y, 8)) + coefficients;
    if (!limits.admits(d.x, d.y, bytes)) return false;
    if (d.ss != 0) return true;
    const uint64_t mcus =
        uint64_t{ceil_div(d.x, 8 * std::max(d.max_h, 1u))} * ceil_div(d.y, 8 * std::max(d.max_v, 1u));
    const uint64_t data = d.position < d.data.size() ? d.data.size() - d.position : 0;
    return data * 8 >= mcus * d.scan_count;
}

}  // namespace

Decoded decode(std::span<const uint8_t> file, const Limits& limits) {
    if (file.size() < 6 || file[0] != 0xFF || file[1] != 0xD8 || file[2] != 0xFF)
        return fail_code(ImageCode::NotAnImage);
    auto d = std::make_unique<JpegDecoder>();
    d->data = file;
    const uint32_t first = file[3];
    const size_t length = (size_t{file[4]} << 8) | file[5];
    if (first >= 0xE0 && first <= 0xEF) {
        d->position = 4 + length;
    } else if (first == 0xFE) {
        const size_t at = 4 + length;
        if (at > file.size() || file.size() - at < 4 || file[at] != 0xFF || file[at + 1] < 0xE0 ||
            file[at + 1] > 0xEF) {
            return fail_code(ImageCode::NotAnImage);
        }
        d->position = at + 2 + ((size_t{file[at + 2]} << 8) | file[at + 3]);
    } else {
        return fail_code(ImageCode::NotAnImage);
    }

    FOLVANE_TRY_ASSIGN_MAP(auto ok, read_markers(*d), ImageFailure);
    if (!ok) return fail_code(ImageCode::NotAnImage);
    if (d->nf == 0 || d->eoi_seen) {
        return refusal(
            "FUN_10091350",
            "no SOS: the DLL reads the component record of scan slot 0 (+0x894) that no SOS wrote");
    }
    take_maxima(*d);
    d->dc.fill(0);
    d->bit_mask = 0;
    d->restarts_left = 0;

    if (d->x > pix::kMaxSide || d->y > pix::kMaxSide || !within_limits(*d, limits))
        return fail_code(ImageCode::TooLarge);
    auto made = pix::Pixmap::create(round_up(d->x, 8), round_up(d->y, 8), pix::kColour);
    if (!made) return fail_code(made.error());
    pix::Pixmap& out = *made;
    out.add_image_flags(pix::kFromJpeg);

    Decode s{*d, out};
    FOLVANE_TRY(d->progressive ? decode_progressive(s) : decode_sequential(s));
    s.drawn.mark(out);

    if (d->x > pix::kMaxSide || d->y > pix::kMaxSide || d->x > out.stride() || d->y > out.rows() ||
        uint64_t{d->x} * d->y > uint64_t{out.stride()} * out.rows()) {
        return fail_code(ImageCode::TooLarge);
    }
    out.crop(d->x, d->y);
    if (d->nf == 3) {
        ycc_to_rgb(out);
    } else {
        grey_to_rgb(out);
    }
    return std::move(out);
}

}  // namespace folvane::image::jpeg_in
