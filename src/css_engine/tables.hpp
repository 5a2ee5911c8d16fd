// The table-record area: one byte buffer in which the table handlers build, while the page walk
// runs, a record per table with its columns, row groups, rows and cells, all linked by 32-bit
// offsets. The record writing reads it after the last page. Records are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "css_engine/build_error.hpp"

namespace folvane::css_engine {
struct Converter;
namespace engine {
struct Style;
}
}  // namespace folvane::css_engine

namespace folvane::css_engine::builder {

struct Builder;

inline constexpr uint32_t kNoRecord = 0xFFFFFFFF;

// Field offsets of the records of the area.
namespace table_rec {
inline constexpr size_t size = 76;
inline constexpr size_t next = 0, enclosing = 4, style = 8, spacing = 12, rules = 13, border = 14,
                        caption_side = 15, start = 16, end = 20, caption_start = 24, caption_end = 28,
                        level = 32, widest = 34, rows = 36, first_row = 40, last_row = 44, ahead = 48,
                        last_ahead = 52, columns = 56, first_column = 60, first_group = 64, last_group = 68,
                        shallowest = 72, deepest = 74;
}  // namespace table_rec
namespace row_rec {
inline constexpr size_t size = 24;
inline constexpr size_t next = 0, style = 4, first_cell = 8, width = 12, free = 14, last_cell = 16,
                        start = 20;
}  // namespace row_rec
namespace cell_rec {
inline constexpr size_t size = 20;
inline constexpr size_t next = 0, style = 4, spanned = 8, column = 10, span = 12, row_span = 14, start = 16;
}  // namespace cell_rec
namespace group_rec {
inline constexpr size_t size = 16;
inline constexpr size_t next = 0, style = 4, kind = 10, rows = 12;
}  // namespace group_rec
namespace column_rec {
inline constexpr size_t size = 12;
inline constexpr size_t next = 0, style = 4, children = 8, columns = 10;
}  // namespace column_rec

// A row created ahead by a rowspan is written together with its one cell.
inline constexpr size_t kAheadPairSize = row_rec::size + cell_rec::size;

// Where the cell style (44 bytes, sides top, right, bottom, left) keeps what the handlers write.
namespace cell_style {
inline constexpr size_t size = 44;
inline constexpr size_t set_flags = 0, padding = 4, border_widths = 12, border_colours = 16,
                        border_styles = 28, background = 32, alignment = 35, no_wrap = 36, height = 38,
                        height_percent = 40, height_parts = 41;
inline constexpr uint8_t kNoWrap = 1;
}  // namespace cell_style
using CellStyle = std::array<uint8_t, cell_style::size>;

// The fixed border style the handlers give the sides that `frame` and `rules` draw.
inline constexpr uint8_t kHandlerBorderStyle = 4;

// Caption position, row-group kind and rules kind as the table record stores them.
enum class CaptionSide : uint8_t { Top = 0, Bottom = 1, Left = 2, Right = 3 };
enum class RowGroupKind : uint8_t { Body = 0, Head = 1, Foot = 2 };
enum class RulesKind : uint8_t { None = 0, All = 1, Groups = 2, Rows = 3, Cols = 4 };

// Limits of the handlers.
inline constexpr uint32_t kMostColumnSpan = 32000;
inline constexpr uint32_t kMostRowSpan = 50;
inline constexpr uint16_t kMostSpanColumns = 0xFFFE;  // `span` of `col` and `colgroup`; also "no limit yet"
inline constexpr uint16_t kMostGroupRows = 0xFFFE;
inline constexpr uint16_t kMostNesting = 32000;
// A colspan or rowspan whose first word is this long was the end of a reader buffer in the
// converter this engine mirrors: the rows such a cell creates ahead get no start it can trust.
inline constexpr size_t kUnsafeSpanWord = 0xF1;
// The word the HTML reader keeps beside every attribute value; it never sets it.
inline constexpr uint32_t kReaderAttributeWord = 0xFFFFFFFF;
// The area's offsets are 32-bit; a page that would take it past this size fails like a write
// past its end, rather than wrapping offsets or holding gigabytes for one hostile page.
inline constexpr uint64_t kMostAreaBytes = uint64_t{1} << 30;

// Codes of the table handlers.
inline constexpr int32_t kWriteFailed = static_cast<int32_t>(0x8007000BU);
inline constexpr int32_t kTooDeep = static_cast<int32_t>(0x85010006U);
inline constexpr int32_t kNoTableOpen = static_cast<int32_t>(0x85010007U);
inline constexpr int32_t kColumnClaimedTwice = static_cast<int32_t>(0x85010009U);
inline constexpr int32_t kGroupNotOpen = static_cast<int32_t>(0x8501000AU);
inline constexpr int32_t kOtherGroupOpen = static_cast<int32_t>(0x8501000BU);
// A bad offset or a record past the area's end; each handler answers it with its own refusal.
inline constexpr int32_t kBadOffset = -1;

// The in-memory copy of one record of the area, loaded and written back by offset.
template <size_t N>
struct WorkingCopy {
    uint32_t offset = kNoRecord;
    std::array<uint8_t, N> bytes{};
    bool dirty = false;

