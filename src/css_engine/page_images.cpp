// Images of a page: each `img` becomes one line feed in the document text, a placement with its
// requested size, and, for the first placement of an address, an entry of the image table that the
// loader reads after the pages.
#include "css_engine/page_images.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "css_engine/attrs.hpp"
#include "css_engine/converter.hpp"
#include "css_engine/maps.hpp"
#include "css_engine/objects.hpp"
#include "css_engine/tables.hpp"
#include "css_engine/tag_call.hpp"
#include "css_engine/walk.hpp"
#include "css_engine/write_tables.hpp"
#include "dom/names.hpp"
#include "format/try.hpp"
#include "image/image.hpp"
#include "link/url.hpp"

namespace folvane::css_engine::builder {
namespace {

using base::Refusal;
using image::imgload::kPlacementUnit;

namespace attribute = dom::attribute;

// An address of exactly 32000 bytes still gets in. The bound is tested only when a new table entry
// is made, since an address found in the index has passed it already.
constexpr size_t kMaxAddress = 32000;

constexpr std::string_view kImageFunction = "FUN_10016940";

// A failure of a shared step, as the image handler hands it up.
Refusal status_refusal(BuildError error) {
    // The result is built from an error, so taking its `error()` relies on refuse_status answering
    // a failure here.
    return refuse_status(error, kImageFunction).error();
}

// The address of a `src`, resolved against the page and cut before its fragment.
std::expected<std::string, Refusal> image_address(const PageAddress& page, std::string_view cleaned) {
    // The key is what the `src` is resolved against, so it is tested before it is dereferenced.
    if (!page.key)
        return std::unexpected(Refusal(
            "FUN_1001f1e0", "an img src without the page start of FUN_1000bd60 (conv+0xcc0 not written)"));
    auto resolved = link::resolve(*page.key, cleaned);
    if (!resolved)
        return std::unexpected(
            Refusal("FUN_10036b00",
                    "a failed URL resolution of an img src: the length reported is the capacity word"));
    // The cut also drops the `#` before the fragment: for `a.gif#top` the fragment starts at 6 and
    // the string is resized to 5. Sources that differ only in their fragment therefore share one
    // table entry. The test for a start above 0 keeps the unsigned subtraction from wrapping.
    const link::UrlParts& parts = resolved->parts;
    if (parts.has_fragment && parts.fragment.start > 0) resolved->url.resize(parts.fragment.start - 1u);
    return std::move(resolved->url);
}

// The background colour of the current paragraph format, when it has one.
std::optional<std::array<uint8_t, 3>> paragraph_colour(const Builder& b) {
    // kNone means no current format; the bound is tested too, before the records are indexed.
    const uint32_t index = b.current.para;
    if (index == kNone || index >= b.para_formats.records.size()) return std::nullopt;
    const ParaFormat& f = b.para_formats.records[index];
    if ((get_u32(f, para::set_flags) & set::kBackground) == 0) return std::nullopt;
    return std::array<uint8_t, 3>{f[para::background], f[para::background + 1], f[para::background + 2]};
}

}  // namespace

// The use of a map of this page by the image at `position`: a link that stands for no text,
// resolved by the final flush to the map's id.
static HandlerResult image_map_link(const TagCall& call, std::string_view usemap, uint32_t position) {
    Builder& b = call.c.builder;
    FOLVANE_TRY_ASSIGN(auto href, read_href(b, call.address, usemap));
    // Without a map name, or with a target outside the document, the picture simply stays without
    // a link; this is a success, not a refusal.
    if (href.fragment().empty() || href.external != link::kNoExternal) return {};
    // The link still open ends here, before the map's own is added at the picture's position.
    close_link(b);
    const std::optional<std::string> spelled =
        href.page().empty() ? std::nullopt : spelled_link(b, usemap, href.page());
    constexpr std::string_view kUseFunction = "FUN_1001e710";
    const auto linked =
        link_without_text(b, href.page(), href.fragment(), position, kImageMapUseKind, spelled);
    // The bound on the key is asked about first, so that its own refusal wins over the general one
    // made from the status.
    if (auto past = key_past_bound(linked, href.page(), kUseFunction)) return std::unexpected(*past);
    return refuse_status(linked, kUseFunction);
}

// Works in two passes: the attributes are gathered in the order they stand, then the placement is
// made from them. Alternative text is the exception, written during the first pass, so it precedes
// the picture's line feed and appears even when no picture follows.
HandlerResult image_handler(const TagCall& call) {
    if (call.closing) return {};
    Converter& c = call.c;
    Builder& b = c.builder;
    const dom::Node& node = call.nodes[call.node];

    // An address left unset means no picture. For a repeated attribute, the last usable value
    // wins.
    std::optional<std::string> address;
    std::optional<std::string> usemap;
    uint32_t width = 0, height = 0;
    for (const dom::Attribute& a : node.attributes()) {
        switch (a.code) {
            case attribute::alt: {
                if ((b.image_handler & kAlternativeText) == 0) break;
                // A local copy, because emit_byte_run is given a writable span.
                std::string value = a.value.str();
                // Long text goes out in pieces: with reads of 0x800 bytes, 5000 bytes make pieces
                // of 2048, 2048 and 904.
                for (size_t at = 0; at < value.size(); at += kAttributeReadBytes) {
                    const size_t n = std::min(kAttributeReadBytes, value.size() - at);
                    auto* piece = reinterpret_cast<uint8_t*>(value.data() + at);
                    if (const int32_t s = emit_byte_run(c, std::span<uint8_t>(piece, n), c.walk.previous);
                        s < 0)
                        return std::unexpected(status_refusal(failure_of(s)));
                }
                break;
            }
            case attribute::src: {
                // With images off the address stays unset, so the handler ends after the loop with
                // no line feed and no placement.
                if ((b.image_handler & kImagesOff) != 0) break;
                if (a.value.size() > kAttributeReadBytes)
                    return std::unexpected(
                        Refusal("FUN_1001f1e0", "a src value longer than the 0x800 bytes read"));
                const std::string cleaned = link::clean(a.value);
                if (cleaned.empty()) break;
                FOLVANE_TRY_ASSIGN(address, image_address(call.address, cleaned));
                break;
            }
            case attribute::width:
            case attribute::height: {
                // Only pixel lengths are kept; another kind leaves the size as it was, 0 at the
                // start. A failure to read the length refuses the page.
                FOLVANE_TRY_ASSIGN(auto length, attr_length(a.value, false));
                if (length.kind == LengthKind::Pixels)
                    (a.code == attribute::width ? width : height) = length.value;
                break;
            }
            case attribute::usemap:
                if (a.value.size() > kAttributeReadBytes)
                    return std::unexpected(
                        Refusal("FUN_1001ebe0", "a usemap value longer than the 0x800 bytes read"));
                usemap = a.value;
                break;
            default:
                break;
        }
    }
    if (!address) return {};

    image::imgload::Placement p;
    if (const auto colour = paragraph_colour(b)) {
        p.flags |= image::imgload::kColourApplies;
        p.colour = *colour;
    }
    // Presence decides, not content: an empty `usemap` value still leaves this flag clear.
    if (!usemap) p.flags |= image::imgload::kNoUsemap;
    p.width = width;
    p.height = height;

    image::imgload::ImageTable& table = b.images.table;
    // Positions here count placements in steps of kPlacementUnit; they are not text positions,
    // which come from the line feed below.
    const uint32_t position = table.next_position;
    uint8_t filter = 0;
    // Placements of one address form a backward chain: the new one remembers the entry's last
    // placement and then takes its place. The filter's verdict is reused, so an address is judged
    // once.
    if (const auto found = b.images.index.find(*address)) {
        image::imgload::ImageTableEntry& entry = table.entries[*found];
        p.previous = entry.last_placement;
        entry.last_placement = position;
        ++entry.placements;
        ++entry.uses;
        filter = entry.filter;
    } else {
        FOLVANE_TRY_ASSIGN_MAP(auto judged, filter_link(b, *address), status_refusal);
        filter = judged == FilterAnswer::Excluded ? 1 : 0;
        if (address->size() > kMaxAddress)
            return std::unexpected(Refusal(std::to_underlying(BuildError::TooLong)));
        store_string(b, std::span(reinterpret_cast<const uint8_t*>(address->data()), address->size()));
        // The index takes the table's size before the push, which is the slot the new entry is
        // about to fill. Swapping the two lines would make it point one past the entry.
        b.images.index.insert(*address, static_cast<uint32_t>(table.entries.size()));
        table.entries.push_back({*address, position, 1, b.page_number, 1, filter, call.node});
    }

    FOLVANE_TRY_ASSIGN_MAP(auto line, line_feed(b), status_refusal);
    p.text_position = line;
    // An excluded picture still gets its line feed and placement; the verdict only travels as this
    // bit.
    p.flag_byte = static_cast<uint8_t>(filter << image::imgload::kFilterShift);
    // The address is moved out last, after the lookup and the new entry have used it.
    p.address = std::move(*address);
    table.placements.push_back(std::move(p));
    // Advances together with the push, so the next picture gets a position of its own.
    table.next_position += kPlacementUnit;
    // Text after the picture starts with 0 as its previous character, not with what preceded the
    // picture.
    c.walk.previous = 0;
    // The map's link takes the line feed's text position, so it can only be made once that is
    // written.
    if (usemap) return image_map_link(call, *usemap, line);
    return {};
}

}  // namespace folvane::css_engine::builder

namespace folvane::css_engine::engine {

// `index` selects an entry of the table, not a placement, so a picture used several times is
// loaded once per entry. The result goes into the page images' store, under the size limits of the
// converter's options.
image::imgload::LoadAnswer load_image(css_engine::Converter& c, uint32_t index,
                                      std::span<const uint8_t> bytes) {
    const image::imgload::LoadOptions options{c.options.image_options, c.options.max_width,
                                              c.options.max_height};
    css_engine::builder::PageImages& images = c.builder.images;
    // The text only grows after the pictures (the final flush writes the last of it): the records
    // it takes so far are the least the document's image records follow.
    return image::imgload::load(images.table, images.store, options, index, bytes,
                                cells::first_image_record(c.builder.text.size()));
}

}  // namespace folvane::css_engine::engine
