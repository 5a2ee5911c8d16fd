// The legacy engine's page content as it hands it to the layout: blocks of text lines and
// tables, tables of cells that hold runs or further blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace folvane::legacy::model {

// Style flags of a run.
inline constexpr uint8_t kItalic = 0x01;     // i
inline constexpr uint8_t kUnderline = 0x02;  // u, ins
inline constexpr uint8_t kBold = 0x04;       // b, strong

struct Run {
    std::string text;  // UTF-8, possibly empty
    std::vector<std::string> anchors;
    std::optional<std::string> link;
    uint8_t style = 0;
};
using Line = std::vector<Run>;

enum class BlockKind : uint8_t { Paragraph = 0, Loose = 1, Heading = 2, Bulleted = 3, Numbered = 4 };
enum class Alignment : uint8_t { Left = 0, Center = 1, Right = 2 };

struct TextBlock {
    BlockKind kind = BlockKind::Paragraph;
    uint8_t heading_level = 0;  // 1 to 6 for h1 to h6
    bool break_lines = false;   // every line must end with a line break
    Alignment alignment = Alignment::Left;
    std::vector<Line> lines;
    // A text file's text, held whole: its one line holds one run, each of whose lines (ended by
    // LF) is laid out as a paragraph of its own, as a block of one line would be: an empty line
    // as a line break, but the first when the run has anchors. A block per line would cost
    // several times the text.
    bool text_file = false;
};

struct Width {
    bool set = false;
    uint8_t unit = 0;
    uint32_t value = 0;
};

struct Block;

// Every cell of a document is held until the layout reaches it: the small members follow the large
// ones, so that no padding comes between them.
struct Cell {
    std::vector<Run> runs;      // when it does not hold blocks
    std::vector<Block> blocks;  // when it does
    Width width;
    uint32_t colspan = 1;
    uint32_t rowspan = 1;
    std::optional<Alignment> alignment;  // the cell's own alignment
    bool holds_blocks = false;
    bool header = false;  // th
};
using Row = std::vector<Cell>;

struct TableBlock {
    std::vector<Row> rows;
    Width width;
    uint8_t border = 0;
    uint32_t line = 0;    // of its <table> tag in its page, from 1; 0 unknown
    uint32_t column = 0;  // of that tag in its line, from 1
};

struct Block {
    std::variant<TextBlock, TableBlock> content;
};

// The blocks of all pages in page order; `page_starts` holds the index of each page's first
// block (empty: one page from block 0).
struct Document {
    std::vector<Block> blocks;
    std::vector<size_t> page_starts;
};

}  // namespace folvane::legacy::model
