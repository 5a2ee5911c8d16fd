// The legacy engine's page content as it hands it to the layout: blocks of text lines and
// tables, tables of cells that hold runs or further blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace folvane::legacy::model {

// Style flags of a run.
inline constexpr uint8_t kItalic = 0x01;     // i
inline constexpr uint8_t kUnderline = 0x02;  // u, ins
inline constexpr uint8_t kBold = 0x04;       // b, strong

// The anchors at a run's start and the target it links to, which few runs have.
struct RunMarks {
    std::vector<std::string> anchors;
    std::optional<std::string> link;

    // The bytes it holds apart from itself.
    size_t held_bytes() const;

    static const RunMarks kNone;  // what a run without anchors or a link reads
};
inline const RunMarks RunMarks::kNone{};

// A run of text in one style. Its anchors and its link, which few runs have, are held apart,
// so that a run takes little more than its text: a large table holds a run or more a cell.
class Run {
  public:
    Run() = default;
    Run(std::string t, std::vector<std::string> names, std::optional<std::string> target, uint8_t s)
        : text(std::move(t)), style(s) {
        if (!names.empty() || target)
            m_marks = std::make_unique<RunMarks>(RunMarks{std::move(names), std::move(target)});
    }
    Run(const Run& o) : text(o.text), style(o.style) {
        if (o.m_marks) m_marks = std::make_unique<RunMarks>(*o.m_marks);
    }
    Run& operator=(const Run& o) {
        if (this != &o) *this = Run(o);
        return *this;
    }
    Run(Run&&) noexcept = default;
    Run& operator=(Run&&) noexcept = default;
    ~Run() = default;

    // The names of the anchors at its start.
    const std::vector<std::string>& anchors() const { return (m_marks ? *m_marks : RunMarks::kNone).anchors; }
    // The target it links to.
    const std::optional<std::string>& link() const { return (m_marks ? *m_marks : RunMarks::kNone).link; }
    void set_anchors(std::vector<std::string> names) {
        if (m_marks)
            m_marks->anchors = std::move(names);
        else if (!names.empty())
            m_marks = std::make_unique<RunMarks>(RunMarks{std::move(names), std::nullopt});
    }
    // Its anchors and link: none when it has neither.
    const RunMarks* marks() const { return m_marks.get(); }
    std::unique_ptr<RunMarks> take_marks() { return std::move(m_marks); }

    // The bytes the run holds apart from itself: its text when too long to be held in place, and
    // its anchors and link.
    size_t held_bytes() const;

    std::string text;  // UTF-8, possibly empty
    uint8_t style = 0;

  private:
    std::unique_ptr<RunMarks> m_marks;  // none when it has neither anchors nor a link
};
using Line = std::vector<Run>;

// A run as the layout reads it, whether a line's own (`Run`) or one of a table's pooled runs.
class RunView {
  public:
    RunView(std::string_view text, const RunMarks* marks, uint8_t s)
        : style(s), m_text(text), m_marks(marks) {}
    RunView(const Run& run) : RunView(run.text, run.marks(), run.style) {}

    std::string_view text() const { return m_text; }
    const std::vector<std::string>& anchors() const { return (m_marks ? *m_marks : RunMarks::kNone).anchors; }
    const std::optional<std::string>& link() const { return (m_marks ? *m_marks : RunMarks::kNone).link; }

    uint8_t style = 0;

  private:
    std::string_view m_text;
    const RunMarks* m_marks;  // none when it has neither anchors nor a link
};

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

// A cell of a table. Its content lies in its table (`TableBlock::runs_of`, `TableBlock::blocks_of`):
// every cell of a document is held until the layout reaches it, and a large table holds many.
struct Cell {
    // Its runs among the table's, or, when it holds blocks, its blocks among the table's.
    uint32_t first = 0;
    uint32_t count = 0;
    Width width;
    uint16_t colspan = 1;  // 1 to legacy::kMostCellSpan, as the reader takes them
    uint16_t rowspan = 1;
    std::optional<Alignment> alignment;  // the cell's own alignment
    bool holds_blocks = false;
    bool header = false;  // th
};

// A table, its cells row by row. It is made a row and a cell at a time (`add_row`, `add_cell`);
// the runs of all its cells are held in one list, their texts one after another in one string and
// their anchors and links (few have any) in a list of their own, and the blocks of the cells that
// hold blocks (few do) in one list. The lists are held apart, so that a block takes few bytes
// whatever it holds.
class TableBlock {
  public:
    TableBlock() = default;
    TableBlock(const TableBlock& o);
    TableBlock& operator=(const TableBlock& o);
    TableBlock(TableBlock&&) noexcept = default;
    TableBlock& operator=(TableBlock&&) noexcept = default;
    ~TableBlock() = default;

    size_t row_count() const { return m_lists ? m_lists->row_ends.size() : 0; }
    std::span<const Cell> row(size_t r) const;
    // Its runs, as `RunView`s: none when it holds blocks.
    auto runs_of(const Cell& cell) const;
    std::span<const Block> blocks_of(const Cell& cell) const;

    // Room for the rows and cells to come, and as many runs as cells (a cell holds one or none,
    // mostly).
    void reserve(size_t rows, size_t cells);
    void add_row();
    // A cell after the last of the last row (a first row when there is none), with the fields of
    // `cell` and the content given.
    void add_cell(Cell cell, std::vector<Run> runs);
    void add_cell(Cell cell, std::vector<Block> blocks);
    // Once made: the lists give back the room they did not fill.
    void shrink_to_fit();
    // The bytes its lists hold, their runs' and blocks' own included.
    size_t held_bytes() const;

