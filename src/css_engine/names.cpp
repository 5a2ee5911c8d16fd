// Page keys, the name list, links and the anchors of a page.
#include <algorithm>
#include <array>
#include <utility>

#include "base/bytes.hpp"
#include "base/paths.hpp"
#include "css_engine/builder.hpp"
#include "format/try.hpp"
#include "link/url.hpp"

namespace folvane::css_engine::builder {

namespace {

using base::bytes_of;

// The bound on a page's key in name_key and on a fragment in link(); exactly 32000 bytes still
// pass.
constexpr size_t kMaxKeyBytes = 32000;

// A name that may become a page stands for its file: an excluded link or a link into another
// document keeps its own name.
bool may_be_page(const NameEntry& entry) {
    return (entry.flags & (kNameExcluded | kNameExternal)) == 0;
}

using link::is_file_url;

// Whether the file a spelling reached was found at the path the held spelling names (the disk
// spells the name so): the file the held spelling names, asked just now.
bool found_at_held_path(const base::paths::FoundFile& file, std::string_view held) {
    // Both paths are made absolute before they are compared, so a relative and a full form of one
    // place agree. A held spelling that gives no local path counts as not found there.
    const std::optional<std::string> path = link::local_file_path(held);
    return path && base::paths::absolute_path(*path) == base::paths::absolute_path(file.path);
}

// A url with the key of page name `index`, written otherwise than that name was: when it names
// another file than the name's, that file is the name's case twin. Each spelling is asked once.
void note_case_twin(Builder& b, uint32_t index, std::string_view written, uint32_t depth) {
    // The cheap tests come first, and `spellings_asked` then stops a repeated spelling before the
    // disk is asked again. A twin is noted only when both spellings reach files and the files' ids
    // differ.
    const std::string_view held = spelling(b, index);
    if (written == held || !may_be_page(b.name_entries[index])) return;
    if (!b.spellings_asked.emplace(written).second) return;
    const auto file = link::page_file(written);
    if (!file || found_at_held_path(*file, held)) return;
    if (const auto held_file = link::file_of(held); held_file && *held_file != file->id)
        b.case_twins.push_back({index, std::string(written), depth});
}

}  // namespace

// The spelling kept for a name, or its key when none was kept. `index` must be a valid name index.
// The result is a view into the builder, so take it again after names are added.
std::string_view spelling(const Builder& b, uint32_t index) {
    if (const auto held = b.spellings.find(index); held != b.spellings.end()) return held->second;
    return b.names[index];
}

// Resolves the href once more, against the opened page's kept spelling instead of its key. None
// when the page has no kept spelling, or when the result has no page part or equals `resolved`, so
// a caller gets a value only where the two differ.
std::optional<std::string> spelled_link(const Builder& b, std::string_view value, std::string_view resolved) {
    const auto page = b.spellings.find(b.opened_page);
    if (page == b.spellings.end()) return std::nullopt;
    const auto href = link::href_with(value, page->second, std::nullopt);
    if (!href || href->page().empty() || href->page() == resolved) return std::nullopt;
    return std::string(href->page());
}

std::expected<std::string, BuildError> key_of(std::string_view url) {
    auto key = link::url_key(url);
    if (!key) return std::unexpected(BuildError::TooLong);
    return std::move(*key);
}

// Three outcomes: an error when no key can be made, an empty optional when the name isn't listed,
// and otherwise the name's index with its entry.
std::expected<std::optional<Found>, BuildError> page_key(const Builder& b, std::string_view url) {
    FOLVANE_TRY_ASSIGN(auto key, key_of(url));
    const std::optional<uint32_t> index = b.name_map.find(key);
    if (!index || *index >= b.name_entries.size()) return std::optional<Found>{};
    return std::optional<Found>{Found{*index, b.name_entries[*index]}};
}

// Finds or adds a page name, first by key and then by the file it reaches. The status is negative
// on failure, NameKnown with the existing index when found, and 0 with the new index when added.
// On a find the `entry` passed in is not stored, so the caller updates the existing one itself, as
// link() does.
NameKey name_key(Builder& b, std::string_view url, const NameEntry& entry,
                 std::optional<std::string_view> spelled) {
    auto key = key_of(url);
    if (!key) return {std::to_underlying(key.error()), false, 0};
    if (key->size() > kMaxKeyBytes) return {std::to_underlying(BuildError::TooLong), false, 0};
    std::string_view written = spelled.value_or(url);
    // The key is stored before it is known to be new; these two values let the store be put back
    // when the name turns out to be listed.
    const size_t store = b.strings.size();
    const uint32_t last = b.last_string;
    store_string(b, bytes_of(*key));
    std::optional<uint32_t> found = b.name_map.find(*key);
    // The file is the one the url names as written (its key folds letter case), else the one the
    // disk holds under its names in the page's charset.
    std::optional<base::paths::FileId> file;
    std::string in_charset;
    if (may_be_page(entry) && is_file_url(*key)) {
        // A known key needs no file lookup here, only the check for a case twin. A new key asks
        // the disk, first as written and then in the page's charset.
        if (found) {
            note_case_twin(b, *found, written, entry.depth);
        } else {
            file = link::file_of(written);
            if (!file) {
                if (auto other = link::url_in_charset(written, b.names_charset)) {
                    // `written` becomes a view into in_charset, which is therefore declared
                    // outside this block: the view is used again when the spelling is kept.
                    in_charset = std::move(*other);
                    written = in_charset;
                    file = link::file_of(written);
                }
            }
        }
    }
    // Two different keys that reach one file become one name: the second takes the index of the
    // first, and nothing is added.
    if (file)
        if (const auto same = b.name_files.find(*file); same != b.name_files.end()) found = same->second;
    if (found) {
        b.strings.resize(store);
        b.last_string = last;
        return {std::to_underlying(BuildError::NameKnown), true, *found};
    }
    // `names` and `name_entries` grow together, and name_map, spellings and name_files refer to
    // them by this index. The key is moved into `names` only after name_map and the spelling test
    // have used it.
    const auto index = static_cast<uint32_t>(b.names.size());
    b.name_map.insert(*key, index);
    // Kept where it names a file, or a source: a link to no file is a page that is not read (a page of a
    // million broken links keeps no million spellings).
    if (written != *key && (file || entry.referrer == kNone)) b.spellings.emplace(index, written);
    b.names.push_back(std::move(*key));
    b.name_entries.push_back(entry);
    if (file) b.name_files.emplace(*file, index);
    return {0, true, index};
}

// Fills the builder's open link for `url`: finds or adds the page name, puts the link at the head
// of that name's chain, and stores the fragment. It doesn't append the record itself;
// link_without_text shows a caller doing so.
std::expected<void, BuildError> link(Builder& b, std::string_view url, bool follow, std::string_view fragment,
                                     std::optional<uint32_t> external,
                                     std::optional<std::string_view> spelled) {
    std::string key;
    std::string_view frag = fragment;
    std::string external_fragment;
    if (external) {
        // For an external link the fragment comes from the url, split at its last '#', and the
        // `fragment` argument is not used.
        const size_t hash = url.rfind('#');
        std::string_view page = url;
        if (hash != std::string_view::npos) {
            external_fragment.assign(url.substr(hash + 1));
            page = url.substr(0, hash);
        }
        frag = external_fragment;
        std::array<char, 10> hex{};
        constexpr std::string_view digits = "0123456789ABCDEF";
        // Takes the hex digits from the highest down, so external 0x1A and page "a.htm" give the
        // key "X0000001A:a.htm". The prefix keeps equal page names of different external documents
        // apart.
        for (int i = 0; i < 8; ++i) hex[static_cast<size_t>(i)] = digits[(*external >> (28 - 4 * i)) & 0xF];
        key = "X";
        key.append(hex.data(), 8);
        key.push_back(':');
        key.append(page);
    } else {
        key.assign(url);
    }

    // The byte offset the next record in `links` will have; the name's chain refers to the link by
    // it.
    const auto position = static_cast<uint32_t>(b.links.size() * kLinkRecordSize);
    std::optional<Found> found;
    // An empty url means the opened page itself, so it fails when no page is open. An external key
    // is never empty, thanks to its prefix.
    if (key.empty()) {
        if (b.opened_page == kNone || b.opened_page >= b.name_entries.size())
            return std::unexpected(BuildError::NotEstablished);
        found = Found{b.opened_page, b.name_entries[b.opened_page]};
    } else {
        FOLVANE_TRY_ASSIGN(found, page_key(b, key));
        if (found && !external && is_file_url(key))
            note_case_twin(b, found->index, spelled.value_or(url), follow ? b.page_depth + 1 : 0);
    }
    // A new name starts its own chain: this link is the first, and kNone ends it.
    if (!found) {
        b.open_link.next = kNone;
        NameEntry e;
        e.depth = follow ? b.page_depth + 1 : 0;
        e.referrer = b.page_number;
        e.first_link = position;
        e.link_count = 1;
        e.target = external ? *external : kNone;
        if (external) {
            e.flags = kNameExternal;
        } else if (follow) {
            // An excluded link still gets a name entry, only flagged. External links and links
            // that aren't followed don't go through the filter.
            FOLVANE_TRY_ASSIGN(const FilterAnswer filtered, filter_link(b, key));
            if (filtered == FilterAnswer::Excluded) e.flags = kNameExcluded;
        }
        const NameKey added = name_key(b, key, e, external ? std::nullopt : spelled);
        // page_key looks by key alone, while name_key may still find the name through its file.
        // The link then joins that name's chain below, and the entry built here is dropped.
        if (added.status == std::to_underlying(BuildError::NameKnown)) {
            found = Found{added.index, b.name_entries[added.index]};
        } else if (added.status < 0) {
            b.open_link.name = kNone;
            return std::unexpected(failure_of(added.status));
        } else if (!added.added_or_found) {
            return std::unexpected(BuildError::NotEstablished);
        } else {
            b.open_link.name = added.index;
        }
    }
    // The new link goes in front: with an earlier link at P1 and this one at P2, `next` becomes
    // P1, first_link P2, and the count rises by one. The chain thus runs from the newest link to
    // the oldest.
    if (found) {
        NameEntry& e = b.name_entries[found->index];
        b.open_link.name = found->index;
        b.open_link.next = e.first_link;
        e.first_link = position;
        e.link_count += 1;
    }
    if (!frag.empty()) {
        if (frag.size() > kMaxKeyBytes) {
            b.open_link.fragment = kNone;
            return std::unexpected(BuildError::TooLong);
        }
        b.open_link.fragment = store_string(b, bytes_of(frag));
    } else {
        b.open_link.fragment = kNone;
    }
    b.open_link_position = position;
    return {};
}

std::optional<base::Refusal> key_past_bound(const std::expected<void, BuildError>& linked,
                                            std::string_view url, std::string_view function) {
    // Tells two causes of TooLong apart: only when url_key itself fails for the url is this
    // refusal given. If a key can be made, as with an overlong fragment, the result is none and
    // the caller reports the status itself.
    if (linked || linked.error() != BuildError::TooLong || link::url_key(url)) return std::nullopt;
    return base::Refusal(function, link::kKeyPastBoundReason);
}

// Enters an anchor at the current end of the text. A repeated name keeps its first position and
// returns that place with kAnchorKnown. The table is made at the first anchor, and anchor_table
// holds its index plus one, 0 meaning none.
AnchorAnswer add_anchor_name(Builder& b, std::string_view name) {
    if (b.anchor_table == 0) {
        if (b.open_page_record == kNone) return {std::to_underlying(BuildError::NoPageOpen), 0};
        b.anchor_tables.emplace_back();
        b.anchor_table = static_cast<uint32_t>(b.anchor_tables.size());
        b.record_anchor_table = b.anchor_table;
        b.anchors_on_page = 0;
    }
    AnchorTable& table = b.anchor_tables[b.anchor_table - 1];
    const size_t store = b.strings.size();
    const uint32_t last = b.last_string;
    // Only the stored string is cut to 0xFFFF bytes. The map and `names` keep the full name, so
    // names that differ only beyond that length stay separate anchors.
    store_string(b, bytes_of(name.substr(0, std::min<size_t>(name.size(), 0xFFFF))));
    if (const std::optional<uint32_t> found = table.map.find(name)) {
        b.strings.resize(store);
        b.last_string = last;
        return {kAnchorKnown, *found};
    }
    const auto place = static_cast<uint32_t>(table.names.size());
    table.map.insert(name, place);
    table.names.emplace_back(name);
    table.positions.push_back(static_cast<uint32_t>(b.text.size()));
    b.anchors_on_page += 1;
    return {0, place};
}

}  // namespace folvane::css_engine::builder
