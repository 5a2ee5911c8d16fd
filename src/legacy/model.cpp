/*
 * Counts the bytes that a block of page content holds outside itself, going down from the block
 * through its lines and runs, or through its table's lists and again into the blocks of cells;
 * each object's own size is counted by whatever holds it.
 */
#include "legacy/model.hpp"

#include "base/memory.hpp"

namespace folvane::legacy::model {

size_t RunMarks::held_bytes() const {
    size_t held = anchors.capacity() * sizeof(std::string);
    for (const std::string& name : anchors) held += base::memory::held_bytes(name);
    if (link) held += base::memory::held_bytes(*link);
    return held;
}

size_t Run::held_bytes() const {
    size_t held = base::memory::held_bytes(text);
    // The marks lie behind a pointer, so their own size counts here too.
    if (m_marks) held += sizeof(RunMarks) + m_marks->held_bytes();
    return held;
}

size_t TableBlock::held_bytes() const {
    if (!m_lists) return 0;
    const Lists& l = *m_lists;
    // Capacities, not sizes: room not yet filled is held as well.
    size_t held = sizeof(Lists) + l.cells.capacity() * sizeof(Cell) +
                  l.row_ends.capacity() * sizeof(uint32_t) + l.runs.capacity() * sizeof(PooledRun) +
                  base::memory::held_bytes(l.text) + l.marks.capacity() * sizeof(RunMarks) +
                  l.blocks.capacity() * sizeof(Block);
    for (const RunMarks& marks : l.marks) held += marks.held_bytes();
    // Qualified, since inside the member its own name hides the free function.
    for (const Block& block : l.blocks) held += model::held_bytes(block);
    return held;
}

size_t held_bytes(const Block& block) {
    if (const auto* table = std::get_if<TableBlock>(&block.content)) return table->held_bytes();
    const TextBlock& text = std::get<TextBlock>(block.content);
    size_t held = text.lines.capacity() * sizeof(Line);
    for (const Line& line : text.lines) {
        held += line.capacity() * sizeof(Run);
        for (const Run& run : line) held += run.held_bytes();
    }
    return held;
}

}  // namespace folvane::legacy::model
