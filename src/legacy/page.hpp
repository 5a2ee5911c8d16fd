// The legacy engine's page: blocks of inline runs, horizontal rules and tables, as its HTML
// reader builds them from one page and as the page-set conversion joins several pages into one
// document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "diag/diagnostic.hpp"
#include "legacy/runs.hpp"

namespace folvane::legacy {

enum class LegacyStyle : uint8_t {
    Paragraph = 0,  // text begun inside p, li, dd, dt, h1-h6, pre or blockquote
    Loose = 1,      // text begun elsewhere
    Heading = 2,
    ListItem = 3,
    Preformatted = 4,  // text inside pre
    Quote = 5,         // text begun after a blockquote start
    PlainText = 6,     // the whole text of a text file, every character as written, lines ended by LF
};

inline constexpr uint8_t kAlignLeft = 0;
inline constexpr uint8_t kAlignCenter = 1;
inline constexpr uint8_t kAlignRight = 2;
inline constexpr uint8_t kAlignNone = 255;  // cells only

struct LegacyWidth {
    enum class Kind : uint8_t { None, Percent, Pixels };
    Kind kind = Kind::None;
    uint32_t value = 0;
    static constexpr LegacyWidth percent(uint32_t n) { return {Kind::Percent, n}; }
    static constexpr LegacyWidth pixels(uint32_t n) { return {Kind::Pixels, n}; }
    bool operator==(const LegacyWidth&) const = default;
};

struct TextBlock {
    uint8_t align = kAlignLeft;
    // False only for a paragraph ended by the end of the body or of the page while no block
    // element was open.
    bool enclosed = true;
    LegacyStyle style = LegacyStyle::Paragraph;
    uint8_t level = 0;  // heading level 1-6, or list depth from 1
    bool ordered = false;
    uint32_t number = 0;
    uint32_t list_id = 0;
    RunList runs;  // never empty, but for the PlainText of an empty file
    bool operator==(const TextBlock&) const = default;
};

// An `hr`.
struct RuleBlock {
    bool operator==(const RuleBlock&) const = default;
};

struct Block;

enum class CellContent : uint8_t { Runs, Blocks };

// The most columns or rows a cell spans, as the reader caps its colspan and rowspan.
inline constexpr uint16_t kMostCellSpan = 32000;

// A table of a large page set holds hundreds of thousands of cells, each kept to the end of the
// document: a cell holds no text of its own but finds it in its table, and keeps to 24 bytes.
struct LegacyCell {
    // Of a cell holding Runs: its runs are `count` runs of its table's `runs` from `first`. Of a
    // cell holding Blocks: its blocks are its table's `cell_blocks[first]`.
    uint32_t first = 0;
    uint32_t count = 0;
    LegacyWidth width;
    uint16_t colspan = 1;  // 1 to kMostCellSpan
    uint16_t rowspan = 1;  // 1 to kMostCellSpan
    CellContent content = CellContent::Runs;
    bool header = false;  // a th
    uint8_t align = kAlignNone;
    bool operator==(const LegacyCell&) const = default;
};
static_assert(sizeof(LegacyCell) <= 24);

using LegacyRow = std::vector<LegacyCell>;

struct TableBlock {
    std::vector<LegacyRow> rows;
    // The runs of all its cells holding runs, cell after cell, and the blocks of each cell holding
    // blocks (few): one buffer for the table rather than a few for each cell.
    RunList runs;
    std::vector<std::vector<Block>> cell_blocks;
    LegacyWidth width;
    uint8_t border = 0;
    // The line of its `<table>` tag in the page, from 1 (0: not read from a page), and its column, as
    // the page checks place it (`PageColumns`), for the messages about it; where a table stands is
    // not what it is.
    uint32_t line = 0;
    uint32_t column = 0;

    RunRange runs_of(const LegacyCell& cell) const { return {runs, cell.first, cell.count}; }
    std::vector<Block>& blocks_of(const LegacyCell& cell) { return cell_blocks[cell.first]; }
    const std::vector<Block>& blocks_of(const LegacyCell& cell) const { return cell_blocks[cell.first]; }
    // A cell of the table holding the given runs, at the end of its last row.
    LegacyCell& add_runs_cell(RunRange cell_runs);
    // A cell of the table holding the given blocks, at the end of its last row.
    LegacyCell& add_blocks_cell(std::vector<Block> blocks);
    // Puts a run in front of the runs of `cell`, one of the table's cells holding runs; the cells
    // after it find theirs one further on.
    void push_front(LegacyCell& cell, const RunView& run);
    bool operator==(const TableBlock& o) const;
};

// The alternative's index is the block's tag: 0 text, 1 rule, 2 table. The reader never puts a
// table inside a cell (it flattens nested tables), so a block tree is at most two levels deep.
struct Block {
    std::variant<TextBlock, RuleBlock, TableBlock> content;
    bool operator==(const Block&) const = default;
};

inline bool TableBlock::operator==(const TableBlock& o) const {
    return rows == o.rows && runs == o.runs && cell_blocks == o.cell_blocks && width == o.width &&
           border == o.border;
}

// How many of the characters that a document's charset cannot hold the engine tells one by one.
inline constexpr size_t kLostCharactersShown = 5;

// An image source and where its first <img> tag stands in the page, as the page checks place it
// (`PageColumns`).
struct ImagePlace {
    std::string source;
    diag::Position place;
};

// One page as read, or a joined document (then page_starts and page_names hold one entry per
// page: the index of its first block and its link name).
struct LegacyPage {
    std::vector<Block> blocks;
    std::vector<size_t> page_starts;
    std::vector<std::string> page_names;
    std::optional<std::string> title;  // white space collapsed; absent when empty
    // For a Palm Doc text, one list per page (when asked of the reading): the lines of the page
    // (from 1) on which its first characters that Windows-1252 cannot hold are written, in reading
    // order, at most kLostCharactersShown of them.
    std::vector<std::vector<uint32_t>> lost_lines;
    // The characters the reading of the pages wrote as others: each sequence of their bytes that is
    // no character of their charset and each reference in their text that names none (U+FFFD).
    uint64_t replaced = 0;
    // Each image source of a page read from HTML, once, where it is first written, in reading
    // order: the images that the engine leaves out are told there.
    std::vector<ImagePlace> image_places;
    // Of a page set joined into one document: for each ExternalDocuments entry, whether a link of
    // its pages was sent into that entry's document.
    std::vector<bool> externals_applied;
};

}  // namespace folvane::legacy
