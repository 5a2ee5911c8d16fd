// The final flush of a document: the last page and runs closed, every link given its target (a
// page, an anchor, an image map, a bookmark, a page or anchor of another document), and the links
// left without one listed on an "Unresolved Links" page or sent to the web documents they name.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "css_engine/converter.hpp"
#include "css_engine/maps.hpp"
#include "format/try.hpp"
#include "link/externals.hpp"
#include "link/url.hpp"

namespace folvane::css_engine {

namespace {

using base::Refusal;
using builder::Builder;
using builder::kNone;
using builder::LinkRecord;
using builder::NameEntry;

// Gives the links of a converted document their final targets once its text is complete.
// Converter::finish runs one Flush over the converter's builder: a first pass over the names
// resolves pages, anchors and image maps and registers external targets, and a second pass looks
// those external targets up. Links whose target is still kNone may then be listed on an extra
// page, turned into web targets, or both. The passes share the builder's names, link records and
// string store, and must run in this order. The first Refusal stops the work and leaves the
// changes made so far in place.
const Refusal kNamePass{"FUN_10018370",
                        "a builder slot met a case whose code is not established (css/builder)"};
const Refusal kUnresolvedPage{"FUN_10017290",
                              "a builder slot met a case whose code is not established (css/builder)"};
// The name of a link listed as unresolved is read into the buffer of an address: one as long as an
// address may be does not fit with its NUL.
const Refusal kUnresolvedNameTooLong{
    "FUN_10017290",
    "an unresolved link whose address fills the 0x800 bytes of its buffer (a path or query that long): its "
    "name, with the NUL that ends it, passes them"};
const Refusal kTextEmission{"FUN_10016940",
                            "a builder slot met a case whose code is not established (css/builder)"};
const Refusal kUnsplitName{"FUN_10035f90",
                           "a builder slot met a case whose code is not established (css/builder)"};
const Refusal kExternalName{"FUN_100160f0",
                            "FUN_10018370 (final flush) reaches a name of flag 8 without the object +0x738, "
                            "a name key shorter than its 10 "
                            "bytes X<hex8>: or longer than the 0x800 bytes of the store read, or a link "
                            "record or fragment that cannot be "
                            "read: what FUN_100160f0 does then is not established"};
const Refusal kExternalPass{"FUN_100163d0",
                            "FUN_10018370 (final flush, third loop) reaches a name of flag 8 without the "
                            "object +0x738, a name key shorter "
                            "than its 10 bytes X<hex8>: or longer than the 0x800 bytes of the store read, or "
                            "a link record or fragment that "
                            "cannot be read: what FUN_100163d0 does then is not established"};
constexpr std::string_view kLongKeyReason =
    "a target page or anchor of an ExternalDocuments link with a key longer than the 0x200 bytes of one pass "
    "of "
    "FUN_100324b0: a whole pass equal leaves the shorter key equal to the longer one, so the comparison is "
    "then no "
    "total order and which node the tree of DAT_10132198 (FUN_10033c00) answers depends on its shape";
const Refusal kLongKeyAdded{"FUN_1000e480", kLongKeyReason};
const Refusal kLongKeyFound{"FUN_1000ec20", kLongKeyReason};
constexpr int32_t kSpecPastList = static_cast<int32_t>(0x85030001U);
constexpr int32_t kNumberingFailed = static_cast<int32_t>(0x80000000U);

// Kind words that a resolved link carries in place of its fragment.
constexpr uint32_t kPageKindWord = 0x40000;  // plus the name's target kind
constexpr uint32_t kExternalKindWord = 0x50000;
// End words of links that stand for no text.
constexpr uint32_t kBookmarkLink = 0x10000;
constexpr uint32_t kMapUse = 0x70000;
constexpr uint32_t kLinkKindShift = 16;
// Fifteen bits, so that the kind can be read whether or not kWebTargetBit is set: 0x10000 and
// 0x80010000 both give kind 1.
constexpr uint32_t kLinkKindMask = 0x7FFF;
constexpr uint32_t kBookmarkKind = 1;
constexpr uint32_t kWebTargetBit = 0x80000000U;
// Flag bits of a name entry.
constexpr uint16_t kAlias = 3;

// An ExternalDocuments name is "X", eight hexadecimal digits, ":" and the page key.
constexpr size_t kExternalKeyHead = 10;
constexpr size_t kMaxExternalName = 2048;
constexpr size_t kMaxFragment = 2048;
constexpr size_t kMaxListedName = link::kMaxPageKey;

constexpr std::string_view kUnresolvedName = "Unresolved Links";

// A record of the string store: its bytes, when its length word and its bytes lie inside the
// store and its length is at most `limit`.
std::optional<std::string_view> store_record(const Builder& b, uint32_t offset, size_t limit) {
    const std::vector<uint8_t>& s = b.strings;
    // The offset is compared first because s.size() - offset would wrap for an offset past the
    // end. At least two bytes must remain for the length word.
    if (offset > s.size() || s.size() - offset < 2) return std::nullopt;
    // The length word is little-endian: the bytes 05 01 give 0x105, or 261.
    const size_t length = s[offset] | static_cast<size_t>(s[offset + 1]) << 8;
    if (length > limit || s.size() - offset - 2 < length) return std::nullopt;
    // The view points into b.strings, so it must not be used after that vector has grown.
    return std::string_view(reinterpret_cast<const char*>(s.data()) + offset + 2, length);
}

// The fragment of a link: empty for none.
std::optional<std::string_view> fragment_of(const Builder& b, const LinkRecord& l, size_t limit) {
    // A link without a fragment gives an empty view, while nullopt means a record that could not
    // be read. Callers refuse the second and go on with the first.
    if (l.fragment == kNone) return std::string_view{};
    return store_record(b, l.fragment, limit);
}

// The link record at a byte offset of the link list.
LinkRecord* link_at(Builder& b, uint32_t offset) {
    // Links are addressed by byte offset, not by index, so an offset that does not fall on the
    // start of a record is rejected rather than rounded down.
    if (offset % builder::kLinkRecordSize != 0) return nullptr;
    const size_t index = offset / builder::kLinkRecordSize;
    return index < b.links.size() ? &b.links[index] : nullptr;
}

// Calls `visit` on each of the `count` links of a name, from its first through their next links.
template <typename Visit>
std::expected<void, Refusal> for_links(Builder& b, uint32_t first, uint32_t count, const Refusal& bad,
                                       Visit visit) {
    uint32_t offset = first;
    // The walk is bounded by count and not by an end mark, so a ring of next links still ends. A
    // chain that leaves the link list before count records is refused.
    for (uint32_t n = 0; n < count; ++n) {
        LinkRecord* l = link_at(b, offset);
        if (l == nullptr) return std::unexpected(bad);
        // The next offset is read before the visit, so a visitor may rewrite the record without
        // disturbing the walk.
        offset = l->next;
        FOLVANE_TRY(visit(*l));
    }
    return {};
}

// The specifications of the ExternalDocuments targets as the prefix match reads them.
struct PrefixSpecs {
    // Runs parallel to ExternalTargets::specs: match uses an index found here on that list.
    // Whoever appends to one must append to the other, as add_web_target does.
    std::vector<link::ExternalSpec> specs;

