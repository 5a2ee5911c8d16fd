// Client-side image maps (HTML 4.01 section 13.6.1): every `map` of a page read before its walk,
// its areas kept with their shapes, coordinates and addresses, one link record per area that
// links somewhere, and the map's name entered in the page's image-map name table.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "css_engine/handlers.hpp"

namespace folvane::css_engine::builder {

// The kinds of the links that stand for no text, in the end word of their records.
inline constexpr uint32_t kAreaLinkKind = 0x00060000;  // plus the area's index in its map
inline constexpr uint32_t kImageMapUseKind = 0x00070000;

// Appends a link record that stands for no text (an area's link, an image's use of a map): the
// page of `address` entered in the name list as a link opens it (`spelled` as for `link`), with the
// builder's open link left as it was. Fails with the negative status of `link`.
std::expected<void, BuildError> link_without_text(Builder& b, std::string_view address,
                                                  std::string_view target, uint32_t start, uint32_t kind_word,
                                                  std::optional<std::string_view> spelled = std::nullopt);

// The recorded map whose position is `id`, if any.
RecordedMap* map_with_id(MapTable& t, uint32_t id);

// Reads a `coords` value: the values, or none when the area is to be skipped.
std::expected<std::vector<uint32_t>, base::Refusal> read_coords(std::string_view coords);

// Adds an area to the pending map, keeping the coordinates its shape uses; an area whose shape
// lacks coordinates is not added. `spelled`: the address as the area's href writes it, when it is
// written otherwise (`spelled_link`). Fails with -1 when no map is pending.
std::expected<void, BuildError> add_area(Builder& b, uint32_t shape, std::string_view address,
                                         std::string_view target, std::span<const uint32_t> coordinates,
                                         std::optional<std::string_view> spelled = std::nullopt);

// Records the pending map, or finds an identical one recorded before, and gives its name that
// map's position. Fails with the negative status of a link of one of its areas.
std::expected<void, BuildError> flush_image_map(Builder& b);

// Reads the `map` elements among the children of `map_root` into the map table, and their names
// into the page's image-map name table.
std::expected<void, base::Refusal> image_maps(Builder& b, std::span<const dom::Node> nodes,
                                              dom::NodeIndex map_root, const PageAddress& address);

}  // namespace folvane::css_engine::builder
