/*
 * Turns link targets and page anchors into numbered entries by looking both up in one anchor map.
 * The map has no order of its own, so the output order comes from the input links, the page index
 * and a sort.
 */
#include "sdoc/links.hpp"

#include <algorithm>
#include <charconv>

#include "base/ascii.hpp"

namespace folvane::sdoc {

std::vector<ResolvedLink> link_entries(const std::vector<ModelLink>& links,
                                       const std::vector<ResolvedLink>& resolved, const AnchorMap& anchors,
                                       const folvane_format::TargetNumbers& targets) {
    std::vector<ResolvedLink> out;
    for (const ModelLink& l : links) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(l.target.data());
        // A target that parses as external but has no number is dropped here; it is never tried as
        // an anchor name.
        if (auto ext = folvane_format::names::parse_ext_target({bytes, l.target.size()})) {
            const auto it = targets.find(*ext);
            if (it != targets.end()) out.push_back({l.start, l.length, 0x40000000u + it->second});
            continue;
        }
        // All leading '#' are stripped, so "top", "#top" and "##top" find the same anchor.
        std::string_view name = l.target;
        while (!name.empty() && name.front() == '#') name.remove_prefix(1);
        const auto it = anchors.find(std::string(name));
        if (it != anchors.end()) out.push_back({l.start, l.length, it->second});
    }
    out.insert(out.end(), resolved.begin(), resolved.end());
    return out;
}

std::vector<folvane_format::NameGroup> page_names(std::span<const std::string> names,
                                                  const AnchorMap& anchors) {
    const size_t pages = names.size();
    std::vector<std::vector<std::pair<std::string, uint32_t>>> per_page(pages);
    for (const auto& [key, value] : anchors) {
        if (key.size() < 2 || key[0] != 'p') continue;
        const size_t colon = key.find(':', 1);
        // A bare page key such as "p3:" has nothing after the colon and is skipped; the loop over
        // the pages looks it up itself.
        if (colon == std::string::npos || colon + 1 >= key.size()) continue;
        const std::string_view index = std::string_view(key).substr(1, colon - 1);
        // Only the canonical decimal form names a page: no sign, no leading zero.
        if (index.empty() || (index.size() > 1 && index[0] == '0')) continue;
        if (!std::all_of(index.begin(), index.end(), base::ascii::is_digit<char>)) continue;
        uint64_t i = 0;
        const auto [end, ec] = std::from_chars(index.data(), index.data() + index.size(), i);
        // An index too large for 64 bits fails in from_chars, and one past the last page is
        // dropped, so per_page[i] stays in range.
        if (ec != std::errc() || end != index.data() + index.size() || i >= pages) continue;
        per_page[i].emplace_back(key.substr(colon + 1), value);
    }
    std::vector<folvane_format::NameGroup> out;
    for (size_t i = 0; i < pages; ++i) {
        const auto it = anchors.find("p" + std::to_string(i) + ":");
        if (it == anchors.end()) continue;
        auto& list = per_page[i];
        // Map iteration order is arbitrary; sorting the pairs makes the output repeatable.
        std::stable_sort(list.begin(), list.end());
        out.push_back({names[i], it->second, std::move(list)});
    }
    return out;
}

}  // namespace folvane::sdoc
