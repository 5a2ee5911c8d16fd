/*
 * Turns the links of an HTML page into bookmark records of the converter. The bookmark file is
 * read and parsed, then its tree is walked depth first: text met inside an `a` element gathers
 * into a name, and leaving the element writes the bookmark. Each bookmark adds name bytes, an
 * entry that points at them and a link record, the last two referring to each other. Names are
 * encoded in the builder's current code page, so the pages are converted first. A refusal ends the
 * walk at once, with the bookmarks already written left in the converter.
 */
#include "document/bookmarks.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/paths.hpp"
#include "css_engine/page.hpp"
#include "dom/charset/page.hpp"
#include "dom/names.hpp"
#include "dom/reader.hpp"
#include "format/try.hpp"
#include "link/source_url.hpp"
#include "link/url.hpp"

namespace folvane::document::bookmarks {

namespace {

using base::Refusal;

const Refusal kLongPath{"FUN_10068f20",
                        "a bookmark file path over the 0x800 bytes of the document base (0x83050001)"};
const Refusal kBaseElement{
    "FUN_10023e70",
    "a <base> in the bookmark file: the visitor of vtable 0x1011f508 (FUN_10023060) is not ported"};
const Refusal kLongHref{"FUN_100232c0",
                        "a bookmark href longer than the 0x800 bytes read by reader slot +0x64"};
const Refusal kUnresolved{
    "FUN_100232c0",
    "a failed URL resolution of a bookmark href: +0x1318 is the capacity word of FUN_10036b00"};
// The step that writes a bookmark's name and opens its link.
constexpr std::string_view kBookmarkFunction = "FUN_1001be90";
const Refusal kNameOrTarget{
    kBookmarkFunction,
    "a bookmark text in a code page FUN_10016940/FUN_10016c60 do not establish, or a target "
    "FUN_10015440 does not follow"};

// Goes into the `end` field of a bookmark's link record, which covers no text and so has no end
// position to store.
constexpr uint32_t kBookmarkLink = 0x10000;

// The text of the link being read: 8-bit until a 16-bit text comes, then 16-bit.
struct Name {
    std::variant<std::vector<uint8_t>, std::vector<uint16_t>> units;

    size_t size() const {
        return std::visit([](const auto& u) { return u.size(); }, units);
    }
    void clear() { units = std::vector<uint8_t>{}; }
    // Each tab, line feed and carriage return becomes one space and runs are not collapsed:
    // "a\r\nb" gives "a", two spaces and "b".
    static uint16_t blank(uint16_t u) { return u == '\t' || u == '\n' || u == '\r' ? uint16_t{' '} : u; }

    void add(std::string_view bytes) {
        for (const char ch : bytes) {
            // The bound is tested for each unit, over everything gathered so far in the link; the
            // rest is dropped without a refusal.
            if (size() >= kMaxNameUnits) return;
            const auto u = static_cast<uint8_t>(blank(static_cast<uint8_t>(ch)));
            if (auto* narrow = std::get_if<std::vector<uint8_t>>(&units))
                narrow->push_back(u);
            else
                std::get<std::vector<uint16_t>>(units).push_back(u);
        }
    }
    // The 8-bit units gathered so far are widened one for one and still count towards the bound:
    // after 250 of them, only 6 wide units fit.
    void add(std::span<const uint16_t> wide) {
        if (auto* narrow = std::get_if<std::vector<uint8_t>>(&units))
            units = std::vector<uint16_t>(narrow->begin(), narrow->end());
        auto& w = std::get<std::vector<uint16_t>>(units);
        for (const uint16_t u : wide) {
            if (w.size() >= kMaxNameUnits) return;
            w.push_back(blank(u));
        }
    }
};

struct Pending {
    std::optional<std::string> url;  // resolved; none for an `a` without a usable href
    // Length of the page address within `url`, without "#" and fragment; the whole length when the
    // fragment is empty.
    size_t page_length = 0;
    std::string fragment;
};

// Holds at most one open link. `m_name` and `m_pending` describe it and count only while
// `m_inside` is set.
class Reader {
  public:
    Reader(css_engine::Converter& c, std::string url) : m_c(c), m_url(std::move(url)) {}

