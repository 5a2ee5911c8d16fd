// A broken link of a page: a link that leads to no file, in the historic form of the warnings of
// the legacy engine and of the historic link check. crawl::broken_links finds them.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace folvane::diag {

struct BrokenLink {
    std::optional<size_t> line;  // of the link's tag in the page, from 1
    std::string page;            // the page's name relative to the start folder, or its display path
    std::string link;            // as written
    std::string target;          // the resolved target, as displayed
    std::string reason;          // "file not found", "a folder, not a file", or why the file there
                                 // cannot be opened ("not a regular file: cannot be opened")
    // Where the diagnostic is located: the page's absolute path as the disk spells it, and the
    // column of the link's tag (16-bit units from 1, as the page checks count them) when the line
    // is known. `page` is for the historic message, whose words predate the locations.
    std::string file;
    std::optional<size_t> column;
    bool operator==(const BrokenLink&) const = default;
};

// The text form shows at most this many broken links of a run; the closing line gives the total.
inline constexpr uint64_t BROKEN_LINKS_SHOWN = 100;

// The line that closes the broken links of a run in the text form, for n above 0. It carries the
// code of the warnings it counts, as the count lines of a document do.
inline std::string broken_links_count_line(uint64_t n) {
    if (n <= BROKEN_LINKS_SHOWN)
        return fmt::format("warning[L0001]: {} broken {} (see warnings above)", n, n == 1 ? "link" : "links");
    return fmt::format("warning[L0001]: {} broken links (the first {} are shown above)", n,
                       BROKEN_LINKS_SHOWN);
}

}  // namespace folvane::diag
