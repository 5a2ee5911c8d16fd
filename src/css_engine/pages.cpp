/*
 * Turns the builder's page records into a checked table of page starts, then groups the pages by
 * flag into classes. The table comes first, as both groupings take it as input and answer the
 * distinct flags plus each page's index among them. One grouping counts and sorts directly; the
 * other interns a cell key per page and takes the order from the cell map.
 */
#include "css_engine/pages.hpp"

#include <algorithm>

#include "css_engine/cells.hpp"
#include "css_engine/refusals.hpp"

namespace folvane::css_engine::cells {

std::expected<std::vector<sdoc::PageStart>, base::Refusal> page_table(const std::vector<PageRecord>& pages,
                                                                      uint32_t text_length) {
    // Empty records count towards this bound too, as they are skipped only below.
    if (pages.size() > kMostPageRecords) return std::unexpected(refusal::kTooManyPages);
    std::vector<sdoc::PageStart> out;
    for (const PageRecord& p : pages) {
        if (p.start == p.end) continue;
        if (p.flags & kPageBackground) return std::unexpected(refusal::kPageBackground);
        if (p.flags > (kPageBackground | kPageHoldsTable)) return std::unexpected(refusal::kPageFlag);
        // Starts must rise strictly and lie inside the text; the comparison is with the last page
        // kept, not the last record.
        if (p.start >= text_length || (!out.empty() && p.start <= out.back().position))
            return std::unexpected(refusal::kPageStarts);
        // Only flags 0 and 2 get this far, so the stored flag is 0 or 1.
        out.push_back({p.start, static_cast<uint8_t>(p.flags >> 1)});
    }
    if (out.empty()) return std::unexpected(refusal::kNoPageText);
    return out;
}

// Equal counts keep the order of first appearance: flags 1, 0, 0, 1 give classes 1, 0 and page
// indices 0, 1, 1, 0.
PageClasses page_classes_stable(const std::vector<sdoc::PageStart>& table) {
    std::vector<std::pair<uint8_t, size_t>> counts;
    for (const sdoc::PageStart& p : table) {
        auto it =
            std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == p.flag; });
        if (it == counts.end())
            counts.emplace_back(p.flag, 1);
        else
            ++it->second;
    }
    std::stable_sort(counts.begin(), counts.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    PageClasses out;
    for (const auto& c : counts) out.classes.push_back(c.first);
    for (const sdoc::PageStart& p : table)
        out.of_page.push_back(static_cast<uint32_t>(
            std::find(out.classes.begin(), out.classes.end(), p.flag) - out.classes.begin()));
    return out;
}

PageClasses page_classes(const std::vector<sdoc::PageStart>& table) {
    CellKeyMap map;
    std::vector<uint32_t> keys;
    size_t added = 0;
    for (const sdoc::PageStart& p : table) {
        const uint8_t key[6] = {0x06, static_cast<uint8_t>(p.flag * 2), 0, 0, 0, 0};
        const Interned k = intern_cell(map, key, 0);
        if (k.added) ++added;
        keys.push_back(k.key);
    }
    PageClasses out;
    // The map holds `added` entries, so ordering them cannot fail.
    const auto order = order_cells(map, added).value_or(std::vector<std::pair<uint32_t, uint32_t>>{});
    // Undoes the doubling in the key: flag 1 was stored as 2 and comes back as 1. One bit is read,
    // so flags must be 0 or 1.
    for (const auto& [key, length] : order)
        out.classes.push_back(static_cast<uint8_t>((map.find_key(key)->bytes[1] >> 1) & 1));
    // Each entry's `order` is read only after order_cells has run.
    for (uint32_t key : keys) out.of_page.push_back(map.find_key(key)->order);
    return out;
}

}  // namespace folvane::css_engine::cells
