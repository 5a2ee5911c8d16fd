// Any bytes through the GIF reader: a picture, a code or a refusal, nothing else.
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/decoders.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto picture = folvane::image::gif_in::decode(std::span<const uint8_t>(data, size));
    if (picture && picture->width() > folvane::image::pix::kMaxSide) __builtin_trap();
    return 0;
}
