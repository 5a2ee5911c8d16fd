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

// A table of a large page holds hundreds of thousands of cells, each kept to the end of the document:
// the small members follow the large ones, so that no padding comes between them.
struct LegacyCell {
    RunList runs;               // when the content is Runs
    std::vector<Block> blocks;  // when the content is Blocks
    LegacyWidth width;
    uint32_t colspan = 1;  // 1 to 32000
    uint32_t rowspan = 1;  // 1 to 32000
    CellContent content = CellContent::Runs;
    bool header = false;  // a th
    uint8_t align = kAlignNone;
    bool operator==(const LegacyCell&) const;
};

using LegacyRow = std::vector<LegacyCell>;

struct TableBlock {
    std::vector<LegacyRow> rows;
    LegacyWidth width;
    uint8_t border = 0;
    // The line of its `<table>` tag in the page, from 1 (0: not read from a page), and its column, as
    // the page checks place it (`PageColumns`), for the messages about it; where a table stands is
    // not what it is.
    uint32_t line = 0;
    uint32_t column = 0;
    bool operator==(const TableBlock& o) const {
        return rows == o.rows && width == o.width && border == o.border;
    }
};

// The alternative's index is the block's tag: 0 text, 1 rule, 2 table. The reader never puts a
// table inside a cell (it flattens nested tables), so a block tree is at most two levels deep.
struct Block {
    std::variant<TextBlock, RuleBlock, TableBlock> content;
    bool operator==(const Block&) const = default;
};

inline bool LegacyCell::operator==(const LegacyCell& o) const {
    return content == o.content && runs == o.runs && blocks == o.blocks && width == o.width &&
           colspan == o.colspan && rowspan == o.rowspan && header == o.header && align == o.align;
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
