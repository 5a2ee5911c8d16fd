// Palm OS bitmap rows: packing converted pixels into rows of 1, 2, 4, 8 or 16 bits, and the three
// compressions of Palm OS bitmaps (scanline, RLE, PackBits).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "image/pix.hpp"

namespace folvane::image::palm {

// Pixels asked of a packer at a time; 256 pixels are whole bytes at every depth.
inline constexpr uint32_t kPackRun = 256;
using PackBuffer = std::array<uint8_t, kPackRun * 2>;

// A packer turns n pixels (n ≤ 256) of row y from column x into bytes, the first pixel in the
// most significant bits, and answers how many bytes it wrote, or a failure code.
using Packer = std::expected<uint32_t, ImageCode> (*)(const pix::Pixmap&, uint32_t x, uint32_t y, uint32_t n,
                                                      PackBuffer& out);

std::expected<uint32_t, ImageCode> pack_1bit(const pix::Pixmap&, uint32_t x, uint32_t y, uint32_t n,
                                             PackBuffer& out);
std::expected<uint32_t, ImageCode> pack_2bit(const pix::Pixmap&, uint32_t x, uint32_t y, uint32_t n,
                                             PackBuffer& out);
std::expected<uint32_t, ImageCode> pack_4bit(const pix::Pixmap&, uint32_t x, uint32_t y, uint32_t n,
                                             PackBuffer& out);
std::expected<uint32_t, ImageCode> pack_8bit(const pix::Pixmap&, uint32_t x, uint32_t y, uint32_t n,
                                             PackBuffer& out);
std::expected<uint32_t, ImageCode> pack_16bit(const pix::Pixmap&, uint32_t x, uint32_t y, uint32_t n,
                                              PackBuffer& out);

// The packer of a depth (1, 2, 4, 8 or 16).
Packer packer_for(uint32_t depth);

// n samples of the first plane from (x, y): 0x84010002 without a plane, 0x84010003 outside the
// picture, -1 when the row holds fewer than n pixels from x.
std::expected<std::span<const uint8_t>, ImageCode> grey_run(const pix::Pixmap&, uint32_t x, uint32_t y,
                                                            uint32_t n, std::vector<uint8_t>& scratch);
// 3n bytes R, G, B of n pixels from (x, y); -1 when the row holds fewer than n pixels from x.
std::expected<void, ImageCode> rgb_run(const pix::Pixmap&, uint32_t x, uint32_t y, uint32_t n,
                                       std::span<uint8_t> out);

// Packs the rows of one tile into the record from the data position, rowBytes apart, and answers
// the position after the last row, or a failure code.
std::expected<uint32_t, ImageCode> encode_bitmap(std::vector<uint8_t>& record, uint32_t data_position,
                                                 uint32_t row_bytes, uint32_t x0, uint32_t y0, uint32_t width,
                                                 uint32_t height, const pix::Pixmap& picture, Packer packer);

// The compressionType codes of Palm OS bitmaps.
inline constexpr uint8_t kScanline = 0;
inline constexpr uint8_t kRle = 1;
inline constexpr uint8_t kPackBits = 2;

struct Compressed {
    std::vector<uint8_t> data;  // the 2-byte size, then the encoded rows
    uint8_t compression_type;
};

size_t scanline_size(std::span<const uint8_t> rows, uint32_t row_bytes, uint32_t height);
std::vector<uint8_t> scanline(std::span<const uint8_t> rows, uint32_t row_bytes, uint32_t height);
std::vector<uint8_t> rle(std::span<const uint8_t> rows, uint32_t row_bytes, uint32_t height);
std::vector<uint8_t> packbits(std::span<const uint8_t> rows, uint32_t row_bytes, uint32_t height,
                              uint32_t depth);

// The smallest of the three encodings of the packed rows when it saves bytes, else nothing.
std::optional<Compressed> compress(std::span<const uint8_t> rows, uint32_t row_bytes, uint32_t height,
                                   uint32_t depth);

}  // namespace folvane::image::palm
