// Small builders of legacy blocks for the layout and assembly tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "legacy/model.hpp"

namespace folvane::sdoc::test {

namespace model = folvane::legacy::model;
using namespace model;

inline Run text(std::string t, uint8_t style = 0) {
    return Run{std::move(t), {}, std::nullopt, style};
}
inline Run link(std::string t, std::string target) {
    return Run{std::move(t), {}, std::move(target), 0};
}
// The name goes into the run's list of anchors. With the default empty text the run adds no
// characters and only marks a place.
inline Run anchor(std::string name, std::string t = "") {
    return Run{std::move(t), {std::move(name)}, std::nullopt, 0};
}

inline Block block(BlockKind kind, std::vector<Line> lines, uint8_t level = 0) {
    TextBlock b;
    b.kind = kind;
    b.heading_level = level;
    b.lines = std::move(lines);
    return Block{std::move(b)};
}
// All the runs form one line, so `paragraph({})` is a block with one empty line, not a block
// without lines.
inline Block paragraph(std::vector<Run> runs) {
    return block(BlockKind::Paragraph, {std::move(runs)});
}
inline Block heading(uint8_t level, std::string t) {
    return block(BlockKind::Heading, {{text(std::move(t))}}, level);
}

// A cell as a test writes it, its content with it; `table` puts the content in the table's lists.
struct TestCell : Cell {
    std::vector<Run> runs;
    std::vector<Block> blocks;
};
using TestRow = std::vector<TestCell>;

inline TestCell cell(std::vector<Run> runs, uint16_t colspan = 1, uint16_t rowspan = 1) {
    TestCell c;
    c.runs = std::move(runs);
    c.colspan = colspan;
    c.rowspan = rowspan;
    return c;
}
// `holds_blocks` has to be set together with the blocks: `table` passes on only the list this flag
// selects, so blocks in a cell without it would be dropped.
inline TestCell cell_of_blocks(std::vector<Block> blocks) {
    TestCell c;
    c.holds_blocks = true;
    c.blocks = std::move(blocks);
    return c;
}
inline TestCell sized(TestCell c, uint32_t width) {
    c.width = Width{true, 1, width};
    return c;
}
inline Block table(std::vector<TestRow> rows, uint8_t border = 0) {
    TableBlock t;
    for (TestRow& row : rows) {
        // The row is added before its cells and also when it has none, so `{}` among the rows
        // stays in the table as an empty row.
        t.add_row();
        for (TestCell& c : row) {
            if (c.holds_blocks)
                t.add_cell(c, std::move(c.blocks));
            else
                t.add_cell(c, std::move(c.runs));
        }
    }
    t.border = border;
    return Block{std::move(t)};
}

}  // namespace folvane::sdoc::test
