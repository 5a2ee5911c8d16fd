// Pages of a read document: the page reader with its lines, runs, links and tables, and the
// document-wide parts it draws on (page starts, image table, bookmarks, regions and preformatted
// blocks, table instances and their cells, the nesting of tables among a page's lines).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "format/read/doc.hpp"
#include "format/read/props.hpp"

namespace folvane_format::read::page {

// The text position where each page starts, built once on first use from section 1.
inline std::expected<std::reference_wrapper<const PageStarts>, Error> page_starts(const Document& doc) {
    return doc.page_starts();
}

// ---- Image table -------------------------------------------------------------------------------

struct ImageEntry {
    uint16_t number_a = 0, number_b = 0;
    uint16_t first_record = 0, record_count = 0;
    uint8_t flags = 0;
    uint8_t kind = 0;
    bool operator==(const ImageEntry&) const = default;
};

struct ImageTable {
    // One entry for each value that a 16-bit image id can take.
    static constexpr size_t kMaxEntries = 65536;
    struct Failure {
        uint32_t record = 0;
        Error error;
    };
    std::vector<ImageEntry> entries;
    // Kept beside the entries rather than in place of them, so a table can hold both entries and a
    // fault.
    std::optional<Failure> failure;
};

ImageTable read_image_table(const Document& doc);
inline const ImageTable& image_table(const Document& doc) {
    return doc.image_table();
}
// Gives the entry by value, so it stays good whatever happens to the table.
std::expected<ImageEntry, Error> image_entry(const Document& doc, uint16_t id);

// ---- Bookmarks -----------------------------------------------------------------------------------

struct Bookmark {
    std::string name;  // UTF-8
    uint32_t target = 0;
    bool operator==(const Bookmark&) const = default;
};
using Bookmarks = std::vector<Bookmark>;

std::expected<Bookmarks, Error> parse_bookmarks(const Document& doc);
// The result refers to the document's own list, so it must not outlive the document.
inline std::expected<std::reference_wrapper<const Bookmarks>, Error> read_bookmarks(const Document& doc) {
    return doc.bookmarks();
}

// ---- Regions and preformatted blocks -------------------------------------------------------------

struct Region {
    uint32_t start = 0, end = 0, flag = 0;
    bool operator==(const Region&) const = default;
};

// The page reader uses just the start, to begin a new line there.
struct PreformattedBlock {
    uint32_t start = 0, end = 0;
    uint16_t value_a = 0, value_b = 0;
    uint8_t kind = 0;
    bool operator==(const PreformattedBlock&) const = default;
};

std::expected<std::vector<Region>, Error> regions(const Document& doc, uint32_t lo, uint32_t hi);
std::expected<std::vector<PreformattedBlock>, Error> preformatted_blocks(const Document& doc, uint32_t lo,
                                                                         uint32_t hi);

// ---- Tables and cells ----------------------------------------------------------------------------

struct TableRef {
    // The table covers length bytes from start, its first and last code units included.
    uint32_t start = 0, length = 0, instance = 0;
    bool operator==(const TableRef&) const = default;
};

struct Cell {
    uint32_t row = 0;
    uint32_t format_index = 0;
    // A half-open range: a line that starts at end belongs to the next cell, not to this one.
    uint32_t start = 0, end = 0;
    uint16_t column = 0, column_span = 1, row_span = 1;
    props::CellFormat format;
    bool operator==(const Cell&) const = default;
};

struct Table {
    // The nesting walks the cells in this order and tests them against the lines in one pass, so
    // their ranges should rise.
    std::vector<Cell> cells;
    std::vector<Region> regions;
    std::vector<PreformattedBlock> blocks;
    uint32_t start = 0, end = 0;
    // The caption range counts only when caption_flag is not zero.
    uint32_t caption_flag = 0, caption_start = 0, caption_end = 0;
    uint32_t instance = 0, row_count = 0, format_index = 0;
    uint16_t column_count = 0;
    props::CellFormat format;
    std::array<uint8_t, 3> carried{};
    uint8_t caption_flag_byte = 0;
};

// The group number becomes the nesting level: tables of group 1 are looked for inside the placed
// tables of group 0.
std::expected<std::vector<TableRef>, Error> table_refs(const Document& doc, uint64_t group, uint32_t from,
                                                       uint32_t to);
std::expected<Table, Error> read_table_instance(const Document& doc, const TableRef& ref);

// ---- Page reader ---------------------------------------------------------------------------------

struct TextLink {
    enum class Kind : uint32_t { position = 0, other_document = 1, other = 2 };
    Kind kind = Kind::position;
    // A text position for the kind position, the whole raw link value for other, and 0 for
    // other_document.
    uint32_t target = 0;
    std::shared_ptr<const Bytes> document, page, anchor;  // kind 1 only
    uint32_t start = 0, end = 0;
};

struct LinkObject {
    uint8_t object_class = 0;  // 0, 1 or 2
    uint8_t variant = 0;       // class 2: 2 or 3
    uint32_t number = 0;
    bool operator==(const LinkObject&) const = default;
};

struct TextRun {
    std::string text;
    // Positions in the stored text, not in the decoded string, so end minus start may differ from
    // text.size().
    uint32_t start = 0, end = 0;
    // An index into PageRecord::links. It is also empty for text under a link numbered above
    // 65535.
    std::optional<uint16_t> link;
    const props::TextFormat* format = nullptr;  // owned by the document's properties
};

// Stands for a line feed inside a line; the one that ends a line has no item.
struct LineBreak {
    uint32_t position = 0;
};
struct ImageItem {
    uint32_t position = 0;
    uint16_t image = 0;
    uint16_t number_a = 0, number_b = 0;
};
using LineItem = std::variant<TextRun, LineBreak, ImageItem>;

// May reach beyond the page at either end, since it is kept as the row gives it.
struct GroupSpan {
    uint32_t start = 0, end = 0;
    const props::BlockFormat* format = nullptr;
};

struct ListLabel {
    // none means that no mark settled the item's label, or that the line starts no item;
    // unlabelled means that a mark says there is no label.
    enum class Kind : uint8_t { none, unlabelled, number, text };
    Kind kind = Kind::none;
    uint32_t number = 0;
    std::string text;
    // Set when a label-end mark closed the label, at that mark's position; the number and text
    // kinds have it.
    std::optional<uint32_t> label_end;
};

struct LengthMark {
    uint32_t position = 0, length = 0;
};

// Owns its items, while the formats are pointers that must not outlive the document's properties.
struct PageLine {
    uint32_t start = 0, end = 0;
    std::vector<LineItem> items;
    const props::BlockFormat* format = nullptr;
    std::vector<GroupSpan> groups;  // the innermost 32 that enclose the line
    // Set from the table ranges, so it can be true for a line that ends up in no TableNode.
    bool in_table = false;
    ListLabel label;
    std::vector<LengthMark> length_marks;
};

// The two types contain each other: PageItem names TableNode before it is complete, which works
// because TableNode holds its items in vectors.
struct TableNode;
using PageItem = std::variant<PageLine, TableNode>;

struct TableNode {
    Table table;
    std::vector<PageItem> caption;
    // One list for each entry of table.cells, in the same order; a cell without lines has an empty
    // list.
    std::vector<std::vector<PageItem>> cells;
    const props::BlockFormat* format = nullptr;
};

struct AnchorName {
    uint32_t position = 0;
    std::string name;  // the name's bytes as stored
};

struct PageRecord {
    std::vector<PageItem> lines;
    std::vector<AnchorName> anchors;
    std::vector<TextLink> links;
    // The first number is the link's index in links.
    std::vector<std::pair<uint64_t, LinkObject>> objects;
    std::vector<Error> warnings;
    uint32_t start = 0, end = 0;
    // Set when a span of the first format group covers the page exactly and there are at least two
    // groups. Lines do not list that span among their groups.
    std::optional<props::BlockFormat> base_format;
    uint32_t index = 0;
};

// An error means that there is no page at all; faults that cost only a table, link or image are
// left in the page's warnings.
std::expected<PageRecord, Error> read_page(const Document& doc, uint32_t index);

struct LinkTargetOf {
    TextLink::Kind kind = TextLink::Kind::other;
    uint32_t target = 0;
    std::shared_ptr<const Bytes> document, page, anchor;
};
LinkTargetOf link_target(const Document& doc, uint32_t value);
std::optional<LinkObject> object_of(uint32_t value);
void push_warning(std::vector<Error>& warnings, const Error& error);

// The section-2 row at or before `position` names the block format; the empty format otherwise.
struct PositionCode {
    uint32_t position = 0, code = 0;
};
const props::BlockFormat* block_format_at(const std::vector<PositionCode>& rows,
                                          const props::Properties& props, uint32_t position);

// ---- Table nesting -------------------------------------------------------------------------------

struct LevelTable {
    Table table;
    // A copy of the table's start that stays readable after the table has been moved into its
    // node.
    uint32_t start = 0;
    const props::BlockFormat* format = nullptr;
};
using TableLevels = std::vector<std::vector<LevelTable>>;

// The lines must come in start order; the levels are sorted inside. A table that does not fit
// gives a warning, and its lines stay in the result as plain lines.
std::vector<PageItem> nest_tables(std::vector<PageLine> lines, TableLevels levels, uint32_t from, uint32_t to,
                                  std::vector<Error>& warnings);

}  // namespace folvane_format::read::page