    static link::ExternalSpec spec_of(const targets::TargetSpec& t) {
        return link::ExternalSpec{
            t.path, t.prefix, static_cast<uint8_t>(t.options & (link::kKeepPrefix | link::kPrefixMayBeWhole)),
            static_cast<uint8_t>(t.state & targets::kSpecMatched)};
    }
    explicit PrefixSpecs(const std::optional<targets::ExternalTargets>& t) {
        if (!t) return;
        for (const targets::TargetSpec& s : t->specs) specs.push_back(spec_of(s));
    }
    std::optional<size_t> match(targets::ExternalTargets& t, std::string_view text) {
        const auto found = link::externals::match_prefix(specs, text);
        if (!found) return std::nullopt;
        // The match runs on the copies, so the mark is also put on the real specification that the
        // copy stands for.
        t.specs[found->spec].state |= targets::kSpecMatched;
        return found->spec;
    }
};

// The name of the web document a link names, and the key of its page within it: the key starts
// after the authority (and its '/').
struct WebKey {
    size_t key_start = 0;
    size_t prefix_end = 0;
};
// Splits a link name into the prefix that names its web document and the key of the page inside
// it. With a host at 7 of length 9 and a '/' behind it, the authority ends at 16, and both
// key_start and prefix_end are 17: the slash belongs to the prefix.
std::expected<WebKey, Refusal> web_key(std::string_view text) {
    const auto parts = link::split_url(text);
    if (!parts) return std::unexpected(kUnsplitName);
    size_t end = 0;
    // A start of 0 is read as a part that is absent. The last part present sets the end, so the
    // parts must stay in the order in which they stand in a url.
    for (const link::Part& p : {parts->user, parts->password, parts->host, parts->port}) {
        if (p.start != 0) end = size_t{p.start} + p.length;
    }
    const size_t cut = std::min(end, text.size());
    size_t m = cut;
    if (m < text.size() && text[m] == '/') ++m;
    WebKey k;
    k.key_start = m;
    // Without an authority the prefix runs to the end of the path, or over the whole text when
    // there is no path. The key then starts at 0, or at 1 after a leading '/', and so overlaps the
    // prefix.
    if (cut != 0) {
        k.prefix_end = m;
    } else if (parts->path.length != 0) {
        k.prefix_end = std::min<size_t>(size_t{parts->path.start} + parts->path.length, text.size());
    } else {
        k.prefix_end = text.size();
    }
    return k;
}

// The paragraph and character formats of the "Unresolved Links" page: black on white.
builder::ParaFormat unresolved_para_format() {
    builder::ParaFormat p = builder::default_para_format();
    // The text colour is flagged as set but not written, so it keeps the bytes that the default
    // format holds.
    builder::put_u32(p, builder::para::set_flags, builder::set::kTextColour | builder::set::kBackground);
    for (size_t i = 0; i < 3; ++i) p[builder::para::background + i] = 0xFF;
    return p;
}
builder::CharFormat unresolved_char_format() {
    builder::CharFormat c = builder::default_char_format();
    builder::put_u32(c, builder::chr::set_flags, builder::set::kTextColour | builder::set::kBackground);
    for (size_t i = 0; i < 3; ++i) c[builder::chr::background + i] = 0xFF;
    return c;
}

std::expected<void, Refusal> emit(Builder& b, std::string_view bytes) {
    if (!builder::append_text(b, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}))
        return std::unexpected(kTextEmission);
    return {};
}

// A page of a rooted path is named "file:///" and its path, "file:////usr/a.htm" on this system:
// the page of unresolved links shows it as the file url of that path, with one "file:///".
std::expected<void, Refusal> emit_listed_name(Builder& b, std::string_view name) {
    constexpr std::string_view kFilePrefix = "file:///";
    if (name.starts_with(kFilePrefix) && name.substr(kFilePrefix.size()).starts_with('/')) {
        FOLVANE_TRY(emit(b, kFilePrefix));
        name.remove_prefix(kFilePrefix.size() + 1);
    }
    return emit(b, name);
}

// Carries the state of one finish call. It refers to the converter and its builder without owning
// them, and copies the external specifications into m_prefixes when it is built.
class Flush {
  public:
    Flush(Converter& c, std::optional<std::string_view> unresolved)
        : m_c(c), m_b(c.builder), m_unresolved(unresolved), m_prefixes(c.builder.externals) {}

