#include "crawl/walk.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <unordered_map>

#include "base/paths.hpp"
#include "crawl/identity.hpp"
#include "crawl/links.hpp"
#include "dom/charset/page.hpp"
#include "format/pdb.hpp"
#include "link/kind.hpp"
#include "link/source_url.hpp"

namespace folvane::crawl {
namespace {

struct QueueEntry {
    std::string path;
    uint32_t depth = 0;
    std::string key;
    bool text = false;  // a text file: a page of the document, whose words are no links
};

// What a link came to the first time its page's folder met it: a link resolves against the folder of
// its page alone, and a target once queued is seen, so the same text from another page of that folder
// comes to the same.
enum class Outcome : uint8_t { Passed, Excluded, OtherDocument };

// Whether the key starts with any of the prefixes; each that it starts with is marked as met.
bool starts_with_any(std::string_view key, const ExternalPrefixes& prefixes, std::vector<bool>& met) {
    const std::string compared = ExternalPrefixes::compared_key(key);
    bool any = false;
    for (std::optional<size_t> i = prefixes.match(compared); i; i = prefixes.match(compared, *i + 1)) {
        met[*i] = true;
        any = true;
    }
    return any;
}

// One walk's state, from its start pages to its last queued page.
struct Walk {
    explicit Walk(const PageFilters& walk_filters) : filters(walk_filters) {}

