// The client-side image maps of a document as the builder keeps them: the maps recorded so far,
// each stored once however many names share it, and the map whose areas are being read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace folvane::css_engine::builder {

// Shapes of an area, as the `shape` attribute names them.
namespace area_shape {
inline constexpr uint32_t whole = 0;  // default: the whole picture
inline constexpr uint32_t rect = 1;
inline constexpr uint32_t circle = 2;
inline constexpr uint32_t poly = 3;
}  // namespace area_shape

// Bit 31 of a coordinate: it was written as a percentage.
inline constexpr uint32_t kCoordinatePercent = 0x80000000U;

struct MapArea {
    std::string address;  // empty for an area that links nowhere
    std::string target;   // the target name part of the address, empty for none
    uint32_t shape = area_shape::rect;
    uint32_t word = 0xFFFFFFFFU;  // kept beside the area and handed to its link as "no external document"
    std::vector<uint32_t> coordinates;
    std::optional<std::string> spelled;  // the address as the href writes it, when written otherwise
    bool operator==(const MapArea&) const = default;
};

struct RecordedMap {
    std::vector<MapArea> areas;
    std::vector<uint32_t> link_positions;  // byte position of each area's link record, 0xFFFFFFFF for none
    uint32_t position = 0;                 // the map's id: a running byte position over the table
    uint32_t uses = 0;                     // image-map uses resolved to it by the final flush
};

struct PendingMap {
    std::vector<MapArea> areas;
    uint32_t name_index = 0;  // its entry in the page's image-map name table
};

struct MapTable {
    std::vector<RecordedMap> maps;
    std::optional<PendingMap> pending;
    uint32_t next_position = 0;
    std::unordered_map<std::string, uint32_t> by_areas;  // areas, as bytes, to their map's index
};

}  // namespace folvane::css_engine::builder
