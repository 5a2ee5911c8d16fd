// The PNG reader's row copy, open for its tests.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "image/pix.hpp"

namespace folvane::image::png_in {

struct RowFormat {
    uint32_t colour_type = 0;
    uint32_t bit_depth = 8;
    uint32_t samples = 1;  // samples per pixel
};

// The k-th sample of a row: byte k at depth 8, the big-endian pair 2k, 2k + 1 at depth 16.
uint32_t sample(std::span<const uint8_t> row, uint32_t bit_depth, uint32_t k);

// Copies one decoded row into row y of the picture: colour from the high bytes of 16-bit samples,
// alpha never read. 0x84010003 for a pixel outside the picture, 0x84010004 for a colour row and a
// picture of fewer than three planes.
std::expected<void, ImageCode> read_rows(const RowFormat& format, std::span<const uint8_t> row, uint32_t y,
                                         pix::Pixmap& picture);

// The rows of a whole de-interlaced image, one row length apart; stops at the first failure.
std::expected<void, ImageCode> read_all_rows(const RowFormat& format, std::span<const uint8_t> image,
                                             size_t row_length, pix::Pixmap& picture);

}  // namespace folvane::image::png_in
