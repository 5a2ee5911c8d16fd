// The image readers of the loader: each turns the bytes of a file of its kind into a three-plane
// 8-bit picture, or answers a code that drops the image or a refusal that ends the document.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "conv/image.hpp"
#include "conv/pix.hpp"

namespace folvane::conv {

using Decoded = std::expected<pix::Pixmap, ImageFailure>;

namespace bmp_in {
Decoded decode(std::span<const uint8_t> file);
}
namespace gif_in {
Decoded decode(std::span<const uint8_t> file);
}
namespace png_in {
Decoded decode(std::span<const uint8_t> file);
}
namespace jpeg_in {
Decoded decode(std::span<const uint8_t> file);
}

}  // namespace folvane::conv
