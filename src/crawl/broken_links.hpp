// The broken links of a page: links that lead to no file, looked up on disk through the link
// resolution of the walk.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "crawl/links.hpp"
#include "crawl/patterns.hpp"
#include "diag/diagnostic.hpp"
#include "diag/links.hpp"

namespace folvane::crawl {

// Where a link leads when it leads to no file.
struct MissingTarget {
    std::string identity;  // the target's page identity: reported once per page
    std::string target;    // the resolved target, as displayed
    std::string reason;
};

// What a run (one base folder, one filter set) has learnt of its links. A site's pages share most of
// their links, so each link text is judged once per folder of the pages holding it (a link resolves
// against its page's folder alone), each resolved path is folded into its identity once, and each
// identity looked up on disk once.
struct KnownTargets {
    std::unordered_map<std::string, std::string> identities;  // resolved path -> page identity
    std::unordered_map<std::string, bool> files;              // page identity -> a regular file
    // page folder and charset -> link as written -> its missing target, none when the link is passed
    // over or leads to a file
    std::unordered_map<std::string, std::unordered_map<std::string, std::optional<MissingTarget>>> links;
    // What the link walk read of each page, when it walked: a page whose text is the one it read
    // is not scanned again.
    const LinksByPage* walked = nullptr;
};

// The broken links of one page, in the order of its links: links that an exclude pattern matches
// (as written or as a resolved path) and links to other documents are passed over; each missing
// target is reported once per page and looked up on disk once per run. `charset`: the charset the
// page is read in (`resolve_href`). `place` gives the line and column of a link's tag from its offset
// in the text, by the rule of the run's other places in that page; without one, lines and 16-bit
// units, as the page checks count a page they read as Unicode.
using PlaceOf = std::function<diag::Position(size_t offset)>;
std::vector<diag::BrokenLink> broken_links(const std::optional<std::string>& base_folder,
                                           std::string_view page_path, std::string_view page_text,
                                           const PageFilters& filters, KnownTargets& known,
                                           dom::charset::EncodingId charset, const PlaceOf& place = {});

}  // namespace folvane::crawl
