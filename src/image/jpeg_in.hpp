// The program's own JPEG decoder (ITU T.81): 8-bit sequential and progressive Huffman frames of
// one to three components, decoded to exactly the samples of the converter it mirrors.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>

#include "base/errors.hpp"
#include "image/decoders.hpp"
#include "image/pix.hpp"

namespace folvane::image::jpeg_in {

// The JPEG zig-zag order, with one entry more: a run that reaches index 64 lands on position 8.
inline constexpr std::array<uint8_t, 65> ZIGZAG{
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 8};

// A Huffman code tree in two arrays of 256 slots: 0 empty, 1 to 255 an inner node, 0x100 plus a
// symbol a leaf. Node 0 is the root.
struct HuffTree {
    std::array<uint16_t, 256> child0{};
    std::array<uint16_t, 256> child1{};
    // The walk of the first 8 bits from the root, for each value of them: bits used (high 4 bits),
    // a leaf flag (0x200) and the symbol or the node reached. Built on first use.
    std::array<uint16_t, 256> first_byte{};
    bool first_byte_ready = false;
};

struct FrameComponent {
    uint32_t id = 0, h = 0, v = 0, tq = 0, td = 0, ta = 0;
};

struct JpegDecoder {
    std::array<uint32_t, 3> scan_components{};  // frame component of each scan position
    uint32_t scan_count = 0;
    std::array<HuffTree, 8> trees{};  // DC tables 0 to 3, then AC tables 0 to 3
    std::span<const uint8_t> data;
    size_t position = 0;
    uint32_t bit_mask = 0;  // the next unread bit of the current byte; 0 when it is used up
    uint32_t current = 0;
    std::array<std::array<uint16_t, 64>, 4> quant{};  // natural order
    std::array<FrameComponent, 3> components{};
    uint32_t nf = 0;
    std::array<int32_t, 4> dc{};
    uint32_t x = 0, y = 0;
    uint32_t max_h = 1, max_v = 1;
    uint32_t ss = 0, se = 0, ah = 0, al = 0;
    uint32_t luma_id = 0;
    int32_t eob_run = 0;
    uint16_t restart_interval = 0;
    uint16_t restarts_left = 0;
    bool progressive = false;
    bool eoi_seen = false;
    bool frame_seen = false;
};

// Reads segments until a scan header, EOI or a failure. True after an accepted scan header and
// after EOI (eoi_seen tells which); false on any failure or at the end of the data.
std::expected<bool, base::Refusal> read_markers(JpegDecoder& d);
bool read_frame(JpegDecoder& d, uint32_t rem);
bool read_scan_header(JpegDecoder& d, uint32_t rem);

// The entropy-coded data: one bit, one Huffman symbol, n bits (n ≤ 15).
bool next_bit(JpegDecoder& d, uint32_t& bit);
bool decode_symbol(JpegDecoder& d, HuffTree& tree, uint32_t& symbol);
bool receive(JpegDecoder& d, uint32_t n, uint32_t& value);
// A look-ahead over the plain data bytes (no FF) after the current bit, so that a block's symbols
// and values are taken without a call per bit. The bits are the ones `next_bit` would return;
// where the window runs short (a marker, the data end) the caller commits it and uses the calls
// above.
struct BitWindow {
    uint64_t bits = 0;
    uint32_t avail = 0;    // bits loaded
    uint32_t used = 0;     // bits consumed
    uint32_t in_byte = 0;  // of the loaded bits, those of the current byte
    uint32_t left() const { return avail - used; }
};
void window_load(const JpegDecoder& d, BitWindow& w);
void window_commit(JpegDecoder& d, BitWindow& w);
inline constexpr uint16_t kLeaf = 0x200;  // in `HuffTree::first_byte`: the walk ended on a leaf
void build_first_byte(HuffTree& tree);

// False, consuming nothing, when the window holds too few bits for the symbol.
inline bool window_symbol(HuffTree& tree, BitWindow& w, uint32_t& symbol) {
    if (w.left() < 8) return false;
    if (!tree.first_byte_ready) build_first_byte(tree);
    const uint16_t entry = tree.first_byte[(w.bits >> (w.avail - w.used - 8)) & 0xFF];
    if ((entry & kLeaf) != 0) {
        w.used += entry >> 12;
        symbol = entry & 0xFF;
        return true;
    }
    uint32_t node = entry & 0xFF;
    for (uint32_t u = w.used + 8; u < w.avail; ++u) {  // far fewer than 255 bits
        const uint32_t slot =
            ((w.bits >> (w.avail - u - 1)) & 1) != 0 ? tree.child1[node] : tree.child0[node];
        if (slot >= 0x100) {
            w.used = u + 1;
            symbol = slot - 0x100;
            return true;
        }
        node = slot;
    }
    return false;
}
inline uint32_t window_take(BitWindow& w, uint32_t n) {
    const uint32_t v =
        n == 0 ? 0 : static_cast<uint32_t>((w.bits >> (w.avail - w.used - n)) & ((1u << n) - 1));
    w.used += n;
    return v;
}

// The signed difference of n received bits (ITU T.81 F.2.2.1 EXTEND).
inline int32_t extend(uint32_t v, uint32_t n) {
    if (n == 0) return 0;
    return v < (1u << (n - 1)) ? static_cast<int32_t>(v) - static_cast<int32_t>(1u << n) + 1
                               : static_cast<int32_t>(v);
}

using Block = std::array<int32_t, 64>;
using SampleBlock = std::array<uint8_t, 64>;

SampleBlock idct(const Block& coefficients, const std::array<uint16_t, 64>& quant);
// The same transform written straight into a plane, rows `stride` apart; `dc_only` promises that
// coefficients 1 to 63 are 0.
void idct_into(const int32_t* coefficients, const uint16_t* quant, bool dc_only, uint8_t* out, size_t stride);
// The transform without the vector instructions `idct_into` uses where the processor has them.
void idct_scalar_into(const int32_t* coefficients, const uint16_t* quant, uint8_t* out, size_t stride);
// The upsamplers below written straight into a plane, rows `stride` apart.
void upsample_h2_into(const uint8_t* block, uint8_t* out, size_t stride);
void upsample_h2v2_into(const uint8_t* block, uint8_t* out, size_t stride);
void upsample_h4_into(const uint8_t* block, uint8_t* out, size_t stride);
std::array<uint8_t, 16 * 8> upsample_h2(const SampleBlock& b);
std::array<uint8_t, 16 * 16> upsample_h2v2(const SampleBlock& b);
std::array<uint8_t, 32 * 8> upsample_h4(const SampleBlock& b);
void ycc_to_rgb(pix::Pixmap& picture);
void grey_to_rgb(pix::Pixmap& picture);

}  // namespace folvane::image::jpeg_in