    Width width;
    uint8_t border = 0;
    uint32_t line = 0;    // of its <table> tag in its page, from 1; 0 unknown
    uint32_t column = 0;  // of that tag in its line, from 1

  private:
    static constexpr uint32_t kNoMarks = UINT32_MAX;
    // A cell's run: its text lies in the table's `text`, its anchors and link in its `marks`.
    struct PooledRun {
        uint32_t offset = 0;
        uint32_t size = 0;
        uint32_t marks = kNoMarks;  // the index in `Lists::marks`
        uint8_t style = 0;
    };
    struct Lists {
        std::vector<Cell> cells;
        std::vector<uint32_t> row_ends;  // the index in `cells` past each row's last cell
        std::vector<PooledRun> runs;
        std::string text;
        std::vector<RunMarks> marks;
        std::vector<Block> blocks;
    };
    Lists& lists();
    RunView run(uint32_t index) const;
    // Appends `cell`, its content, of `count` runs or blocks, put at `first` in its list.
    void place(Cell cell, bool holds_blocks, size_t first, size_t count);

    std::unique_ptr<Lists> m_lists;  // made with the first row
};

struct Block {
    std::variant<TextBlock, TableBlock> content;
};

// The bytes a block holds apart from itself: what dropping its content frees.
size_t held_bytes(const Block& block);

inline TableBlock::TableBlock(const TableBlock& o)
    : width(o.width),
      border(o.border),
      line(o.line),
      column(o.column),
      m_lists(o.m_lists ? std::make_unique<Lists>(*o.m_lists) : nullptr) {}

inline TableBlock& TableBlock::operator=(const TableBlock& o) {
    if (this != &o) *this = TableBlock(o);
    return *this;
}

inline std::span<const Cell> TableBlock::row(size_t r) const {
    const std::vector<uint32_t>& ends = m_lists->row_ends;
    const uint32_t from = r == 0 ? 0 : ends[r - 1];
    return std::span<const Cell>(m_lists->cells).subspan(from, ends[r] - from);
}

inline RunView TableBlock::run(uint32_t index) const {
    const PooledRun& r = m_lists->runs[index];
    return RunView(std::string_view(m_lists->text).substr(r.offset, r.size),
                   r.marks == kNoMarks ? nullptr : &m_lists->marks[r.marks], r.style);
}

inline auto TableBlock::runs_of(const Cell& cell) const {
    const bool has_runs = !cell.holds_blocks && m_lists;
    const uint32_t first = has_runs ? cell.first : 0;
    const uint32_t count = has_runs ? cell.count : 0;
    return std::views::iota(first, first + count) |
           std::views::transform([this](uint32_t index) { return run(index); });
}

inline std::span<const Block> TableBlock::blocks_of(const Cell& cell) const {
    if (!cell.holds_blocks || !m_lists) return {};
    return std::span<const Block>(m_lists->blocks).subspan(cell.first, cell.count);
}

inline TableBlock::Lists& TableBlock::lists() {
    if (!m_lists) m_lists = std::make_unique<Lists>();
    return *m_lists;
}

inline void TableBlock::reserve(size_t rows, size_t cells) {
    Lists& l = lists();
    l.row_ends.reserve(rows);
    l.cells.reserve(cells);
    l.runs.reserve(cells);
}

inline void TableBlock::add_row() {
    Lists& l = lists();
    l.row_ends.push_back(static_cast<uint32_t>(l.cells.size()));
}

inline void TableBlock::add_cell(Cell cell, std::vector<Run> runs) {
    Lists& l = lists();
    const size_t first = l.runs.size();
    for (Run& run : runs) {
        PooledRun& pooled = l.runs.emplace_back();
        pooled.offset = static_cast<uint32_t>(l.text.size());
        pooled.size = static_cast<uint32_t>(run.text.size());
        pooled.style = run.style;
        if (std::unique_ptr<RunMarks> marks = run.take_marks()) {
            pooled.marks = static_cast<uint32_t>(l.marks.size());
            l.marks.push_back(std::move(*marks));
        }
        l.text += run.text;
    }
    place(cell, false, first, runs.size());
}

inline void TableBlock::add_cell(Cell cell, std::vector<Block> blocks) {
    Lists& l = lists();
    const size_t first = l.blocks.size();
    l.blocks.insert(l.blocks.end(), std::make_move_iterator(blocks.begin()),
                    std::make_move_iterator(blocks.end()));
    place(cell, true, first, blocks.size());
}

// A table's cells, runs and blocks, and the bytes of its runs' texts, are counted in 32 bits, as
// the layout counts the bytes of its text: each of them takes bytes of its page.
inline void TableBlock::place(Cell cell, bool holds_blocks, size_t first, size_t count) {
    cell.holds_blocks = holds_blocks;
    cell.first = static_cast<uint32_t>(first);
    cell.count = static_cast<uint32_t>(count);
    Lists& l = lists();
    l.cells.push_back(cell);
    if (l.row_ends.empty()) l.row_ends.push_back(0);
    ++l.row_ends.back();
}

inline void TableBlock::shrink_to_fit() {
    if (!m_lists) return;
    m_lists->cells.shrink_to_fit();
    m_lists->row_ends.shrink_to_fit();
    m_lists->runs.shrink_to_fit();
    m_lists->text.shrink_to_fit();
    m_lists->marks.shrink_to_fit();
    m_lists->blocks.shrink_to_fit();
}

// The blocks of all pages in page order; `page_starts` holds the index of each page's first
// block (empty: one page from block 0).
struct Document {
    std::vector<Block> blocks;
    std::vector<size_t> page_starts;
};

}  // namespace folvane::legacy::model