    // Climbs by parent and sibling indices instead of recursing, so deep nesting costs no stack.
    // Indices are checked against the node count before use, and a body index outside it means no
    // bookmarks.
    std::expected<void, Refusal> walk(const dom::Tree& tree) {
        const std::vector<dom::Node>& nodes = tree.nodes;
        const dom::NodeIndex root = tree.body_root;
        if (root >= nodes.size()) return {};
        dom::NodeIndex node = root;
        while (true) {
            const dom::Node& n = nodes[node];
            if (n.is_element()) {
                if (n.element == dom::element::a && node != root) {
                    FOLVANE_TRY(enter_link(n));
                }
                if (n.first_child != dom::NONE && n.first_child < nodes.size()) {
                    node = n.first_child;
                    continue;
                }
                // The climb below leaves only parents, so an element without children has to be
                // left here; otherwise an empty `a` would stay open and collect the text after it.
                FOLVANE_TRY(leave(n));
            } else if (m_inside) {
                if (n.kind == dom::NodeKind::Text)
                    m_name.add(n.text());
                else
                    m_name.add(css_engine::engine::text::utf16_of(n.wide()));
            }
            // Climbs to the nearest node with a next sibling, leaving each parent on the way. The
            // root's own siblings are not visited.
            while (true) {
                if (node == root) return emit_if_inside();
                const dom::Node& at = nodes[node];
                if (at.next_sibling != dom::NONE && at.next_sibling < nodes.size()) {
                    node = at.next_sibling;
                    break;
                }
                node = at.parent;
                if (node == dom::NONE || node >= nodes.size()) return emit_if_inside();
                if (node == root) return emit_if_inside();
                FOLVANE_TRY(leave(nodes[node]));
            }
        }
    }

  private:
    // An `a` inside another ends the outer one. With "One", an inner link "Two" and then "Three"
    // in the outer link, the bookmarks are "One" and "Two"; "Three" belongs to none, since leaving
    // the inner link clears `m_inside`.
    std::expected<void, Refusal> enter_link(const dom::Node& n) {
        FOLVANE_TRY(emit_if_inside());
        m_name.clear();
        m_pending = Pending{};
        for (const dom::Attribute& a : n.attributes()) {
            if (a.code != dom::attribute::href) continue;
            // Measures the href as written, before it is resolved: 2048 bytes pass, 2049 are
            // refused.
            if (a.value.size() > kMaxBookmarkUrl) return std::unexpected(kLongHref);
            if (!a.value.empty()) {
                auto resolved = link::resolve(m_url, a.value);
                if (!resolved) return std::unexpected(kUnresolved);
                const link::UrlParts& parts = resolved->parts;
                m_pending.page_length = resolved->url.size();
                if (parts.fragment.length != 0) {
                    // The fragment starts just after its "#", so a start of 14 gives a page length
                    // of 13.
                    m_pending.page_length = parts.fragment.start - 1U;
                    m_pending.fragment = resolved->url.substr(parts.fragment.start);
                }
                // Moved last, because the length and the fragment are still taken from this string
                // above.
                m_pending.url = std::move(resolved->url);
            }
            // Only the first href counts, even when it is empty and leaves the link without a url.
            break;
        }
        m_inside = true;
        return {};
    }

    std::expected<void, Refusal> leave(const dom::Node& n) {
        if (n.is_element() && n.element == dom::element::a) return emit_if_inside();
        return {};
    }

    std::expected<void, Refusal> emit_if_inside() {
        if (!m_inside) return {};
        // Cleared before writing, so a link ended by a nested one is not written again when its
        // own element is left.
        m_inside = false;
        return emit();
    }

