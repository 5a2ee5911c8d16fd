// The images of a document's pages: the image table (one entry per address, with a map from the
// address), the placements of every `img`, and the image store that the loader fills after the
// pages.
#pragma once

#include <cstdint>
#include <span>

#include "css/rules.hpp"
#include "image/imgload.hpp"

namespace folvane::css {
struct Converter;
}

namespace folvane::css::builder {

struct PageImages {
    conv::imgload::ImageTable table;
    NameMap index;  // address -> entry of the table
    conv::imgload::ImageStore store;
};

// Bits of the builder's image handler word.
inline constexpr uint32_t kImagesOff = 0x01;
inline constexpr uint32_t kAlternativeText = 0x10;

}  // namespace folvane::css::builder

namespace folvane::css::engine {

// Loads the image of entry `index` of the converter's image table from its file's bytes.
conv::imgload::LoadAnswer load_image(css::Converter& c, uint32_t index, std::span<const uint8_t> bytes);

}  // namespace folvane::css::engine
