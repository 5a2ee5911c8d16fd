#include "legacy/walk.hpp"

#include <fmt/format.h>

#include "base/paths.hpp"

namespace folvane::legacy {

void collect_anchors::operator()(const RunList& runs) const {
    for (const RunView r : runs)
        if (r.kind == RunKind::Anchor) names.emplace(r.text);
}

void page_start_anchor::operator()(RunList& runs) {
    if (!pending) return;
    const std::string name = fmt::format("p{}:", page);
    runs.push_front(RunView{RunKind::Anchor, name, {}, std::nullopt, {}});
    pending = false;
}

std::string page_name(const LegacyPage& page, std::string_view path) {
    if (page.title) return *page.title;
    const std::string_view stem = base::paths::file_stem(path);
    if (!stem.empty()) return std::string(stem);
    return "Untitled";
}

}  // namespace folvane::legacy