    std::expected<void, Refusal> run() {
        builder::close_page(m_b);
        builder::close_runs(m_b);
        // Names and their entries are parallel lists; the shorter length keeps an index valid in
        // both.
        const size_t names = std::min(m_b.names.size(), m_b.name_entries.size());
        for (size_t i = 0; i < names; ++i) {
            FOLVANE_TRY(resolve_name(static_cast<uint32_t>(i)));
        }
        // This loop is separate because several names can share one external specification. The
        // targets of all names are added by the loop above before the first specification is
        // numbered here.
        for (size_t i = 0; i < names; ++i) {
            FOLVANE_TRY(resolve_external(static_cast<uint32_t>(i)));
        }
        const bool web = (m_c.options.link_flags & link_bit::kUnresolvedWebLink) != 0;
        if (!m_unresolved && !web) return {};
        return list_unresolved(web);
    }

  private:
    // --- The name pass -----------------------------------------------------------------------

    std::expected<void, Refusal> resolve_name(uint32_t i) {
        // The links walked for a page come from this entry, while the target may come from another
        // entry at the end of an alias chain.
        const NameEntry& own = m_b.name_entries[i];
        if (own.link_count == 0) return {};
        uint32_t last = i;
        // A chain of aliases cannot usefully be longer than the number of names, so reaching this
        // limit means a ring, which is refused instead of followed forever.
        const size_t chain_limit = m_b.names.size();
        for (size_t steps = 0; (m_b.name_entries[last].flags & kAlias) != 0; ++steps) {
            // The meaning of target depends on the entry: the index of another name for an alias,
            // the index of a specification for an external name, and otherwise the byte offset of
            // a page record or a value qualified by target_kind.
            const uint32_t next = m_b.name_entries[last].target;
            if (next == kNone) return {};
            if (next >= m_b.name_entries.size() || steps >= chain_limit) return std::unexpected(kNamePass);
            last = next;
        }
        const NameEntry e = m_b.name_entries[last];
        // A name that never got a target is no error here. Its links keep the target kNone, by
        // which list_unresolved picks them out later.
        if (e.target == kNone) return {};
        if (e.target_kind == 1 || e.target_kind == 2) {
            return for_links(m_b, own.first_link, own.link_count, kNamePass,
                             [&](LinkRecord& l) -> std::expected<void, Refusal> {
                                 l.name = kNone;
                                 // From here on the fragment field holds a kind word, 0x40001 or
                                 // 0x40002, and must no longer be read as an offset into the
                                 // string store. Clearing the name goes with this.
                                 l.fragment = kPageKindWord + e.target_kind;
                                 l.target = e.target;
                                 return {};
                             });
        }
        if ((e.flags & builder::kNameExternal) != 0) return add_external_targets(last, e);
        if (e.target % builder::kPageRecordSize == 0)
            return resolve_page_links(own, e.target / builder::kPageRecordSize);
        return std::unexpected(kNamePass);
    }

