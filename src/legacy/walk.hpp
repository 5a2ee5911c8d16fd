// Walks over the runs of a block list, and the small visitors of the page-set conversion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "legacy/page.hpp"

namespace folvane::legacy {

// Calls `visit` with the runs of every text block and of every cell holding runs, in document
// order, descending into cells that hold blocks; rules are passed over. Block trees are at most
// two levels deep (the reader flattens nested tables), so the descent is bounded.
template <typename Visit>
void walk_runs(const std::vector<Block>& blocks, Visit&& visit) {
    for (const Block& b : blocks) {
        if (const auto* t = std::get_if<TextBlock>(&b.content)) {
            visit(t->runs);
        } else if (const auto* table = std::get_if<TableBlock>(&b.content)) {
            for (const LegacyRow& row : table->rows)
                for (const LegacyCell& cell : row) {
                    if (cell.content == CellContent::Runs)
                        visit(cell.runs);
                    else
                        walk_runs(cell.blocks, visit);
                }
        }
    }
}

// The same walk, with runs that the visitor may change.
template <typename Visit>
void walk_links(std::vector<Block>& blocks, Visit&& visit) {
    for (Block& b : blocks) {
        if (auto* t = std::get_if<TextBlock>(&b.content)) {
            visit(t->runs);
        } else if (auto* table = std::get_if<TableBlock>(&b.content)) {
            for (LegacyRow& row : table->rows)
                for (LegacyCell& cell : row) {
                    if (cell.content == CellContent::Runs)
                        visit(cell.runs);
                    else
                        walk_links(cell.blocks, visit);
                }
        }
    }
}

// Adds the name of every Anchor of the runs to a set.
struct collect_anchors {
    std::unordered_set<std::string>& names;
    void operator()(const RunList& runs) const;
};

// Puts the anchor of a page's start ("p", the page number, ":") in front of the first runs of
// the page that it is given.
struct page_start_anchor {
    uint64_t page = 0;
    bool pending = true;
    void operator()(RunList& runs);
};

// The page's title; else the file name of `path` without its last extension; else "Untitled".
std::string page_name(const LegacyPage& page, std::string_view path);

}  // namespace folvane::legacy
