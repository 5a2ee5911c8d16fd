// Walks over the runs of a block list, and the small visitors of the page-set conversion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "legacy/page.hpp"

namespace folvane::legacy {

// Calls `visit` with the runs of every text block and of every table (the runs of all its cells
// holding runs, in one list), descending into cells that hold blocks; rules are passed over. Block
// trees are at most two levels deep (the reader flattens nested tables), so the descent is bounded.
template <typename Blocks, typename Visit>
void walk_run_lists(Blocks& blocks, Visit&& visit) {
    for (auto& b : blocks) {
        if (auto* t = std::get_if<TextBlock>(&b.content)) {
            visit(t->runs);
        } else if (auto* table = std::get_if<TableBlock>(&b.content)) {
            visit(table->runs);
            for (auto& cell_blocks : table->cell_blocks) walk_run_lists(cell_blocks, visit);
        }
    }
}

template <typename Visit>
void walk_runs(const std::vector<Block>& blocks, Visit&& visit) {
    walk_run_lists(blocks, visit);
}

// The same walk, with runs that the visitor may change. It keeps the number of runs of each list
// it is given: the cells of a table find their runs in its list by place.
template <typename Visit>
void walk_links(std::vector<Block>& blocks, Visit&& visit) {
    walk_run_lists(blocks, visit);
}

// Adds the name of every Anchor of the runs to a set.
struct collect_anchors {
    std::unordered_set<std::string>& names;
    void operator()(const RunList& runs) const;
};

// Puts the anchor of a page's start ("p", the page number, ":") in front of the page's first runs:
// those of its first text block or cell holding runs, in document order, descending into cells
// that hold blocks.
void put_page_start_anchor(std::vector<Block>& blocks, uint64_t page);

// The page's title; else the file name of `path` without its last extension; else "Untitled".
std::string page_name(const LegacyPage& page, std::string_view path);

}  // namespace folvane::legacy