    // Hands the pending bookmark to the converter: its name in the document's code page and a
    // link that stands for no text, whose start is the byte offset of the bookmark's entry.
    std::expected<void, Refusal> emit() {
        // A link without text or without a usable href gives no bookmark; one whose text is a
        // single blank still does.
        if (m_name.size() == 0 || !m_pending.url) return {};
        css_engine::builder::Builder& b = m_c.builder;
        const auto encoded = std::visit(
            [&](const auto& units) { return encode(b.code_page, units, b.not_kept); }, m_name.units);
        if (!encoded) {
            if (encoded.error() == css_engine::builder::BuildError::NotEstablished)
                return std::unexpected(kNameOrTarget);
            return std::unexpected(Refusal(std::to_underlying(encoded.error())));
        }
        css_engine::builder::BookmarkGroup& group = m_c.bookmarks;
        // Taken before the bytes are appended. Names lie end to end without separators: after a
        // first name of 5 bytes, the second starts at 5.
        const auto name_offset = static_cast<uint32_t>(group.names.size());
        group.names.insert(group.names.end(), encoded->begin(), encoded->end());

        // The bookmark leaves no trace on the link state of the page.
        const css_engine::builder::LinkRecord saved = b.open_link;
        const uint32_t saved_position = b.open_link_position;
        const std::string_view url(*m_pending.url);
        const auto linked = css_engine::builder::link(b, url.substr(0, m_pending.page_length), false,
                                                      m_pending.fragment, std::nullopt);
        css_engine::builder::LinkRecord record = b.open_link;
        // The page's link state is put back before the errors are looked at, so a refusal leaves
        // it restored too.
        b.open_link = saved;
        b.open_link_position = saved_position;
        if (!linked && linked.error() == css_engine::builder::BuildError::NotEstablished)
            return std::unexpected(kNameOrTarget);
        if (auto past = css_engine::builder::key_past_bound(linked, url.substr(0, m_pending.page_length),
                                                            kBookmarkFunction))
            return std::unexpected(*past);
        if (!linked) return std::unexpected(Refusal(std::to_underlying(linked.error())));

        // Computed before the entry is added, so it is the offset of the new one: two entry sizes
        // for the third bookmark.
        const auto entry_offset =
            static_cast<uint32_t>(group.entries.size()) * css_engine::builder::kBookmarkEntrySize;
        record.text_flag = css_engine::builder::kNone;
        record.start = entry_offset;
        record.end = kBookmarkLink;
        record.target = css_engine::builder::kNone;
        // The entry's link index is the current count of links, so the record must be the very
        // next one pushed.
        group.entries.push_back({name_offset, static_cast<uint32_t>(encoded->size()),
                                 static_cast<uint32_t>(b.links.size()), css_engine::builder::kNone});
        b.links.push_back(record);
        // Kept in step with `links`, one record size for each record added.
        b.link_bytes += css_engine::builder::kLinkRecordSize;
        return {};
    }

    // A name written as another counts with the document text's: the document is converted again.
    static std::expected<std::vector<uint8_t>, css_engine::builder::BuildError> encode(
        uint32_t code_page, const std::vector<uint8_t>& units, css_engine::builder::NotKept& not_kept) {
        return css_engine::builder::text(code_page, units, not_kept);
    }
    static std::expected<std::vector<uint8_t>, css_engine::builder::BuildError> encode(
        uint32_t code_page, const std::vector<uint16_t>& units, css_engine::builder::NotKept& not_kept) {
        return css_engine::builder::wide_text(code_page, units, not_kept);
    }

    // Borrowed, so the converter must outlive the walk.
    css_engine::Converter& m_c;
    std::string m_url;
    Name m_name;
    Pending m_pending;
    bool m_inside = false;
};

}  // namespace

std::expected<void, Refusal> read_bookmarks(css_engine::Converter& c, std::string_view path,
                                            int32_t charset) {
    auto made = link::source_url(path);
    // A path whose address passes the bytes an address holds is over the document base's: the
    // file, when it can be read, is refused so.
    if (!made && made.error() == link::kSourceUrlTooLong) {
        // Read only to learn whether the file is there: an unreadable one gives no bookmarks,
        // however long its path.
        if (!base::paths::read_file(path)) return {};
        return std::unexpected(kLongPath);
    }
    FOLVANE_TRY_ASSIGN(auto url, std::move(made));
    // The url is a file url: fetching it is reading the file it names.
    FOLVANE_TRY_ASSIGN(auto bytes, css_engine::engine::read_linked_file(url));
    if (!bytes) return {};
    // Checked after the read, so a missing file is not refused for its length.
    if (url.size() > kMaxBookmarkUrl) return std::unexpected(kLongPath);
    // Comes from the bookmark file's own bytes; `charset` only chooses the reading mode below.
    c.builder.names_charset = dom::charset::page_charset(*bytes).encoding;
    FOLVANE_TRY_ASSIGN(auto tree, dom::read_page(*bytes, {.reading = charset != 0 ? dom::Reading::Tree
                                                                                  : dom::Reading::Root}));
    if (tree.base_root < tree.nodes.size() && tree.nodes[tree.base_root].first_child != dom::NONE)
        return std::unexpected(kBaseElement);
    // Added to the count the pages left, not put in its place.
    c.builder.not_kept.replaced += tree.replaced;
    return Reader(c, std::move(url)).walk(tree);
}

}  // namespace folvane::document::bookmarks
