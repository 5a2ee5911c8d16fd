// The images of a document's pages: the image table (one entry per address, with a map from the
// address), the placements of every `img`, and the image store that the loader fills after the
// pages.
#pragma once

#include <cstdint>
#include <span>

#include "css/rules.hpp"
#include "image/imgload.hpp"

namespace folvane::css_engine {
struct Converter;
}

namespace folvane::css_engine::builder {

struct PageImages {
    image::imgload::ImageTable table;
    css::NameMap index;  // address -> entry of the table
    image::imgload::ImageStore store;
};

// Bits of the builder's image handler word.
inline constexpr uint32_t kImagesOff = 0x01;
inline constexpr uint32_t kAlternativeText = 0x10;

}  // namespace folvane::css_engine::builder

namespace folvane::css_engine::engine {

// Loads the image of entry `index` of the converter's image table from its file's bytes.
image::imgload::LoadAnswer load_image(css_engine::Converter& c, uint32_t index,
                                      std::span<const uint8_t> bytes);

}  // namespace folvane::css_engine::engine
