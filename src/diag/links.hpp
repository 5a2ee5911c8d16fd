// The broken links of a page: links that lead to no file, in the historic form of the warnings
// of the legacy engine and of the historic link check.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "crawl/patterns.hpp"

namespace folvane::diag {

struct BrokenLink {
    std::optional<size_t> line;  // of the link's tag in the page, from 1
    std::string page;            // the page's name relative to the start folder, or its display path
    std::string link;            // as written
    std::string target;          // the resolved target, as displayed
    std::string reason;          // "file not found" or "a folder, not a file"
    bool operator==(const BrokenLink&) const = default;
};

// Targets already looked up in a run, by page identity: whether each is a regular file.
using KnownTargets = std::unordered_map<std::string, bool>;

// The broken links of one page, in the order of its links: links that an exclude pattern matches
// (as written or as a resolved path) and links to other documents are passed over; each missing
// target is reported once per page and looked up on disk once per run.
std::vector<BrokenLink> broken_links(const std::optional<std::string>& base_folder,
                                     std::string_view page_path, std::string_view page_text,
                                     const crawl::PageFilters& filters, KnownTargets& known);

// The same, under the name the page readers use.
inline std::vector<BrokenLink> read_page_source(const std::optional<std::string>& base_folder,
                                                std::string_view page_path, std::string_view page_text,
                                                const crawl::PageFilters& filters, KnownTargets& known) {
    return broken_links(base_folder, page_path, page_text, filters, known);
}

}  // namespace folvane::diag
