/*
 * Adds cells to a table whose cells hold only indexes into its shared lists of runs and blocks, so
 * each index is taken before the content is appended, and a run put in later shifts the indexes
 * after it.
 */
#include "legacy/page.hpp"

#include <limits>
#include <stdexcept>

namespace folvane::legacy {

namespace {

// A table's runs and cells are counted in 32 bits, as a run list's texts are.
uint32_t table_index(size_t n) {
    if (n > std::numeric_limits<uint32_t>::max())
        throw std::length_error("more than 4 Gi runs or cells in one table");
    return static_cast<uint32_t>(n);
}

LegacyCell& new_cell(std::vector<LegacyRow>& rows) {
    if (rows.empty()) rows.emplace_back();
    return rows.back().emplace_back();
}

}  // namespace

// The cell returned lies in its row's vector: adding another cell may leave the reference
// dangling.
LegacyCell& TableBlock::add_runs_cell(RunRange cell_runs) {
    const uint32_t first = table_index(runs.size());
    for (const RunView run : cell_runs) runs.push_back(run);
    LegacyCell& cell = new_cell(rows);
    cell.content = CellContent::Runs;
    cell.first = first;
    cell.count = table_index(runs.size()) - first;
    return cell;
}

LegacyCell& TableBlock::add_blocks_cell(std::vector<Block> blocks) {
    const uint32_t first = table_index(cell_blocks.size());
    cell_blocks.push_back(std::move(blocks));
    LegacyCell& cell = new_cell(rows);
    cell.content = CellContent::Blocks;
    cell.first = first;
    return cell;
}

void TableBlock::push_front(LegacyCell& cell, const RunView& run) {
    // Called for its check alone, which throws before anything is changed.
    table_index(runs.size() + 1);
    runs.insert(cell.first, run);
    bool after = false;
    for (LegacyRow& row : rows)
        for (LegacyCell& other : row) {
            // Tested before the flag is set, so the cell itself keeps its start: with starts 0, 2
            // and 5, a run put before the second cell's leaves 0, 2 and 6.
            if (after && other.content == CellContent::Runs) ++other.first;
            if (&other == &cell) after = true;
        }
    ++cell.count;
}

}  // namespace folvane::legacy