    uint32_t u32(size_t at) const {
        return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
               static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
    }
    uint16_t u16(size_t at) const { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }
    void set32(size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
        dirty = true;
    }
    void set16(size_t at, uint16_t v) {
        bytes[at] = static_cast<uint8_t>(v);
        bytes[at + 1] = static_cast<uint8_t>(v >> 8);
        dirty = true;
    }
    void set8(size_t at, uint8_t v) {
        bytes[at] = v;
        dirty = true;
    }
};

struct TableArea {
    std::vector<uint8_t> records;
    uint32_t cursor = 0;  // offset of the next record created

    WorkingCopy<table_rec::size> table;
    WorkingCopy<row_rec::size> row;
    WorkingCopy<group_rec::size> group;
    WorkingCopy<column_rec::size> column;  // the last column record; written explicitly
    bool column_group_open = false;

    uint32_t last_created = kNoRecord;
    uint32_t current = kNoRecord;
    uint32_t opened = 0;  // tables opened in the document
    uint32_t created = 0;
    uint16_t nesting = 0;
    uint16_t columns_left = 0;
    uint16_t group_columns = 0;  // columns of the `col` children of the open column group
    bool has_table = false;

    // Rows created ahead by a cell whose span word the converter could not trust (lookup only).
    std::unordered_set<uint32_t> unsafe_rows;

    std::vector<std::vector<uint8_t>> cell_styles;               // 44-byte cell styles by index
    std::unordered_map<std::string, uint32_t> cell_style_index;  // lookup only
    uint32_t cell_style_items = 0;
};

// The walk's table state, saved and restored around each nested `table`.
struct TableState {
    uint32_t table_flag = 0;
    uint32_t padding_flag = 0;  // kPaddingGiven when the table gave `cellpadding`
    uint32_t cell_flag = 0;
    uint32_t current_cell = kNoRecord;
    uint32_t rules_flag = 0;
    uint32_t rules_keyword = 0;
};
inline constexpr uint32_t kPaddingGiven = 8;

struct TableSave {
    TableState state;
    uint32_t table = kNoRecord;
    uint32_t row = kNoRecord;
    uint8_t padding_given = 0;
    uint8_t padding_value = 0;
};

// The table fields of the page walk beside its depth and save stack.
struct TableWalk {
    TableState state;
    uint8_t padding_given = 0;
    uint8_t padding_value = 0;
    bool group_given = false;
    uint32_t open_group = kNoRecord;
};

// The index of a cell style in the document's cell-style table, added on first sight.
uint32_t intern_cell_style(Builder& b, const CellStyle& style);

// The cell style of a table element from its computed style: paddings, borders, background,
// alignment and width. The table handlers complete it with the table's defaults.
void fill_cell_style(Converter& c, const engine::Style& s);

// The text alignment (1 left, 2 right, 3 centre, 4 justify; 0 none) that a cell without one of
// its own takes from the column that covers it, its row or the table's last row group.
std::expected<uint8_t, BuildError> inherited_cell_alignment(Converter& c);

// The area's tables, columns, groups, rows and cells and the cell styles, one per line.
void describe_tables(const TableArea& a, std::string& out);

// Appends one line feed in the text code page: the text position before it, or the encoder's
// negative status.
std::expected<uint32_t, BuildError> line_feed(Builder& b);

}  // namespace folvane::css_engine::builder
