// A broken link of a page: a link that leads to no file, in the historic form of the warnings of
// the legacy engine and of the historic link check. crawl::broken_links finds them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace folvane::diag {

struct BrokenLink {
    std::optional<size_t> line;  // of the link's tag in the page, from 1
    std::string page;            // the page's name relative to the start folder, or its display path
    std::string link;            // as written
    std::string target;          // the resolved target, as displayed
    std::string reason;          // "file not found" or "a folder, not a file"
    bool operator==(const BrokenLink&) const = default;
};

}  // namespace folvane::diag
