/*
 * Builds two lookups over a vector of site pages, one by file identity and one by lower-cased
 * href, and uses both to turn the links of one decoded page into positions in that vector. The
 * constructor fills the maps and `of` only reads them. A position has meaning only against the
 * vector given to the constructor, in the same order.
 */
#include "init/links.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/ascii.hpp"
#include "crawl/identity.hpp"
#include "crawl/links.hpp"

namespace folvane::init {
namespace {

// The link's words as the prefix match reads them: what leads them skipped, and up to its fragment
// or query.
std::string_view words_of(std::string_view link) {
    // "../Docs/a.htm#top" becomes "Docs/a.htm", while "#top" alone becomes empty.
    while (!link.empty() && (link.front() == '.' || link.front() == '/' || link.front() == '\\'))
        link.remove_prefix(1);
    return link.substr(0, link.find_first_of("#?"));
}

}  // namespace

LinkedPages::LinkedPages(const std::vector<dir::WalkEntry>& pages) {
    for (size_t k = 0; k < pages.size(); ++k) {
        // try_emplace keeps the first entry under a key, so if positions 3 and 7 share one, links
        // lead to 3.
        m_by_identity.try_emplace(crawl::page_identity(pages[k].path), k);
        m_by_place.try_emplace(base::ascii::lowered(dir::href_of(pages[k])), k);
    }
}

PageLinks LinkedPages::of(const dir::WalkEntry& page, const legacy::DecodedPage& text) const {
    PageLinks out;
    std::set<std::pair<size_t, std::string>> written;  // the page and words of each kept
    const auto add = [&](const auto& map, const std::string& key) {
        if (const auto found = map.find(key); found != map.end()) out.pages.push_back(found->second);
    };
    for (const std::string& link : crawl::extract_links(text.text)) {
        const crawl::LinkTarget target = crawl::resolve_href(page.path, link, text.read_in);
        const std::string_view words = words_of(link);
        if (const auto* file = std::get_if<crawl::FileTarget>(&target)) {
            const auto found = m_by_identity.find(crawl::page_identity(file->path));
            if (found != m_by_identity.end()) {
                out.pages.push_back(found->second);
                // Words are compared with their case kept, so "A.htm" and "a.htm" are two entries
                // even for one page.
                if (!words.empty() && written.emplace(found->second, std::string(words)).second)
                    out.written.push_back({std::string(words), found->second});
            }
        }
        // Runs for links that resolved to a file too, so one link can push the same position
        // twice.
        add(m_by_place, base::ascii::lowered(words));
    }
    // unique drops only neighbouring equals, so the sort must come first: {4, 1, 4} becomes {1, 4,
    // 4}, then {1, 4}.
    std::sort(out.pages.begin(), out.pages.end());
    out.pages.erase(std::unique(out.pages.begin(), out.pages.end()), out.pages.end());
    return out;
}

}  // namespace folvane::init
