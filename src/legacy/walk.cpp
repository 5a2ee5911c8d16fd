/*
 * Collects anchor names from runs, puts a page's start anchor before its first runs and chooses
 * the name a page goes by. The anchor is placed by a depth-first search in document order that
 * ends at the first place able to take it.
 */
#include "legacy/walk.hpp"

#include <fmt/format.h>

#include "base/paths.hpp"

namespace folvane::legacy {

void collect_anchors::operator()(const RunList& runs) const {
    for (const RunView r : runs)
        if (r.kind == RunKind::Anchor) names.emplace(r.text);
}

namespace {

// Whether the blocks held runs to put `run` in front of.
bool put_in_front(std::vector<Block>& blocks, const RunView& run) {
    for (Block& b : blocks) {
        if (auto* t = std::get_if<TextBlock>(&b.content)) {
            // A text block takes the anchor even when it has no runs yet.
            t->runs.push_front(run);
            return true;
        }
        if (auto* table = std::get_if<TableBlock>(&b.content))
            for (LegacyRow& row : table->rows)
                for (LegacyCell& cell : row) {
                    if (cell.content == CellContent::Runs) {
                        // Cells find their runs in the table's one list by place, so the insertion
                        // goes through the table, with the cell named.
                        table->push_front(cell, run);
                        return true;
                    }
                    if (put_in_front(table->blocks_of(cell), run)) return true;
                }
    }
    return false;
}

}  // namespace

void put_page_start_anchor(std::vector<Block>& blocks, uint64_t page) {
    const std::string name = fmt::format("p{}:", page);
    // The result is ignored: a page with no text block and no cell holding runs gets no anchor.
    // Page 12 gets "p12:".
    put_in_front(blocks, RunView{RunKind::Anchor, name, {}, std::nullopt, {}});
}

std::string page_name(const LegacyPage& page, std::string_view path) {
    // A title that is present but empty is still used.
    if (page.title) return *page.title;
    const std::string_view stem = base::paths::file_stem(path);
    if (!stem.empty()) return std::string(stem);
    return "Untitled";
}

}  // namespace folvane::legacy
