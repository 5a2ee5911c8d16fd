// Image records: a decoded picture written as Palm OS bitmaps (BitmapType version 2), one sealed
// record of type 4 per tile, each tile at the smallest depth its pixels need but never deeper than
// the document asks for.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "base/errors.hpp"
#include "format/bytes.hpp"
#include "format/option_bits.hpp"
#include "format/store.hpp"
#include "image/pix.hpp"

namespace folvane::image::imgout {

namespace image_bit = folvane_format::image_bit;

struct ImageEntry {
    uint32_t key = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t first_record = 0;
    uint16_t tile_count = 0;  // the tile records when 2 or more; 4 for a picture of one record
    uint16_t tile_shape = 0;
    uint8_t scale_byte = 0;
    uint8_t tiled = 0;
};

struct ImageRecords {
    std::vector<folvane_format::Bytes> records;  // record first_record + i is records[i]
    folvane_format::StoreTrace trace;
    std::vector<ImageEntry> entries;
    uint16_t first_record = 0;
    uint8_t depths = 0;  // union of the depths written, as a bit set of 1, 2, 4, 8, 16
};

struct TileLayout {
    uint32_t tile_width = 0;
    uint32_t tile_height = 0;
    uint32_t columns = 1;
    uint32_t rows = 1;
    uint16_t tile_shape = 0;  // log2 H × 256 + log2 W for a tiled picture, else 0

    // The tiles, a record each.
    uint32_t count() const { return columns * rows; }
};

TileLayout tile_layout(uint32_t width, uint32_t height, uint32_t depth);

// The depth (1, 2, 4, 8 or 16) the options ask for; none unless they carry exactly one depth bit,
// which the record writing refuses.
std::optional<uint32_t> requested_depth(uint32_t options);

// What the record writing refuses before it writes a picture, in the order it asks: the options of
// a document with pictures that ask for no depth or several (`depth_refusal`), then, picture by
// picture, a lossy level it does not write or a lossy picture at level one (`lossy_refusal`, from
// the low byte of the picture's image flags). The loader asks these too, so that what it decides
// before the records are written follows the writer.
inline constexpr base::Refusal kDepthMask{
    "FUN_100c1040",
    "a depth mask of writer +0x260 (BitDepth1..16) that is not one depth: no reference proves the records of "
    "FUN_100c1040 at several depths or at none (images I11)"};
inline constexpr base::Refusal kLossyImage{
    "FUN_100c2530",
    "an image whose word +0x28 has bit 3 under writer +0x260 & 0x7000 = 0x1000: the "
    "lossy record of FUN_100c2530 is not ported"};
inline constexpr base::Refusal kLossyLevel{
    "FUN_100c2530",
    "writer +0x260 & 0x7000 (LossyLevel): image slot +0x70 and the lossy "
    "record of FUN_100c2530 are not ported"};
inline constexpr uint8_t kLossyBit = 0x08;  // of the low byte of a picture's image flags
std::optional<base::Refusal> depth_refusal(uint32_t options);
std::optional<base::Refusal> lossy_refusal(uint32_t options, uint8_t image_flags_low);

// The smallest depth (1, 2, 4, 8 or 16) that shows the tile's pixels of the unconverted picture.
uint32_t tile_depth(const pix::PictureView& picture, uint32_t x0, uint32_t y0, uint32_t width,
                    uint32_t height);

// Appends the records, store operations and entry of one picture. The options carry exactly one
// depth bit. The picture is only read: each depth converts a copy of its own, of the drawn rows
// and the rows the error diffusion reaches; the record of a tile that only the fill reaches is
// made once for each size and used again.
std::expected<void, base::Refusal> write_images(ImageRecords& out, uint32_t options, uint32_t key,
                                                uint8_t scale_byte, const pix::PictureView& picture);

// `write_images`, each record checked against the store operations that make it as soon as it is
// made (in a store of the picture's own, its records numbered from 0), so that no trace is kept:
// `out.trace` stays empty. With `own`, the picture the view shows, which the caller gives up: the
// last depth converts it in place rather than a copy, where its memory is laid out as a copy's
// would be.
std::expected<void, base::Refusal> write_checked(ImageRecords& out, uint32_t options, uint32_t key,
                                                 uint8_t scale_byte, const pix::PictureView& picture,
                                                 pix::Pixmap* own = nullptr);

}  // namespace folvane::image::imgout
