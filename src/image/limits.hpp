// How much a decoder may make of one image, set by its caller as libspng's limits are: the
// pixels of the picture and the bytes of memory that the decoder holds for it (the picture and
// its working planes). A file whose header claims more is refused before anything is allocated,
// with the code that drops only that image. The document's share is the caller's to keep: it
// lowers the bytes of each image to what the document has left (`for_next_image`).
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace folvane::image {

struct Limits {
    // The largest sensors of cameras sold make 150-megapixel pictures; no real image is larger,
    // while a few hundred bytes of header can claim 16000 x 16000 (256 megapixels).
    static constexpr uint64_t kDefaultMaxPixels = 150'000'000;
    // A 150-megapixel progressive JPEG: three 8-bit planes and three 16-bit coefficient planes.
    static constexpr uint64_t kDefaultMaxImageBytes = uint64_t{1400} << 20;

    uint64_t max_pixels = kDefaultMaxPixels;
    uint64_t max_image_bytes = kDefaultMaxImageBytes;
    // What all the decoded pictures of one document may take together; no bound by default, as a
    // document may hold any number of real images.
    uint64_t max_document_bytes = std::numeric_limits<uint64_t>::max();

    // The limits of the next image of a document whose pictures took `document_used` bytes so far.
    Limits for_next_image(uint64_t document_used) const {
        Limits next = *this;
        const uint64_t left = document_used >= max_document_bytes ? 0 : max_document_bytes - document_used;
        next.max_image_bytes = std::min(max_image_bytes, left);
        return next;
    }

    // The bytes of a picture of three 8-bit planes.
    static constexpr uint64_t colour_picture_bytes(uint64_t width, uint64_t height) {
        return 3 * width * height;
    }

    // Whether a picture of width x height whose decoding holds `bytes` of memory is within bounds.
    bool admits(uint64_t width, uint64_t height, uint64_t bytes) const {
        return width * height <= max_pixels && bytes <= max_image_bytes;
    }
};

}  // namespace folvane::image
