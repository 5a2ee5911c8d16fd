// The link walk: gathers the pages of one document by following local links breadth first from
// its start pages, through the exclude patterns and the ExternalDocuments prefixes; linked text
// files are pages too, whose words are not read for links. It reads
// each page once, keeps only page identities and paths between pages, and never converts,
// judges or writes anything.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/console.hpp"
#include "crawl/links.hpp"
#include "crawl/patterns.hpp"

namespace folvane::crawl {

// Of a page the walk reached by several paths (a symbolic link to its file, its name in another letter
// case), every other path, in the order met, keyed by the path it was read by.
using OtherNames = std::unordered_map<std::string, std::vector<std::string>>;

struct WalkResult {
    std::vector<std::string> pages;    // absolute paths, in the order read
    std::vector<std::string> missing;  // absolute paths whose reading failed, in the order met
    std::unordered_map<std::string, std::string> keys;  // page identity -> key (path from the start folder)
    uint64_t other_documents = 0;                       // links that led to an ExternalDocuments prefix
    // Of each ExternalDocuments prefix of the filters: whether the walk stopped at a link by it.
    std::vector<bool> prefixes_met;
    uint64_t excluded = 0;  // links that an exclude pattern matched
    LinksByPage links;      // of each page read for links, when asked: for the broken-link check
    OtherNames other_names;
};

// After each page read: the pages read so far and the entries still queued.
struct WalkReading {
    uint64_t pages_read = 0;
    uint64_t waiting = 0;
};
// Once at the end.
struct WalkClosing {
    uint64_t pages_found = 0;
};
using WalkEvent = std::variant<WalkReading, WalkClosing>;
using WalkProgress = std::function<void(const WalkEvent&)>;

// Unless quiet, prints the "Followed links: " line on standard output at the end. Never fails:
// a page that cannot be read goes to `missing` and the walk goes on. With `keep_links`, the links
// of each page read for them are kept in the result.
WalkResult follow_links(std::span<const std::string> start_pages, const PageFilters& filters, bool quiet,
                        const WalkProgress& progress, base::Console& console, bool keep_links = false);

// "Followed links: {} pages, {} links to other documents, {} links excluded, {} missing files\n"
std::string walk_summary(const WalkResult& result);

}  // namespace folvane::crawl
