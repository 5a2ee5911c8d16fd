/*
 * Turns markers, placed pictures, links and image maps into the ordered entries and byte tables of
 * a document. The order of calls matters for links: map_areas picks the maps in use and lists
 * their ids, and link_table takes that list because resolve_link replaces a map id by its place in
 * it. map_table_bytes then writes out the areas that map_areas has resolved. object_entries and
 * image_table_records depend on none of these. No state is kept between calls.
 */
#include "css_engine/objects.hpp"

#include <algorithm>
#include <optional>

#include "css_engine/kinds.hpp"
#include "css_engine/refusals.hpp"
#include "format/deflate.hpp"
#include "format/try.hpp"

namespace folvane::css_engine::cells {

using folvane_format::put_be16;
using folvane_format::put_be32;
using folvane_format::put_le32;

namespace {

constexpr uint32_t kNoLink = 0xFFFFFFFFu;
// Equal to the default of LinkRecord::target, so a link that never got a target reads as
// unresolved without a separate flag.
constexpr uint32_t kUnresolved = 0xFFFFFFFFu;
constexpr uint32_t kMapTarget = 0x7FF10000u;
constexpr uint32_t kSpanFlag = 0x40000000u;
constexpr uint32_t kTooManyMaps = 0x8516000Eu;
constexpr uint32_t kMostMaps = 0xFFFE;
constexpr uint8_t kHasLink = 0x10;
constexpr size_t kImagesPerRecord = 512;
constexpr uint8_t kImageTableRecord = 0x05;

// Binary search, so ids must be ascending. With ids {4, 9, 12}, id 9 gives 0x7FF10001 and id 10
// gives kUnresolved. A place above 0xFFFF also counts as unresolved, since it would carry into the
// upper half of the target.
uint32_t map_target(const std::vector<uint32_t>& ids, uint32_t id) {
    auto it = std::lower_bound(ids.begin(), ids.end(), id);
    if (it == ids.end() || *it != id) return kUnresolved;
    const auto n = static_cast<uint32_t>(it - ids.begin());
    return n < 0x10000 ? kMapTarget + n : kUnresolved;
}

// A coordinate as the map table holds it: one byte below 0x80, else two with the top bit set.
void put_coordinate(Bytes& out, uint32_t value) {
    // The percentage bit is dropped here because area_bytes writes it apart, in the bit bytes
    // ahead of the coordinates.
    uint32_t v = value & ~kPercent;
    // Two bytes leave 15 bits for the value, so anything larger is held at 0x7FFF. For example 5
    // becomes 05, 200 becomes 80 C8 and 0x12345 becomes FF FF.
    if (v & 0x7FFF8000u) v = 0x7FFF;
    if (v < 0x80) {
        out.push_back(static_cast<uint8_t>(v));
    } else {
        out.push_back(static_cast<uint8_t>((v >> 8) | 0x80));
        out.push_back(static_cast<uint8_t>(v));
    }
}

// The order is shape byte, link target if there is one, point count for a polygon, percentage
// bits, coordinates. Only a polygon carries a count.
Bytes area_bytes(const ResolvedArea& a) {
    Bytes out{static_cast<uint8_t>(a.shape | (a.has_link ? kHasLink : 0))};
    if (a.has_link) put_be32(out, a.target);
    size_t t = a.coordinates.size();
    if (a.shape == static_cast<uint32_t>(Shape::poly)) {
        // A polygon needs whole points, so an odd last coordinate is dropped. The cap of 0xFFFE
        // coordinates is 0x7FFF points, the most the two-byte count can hold.
        t = std::min<size_t>(t & ~size_t{1}, 0xFFFE);
        // The count is in points, half of t. 255 coordinates give 127 points in one byte, while
        // 300 give 150 points written as 80 96.
        if (a.coordinates.size() > 255) {
            out.push_back(static_cast<uint8_t>((t >> 9) | 0x80));
            out.push_back(static_cast<uint8_t>((t >> 1) & 0xFF));
        } else {
            out.push_back(static_cast<uint8_t>(t >> 1));
        }
    }
    // One byte serves up to eight coordinates, lowest bit first: of four coordinates with only the
    // third a percentage, the byte is 0x04. Without coordinates no byte is written.
    for (size_t g = 0; g < t; g += 8) {
        uint8_t bits = 0;
        for (size_t j = 0; j < 8 && g + j < t; ++j)
            if (a.coordinates[g + j] & kPercent) bits = static_cast<uint8_t>(bits | (1u << j));
        out.push_back(bits);
    }
    for (size_t i = 0; i < t; ++i) put_coordinate(out, a.coordinates[i]);
    return out;
}

}  // namespace

std::expected<ResolvedLinkRecord, Refusal> resolve_link(const std::vector<LinkRecord>& links,
                                                        const std::vector<uint32_t>& map_ids,
                                                        uint32_t index) {
    if (index >= links.size()) return std::unexpected(refusal::of_code(kinds::kNotEstablished));
    const LinkRecord& l = links[index];
    ResolvedLinkRecord r{0, l.start, l.end, l.target};
    if (l.name == 0xFFFFFFFFu) {
        r.kind_word = l.fragment;
    } else if (l.text != 0xFFFFFFFFu) {
        // A link with text keeps kind word 0 and its recorded span and target, so none of the
        // cases below apply to it.
        return r;
    } else {
        r.kind_word = l.end;
        // For a link without text, end held the kind word and not a position, so a use of a map
        // gets a span of one position.
        if (l.end == kMapUse) r.end = l.start + 1;
    }
    switch (r.kind()) {
        case 2:
            return std::unexpected(refusal::kLinkKind2);
        case 4:
            return std::unexpected(refusal::kLinkKind4);
        case 5:
            // An unresolved target has all bits set and stays so after this, which lets link_table
            // still recognise it.
            if (r.start < r.end) r.target |= kSpanFlag;
            break;
        case 7:
            // The target of this kind is a map id. A map that was not written gives kUnresolved,
            // which link_table lets through for this kind.
            r.target = map_target(map_ids, r.target);
            break;
        default:
            break;
    }
    return r;
}

std::expected<MapAreas, Refusal> map_areas(const std::vector<ImageMap>& maps,
                                           const std::vector<LinkRecord>& links) {
    MapAreas out;
    // All ids are gathered before any area is resolved, because an area's link may use a map that
    // comes later in the list. The maps must come in ascending id order for the search in
    // map_target.
    for (const ImageMap& m : maps)
        if (m.uses != 0) out.ids.push_back(m.id);
    for (const ImageMap& m : maps) {
        if (m.uses == 0) continue;
        WrittenMap w{m.id, {}};
        const size_t n = std::min(m.areas.size(), m.link_offsets.size());
        for (size_t i = 0; i < n; ++i) {
            ResolvedArea a{m.areas[i].shape, false, 0, m.areas[i].coordinates};
            if (m.link_offsets[i] != kNoLink) {
                // Offsets count bytes, so offset 56 is record 2. A refused link ends the whole
                // call.
                FOLVANE_TRY_ASSIGN(auto r, resolve_link(links, out.ids, m.link_offsets[i] / kLinkRecordSize));
                a.has_link = true;
                a.target = r.target;
            }
            w.areas.push_back(std::move(a));
        }
        out.maps.push_back(std::move(w));
    }
    return out;
}

std::expected<std::vector<sdoc::ResolvedLink>, Refusal> link_table(const std::vector<LinkRecord>& links,
                                                                   const std::vector<uint32_t>& map_ids) {
    std::vector<sdoc::ResolvedLink> out;
    for (uint32_t i = 0; i < links.size(); ++i) {
        FOLVANE_TRY_ASSIGN(auto r, resolve_link(links, map_ids, i));
        const uint32_t kind = r.kind();
        if (kind != 7 && kind != 0 && kind != 5) continue;
        if (kind != 7) {
            // Empty spans are dropped before the target is tested, so an empty link without a
            // target causes no refusal.
            if (r.start >= r.end) continue;
            if (r.target == kUnresolved) return std::unexpected(refusal::kUnresolvedLink);
        }
        // Starts must grow strictly among the links written; skipped links do not count.
        if (!out.empty() && r.start <= out.back().start) return std::unexpected(refusal::kLinkStarts);
        out.push_back({r.start, r.end - r.start, r.target});
    }
    return out;
}

std::expected<sdoc::MapDescriptions, Refusal> map_table_bytes(const std::vector<ImageMap>& all_maps,
                                                              const MapAreas& written) {
    // The limit applies to all maps, the unused ones included.
    if (all_maps.size() > kMostMaps) return std::unexpected(refusal::of_code(kTooManyMaps));
    sdoc::MapDescriptions out;
    for (const WrittenMap& m : written.maps) put_le32(out.stream, m.id);
    // The descriptions start right behind the ids, four bytes per map: with three maps start is
    // 12.
    out.start = out.stream.size();
    out.count = static_cast<uint32_t>(written.maps.size());
    for (const WrittenMap& m : written.maps) {
        // Each map's areas are collected apart because their total length is written in front of
        // them.
        Bytes areas;
        for (const ResolvedArea& a : m.areas) {
            if (a.shape > static_cast<uint32_t>(Shape::poly)) continue;
            const Bytes b = area_bytes(a);
            areas.insert(areas.end(), b.begin(), b.end());
        }
        put_le32(out.stream, static_cast<uint32_t>(areas.size()));
        out.stream.insert(out.stream.end(), areas.begin(), areas.end());
    }
    return out;
}

std::vector<Bytes> image_table_records(const std::vector<image::imgout::ImageEntry>& entries) {
    std::vector<Bytes> out;
    // 700 entries give two records, for images 0 to 511 and 512 to 699.
    for (size_t first = 0; first < entries.size(); first += kImagesPerRecord) {
        const size_t n = std::min(kImagesPerRecord, entries.size() - first);
        Bytes items, wide, scales;
        for (size_t i = first; i < first + n; ++i) {
            const image::imgout::ImageEntry& e = entries[i];
            uint8_t flags = e.tiled;
            // An item has one byte each for width and height. A width of 300 puts 0x2C in the item
            // and 0x01 in the wide part.
            if (e.tile_shape != 0 || e.width >= 256 || e.height >= 256) flags |= 0x10;
            if (e.scale_byte != 0) flags |= 0x20;
            items.insert(items.end(),
                         {flags, 0, static_cast<uint8_t>(e.width), static_cast<uint8_t>(e.height)});
            put_be16(items, e.first_record);
            put_be16(items, e.tile_count);
            if (flags & 0x10)
                wide.insert(wide.end(),
                            {static_cast<uint8_t>(e.width >> 8), static_cast<uint8_t>(e.height >> 8),
                             static_cast<uint8_t>(e.tile_shape), static_cast<uint8_t>(e.tile_shape >> 8)});
            if (flags & 0x20) scales.insert(scales.end(), {e.scale_byte, 0, 0, 0});
        }
        Bytes p{0x06, 0x00};
        put_be16(p, static_cast<uint16_t>(first));
        put_be16(p, static_cast<uint16_t>(first + n - 1));
        put_be16(p, static_cast<uint16_t>(8 * n));
        // The extra parts follow all the items, in item order, and hold entries only for items
        // with flag 0x10 or 0x20, so the flags are needed to match them up.
        put_be16(p, static_cast<uint16_t>(items.size() + wide.size() + scales.size()));
        p.insert(p.end(), items.begin(), items.end());
        p.insert(p.end(), wide.begin(), wide.end());
        p.insert(p.end(), scales.begin(), scales.end());
        out.push_back(folvane_format::seal_record(kImageTableRecord, p));
    }
    return out;
}

// Merges two lists that are each expected in position order; image_keys must be ascending for the
// search.
std::expected<std::vector<sdoc::RunEntry>, base::Refusal> object_entries(
    const std::vector<Marker>& markers, const std::vector<Placement>& placements,
    const std::vector<uint32_t>& image_keys) {
    struct MarkerEntry {
        uint32_t position;
        std::optional<uint32_t> code;
    };
    std::vector<MarkerEntry> ms;
    // A marker with a code outside 1 to 5 still takes its turn in the merge but writes no entry.
    for (const Marker& m : markers)
        if (m.kind == 0)
            ms.push_back({m.position, m.code >= 1 && m.code <= 5 ? std::optional(m.code) : std::nullopt});
    std::vector<sdoc::RunEntry> out;
    size_t i = 0, j = 0;
    while (i < ms.size() || j < placements.size()) {
        if (j < placements.size() && (i == ms.size() || placements[j].position < ms[i].position)) {
            const Placement& p = placements[j++];
            const bool a = (p.placement & (kPlacementShared | kPlacementSecond)) == 0;
            const bool b = (p.placement & kPlacementShared) == 0 && (p.placement & kPlacementSecond) != 0;
            if (!a && !b) continue;
            // Placements with the shared bit were skipped above, so this is reached only by a
            // second reference that is not shared.
            if (!a) return std::unexpected(refusal::kImageSearch);
            // A picture that was never stored (missing, excluded, declined by the loader) leaves
            // only its own placement out: the line feed that stood for it stays in the text.
            if (p.key == kNoStoredPicture) continue;
            auto it = std::lower_bound(image_keys.begin(), image_keys.end(), p.key);
            if (it == image_keys.end() || *it != p.key) return std::unexpected(refusal::kImageSearch);
            const auto n = static_cast<uint32_t>(it - image_keys.begin());
            // The offset 0x10000 keeps pictures apart from marker codes 1 to 5: the third key
            // gives 0x10002.
            out.push_back({p.position, 0x10000u + (n & 0xFFFF)});
        } else {
            const MarkerEntry& m = ms[i++];
            if (m.code) out.push_back({m.position, *m.code});
        }
    }
    // Two entries at one position are refused, as when a coded marker and a stored picture share
    // it.
    for (size_t k = 1; k < out.size(); ++k)
        if (out[k].position <= out[k - 1].position) return std::unexpected(refusal::kEntryPositions);
    return out;
}

}  // namespace folvane::css_engine::cells
