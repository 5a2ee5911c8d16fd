#include "legacy/walk.hpp"

#include <fmt/format.h>

#include "base/paths.hpp"

namespace folvane::legacy {

void collect_anchors::operator()(const RunList& runs) const {
    for (const LegacyInline& r : runs)
        if (const auto* a = std::get_if<AnchorRun>(&r)) names.insert(a->name);
}

void page_start_anchor::operator()(RunList& runs) {
    if (!pending) return;
    runs.insert(runs.begin(), AnchorRun{fmt::format("p{}:", page)});
    pending = false;
}

std::string page_name(const LegacyPage& page, std::string_view path) {
    if (page.title) return *page.title;
    const std::string_view stem = base::paths::file_stem(path);
    if (!stem.empty()) return std::string(stem);
    return "Untitled";
}

}  // namespace folvane::legacy