    // The page key of an ExternalDocuments name.
    std::optional<std::string_view> external_key(uint32_t name) const {
        const std::string& text = m_b.names[name];
        // A name of exactly ten bytes passes and gives an empty page key.
        if (text.size() < kExternalKeyHead || text.size() > kMaxExternalName) return std::nullopt;
        return std::string_view(text).substr(kExternalKeyHead);
    }

    // Only registers the page and fragment of the links with the specification. The link records
    // stay as they are until resolve_external looks up the same key and fragment.
    std::expected<void, Refusal> add_external_targets(uint32_t name, const NameEntry& e) {
        if (!m_b.externals) return std::unexpected(kExternalName);
        if (e.target >= m_b.externals->specs.size()) return std::unexpected(Refusal(kSpecPastList));
        const auto key = external_key(name);
        if (!key) return std::unexpected(kExternalName);
        return for_links(m_b, e.first_link, e.link_count, kExternalName,
                         [&](LinkRecord& l) -> std::expected<void, Refusal> {
                             const auto fragment = fragment_of(m_b, l, kMaxFragment);
                             if (!fragment) return std::unexpected(kExternalName);
                             if (targets::add_target(*m_b.externals, e.target, *key, *fragment) == -1)
                                 return std::unexpected(kLongKeyAdded);
                             return {};
                         });
    }

    std::expected<void, Refusal> resolve_page_links(const NameEntry& own, uint32_t page_index) {
        if (page_index >= m_b.pages.size()) return std::unexpected(kNamePass);
        const builder::PageRecord page = m_b.pages[page_index];
        return for_links(
            m_b, own.first_link, own.link_count, kNamePass,
            [&](LinkRecord& l) -> std::expected<void, Refusal> {
                // Tested first because the target of a map use is the id of an image map, not a
                // position in the text.
                if (l.end == kMapUse && l.text_flag == kNone) return resolve_map_use(l, page);
                // The start of the page is the fallback: a link without a fragment, or with one
                // the page does not define, still resolves to the page itself.
                uint32_t value = page.start;
                if (page.anchors != 0 && l.fragment != kNone) {
                    // The table handle counts from 1, with 0 for none. A page that claims anchors
                    // but has no valid table is refused, not treated as a page without anchors.
                    if (page.anchor_table == 0 || page.anchor_table > m_b.anchor_tables.size())
                        return std::unexpected(kNamePass);
                    // 0xFFFF is the largest value a two-byte length can hold, so here a record
                    // fails only when it does not lie inside the store.
                    const auto fragment = store_record(m_b, l.fragment, 0xFFFF);
                    if (!fragment) return std::unexpected(kNamePass);
                    const builder::AnchorTable& table = m_b.anchor_tables[page.anchor_table - 1];
                    // The first anchor of the name wins.
                    if (const auto found = table.map.find(*fragment);
                        found && *found < table.positions.size())
                        value = table.positions[*found];
                }
                l.target = value;
                // For a bookmark link, start is an offset into the bookmark list. The entry keeps
                // its own target, so the value has to be written there as well as in the link.
                if (l.text_flag == kNone && (l.end >> kLinkKindShift & kLinkKindMask) == kBookmarkKind) {
                    builder::BookmarkEntry* entry = m_c.bookmarks.at_offset(l.start);
                    if (entry == nullptr) return std::unexpected(kNamePass);
                    entry->target = value;
                }
                return {};
            });
    }

