// The image loader: each image of a document is decoded once, then prepared for every placement
// that shows it (its transparent colour replaced, shrunk to the size asked for and to the
// document's largest image size) and kept in the image store, from which the record writing
// later rebuilds each picture. Placements that can show the same stored picture share it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.hpp"
#include "image/imgout.hpp"
#include "image/limits.hpp"
#include "image/pix.hpp"

namespace folvane::image::imgload {

inline constexpr uint32_t kNone = 0xFFFFFFFFu;

// A placement's position counts in units of the desktop converter's 36-byte placement records:
// the placement at position p is the (p / 36)-th.
inline constexpr uint32_t kPlacementUnit = 36;

// Bits of a placement's flags word.
inline constexpr uint32_t kColourApplies = 1;  // the paragraph's background colour shows through
inline constexpr uint32_t kNoUsemap = 2;

// Bits of a placement's flag byte that the loader sets; the filter byte sits above them.
inline constexpr uint8_t kLarger = 0x01;      // shown larger than its stored picture
inline constexpr uint8_t kLargerMark = 0x02;  // marked larger, not yet settled
inline constexpr uint8_t kLargerBoth = kLarger | kLargerMark;
inline constexpr uint8_t kFilterShift = 2;

// Whether the record writing refuses the document of a placement by its flag byte: one shown
// larger than its stored picture. The loader asks it too, of what it decides before the records
// are written.
inline bool refused_when_written(uint8_t flag_byte) {
    return (flag_byte & kLarger) != 0;
}

// One image address of the document, with the placements still to load.
struct ImageTableEntry {
    std::string address;
    uint32_t last_placement = 0;  // position of the latest placement of this image
    uint32_t placements = 0;
    uint32_t page = 0;   // the page number when first placed
    uint32_t uses = 0;   // placements still to load
    uint8_t filter = 0;  // 1 when the link patterns exclude the address
    uint32_t node = 0;   // the page tree's node of its first placement: a refusal names that <img>
    bool operator==(const ImageTableEntry&) const = default;
};

// One `img` of a page that yields an image.
struct Placement {
    std::string address;
    uint32_t flags = 0;          // kColourApplies, kNoUsemap
    uint32_t width = 0;          // requested, 0 when absent
    uint32_t height = 0;         // requested, 0 when absent
    uint32_t previous = kNone;   // the image's previous placement, none for its first
    uint32_t stored = kNone;     // store offset of its picture, or a placement position (kLarger)
    uint32_t text_position = 0;  // the line feed that stands for the picture
    uint8_t flag_byte = 0;
    std::array<uint8_t, 3> colour{};  // red, green, blue when kColourApplies
    bool operator==(const Placement&) const = default;
};

// The image table and the placements of a document, in the order the pages made them.
struct ImageTable {
    std::vector<ImageTableEntry> entries;
    std::vector<Placement> placements;
    uint32_t next_position = 0;  // grows by kPlacementUnit per placement
};

// The placement at a position; none when the position is not a multiple of 36 or past the list.
std::expected<Placement, ImageCode> get_placement(const ImageTable& table, uint32_t position);
std::expected<void, ImageCode> put_placement(ImageTable& table, uint32_t position, const Placement& p);

// Layout of a stored picture whose head lies at o: a 16-byte head, a 24-byte header, then the planes
// one after the other, each its drawn rows, row by row without padding. Integers little-endian.
namespace stored {
inline constexpr size_t kHeadSize = 16, kHeaderSize = 24;
// In the head.
inline constexpr size_t kIndex = 0, kFlags = 4, kSize = 8, kScale = 12;
// In the header, from o + kHeadSize.
inline constexpr size_t kWidth = 4, kHeight = 8, kPlanes = 12, kImageFlags = 16, kTransparent = 20;
}  // namespace stored

// Where a picture of the store lies. The store counts every sample of a picture (its offset,
// which the placements that show it hold, and the size in its head count each of its rows), while
// its bytes hold the rows its file drew alone, each plane's one after the other: the others are
// one fill, kept here. A picture whose records the loader wrote keeps its head and header alone.
struct StoredPicture {
    uint32_t offset = 0;  // as the store counts
    size_t at = 0;        // of its head in the store's bytes
    uint32_t drawn_first = 0;
    uint32_t drawn_end = 0;
    std::array<uint8_t, 3> fill{};
    bool kept = true;  // its drawn rows follow its header
    bool operator==(const StoredPicture&) const = default;
};

// The answer of the record writing to the pictures of a store, when the document's options ask
// for one depth: each picture's records are written as it is stored, and its samples given back
// before the next picture is read, so that the pictures of a document are never held together.
struct WrittenPictures {
    uint32_t options = 0;          // the image options they were written at
    imgout::ImageRecords records;  // numbered from 0, each checked against its store operations
    // The first picture the writing refused, by its index in the store, and why: the document ends
    // there when its records are written. The pictures after it are not written.
    std::optional<std::pair<size_t, base::Refusal>> refused;
};

// The stored pictures of a document.
struct ImageStore {
    std::vector<uint8_t> bytes;
    std::vector<StoredPicture> pictures;
    std::optional<WrittenPictures> written;
    uint32_t next = 0;  // just past the last picture, as the store counts
    // Offsets and sizes are 32-bit, and a placement's stored picture 0xFFFFFFFF means none: no
    // picture may end past this.
    uint64_t capacity = 0xFFFFFFFFu;
    Limits limits;  // what one decoded image may take
    // The image records the pictures stored so far take, at the depth the document's options ask
    // for (0 while they ask for none or several).
    uint64_t records = 0;
    // The most bytes of pictures the loader held at once: the store's bytes and the pictures it
    // was placing (decoded, and the copy of a placement). The records written are the document's,
    // not counted here.
    uint64_t peak_bytes = 0;
};

// The document options the loader reads.
struct LoadOptions {
    uint32_t image_options = 0;  // image_bit::kResizeLargeImages; the depth and lossy bits for the records
    uint32_t max_width = 0;      // 0: no limit
    uint32_t max_height = 0;
};

// Nothing when loaded (or nothing to load), the code why the image cannot be loaded (the document
// goes on without it), or a refusal that ends the document.
using LoadAnswer = std::expected<std::optional<ImageCode>, base::Refusal>;

// `records_before`, the records the document holds before its image records as far as its text so
// far tells: with it, a picture at its full size whose records would take the document past what
// its record store holds gives the store's refusal once it is decoded, before it is stored: the
// refusal the document would end with when its records are written. Without it every picture is
// stored.
LoadAnswer load(ImageTable& table, ImageStore& store, const LoadOptions& options, uint32_t index,
                std::span<const uint8_t> file, std::optional<uint64_t> records_before = std::nullopt);
// `load` of a picture already decoded from the image's file: a test gives the same picture with
// every row drawn, the road of each sample one by one, to hold the drawn rows' road to its output.
LoadAnswer load_picture(ImageTable& table, ImageStore& store, const LoadOptions& options, uint32_t index,
                        pix::Pixmap picture);

// The sizes a placement asks for, from the picture's own (W, H) and the requests.
struct TargetSize {
    uint32_t width = 0;  // T: the width to shrink to (the picture's own when it is not shrunk)
    uint8_t scale = 0;   // how much the document's largest size shrank it, in 256ths
};
std::expected<TargetSize, base::Refusal> target_size(uint32_t width, uint32_t height, uint32_t width_request,
                                                     uint32_t height_request, const LoadOptions& options);

// Shrinks every plane of a picture in place to `width` by area averaging, its height following
// in proportion. Nothing happens unless 0 < width < the picture's width.
void shrink(pix::Pixmap& picture, uint32_t width);

}  // namespace folvane::image::imgload
