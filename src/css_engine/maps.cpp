// Client-side image maps: the maps of a page, their areas and the area links.
#include "css_engine/maps.hpp"

#include <algorithm>
#include <utility>

#include "base/ascii.hpp"
#include "base/bytes.hpp"
#include "base/utf8.hpp"
#include "css_engine/attrs.hpp"
#include "dom/names.hpp"
#include "format/try.hpp"

namespace folvane::css_engine::builder {

namespace {

using base::bytes_of;

using base::Refusal;

// The refusals for values over kAttributeReadBytes; a value of exactly that size still passes.
// They end the reading of the page's maps altogether, where an unusable area or an unnamed map is
// merely skipped.
constexpr Refusal kMapName("FUN_1000a050", "a map name longer than the 0x800 bytes read");
constexpr Refusal kCoordsLong("FUN_1000a050", "a coords value longer than the 0x800 bytes read");
constexpr Refusal kAreaHref("FUN_1001ebe0", "an area href longer than the 0x800 bytes read");
// The step that opens the links of a page's areas.
constexpr std::string_view kAreaFunction = "FUN_1001ddf0";
constexpr Refusal kCoordsStopped("FUN_1000a050",
                                 "coords stopped by a byte other than a comma after a value: the attribute "
                                 "is read again from an offset that is not established");

// What a recorded map takes of the running position: a head, a word per area, and per area a
// head, its address and target, and a word per coordinate.
constexpr uint32_t kMapHead = 16, kAreaWord = 4, kAreaHead = 20, kCoordinateWord = 4;

// Not HTML's white space: zAdozA skips 0x09 to 0x0D and space around coordinates, the vertical tab
// included.
bool white(uint8_t c) {
    return base::utf8::is_ascii_white_space(c);
}

// The coordinates an area of this shape keeps, or none when it cannot be drawn.
std::optional<std::vector<uint32_t>> kept_coordinates(uint32_t shape, std::span<const uint32_t> v) {
    // Too few values drop the area, and surplus ones are cut: a rect keeps the first 4, a circle
    // the first 3 or 4. The whole-picture shape keeps none, whatever was written.
    switch (shape) {
        case area_shape::whole:
            return std::vector<uint32_t>{};
        case area_shape::rect:
            if (v.size() < 4) return std::nullopt;
            return std::vector<uint32_t>(v.begin(), v.begin() + 4);
        case area_shape::circle:
            if (v.size() < 3) return std::nullopt;
            return std::vector<uint32_t>(v.begin(), v.begin() + std::min<ptrdiff_t>(4, std::ssize(v)));
        case area_shape::poly: {
            if (v.size() < 6) return std::nullopt;
            // Clearing the low bit drops an odd last value, which has no partner to make a point:
            // 9 values give n = 8.
            size_t n = v.size() & ~size_t{1};
            // A polygon closed by repeating its first point: the repeated point goes, unless the
            // polygon would be left with only two points.
            if (v[0] == v[n - 2] && v[1] == v[n - 1]) {
                // With 6 or 7 values n is 6, three points, so dropping the repeated one would
                // leave two and the area is given up. With 8 values whose fourth point equals the
                // first, n falls to 6 and three points stay.
                if (v.size() <= 7) return std::nullopt;
                n -= 2;
            }
            return std::vector<uint32_t>(v.begin(), v.begin() + static_cast<ptrdiff_t>(n));
        }
        default:
            return std::nullopt;
    }
}

// The bytes that identify a map by its areas, for finding an identical one.
std::string areas_key(const std::vector<MapArea>& areas) {
    // Lengths go in before the strings and the coordinates, so that neighbouring fields can't run
    // together: address "ab" with target "c" differs from "a" with "bc". The order of the areas
    // counts. The `spelled` address isn't in the key, so maps that differ only there share one
    // record.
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

// What one element's attributes gave, before read_map decides whether it makes an area. `coords`
// is a view into the attribute's value, so the node must outlive this.
struct AreaRead {
    std::optional<std::string_view> coords;
    std::optional<link::Href> href;
    std::optional<std::string> spelled;
    bool nohref = false;
    uint32_t shape = area_shape::rect;
};

// None for a value that is not one of the four shapes; read_area then keeps the shape it already
// had, rect at the start.
std::optional<uint32_t> shape_of(std::string_view value) {
    switch (attr_keyword(value).value_or(0)) {
        case attr_kw::rect:
            return area_shape::rect;
        case attr_kw::circle:
            return area_shape::circle;
        case attr_kw::poly:
            return area_shape::poly;
        case attr_kw::default_:
            return area_shape::whole;
        default:
            return std::nullopt;
    }
}

// Gathers the attributes in one pass, in the order they stand. The first href wins, while a later
// coords or recognised shape replaces an earlier one. nohref is only noted here, since it may come
// before or after the href; read_map applies it.
std::expected<AreaRead, Refusal> read_area(Builder& b, const dom::Node& n, const PageAddress& page) {
    AreaRead a;
    for (const dom::Attribute& attr : n.attributes()) {
        switch (attr.code) {
            case dom::attribute::coords:
                a.coords = attr.value;
                break;
            case dom::attribute::href: {
                if (a.href) break;
                if (attr.value.size() > kAttributeReadBytes) return std::unexpected(kAreaHref);
                FOLVANE_TRY_ASSIGN(a.href, read_href(b, page, attr.value));
                // Only a link within the document that names a page can have another spelling; one
                // that is just a fragment has no page part to spell.
                if (a.href->external == link::kNoExternal && !a.href->page().empty())
                    a.spelled = spelled_link(b, attr.value, a.href->page());
                break;
            }
            case dom::attribute::nohref:
                a.nohref = true;
                break;
            case dom::attribute::shape:
                if (const auto s = shape_of(attr.value)) a.shape = *s;
                break;
            default:
                break;
        }
    }
    return a;
}

std::expected<void, Refusal> read_map(Builder& b, std::span<const dom::Node> nodes, const dom::Node& map,
                                      const PageAddress& page) {
    // Walks the direct children only, so areas nested deeper in the map are not read. Both `area`
    // and `a` elements count.
    for (dom::NodeIndex k = map.first_child; k != dom::NONE && k < nodes.size(); k = nodes[k].next_sibling) {
        const dom::Node& n = nodes[k];
        if (!n.is_element() || (n.element != dom::element::area && n.element != dom::element::a)) continue;
        FOLVANE_TRY_ASSIGN(auto area, read_area(b, n, page));
        // Without a coords attribute the element makes no area, even when its shape is the whole
        // picture and would keep no coordinates.
        if (!area.coords) continue;
        if (area.coords->size() > kAttributeReadBytes) return std::unexpected(kCoordsLong);
        FOLVANE_TRY_ASSIGN(auto values, read_coords(*area.coords));
        if (values.empty()) continue;
        std::string_view address;
        std::string_view target;
        std::optional<std::string_view> spelled;
        // With nohref, or with no href, address and target stay empty. The area is still added,
        // and flush_image_map gives it no link record.
        if (area.href && !area.nohref) {
            address = area.href->external != link::kNoExternal ? std::string_view(area.href->text)
                                                               : area.href->page();
            // A link to the page itself names it by its key.
            if (address.empty() && page.key) address = *page.key;
            target = area.href->fragment();
            if (area.spelled) spelled = *area.spelled;
        }
        if (auto added = add_area(b, area.shape, address, target, values, spelled); !added) {
            if (auto past = key_past_bound(added, address, kAreaFunction)) return std::unexpected(*past);
            return refuse_status(added.error(), kAreaFunction);
        }
    }
    return {};
}

}  // namespace

// Reads numbers parted by commas, each with an optional percent sign kept in bit 31. An empty
// value gives a single 0, "10,20," gives 10 and 20, and "50%,7" gives 0x80000032 and 7. When the
// first number is followed by something else, as in "10 20" or "abc", the list comes back empty
// and read_map skips the area.
std::expected<std::vector<uint32_t>, Refusal> read_coords(std::string_view coords) {
    const std::span<const uint8_t> s = bytes_of(coords);
    std::vector<uint32_t> values;
    size_t at = 0;
    auto skip_white = [&] {
        while (at < s.size() && white(s[at])) ++at;
    };
    while (true) {
        skip_white();
        // Reached for an empty or blank value, or for white space after the last comma: "10, "
        // gives 10 and 0, whereas "10," ends at the comma and gives 10 alone.
        if (at == s.size()) {
            values.push_back(0);
            return values;
        }
        // Stays 0 when no digit stands here, so ",5" reads as 0 and 5.
        uint32_t v = 0;
        while (at < s.size() && base::ascii::is_digit(s[at])) v = v * 10 + (s[at++] - uint32_t{'0'});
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
        // The same stray byte has two outcomes: before a first value is kept the area is skipped,
        // after one the whole reading is refused.
        if (s[at] != ',') {
            if (values.empty()) return values;
            return std::unexpected(kCoordsStopped);
        }
        ++at;
        values.push_back(v);
        if (at == s.size()) return values;
    }
}

std::expected<void, BuildError> link_without_text(Builder& b, std::string_view address,
                                                  std::string_view target, uint32_t start, uint32_t kind_word,
                                                  std::optional<std::string_view> spelled) {
    // link() writes its results into the builder's open link, which may belong to text still being
    // read. It is set aside, link() works on a blank one, and the three fields wanted are copied
    // out before the old one returns. The restore comes before the error check so that a failure
    // leaves the open link intact as well.
    const LinkRecord saved = b.open_link;
    const uint32_t saved_position = b.open_link_position;
    b.open_link = LinkRecord{};
    b.open_link_position = kNone;
    const auto linked = link(b, address, true, target, std::nullopt, spelled);
    LinkRecord record;
    record.name = b.open_link.name;
    record.fragment = b.open_link.fragment;
    record.next = b.open_link.next;
    b.open_link = saved;
    b.open_link_position = saved_position;
    if (!linked) return linked;
    record.text_flag = kNone;
    record.start = start;
    record.end = kind_word;
    record.target = kNone;
    // The record must be appended before another link() call: link() has already entered the
    // offset of this very slot in the name's chain, worked out from the size of `links`.
    b.links.push_back(record);
    b.link_bytes += kLinkRecordSize;
    return {};
}

std::expected<void, BuildError> add_area(Builder& b, uint32_t shape, std::string_view address,
                                         std::string_view target, std::span<const uint32_t> coordinates,
                                         std::optional<std::string_view> spelled) {
    // The caller sets `pending` first, as image_maps does before read_map. The strings are copied
    // into the area, so the views passed in need not outlive the call.
    if (!b.maps.pending) return std::unexpected(BuildError::NotEstablished);
    auto kept = kept_coordinates(shape, coordinates);
    if (!kept) return {};
    b.maps.pending->areas.push_back({std::string(address), std::string(target), shape, kNone,
                                     std::move(*kept),
                                     spelled ? std::optional<std::string>(*spelled) : std::nullopt});
    return {};
}

// Turns the pending map into a recorded one. A new set of areas takes the next position and gets
// its link records; a set seen before reuses the recorded position and adds no links. Either way
// the position is then written to the map's entry in the name table.
std::expected<void, BuildError> flush_image_map(Builder& b) {
    if (!b.maps.pending) return {};
    PendingMap pending = std::move(*b.maps.pending);
    // Cleared before the work starts, so a second flush does nothing. A map left without areas
    // ends here, and its name keeps the position kNone.
    b.maps.pending.reset();
    if (pending.areas.empty()) return {};

    uint32_t position = 0;
    std::string key = areas_key(pending.areas);
    if (const auto same = b.maps.by_areas.find(key); same != b.maps.by_areas.end()) {
        position = b.maps.maps[same->second].position;
    } else {
        position = b.maps.next_position;
        // The map's share of the running position. One area with a 10-byte address, no target and
        // 4 coordinates takes 16 + 4 + 20 + 10 + 16 = 66, so the next new map starts 66 further
        // on.
        uint32_t size = kMapHead;
        RecordedMap map;
        map.position = position;
        for (uint32_t i = 0; i < pending.areas.size(); ++i) {
            const MapArea& a = pending.areas[i];
            size += kAreaWord + kAreaHead + static_cast<uint32_t>(a.address.size()) +
                    static_cast<uint32_t>(a.target.size()) +
                    kCoordinateWord * static_cast<uint32_t>(a.coordinates.size());
            // The placeholder keeps link_positions in step with the areas, index for index.
            if (a.address.empty() && a.target.empty()) {
                map.link_positions.push_back(kNone);
                continue;
            }
            // Taken before link_without_text appends the record and raises link_bytes, so it is
            // the offset of the record about to be written.
            const uint32_t link_position = b.link_bytes;
            // Address and target share one limit of kAttributeReadBytes: the target gets only what
            // the address leaves. The size above counts both uncut.
            const std::string_view address = std::string_view(a.address).substr(0, kAttributeReadBytes);
            const std::string_view target =
                std::string_view(a.target).substr(0, kAttributeReadBytes - address.size());
            // The record's start holds the map's position and its end the area's kind: area 2
            // gives 0x00060002.
            FOLVANE_TRY(link_without_text(b, address, target, position, kAreaLinkKind + i, a.spelled));
            map.link_positions.push_back(link_position);
        }
        map.areas = std::move(pending.areas);
        b.maps.next_position = position + size;
        // The index is the size before the push below, hence this order.
        b.maps.by_areas.emplace(std::move(key), static_cast<uint32_t>(b.maps.maps.size()));
        b.maps.maps.push_back(std::move(map));
    }
    // image_map[0] is the table's index plus one, with 0 for no table yet.
    if (b.image_map[0] != 0 && b.image_map[0] <= b.anchor_tables.size()) {
        AnchorTable& table = b.anchor_tables[b.image_map[0] - 1];
        if (pending.name_index < table.positions.size()) table.positions[pending.name_index] = position;
    }
    return {};
}

RecordedMap* map_with_id(MapTable& t, uint32_t id) {
    // The search relies on `maps` being sorted by position, which holds because flush_image_map
    // appends each new map at a higher position. The pointer returned goes stale when another map
    // is recorded.
    const auto it = std::lower_bound(t.maps.begin(), t.maps.end(), id,
                                     [](const RecordedMap& m, uint32_t v) { return m.position < v; });
    return it != t.maps.end() && it->position == id ? &*it : nullptr;
}

std::expected<void, Refusal> image_maps(Builder& b, std::span<const dom::Node> nodes, dom::NodeIndex map_root,
                                        const PageAddress& address) {
    if (map_root >= nodes.size()) return {};
    for (dom::NodeIndex m = nodes[map_root].first_child; m != dom::NONE && m < nodes.size();
         m = nodes[m].next_sibling) {
        const dom::Node& map = nodes[m];
        if (!map.is_element() || map.element != dom::element::map) continue;
        const auto name_attr =
            std::find_if(map.attributes().begin(), map.attributes().end(),
                         [](const dom::Attribute& a) { return a.code == dom::attribute::name; });
        if (name_attr == map.attributes().end()) continue;
        if (name_attr->value.size() > kAttributeReadBytes) return std::unexpected(kMapName);
        std::string_view name = name_attr->value;
        // Only one leading '#' goes: "#nav" is entered as "nav", and "#" alone counts as no name.
        if (!name.empty() && name.front() == '#') name.remove_prefix(1);
        if (name.empty()) continue;

        // A map still pending must be recorded before `pending` is set anew below, or its areas
        // would be lost.
        FOLVANE_TRY(refuse_status(flush_image_map(b), "FUN_1001dc10"));
        // The name table is made at the first named map, so a page without one gets no table. It
        // needs an open page record.
        if (b.image_map[0] == 0) {
            if (b.open_page_record == kNone)
                return std::unexpected(Refusal(std::to_underlying(BuildError::NoPageOpen)));
            b.anchor_tables.emplace_back();
            b.image_map[0] = static_cast<uint32_t>(b.anchor_tables.size());
            b.image_map[1] = 0;
        }
        AnchorTable& table = b.anchor_tables[b.image_map[0] - 1];
        const size_t store = b.strings.size();
        const uint32_t last = b.last_string;
        store_string(b, bytes_of(name));
        // The first map of a name wins: the string just stored is taken back and the later map's
        // areas are not read.
        if (table.map.find(name)) {
            b.strings.resize(store);
            b.last_string = last;
            continue;
        }
        const auto index = static_cast<uint32_t>(table.names.size());
        table.map.insert(name, index);
        table.names.emplace_back(name);
        table.positions.push_back(kNone);
        b.image_map[1] += 1;
        // Set before read_map, since add_area fails without a pending map; `index` tells the flush
        // which name gets the position.
        b.maps.pending = PendingMap{{}, index};

        FOLVANE_TRY(read_map(b, nodes, map, address));
        FOLVANE_TRY(refuse_status(flush_image_map(b), "FUN_1001dfa0"));
    }
    return {};
}

}  // namespace folvane::css_engine::builder
