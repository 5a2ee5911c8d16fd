// The positional record sets of a document: object entries (list markers and placed images),
// link entries, the image-map table and the image-table records.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "base/errors.hpp"
#include "format/bytes.hpp"
#include "image/imgload.hpp"
#include "image/imgout.hpp"
#include "sdoc/maps.hpp"
#include "sdoc/model.hpp"

namespace folvane::css_engine::cells {

using base::Refusal;
using folvane_format::Bytes;

// An entry of the builder's marker list; only entries whose `kind` is 0 are markers.
struct Marker {
    uint32_t position = 0;
    uint32_t kind = 0;
    uint32_t code = 0;
};

// A placed image: the key of its stored picture (0xFFFFFFFF while none is stored), where it
// stands and its placement byte (bit 0: shared by a larger record; bit 1: a second reference).
inline constexpr uint32_t kNoStoredPicture = 0xFFFFFFFFu;
struct Placement {
    uint32_t key = kNoStoredPicture;
    uint32_t position = 0;
    uint8_t placement = 0;
};
// The bits the loader sets (`image::imgload::kLarger`, `kLargerMark`).
inline constexpr uint8_t kPlacementShared = image::imgload::kLarger;
inline constexpr uint8_t kPlacementSecond = image::imgload::kLargerMark;

// A link record of the builder: seven 32-bit fields.
struct LinkRecord {
    uint32_t name = 0;  // 0xFFFFFFFF once the link carries a kind word in `fragment`
    uint32_t fragment = 0;
    uint32_t next = 0xFFFFFFFFu;
    uint32_t text = 0;  // 0xFFFFFFFF: a link that stands for no text
    uint32_t start = 0;
    uint32_t end = 0;  // for a link without text, its kind word
    uint32_t target = 0xFFFFFFFFu;
};
inline constexpr uint32_t kLinkRecordSize = 28;
inline constexpr uint32_t kBookmarkLink = 0x10000;
inline constexpr uint32_t kMapUse = 0x70000;

enum class Shape : uint32_t { whole = 0, rect = 1, circle = 2, poly = 3 };
inline constexpr uint32_t kPercent = 0x80000000u;

struct MapArea {
    uint32_t shape = 0;
    std::vector<uint32_t> coordinates;  // bit 31 marks a percentage
};

struct ImageMap {
    uint32_t id = 0;
    uint32_t uses = 0;
    std::vector<MapArea> areas;
    std::vector<uint32_t> link_offsets;  // byte offsets into the link list, 0xFFFFFFFF for none
};

struct ResolvedArea {
    uint32_t shape = 0;
    bool has_link = false;
    uint32_t target = 0;
    std::vector<uint32_t> coordinates;
};

struct WrittenMap {
    uint32_t id = 0;
    std::vector<ResolvedArea> areas;
};

struct MapAreas {
    std::vector<WrittenMap> maps;
    std::vector<uint32_t> ids;  // of the maps written, in map order (growing)
};

struct ResolvedLinkRecord {
    uint32_t kind_word = 0;
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t target = 0;
    uint32_t kind() const { return kind_word >> 16 & 0x7FFF; }
};

std::expected<ResolvedLinkRecord, Refusal> resolve_link(const std::vector<LinkRecord>& links,
                                                        const std::vector<uint32_t>& map_ids, uint32_t index);
std::expected<MapAreas, Refusal> map_areas(const std::vector<ImageMap>& maps,
                                           const std::vector<LinkRecord>& links);
std::expected<std::vector<sdoc::ResolvedLink>, Refusal> link_table(const std::vector<LinkRecord>& links,
                                                                   const std::vector<uint32_t>& map_ids);
// The bytes of the maps written (ids, then per map its length and its areas).
std::expected<sdoc::MapDescriptions, Refusal> map_table_bytes(const std::vector<ImageMap>& all_maps,
                                                              const MapAreas& written);
std::vector<Bytes> image_table_records(const std::vector<image::imgout::ImageEntry>& entries);

std::expected<std::vector<sdoc::RunEntry>, base::Refusal> object_entries(
    const std::vector<css_engine::cells::Marker>& markers,
    const std::vector<css_engine::cells::Placement>& placements, const std::vector<uint32_t>& image_keys);

}  // namespace folvane::css_engine::cells