    // A page without a map table, a fragment missing from it, or an entry of kNone leaves the link
    // without a target and is no error. A missing fragment or an id that the map list does not
    // hold is refused.
    std::expected<void, Refusal> resolve_map_use(LinkRecord& l, const builder::PageRecord& page) {
        const uint32_t handle = page.image_map[0];
        if (handle == 0) return {};
        if (l.fragment == kNone || handle > m_b.anchor_tables.size()) return std::unexpected(kNamePass);
        const auto fragment = store_record(m_b, l.fragment, 0xFFFF);
        if (!fragment) return std::unexpected(kNamePass);
        const builder::AnchorTable& table = m_b.anchor_tables[handle - 1];
        const auto found = table.map.find(*fragment);
        if (!found || *found >= table.positions.size()) return {};
        // In a map table the positions hold ids of recorded maps, not places in the text.
        const uint32_t id = table.positions[*found];
        if (id == kNone) return {};
        uint32_t* uses = map_uses(id);
        // The id is checked before the link is changed, so a link is not pointed at a map whose
        // use could not be counted.
        if (uses == nullptr) return std::unexpected(kNamePass);
        *uses += 1;
        l.target = id;
        return {};
    }

    // The use count of the image map recorded with this id; none when the map table holds none.
    uint32_t* map_uses(uint32_t id) {
        builder::RecordedMap* map = builder::map_with_id(m_b.maps, id);
        return map != nullptr ? &map->uses : nullptr;
    }

    // --- The ExternalDocuments pass ----------------------------------------------------------

    std::expected<void, Refusal> resolve_external(uint32_t i) {
        const NameEntry e = m_b.name_entries[i];
        // Aliases are not followed in this pass: an entry takes part when it carries the external
        // flag itself and has links.
        if ((e.flags & builder::kNameExternal) == 0 || e.link_count == 0) return {};
        if (!m_b.externals) return std::unexpected(kExternalPass);
        if (targets::number_targets(*m_b.externals, e.target) == 1)
            return std::unexpected(Refusal(kNumberingFailed));
        const auto key = external_key(i);
        if (!key) return std::unexpected(kExternalPass);
        return for_links(m_b, e.first_link, e.link_count, kExternalPass,
                         [&](LinkRecord& l) -> std::expected<void, Refusal> {
                             const auto fragment = fragment_of(m_b, l, kMaxFragment);
                             if (!fragment) return std::unexpected(kExternalPass);
                             const targets::FindAnswer a =
                                 targets::find_target(*m_b.externals, e.target, *key, *fragment);
                             // Only a failure whose value is kNone stops the flush. Other answers
                             // that are not Found leave the link as it was, so it can still be
                             // listed as unresolved.
                             if (a.tag == targets::FindTag::Failure && a.value == kNone)
                                 return std::unexpected(kLongKeyFound);
                             if (a.tag == targets::FindTag::Found) {
                                 l.name = kNone;
                                 l.fragment = kExternalKindWord;
                                 l.target = a.value;
                             }
                             return {};
                         });
    }

    // --- Unresolved links --------------------------------------------------------------------

