// The image readers of the loader: each turns the bytes of a file of its kind into a three-plane
// 8-bit picture, or answers a code that drops the image or a refusal that ends the document.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "image/image.hpp"
#include "image/limits.hpp"
#include "image/pix.hpp"

namespace folvane::image {

using Decoded = std::expected<pix::Pixmap, ImageFailure>;

// A picture beyond `limits` gives ImageCode::TooLarge, decided from the header before allocating.
namespace bmp_in {
Decoded decode(std::span<const uint8_t> file, const Limits& limits = {});
}
namespace gif_in {
Decoded decode(std::span<const uint8_t> file, const Limits& limits = {});
}
namespace png_in {
Decoded decode(std::span<const uint8_t> file, const Limits& limits = {});
}
namespace jpeg_in {
Decoded decode(std::span<const uint8_t> file, const Limits& limits = {});
}

}  // namespace folvane::image
