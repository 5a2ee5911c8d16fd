#include "init/links.hpp"

#include <algorithm>
#include <string_view>
#include <variant>

#include "base/ascii.hpp"
#include "crawl/identity.hpp"
#include "crawl/links.hpp"

namespace folvane::init {
namespace {

// The link's words as the prefix match reads them: what leads them skipped, and up to its fragment
// or query.
std::string_view words_of(std::string_view link) {
    while (!link.empty() && (link.front() == '.' || link.front() == '/' || link.front() == '\\'))
        link.remove_prefix(1);
    return link.substr(0, link.find_first_of("#?"));
}

}  // namespace

LinkedPages::LinkedPages(const std::vector<dir::WalkEntry>& pages) {
    for (size_t k = 0; k < pages.size(); ++k) {
        m_by_identity.try_emplace(crawl::page_identity(pages[k].path), k);
        m_by_place.try_emplace(base::ascii::lowered(dir::href_of(pages[k])), k);
    }
}

std::vector<size_t> LinkedPages::of(const dir::WalkEntry& page, const legacy::DecodedPage& text) const {
    std::vector<size_t> out;
    const auto add = [&](const auto& map, const std::string& key) {
        if (const auto found = map.find(key); found != map.end()) out.push_back(found->second);
    };
    for (const std::string& link : crawl::extract_links(text.text)) {
        const crawl::LinkTarget target = crawl::resolve_href(page.path, link, text.read_in);
        if (const auto* file = std::get_if<crawl::FileTarget>(&target))
            add(m_by_identity, crawl::page_identity(file->path));
        add(m_by_place, base::ascii::lowered(words_of(link)));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<WrittenLink> LinkedPages::written(const dir::WalkEntry& page,
                                              const legacy::DecodedPage& text) const {
    std::vector<WrittenLink> out;
    for (const std::string& link : crawl::extract_links(text.text)) {
        const crawl::LinkTarget target = crawl::resolve_href(page.path, link, text.read_in);
        const auto* file = std::get_if<crawl::FileTarget>(&target);
        if (file == nullptr) continue;
        const auto found = m_by_identity.find(crawl::page_identity(file->path));
        const std::string_view words = words_of(link);
        if (found == m_by_identity.end() || words.empty()) continue;
        WrittenLink written{std::string(words), found->second};
        if (std::find(out.begin(), out.end(), written) == out.end()) out.push_back(std::move(written));
    }
    return out;
}

}  // namespace folvane::init
