// Client-side image maps: the maps of a page, their areas and the area links.
#include "css/engine/maps.hpp"

#include <algorithm>

namespace folvane::css::builder {

namespace {

using base::Refusal;

constexpr Refusal kCoordsStopped("FUN_1000a050", "coords stopped by a byte other than a comma after a value: the attribute is read again from an offset that is not established");

// Attribute values past this many bytes are not read by the converter this engine mirrors.
constexpr size_t kMostValueBytes = 0x800;
// What a recorded map takes of the running position: a head, a word per area, and per area a
// head, its address and target, and a word per coordinate.
constexpr uint32_t kMapHead = 16, kAreaWord = 4, kAreaHead = 20, kCoordinateWord = 4;

// Vertical tab (0x0B) counts here too, although HTML's own white space leaves it out.
bool white(uint8_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

// Unsigned bytes keep the range tests right for values from 0x80 up. The result borrows the text
// and owns nothing.
std::span<const uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The coordinates an area of this shape keeps, or none when it cannot be drawn.
std::optional<std::vector<uint32_t>> kept_coordinates(uint32_t shape, std::span<const uint32_t> v) {
    // Values beyond what a shape needs are dropped without failing the area: a rectangle keeps 4,
    // a circle 3 or 4, a polygon an even number. An unknown shape keeps none and is not drawn.
    switch (shape) {
        case area_shape::whole: return std::vector<uint32_t>{};
        case area_shape::rect:
            if (v.size() < 4) return std::nullopt;
            return std::vector<uint32_t>(v.begin(), v.begin() + 4);
        case area_shape::circle:
            if (v.size() < 3) return std::nullopt;
            return std::vector<uint32_t>(v.begin(), v.begin() + std::min<ptrdiff_t>(4, std::ssize(v)));
        case area_shape::poly: {
            if (v.size() < 6) return std::nullopt;
            // An odd last value is ignored: 9 values count as 4 points.
            size_t n = v.size() & ~size_t{1};
            // A polygon closed by repeating its first point: the repeated point goes, unless the
            // polygon would be left with only two points.
            if (v[0] == v[n - 2] && v[1] == v[n - 1]) {
                // Six or seven values are three points, and without the repeated one only two
                // remain. The 8 values 0,0, 10,0, 10,10, 0,0 lose the last pair and keep three
                // points.
                if (v.size() <= 7) return std::nullopt;
                n -= 2;
            }
            return std::vector<uint32_t>(v.begin(), v.begin() + static_cast<ptrdiff_t>(n));
        }
        default: return std::nullopt;
    }
}

// The bytes that identify a map by its areas, for finding an identical one.
std::string areas_key(const std::vector<MapArea>& areas) {
    // The lengths before the strings and the coordinates keep neighbouring fields apart: address
    // "ab" with target "c" differs from "a" with "bc". The map's name is not part of the key, so
    // maps with different names can share one record.
    std::string key;
    auto word = [&](uint32_t v) {
        for (int s = 0; s < 32; s += 8) key.push_back(static_cast<char>(v >> s));
    };
    for (const MapArea& a : areas) {
        word(a.shape);
        word(a.word);
        word(static_cast<uint32_t>(a.address.size()));
        key += a.address;
        word(static_cast<uint32_t>(a.target.size()));
        key += a.target;
        word(static_cast<uint32_t>(a.coordinates.size()));
        for (const uint32_t c : a.coordinates) word(c);
    }
    return key;
}

}  // namespace

// Reads numbers separated by commas, with white space around them and an optional percent sign.
// "10, 20%,30" gives 10, 20 with the percent flag, and 30. Missing numbers count as 0, so "1,,2"
// gives 1, 0, 2, and an empty text gives a single 0.
std::expected<std::vector<uint32_t>, Refusal> read_coords(std::string_view coords) {
    const std::span<const uint8_t> s = bytes_of(coords);
    std::vector<uint32_t> values;
    size_t at = 0;
    auto skip_white = [&] {
        while (at < s.size() && white(s[at])) ++at;
    };
    while (true) {
        skip_white();
        if (at == s.size()) {
            values.push_back(0);
            return values;
        }
        // Without a digit the value stays 0. Numbers too large for 32 bits wrap around.
        uint32_t v = 0;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') v = v * 10 + (s[at++] - uint32_t{'0'});
        skip_white();
        if (at < s.size() && s[at] == '%') {
            v |= kCoordinatePercent;
            ++at;
            skip_white();
        }
        if (at == s.size()) {
            values.push_back(v);
            return values;
        }
        if (s[at] != ',') {
            // A stray byte before the first comma gives an empty list, as in "1 2,3"; after a
            // value has been stored, as in "1,2x", the attribute is refused.
            if (values.empty()) return values;
            return std::unexpected(kCoordsStopped);
        }
        ++at;
        values.push_back(v);
        // A comma as the very last byte adds nothing: "1,2," gives 1, 2. With a space after it,
        // the loop goes round once more and adds a 0.
        if (at == s.size()) return values;
    }
}

// Builds a link record that belongs to no text. link() works on the builder's open link, so that
// state is set aside, a fresh one is filled and its address fields are copied out. Here `start`
// and `end` do not mark a range of text: they carry what the caller passes, for an area the map's
// position and a kind word.
int32_t link_without_text(Builder& b, std::string_view address, std::string_view target, uint32_t start,
                          uint32_t kind_word) {
    const LinkRecord saved = b.open_link;
    const uint32_t saved_position = b.open_link_position;
    b.open_link = LinkRecord{};
    b.open_link_position = kNone;
    const int32_t status = link(b, address, true, target, std::nullopt);
    LinkRecord record;
    record.name = b.open_link.name;
    record.fragment = b.open_link.fragment;
    record.next = b.open_link.next;
    // Restored before the status is tested, so that a failure does not lose a link that was open
    // around the call.
    b.open_link = saved;
    b.open_link_position = saved_position;
    if (status < 0) return status;
    record.text_flag = kNone;
    record.start = start;
    record.end = kind_word;
    record.target = kNone;
    b.links.push_back(record);
    b.link_bytes += kLinkRecordSize;
    return 0;
}

// Fails only when no map is being gathered. An area that cannot be drawn is dropped with success
// and takes no number among the map's areas.
int32_t add_area(Builder& b, uint32_t shape, std::string_view address, std::string_view target,
                 std::span<const uint32_t> coordinates) {
    if (!b.maps.pending) return -1;
    auto kept = kept_coordinates(shape, coordinates);
    if (!kept) return 0;
    b.maps.pending->areas.push_back({std::string(address), std::string(target), shape, kNone, std::move(*kept)});
    return 0;
}

int32_t flush_image_map(Builder& b) {
    if (!b.maps.pending) return 0;
    PendingMap pending = std::move(*b.maps.pending);
    // Cleared before anything can return, so a map is flushed once even when one of its links
    // fails. A map without areas leaves its anchor entry as it was.
    b.maps.pending.reset();
    if (pending.areas.empty()) return 0;

    uint32_t position = 0;
    std::string key = areas_key(pending.areas);
    if (const auto same = b.maps.by_areas.find(key); same != b.maps.by_areas.end()) {
        // An identical earlier map lends its position; no links are added for the areas again.
        position = b.maps.maps[same->second].position;
    } else {
        position = b.maps.next_position;
        uint32_t size = kMapHead;
        RecordedMap map;
        map.position = position;
        for (uint32_t i = 0; i < pending.areas.size(); ++i) {
            const MapArea& a = pending.areas[i];
            // Uses the full lengths, although the link gets shortened strings. One area with a
            // 10-byte address, no target and 4 coordinates makes 16 + 4 + 20 + 10 + 16 = 66.
            size += kAreaWord + kAreaHead + static_cast<uint32_t>(a.address.size()) +
                    static_cast<uint32_t>(a.target.size()) + kCoordinateWord * static_cast<uint32_t>(a.coordinates.size());
            if (a.address.empty() && a.target.empty()) {
                // The empty entry keeps link_positions in step with the areas.
                map.link_positions.push_back(kNone);
                continue;
            }
            // Must be read before link_without_text, which moves link_bytes past the new record.
            const uint32_t link_position = b.link_bytes;
            const std::string_view address = std::string_view(a.address).substr(0, kMostValueBytes);
            // Address and target share one allowance of 2048 bytes: an address of 2000 leaves 48
            // for the target. The address is already cut, so the difference cannot go below zero.
            const std::string_view target = std::string_view(a.target).substr(0, kMostValueBytes - address.size());
            if (const int32_t r = link_without_text(b, address, target, position, kAreaLinkKind + i); r < 0) return r;
            map.link_positions.push_back(link_position);
        }
        map.areas = std::move(pending.areas);
        b.maps.next_position = position + size;
        // The index is the size before the push, which is the place the map is about to take.
        b.maps.by_areas.emplace(std::move(key), static_cast<uint32_t>(b.maps.maps.size()));
        b.maps.maps.push_back(std::move(map));
    }
    // The table number counts from 1, and 0 stands for no table. Names that share a map get the
    // same position here.
    if (b.image_map[0] != 0 && b.image_map[0] <= b.anchor_tables.size()) {
        AnchorTable& table = b.anchor_tables[b.image_map[0] - 1];
        if (pending.name_index < table.positions.size()) table.positions[pending.name_index] = position;
    }
    return 0;
}

// Binary search by position; it works because flush_image_map appends maps at growing positions.
// The pointer leads into the list and should not be kept while maps are added.
RecordedMap* map_with_id(MapTable& t, uint32_t id) {
    const auto it = std::lower_bound(t.maps.begin(), t.maps.end(), id,
                                     [](const RecordedMap& m, uint32_t v) { return m.position < v; });
    return it != t.maps.end() && it->position == id ? &*it : nullptr;
}

}  // namespace folvane::css::builder
