// The marker list and the image maps in the engine's description.
#include <fmt/format.h>

#include <array>

#include "css_engine/lists.hpp"
#include "format/bytes.hpp"

namespace folvane::css_engine::engine {

// Appends the marker list and the image maps to the description, both in the order they are
// stored. The markers are decoded from packed little-endian entries, while the maps come from
// ready records.
void describe_lists(std::string& out, const css_engine::builder::Builder& b) {
    namespace code = css_engine::builder::marker_code;
    constexpr std::array<std::string_view, 6> kCodeNames{"line", "line before", "line after",
                                                         "disc", "circle",      "square"};
    out += "markers\n";
    const folvane_format::ByteView m(b.markers);
    // Only whole entries are read, so a shorter rest at the end is not shown. Within an entry,
    // bytes 0 to 3 are printed behind the "@" and bytes 8 to 11 are the code.
    for (size_t at = 0; at + css_engine::builder::kMarkerEntrySize <= m.size();
         at += css_engine::builder::kMarkerEntrySize) {
        const uint32_t c = *folvane_format::get_le32(m, at + 8);
        // The names must stand in the order of the marker codes, since the code is the index; one
        // above `square` is printed as its number.
        out += fmt::format("  @{} {}\n", *folvane_format::get_le32(m, at),
                           c <= code::square ? kCodeNames[c] : fmt::format("code {}", c));
    }
    constexpr std::array<std::string_view, 4> kShapes{"default", "rect", "circle", "poly"};
    out += "image maps\n";
    for (const css_engine::builder::RecordedMap& map : b.maps.maps) {
        out += fmt::format("  map @{} uses {}\n", map.position, map.uses);
        for (size_t i = 0; i < map.areas.size(); ++i) {
            const css_engine::builder::MapArea& a = map.areas[i];
            out += fmt::format("    {}", a.shape < kShapes.size() ? kShapes[a.shape] : "shape ?");
            for (size_t k = 0; k < a.coordinates.size(); ++k) {
                const uint32_t v = a.coordinates[k];
                // The percent bit is masked out of the number and shown as a sign: 10 and 20 with
                // the bit give " 10,20%".
                out += fmt::format("{}{}{}", k == 0 ? " " : ",", v & ~css_engine::builder::kCoordinatePercent,
                                   (v & css_engine::builder::kCoordinatePercent) != 0 ? "%" : "");
            }
            // A target without an address still gets the arrow, with nothing between.
            if (!a.address.empty() || !a.target.empty()) {
                out += fmt::format(" -> {}", a.address);
                if (!a.target.empty()) out += fmt::format(" target {}", a.target);
            }
            // `link_positions` may be shorter than `areas`; an area beyond its end shows no link.
            if (i < map.link_positions.size() && map.link_positions[i] != css_engine::builder::kNone)
                out += fmt::format(" (link @{})", map.link_positions[i]);
            out += "\n";
        }
    }
}

}  // namespace folvane::css_engine::engine