    struct NamedLink {
        std::string_view name;
        std::string_view fragment;
    };
    // The views returned point into the name list and the string store, and hold only while
    // neither of them grows. A link without a target must still carry a valid name index, or it is
    // refused.
    std::expected<NamedLink, Refusal> named(const LinkRecord& l, size_t fragment_limit) const {
        if (l.name >= m_b.names.size() || l.name >= m_b.name_entries.size())
            return std::unexpected(kUnresolvedPage);
        const std::string& name = m_b.names[l.name];
        if (name.size() > kMaxListedName) return std::unexpected(kUnresolvedNameTooLong);
        const auto fragment = fragment_of(m_b, l, fragment_limit);
        if (!fragment) return std::unexpected(kUnresolvedPage);
        return NamedLink{name, *fragment};
    }

    // The two outcomes are independent. With web set, the targets are left to resolve_web_links,
    // even when a page is written too; without it, a link is pointed at its own line on the page.
    std::expected<void, Refusal> list_unresolved(bool web) {
        m_first_web_spec = kNone;
        m_last_web_spec = 0;
        if (m_unresolved) {
            // The new page takes the next free record: with three pages present, its name entry
            // targets 3 * kPageRecordSize. The builder's page state is then set by hand to make it
            // the open page, starting at the present end of the text.
            const auto page = static_cast<uint32_t>(m_b.pages.size());
            NameEntry entry;
            entry.target = page * builder::kPageRecordSize;
            const builder::NameKey added = builder::name_key(m_b, kUnresolvedName, entry);
            if (added.status != 0 || !added.added_or_found) return std::unexpected(kUnresolvedPage);
            m_b.open_page_record = entry.target;
            m_b.page_record_position = entry.target;
            m_b.current_page = added.index;
            m_b.opened_page = added.index;
            m_b.page_start = static_cast<uint32_t>(m_b.text.size());
            m_b.open_link_position = kNone;
        }

        std::vector<uint32_t> web_links;
        uint32_t unresolved = 0;
        // Taken once before the loop, so links that might be added while the page is written would
        // not be visited.
        const size_t present = m_b.links.size();
        for (size_t i = 0; i < present; ++i) {
            if (m_b.links[i].target != kNone) continue;
            ++unresolved;
            if (web) {
                web_links.push_back(static_cast<uint32_t>(i));
            } else if (m_unresolved) {
                // The introductory text is emitted only when a first unresolved link turns up, so
                // a document without any gets none.
                if (unresolved == 1) {
                    const builder::ParaFormat para = unresolved_para_format();
                    const builder::CharFormat chr = unresolved_char_format();
                    builder::push_style(m_b, builder::tag::block, &para, &chr);
                    FOLVANE_TRY(emit(m_b, *m_unresolved));
                }
                // Taken after the introductory text and before the name, so the link leads to the
                // start of its own line.
                m_b.links[i].target = static_cast<uint32_t>(m_b.text.size());
            }
            // Copied after the target is set, because the bookmark entry below takes its target
            // from this copy.
            const LinkRecord l = m_b.links[i];
            FOLVANE_TRY_ASSIGN(const auto link, named(l, kMaxListedName));
            if (m_unresolved) {
                FOLVANE_TRY(emit_listed_name(m_b, link.name));
                // The name "a.htm" with the fragment "top" is listed as "a.htm#top" on a line of
                // its own.
                if (l.fragment != kNone) {
                    FOLVANE_TRY(emit(m_b, "#"));
                    FOLVANE_TRY(emit(m_b, link.fragment));
                }
                FOLVANE_TRY(emit(m_b, "\n"));
            }
            if (web) {
                FOLVANE_TRY(add_web_target(link.name, link.fragment));
            }
            if (m_unresolved && l.text_flag == kNone && l.end == kBookmarkLink) {
                builder::BookmarkEntry* entry = m_c.bookmarks.at_offset(l.start);
                if (entry == nullptr) return std::unexpected(kUnresolvedPage);
                entry->target = l.target;
            }
        }

        // Runs after the loop because the targets of all unresolved links must be added before
        // their specifications are numbered and searched.
        if (web && !web_links.empty()) {
            FOLVANE_TRY(resolve_web_links(web_links));
        }
        if (m_unresolved) {
            if (unresolved != 0) {
                builder::pop_style(m_b);
                builder::close_page(m_b);
            } else {
                // Nothing was written, so the page opened above is withdrawn by resetting the
                // builder's page state, and close_page is not called for it.
                m_b.open_page_record = kNone;
                m_b.current_page = kNone;
                m_b.opened_page = kNone;
                m_b.page_start = 0;
            }
        }
        return {};
    }

