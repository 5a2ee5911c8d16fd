// Any bytes through the image-kind test: only the first 16 bytes may matter.
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const auto whole = folvane::image::imgload::sniff_kind(bytes);
    const auto start = folvane::image::imgload::sniff_kind(bytes.first(size < 16 ? size : 16));
    if (whole != start || static_cast<uint32_t>(whole) > 7) __builtin_trap();
    return 0;
}
