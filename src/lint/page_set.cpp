/*
 * Walks the given pages once, in order, sending each broken link to the writer as soon as it is
 * found, so nothing is collected first. One cache of looked-up targets and one running count are
 * shared by all the pages.
 */
#include "lint/page_set.hpp"

#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "crawl/broken_links.hpp"
#include "crawl/links.hpp"
#include "diag/links.hpp"
#include "lint/link_diagnostic.hpp"

namespace folvane::lint::links {

void check_pages(std::span<const std::string> pages, const crawl::PageFilters& filters, bool all,
                 const EventWriter& write) {
    // The front of an empty span must not be read below.
    if (pages.empty()) return;
    // Pages are shown relative to the folder of the first one.
    std::optional<std::string> start_folder;
    if (auto parent = base::paths::parent(base::paths::absolute_path(pages.front())))
        start_folder = *parent;
    else
        start_folder = std::string();
    crawl::KnownTargets known;  // each target looked up on disk once in the call
    uint64_t broken = 0;
    for (const std::string& page : pages) {
        const std::string absolute = base::paths::absolute_path(page);
        const auto read = crawl::read_page_text(absolute);
        if (!read) continue;
        for (const diag::BrokenLink& link : crawl::broken_links(start_folder, absolute, read->text, filters,
                                                                known, read->charset.encoding)) {
            // Counted before the cap is tested and also past it, since the closing line needs the
            // full total.
            ++broken;
            if (all || broken <= diag::BROKEN_LINKS_SHOWN) {
                const diag::Diagnostic d = link_diagnostic(link);
                write(progress::DiagnosticEvent{d});
            }
        }
    }
    // The total is also written when the cap was not reached: 3 broken links give 3 diagnostics
    // and then the line.
    if (broken != 0 && !all) {
        const std::string line = diag::broken_links_count_line(broken);
        write(progress::Line{line});
    }
}

}  // namespace folvane::lint::links