    const PageFilters& filters;
    std::string start_folder;  // the first start page's folder, which page keys start from
    // Under SubDirOnly, the start pages as the patterns see them, whose folders hold the pages.
    std::vector<std::string> sources;
    std::deque<QueueEntry> queue;
    // A page enters the set when it is queued: it is never queued twice, nor retried after a
    // failed read. The set holds files, not spellings: a folder link that loops back adds
    // nothing new, and two files whose names differ only in case are both read. Each file with the
    // path it was queued by.
    std::unordered_map<FileIdentity, std::string, FileIdentityHash> seen;
    // Pages link the same few files thousands of times: each path asks the disk once a walk.
    std::unordered_map<std::string, FileIdentity> identities;
    std::unordered_map<std::string, std::unordered_map<std::string, Outcome>> outcomes_by_folder;
    WalkResult result;
};

Walk open_walk(std::span<const std::string> start_pages, const PageFilters& filters) {
    Walk walk(filters);
    if (!start_pages.empty()) {
        if (auto parent = base::paths::parent(base::paths::absolute_path(start_pages.front())))
            walk.start_folder = std::move(*parent);
    }
    walk.result.prefixes_met.assign(filters.external_prefixes.size(), false);
    if (filters.sub_dir_only)
        for (const std::string& start : start_pages)
            walk.sources.push_back(path_text(base::paths::absolute_path(start)));
    return walk;
}

bool in_a_source_folder(const Walk& walk, const std::string& path) {
    const std::string text = path_text(path);
    return std::any_of(walk.sources.begin(), walk.sources.end(),
                       [&](const std::string& source) { return link::in_source_folder(text, source); });
}

const FileIdentity& identity_of(Walk& walk, const std::string& path) {
    auto found = walk.identities.find(path);
    if (found == walk.identities.end()) found = walk.identities.emplace(path, file_identity(path)).first;
    return found->second;
}

// Whether `path` leads to a file not queued yet; a file queued by another path gets this one as
// another of its names.
bool first_reached(Walk& walk, const std::string& path) {
    const auto [queued, fresh] = walk.seen.try_emplace(identity_of(walk, path), path);
    if (fresh || queued->second == path) return fresh;
    std::vector<std::string>& others = walk.result.other_names[queued->second];
    if (std::find(others.begin(), others.end(), path) == others.end()) others.push_back(path);
    return false;
}

void queue_start_pages(Walk& walk, std::span<const std::string> start_pages) {
    for (const std::string& start : start_pages) {
        std::string path = base::paths::absolute_path(start);
        if (!first_reached(walk, path)) continue;
        std::string key = page_key(walk.start_folder, path);
        walk.queue.push_back({std::move(path), 0, std::move(key)});
    }
}

// Queues the target of a link met for the first time in its page's folder.
Outcome follow(Walk& walk, const QueueEntry& entry, dom::charset::EncodingId charset, const std::string& link,
               uint32_t depth) {
    const PageFilters& filters = walk.filters;
    if (filters.excludes(link)) return Outcome::Excluded;
    const LinkTarget target = resolve_href(entry.path, link, charset);
    const auto* file = std::get_if<FileTarget>(&target);
    if (file == nullptr) return Outcome::Passed;
    // A text file is a page of the document too, as the css engine converts it.
    const bool html = is_html_page(file->path);
    const bool text_file = !html && is_text_file(std::span(&file->path, 1), false);
    if (!html && !text_file) return Outcome::Passed;
    if (filters.excludes(path_text(file->path))) return Outcome::Excluded;
    const auto key_of = [&] {
        auto from_start = resolve_href_from(walk.start_folder, entry.path, link);
        return from_start ? std::move(*from_start) : page_key(walk.start_folder, file->path);
    };
    // Without prefixes the key only names a page queued now: most links lead to pages seen.
    std::optional<std::string> key;
    if (!filters.external_prefixes.empty()) {
        key = key_of();
        if (starts_with_any(*key, filters.external_prefixes, walk.result.prefixes_met))
            return Outcome::OtherDocument;
    }
    if (filters.sub_dir_only && !in_a_source_folder(walk, file->path)) return Outcome::Passed;
    if (first_reached(walk, file->path))
        walk.queue.push_back({file->path, depth, key ? std::move(*key) : key_of(), text_file});
    return Outcome::Passed;
}

struct EntryText {
    std::string text;
    dom::charset::EncodingId charset = dom::charset::EncodingId::Utf8;
};

// Why a queued file is no page of the walk: it cannot be read (a missing file), or it holds a
// document this program writes, which is no page whatever its name.
enum class NotAPage : uint8_t { Unread, Document };

// A text file is only opened, to its header: its words are no links.
std::expected<EntryText, NotAPage> read_entry(const QueueEntry& entry) {
    if (entry.text) {
        const auto head = base::paths::read_file_head(entry.path, folvane_format::pdb::HEADER_SIZE);
        if (!head) return std::unexpected(NotAPage::Unread);
        if (link::kind::is_document(*head)) return std::unexpected(NotAPage::Document);
        return EntryText{};
    }
    auto read = read_page_string(entry.path);
    if (!read) return std::unexpected(NotAPage::Unread);
    if (link::kind::is_document(base::bytes_of(*read))) return std::unexpected(NotAPage::Document);
    dom::charset::PageText page = dom::charset::decode_page(std::move(*read));
    return EntryText{std::move(page.text), page.charset.encoding};
}

// Follows the links of a page read, each text once in its folder.
void follow_page_links(Walk& walk, const QueueEntry& entry, const EntryText& page, bool keep_links) {
    const uint32_t depth = entry.depth + 1;
    // A link resolves against its page's folder, and in the page's charset.
    std::unordered_map<std::string, Outcome>& outcomes =
        walk.outcomes_by_folder[resolution_key(entry.path, page.charset)];
    std::vector<PageLink> links = extract_page_links(page.text);
    for (PageLink& link : links) {
        auto [known, first] = outcomes.try_emplace(keep_links ? link.value : std::move(link.value));
        if (first) known->second = follow(walk, entry, page.charset, known->first, depth);
        if (known->second == Outcome::Excluded) ++walk.result.excluded;
        if (known->second == Outcome::OtherDocument) ++walk.result.other_documents;
    }
    if (keep_links)
        walk.result.links.insert_or_assign(entry.path, TextLinks::of(page.text, std::move(links)));
}

}  // namespace

std::string walk_summary(const WalkResult& result) {
    return fmt::format(
        "Followed links: {} pages, {} links to other documents, {} links excluded, {} missing files\n",
        result.pages.size(), result.other_documents, result.excluded, result.missing.size());
}

WalkResult follow_links(std::span<const std::string> start_pages, const PageFilters& filters, bool quiet,
                        const WalkProgress& progress, base::Console& console, bool keep_links) {
    Walk walk = open_walk(start_pages, filters);
    queue_start_pages(walk, start_pages);
    WalkResult& result = walk.result;
    while (!walk.queue.empty()) {
        QueueEntry entry = std::move(walk.queue.front());
        walk.queue.pop_front();
        std::expected<EntryText, NotAPage> page = read_entry(entry);
        if (!page) {
            if (page.error() == NotAPage::Unread) result.missing.push_back(std::move(entry.path));
            continue;
        }
        result.keys.insert_or_assign(page_identity(entry.path), std::move(entry.key));
        result.pages.push_back(entry.path);
        if (progress) progress(WalkReading{result.pages.size(), walk.queue.size()});
        if (entry.text || entry.depth >= filters.max_depth) continue;
        follow_page_links(walk, entry, *page, keep_links);
    }

    if (progress) progress(WalkClosing{result.pages.size()});
    if (!quiet) base::write_out_or_stop(console, walk_summary(result));
    return std::move(walk.result);
}

}  // namespace folvane::crawl
