// ExternalDocuments targets: recording, numbering and finding the pages and anchors of other
// documents that links point at.
#include "css_engine/targets.hpp"

#include "base/ascii.hpp"

namespace folvane::css_engine::targets {

namespace {

// Masks off the top bit, so both kNotTarget (0) and kUnnumbered (0x80000000) answer false. What
// remains is a number given by number_targets, which starts at 1.
bool numbered(int32_t n) {
    return (static_cast<uint32_t>(n) & 0x7FFFFFFFU) != 0;
}

}  // namespace

// Success is the empty optional; a value is a refusal code. Pages and anchors are created on first
// sight and found again through the maps, so repeating a target adds nothing.
std::optional<int32_t> add_target(ExternalTargets& t, uint32_t spec, std::string_view page_key,
                                  std::string_view fragment) {
    if (spec >= t.specs.size()) return kUnnumbered;
    TargetSpec& s = t.specs[spec];
    // The spec's table is made before the key length is checked, so a key over the limit still
    // leaves an empty table behind.
    if (s.table < 0) {
        s.table = static_cast<int32_t>(t.tables.size());
        t.tables.emplace_back();
    }
    if (page_key.size() > kMaxKey) return -1;
    TargetTable& table = t.tables[static_cast<size_t>(s.table)];
    // Only the map key is folded: "Page.HTM" and "page.htm" share one entry, which keeps the
    // spelling that came first.
    std::string key = base::ascii::lowered(page_key);
    uint32_t page = 0;
    if (auto it = table.page_map.find(key); it != table.page_map.end()) {
        page = it->second;
    } else {
        page = static_cast<uint32_t>(table.pages.size());
        // The page starts as kNotTarget because a link to one of its anchors creates it too, and
        // that alone must not make the page itself a target.
        table.pages.push_back(PageEntry{std::string(page_key), std::nullopt, {}, kNotTarget});
        table.page_map.emplace(std::move(key), page);
    }
    PageEntry& entry = table.pages[page];
    if (fragment.empty()) {
        if (entry.number == kNotTarget) entry.number = kUnnumbered;
        return std::nullopt;
    }
    if (!entry.anchors) entry.anchors.emplace();
    if (fragment.size() > kMaxKey) return -1;
    const std::string name(fragment);
    if (auto it = entry.anchor_map.find(name); it != entry.anchor_map.end()) {
        AnchorEntry& a = (*entry.anchors)[it->second];
        if (a.number == kNotTarget) a.number = kUnnumbered;
        return std::nullopt;
    }
    // The index is read before the push, so it equals the position the new anchor is about to
    // take.
    entry.anchor_map.emplace(name, static_cast<uint32_t>(entry.anchors->size()));
    entry.anchors->push_back({name, kUnnumbered});
    return std::nullopt;
}

// A spec that was numbered is skipped on a second call. One without a table returns 0 unmarked, so
// it can still be numbered after its first target arrives.
uint32_t number_targets(ExternalTargets& t, uint32_t spec) {
    if (spec >= t.specs.size()) return 1;
    TargetSpec& s = t.specs[spec];
    if ((s.state & kSpecNumbered) != 0 || s.table < 0) return 0;
    const auto table_index = static_cast<uint64_t>(s.table);
    TargetTable& table = t.tables[static_cast<size_t>(s.table)];
    const size_t groups_before = t.page_groups.size();
    const size_t targets_before = t.targets.size();
    // Pages and their anchors are numbered from last to first. With no earlier targets, pages A
    // (itself a target, anchors x and y) and B (a target) give B 1, A 2, y 3, x 4.
    for (size_t p = table.pages.size(); p-- > 0;) {
        PageEntry& entry = table.pages[p];
        uint32_t counted = 0;
        // kUnnumbered is negative as a signed value, so this takes just the waiting pages and
        // passes over kNotTarget.
        if (entry.number < 0) {
            t.targets.emplace_back(PageTarget{});
            // The size after the insertion is the one-based number; the target's index is one
            // less.
            entry.number = static_cast<int32_t>(t.targets.size());
            counted += 1;
        }
        if (entry.anchors) {
            for (size_t a = entry.anchors->size(); a-- > 0;) {
                AnchorEntry& anchor = (*entry.anchors)[a];
                if (anchor.number >= 0) continue;
                t.targets.emplace_back(AnchorTarget{table_index, p, a});
                anchor.number = static_cast<int32_t>(t.targets.size());
                counted += 1;
            }
        }
        if (counted > 0) t.page_groups.push_back({table_index, p, counted});
    }
    if (t.targets.size() > targets_before) {
        t.spec_groups.push_back({spec, static_cast<uint32_t>(t.page_groups.size() - groups_before),
                                 static_cast<uint32_t>(t.targets.size() - targets_before)});
    }
    s.state |= kSpecNumbered;
    return 0;
}

// Found carries the stored number minus one, an index into targets. A target that was added but
// not yet numbered answers NotFound, so numbering has to come first.
FindAnswer find_target(const ExternalTargets& t, uint32_t spec, std::string_view page_key,
                       std::string_view fragment) {
    if (spec >= t.specs.size()) return {FindTag::Failure, 0x80000000U};
    const TargetSpec& s = t.specs[spec];
    if (page_key.size() > kMaxKey) return {FindTag::Failure, 0xFFFFFFFFU};
    if (s.table < 0) return {FindTag::NotFound, 0};
    const TargetTable& table = t.tables[static_cast<size_t>(s.table)];
    auto it = table.page_map.find(base::ascii::lowered(page_key));
    if (it == table.page_map.end()) return {FindTag::NotFound, 0};
    const PageEntry& entry = table.pages[it->second];
    if (fragment.empty()) {
        if (!numbered(entry.number)) return {FindTag::NotFound, 0};
        return {FindTag::Found, static_cast<uint32_t>(entry.number - 1)};
    }
    if (fragment.size() > kMaxKey) return {FindTag::Failure, 0xFFFFFFFFU};
    if (!entry.anchors) return {FindTag::NotFound, 0};
    auto a = entry.anchor_map.find(std::string(fragment));
    if (a == entry.anchor_map.end()) return {FindTag::NotFound, 0};
    const int32_t n = (*entry.anchors)[a->second].number;
    if (!numbered(n)) return {FindTag::NotFound, 0};
    return {FindTag::Found, static_cast<uint32_t>(n - 1)};
}

}  // namespace folvane::css_engine::targets