    // An existing specification whose prefix matches is preferred. Otherwise one is made from the
    // link's own prefix, so later links to the same web document can match it instead of adding
    // another.
    std::expected<void, Refusal> add_web_target(std::string_view text, std::string_view fragment) {
        FOLVANE_TRY_ASSIGN(const auto k, web_key(text));
        const std::string_view key = text.substr(k.key_start);
        std::optional<size_t> spec;
        if (m_b.externals) spec = m_prefixes.match(*m_b.externals, text);
        if (!spec) {
            if (!m_b.externals) m_b.externals.emplace();
            const std::string prefix(text.substr(0, k.prefix_end));
            targets::TargetSpec added;
            added.path = prefix;
            added.prefix = prefix;
            added.options = link::kPrefixMayBeWhole;
            m_b.externals->specs.push_back(added);
            // The copy must be appended along with the real specification, or the match below
            // could not find it and later indexes would be off.
            m_prefixes.specs.push_back(PrefixSpecs::spec_of(added));
            spec = m_prefixes.match(*m_b.externals, text);
            // If even the new specification does not match, the link is left without a target
            // rather than refused.
            if (!spec) return {};
            const auto y = static_cast<uint32_t>(*spec);
            // Keeps the lowest and highest index matched after a specification was added;
            // resolve_web_links numbers everything between them. Matches 4 and then 6 give the
            // range 4 to 6.
            m_first_web_spec = m_first_web_spec == kNone ? y : std::min(m_first_web_spec, y);
            m_last_web_spec = std::max(m_last_web_spec, y);
        }
        if (targets::add_target(*m_b.externals, static_cast<uint32_t>(*spec), key, fragment) == -1)
            return std::unexpected(kLongKeyAdded);
        return {};
    }

    std::expected<void, Refusal> resolve_web_links(const std::vector<uint32_t>& web_links) {
        if (m_first_web_spec != kNone) {
            for (uint32_t y = m_first_web_spec; y <= m_last_web_spec; ++y)
                targets::number_targets(*m_b.externals, y);
        }
        for (const uint32_t i : web_links) {
            LinkRecord& l = m_b.links[i];
            FOLVANE_TRY_ASSIGN(const auto link, named(l, kMaxFragment));
            // The key is cut from the name exactly as add_web_target cut it; a different cut would
            // look for a target that was never added.
            FOLVANE_TRY_ASSIGN(const auto k, web_key(link.name));
            if (!m_b.externals) continue;
            const auto spec = m_prefixes.match(*m_b.externals, link.name);
            if (!spec) continue;
            const targets::FindAnswer a = targets::find_target(*m_b.externals, static_cast<uint32_t>(*spec),
                                                               link.name.substr(k.key_start), link.fragment);
            if (a.tag == targets::FindTag::Failure && a.value == kNone) return std::unexpected(kLongKeyFound);
            if (a.tag != targets::FindTag::Found) continue;
            if (l.text_flag == kNone) {
                // A link without text keeps its name, fragment and kind, and is marked by the top
                // bit alone: a bookmark link's 0x10000 becomes 0x80010000.
                l.end |= kWebTargetBit;
            } else {
                l.name = kNone;
                l.fragment = kExternalKindWord;
            }
            l.target = a.value;
        }
        return {};
    }

    Converter& m_c;
    Builder& m_b;
    std::optional<std::string_view> m_unresolved;
    PrefixSpecs m_prefixes;
    // kNone stands for an empty range and is tested before the range is used, so the 0 in
    // m_last_web_spec is not taken for a real index.
    uint32_t m_first_web_spec = kNone;
    uint32_t m_last_web_spec = 0;
};

}  // namespace

// What counts is whether a text is given, not whether it holds anything: an empty text still asks
// for the page, while nullopt asks for none.
std::expected<void, base::Refusal> Converter::finish(std::optional<std::string_view> unresolved_text) {
    return Flush(*this, unresolved_text).run();
}

}  // namespace folvane::css_engine
