#include "legacy/link_visitor.hpp"

#include <fmt/format.h>

#include "base/paths.hpp"
#include "crawl/identity.hpp"
#include "crawl/links.hpp"

namespace folvane::crawl {

namespace {

std::string page_link(uint64_t page, const std::unordered_set<std::string>& anchors,
                      const std::optional<std::string>& name) {
    if (name && anchors.contains(*name)) return fmt::format("#p{}:{}", page, *name);
    return fmt::format("#p{}:", page);
}

}  // namespace

std::optional<std::string> LinkVisitor::rewrite(std::string_view link) const {
    const LinkTarget target = resolve_href(m_page_path, link);
    if (const auto* anchor = std::get_if<AnchorTarget>(&target))
        return page_link(m_page, m_context.anchors.at(m_page), anchor->name);
    const auto* file = std::get_if<FileTarget>(&target);
    if (!file) return std::nullopt;
    if (const auto it = m_context.pages.find(page_identity(file->path)); it != m_context.pages.end())
        return page_link(it->second, m_context.anchors.at(it->second), file->fragment);
    if (!m_context.base_folder) return std::nullopt;
    const std::optional<std::string> raw_key = resolve_href_from(*m_context.base_folder, m_page_path, link);
    if (!raw_key) return std::nullopt;
    std::string_view key = *raw_key;
    while (key.starts_with("../")) key.remove_prefix(3);
    const std::string lower_key = base::paths::lower_case(key);
    for (size_t i = 0; i < m_context.externals.size(); ++i)
        if (lower_key.starts_with(base::paths::lower_case(m_context.externals[i].prefix)))
            return fmt::format("ext:s{}\x01{}\x01{}", i, lower_key, file->fragment.value_or(""));
    return std::nullopt;
}

void LinkVisitor::operator()(legacy::RunList& runs) const {
    for (legacy::LegacyInline& run : runs) {
        if (auto* anchor = std::get_if<legacy::AnchorRun>(&run)) {
            anchor->name = fmt::format("p{}:{}", m_page, anchor->name);
            continue;
        }
        std::optional<std::string>* link = nullptr;
        if (auto* t = std::get_if<legacy::TextRun>(&run)) link = &t->link;
        else if (auto* b = std::get_if<legacy::BreakRun>(&run)) link = &b->link;
        if (!link || !*link) continue;
        if (std::optional<std::string> rewritten = rewrite(**link)) *link = std::move(rewritten);
    }
}

}  // namespace folvane::crawl
