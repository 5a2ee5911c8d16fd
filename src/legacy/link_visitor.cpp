#include "legacy/link_visitor.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/paths.hpp"
#include "crawl/identity.hpp"
#include "crawl/links.hpp"
#include "crawl/patterns.hpp"

namespace folvane::legacy {

namespace {

std::string page_link(uint64_t page, const std::unordered_set<std::string>& anchors,
                      const std::optional<std::string>& name) {
    if (name && anchors.contains(*name)) return fmt::format("#p{}:{}", page, *name);
    return fmt::format("#p{}:", page);
}

}  // namespace

std::optional<uint64_t> LinkContext::page_of(const std::string& path) {
    if (const auto it = m_found.find(path); it != m_found.end()) return it->second;
    const std::optional<uint64_t> page = look_up(path);
    m_found.emplace(path, page);
    return page;
}

std::optional<uint64_t> LinkContext::look_up(const std::string& path) {
    if (const auto it = exact_pages.find(path); it != exact_pages.end()) return it->second;
    // Not written as a page of the set names it: the file that the disk holds under that name
    // may still be one, else the case-blind match.
    if (!exact_pages.empty()) {
        if (const std::optional<std::string> on_disk = base::paths::resolve_on_disk(path);
            on_disk && *on_disk != path)
            if (const auto it = exact_pages.find(*on_disk); it != exact_pages.end()) return it->second;
        if (!m_files) {
            // Of two paths of one file, the first page of the set keeps it.
            m_files.emplace();
            for (const auto& [page_path, page] : exact_pages) {
                auto [it, fresh] = m_files->try_emplace(crawl::file_identity(page_path), page);
                if (!fresh) it->second = std::min(it->second, page);
            }
        }
        if (const auto it = m_files->find(crawl::file_identity(path)); it != m_files->end())
            return it->second;
    }
    if (const auto it = pages.find(crawl::page_identity(path)); it != pages.end()) return it->second;
    return std::nullopt;
}

LinkContext::ResolvedLinks& LinkContext::resolved_from(std::string_view page_path,
                                                       dom::charset::EncodingId charset) {
    return m_resolved[crawl::resolution_key(page_path, charset)];
}

std::optional<std::string> LinkVisitor::rewrite(std::string_view link) const {
    auto found = m_resolved.find(link);
    if (found == m_resolved.end()) found = m_resolved.emplace(link, resolve(link)).first;
    const LinkContext::Resolved& resolved = found->second;
    if (resolved.own_anchor) return page_link(m_page, m_context.anchors.at(m_page), resolved.text);
    return resolved.text;
}

// A link resolves against the folder of its page alone (`crawl::resolve_href`).
LinkContext::Resolved LinkVisitor::resolve(std::string_view link) const {
    const crawl::LinkTarget target = crawl::resolve_href(m_page_path, link, m_charset);
    if (auto* anchor = std::get_if<crawl::AnchorTarget>(&target)) return {true, std::move(anchor->name)};
    const auto* file = std::get_if<crawl::FileTarget>(&target);
    if (!file) return {};
    if (const std::optional<uint64_t> page = m_context.page_of(file->path))
        return {false, page_link(*page, m_context.anchors.at(*page), file->fragment)};
    if (!m_context.base_folder) return {};
    const std::optional<std::string> raw_key =
        crawl::resolve_href_from(*m_context.base_folder, m_page_path, link);
    if (!raw_key) return {};
    const std::string key = crawl::ExternalPrefixes::compared_key(*raw_key);
    const std::optional<size_t> i = m_context.externals.match(key);
    if (!i) return {};
    if (*i < m_context.externals_applied.size()) m_context.externals_applied[*i] = true;
    return {false, fmt::format("ext:s{}\x01{}\x01{}", *i, key, file->fragment.value_or(""))};
}

void LinkVisitor::operator()(legacy::RunList& runs) const {
    // A text file's one long run, or any list without anchors and links, stays as it is.
    if (std::none_of(runs.begin(), runs.end(), [](const legacy::RunView& run) {
            return run.kind == legacy::RunKind::Anchor || run.link.has_value();
        }))
        return;
    // The runs are written again: a new name or link seldom fits where the old one was.
    legacy::RunList rewritten;
    std::string name;
    std::optional<std::string> link;
    for (legacy::RunView run : runs) {
        if (run.kind == legacy::RunKind::Anchor) {
            name = fmt::format("p{}:{}", m_page, run.text);
            run.text = name;
        } else if (run.link) {
            if ((link = rewrite(*run.link))) run.link = *link;
        }
        rewritten.push_back(run);
    }
    // Built run by run from nothing: it holds only what its runs use.
    rewritten.shrink_to_fit();
    runs = std::move(rewritten);
}

}  // namespace folvane::legacy
