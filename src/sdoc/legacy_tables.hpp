// Tables of a legacy document: the class entries, table data and instances that the legacy
// layout builds, their field checks, and the step of assembly that writes them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/bytes.hpp"
#include "sdoc/directory.hpp"
#include "sdoc/tables.hpp"

namespace folvane::sdoc {

using folvane_format::Bytes;

// The table's own description: the 14-byte head and the class-1 index of each row group.
struct Class0Entry {
    Bytes head;
    std::vector<uint32_t> class1;
    bool operator==(const Class0Entry&) const = default;
};

// A row group's description and, not written, whether each of its cells is a header cell.
struct Class1Entry {
    Bytes bytes;
    Bytes header_cells;
    bool operator==(const Class1Entry&) const = default;
};

struct TableInstance {
    uint32_t class0 = 0;
    uint8_t kind = 0;
    uint32_t offset = 0;  // in the cell-layout record, its head included
    bool operator==(const TableInstance&) const = default;
};

struct TableRange {
    uint32_t start = 0;
    uint32_t length = 0;
    bool operator==(const TableRange&) const = default;
};

// One table instance's entry in the 04 05 record: its kind, its class, its cell layout and the offset
// of its data.
inline constexpr uint64_t kInstanceEntryBytes = 6;

struct LegacyTableLayout {
    std::vector<Class0Entry> class0;
    std::vector<Class1Entry> class1;
    Bytes table_data;  // the payload of the one cell-layout record
    std::vector<TableInstance> instances;
    std::vector<TableRange> ranges;  // one per instance, in instance order
};

// What ends a legacy document when a value is too wide for its field: it begins with the option that
// chose the engine, or, when no --engine was given, with the engine itself.
inline constexpr std::string_view kLegacyPrefix = "--engine legacy: ";
inline constexpr std::string_view kLegacyChosenPrefix = "the legacy engine cannot write this document: ";
inline constexpr std::string_view kLegacyFix =
    "split the table, or convert with --engine css (the default engine, which splits tables like zAdozA) "
    "unless "
    "that engine already refused this document";

// A value too wide for its field: the field's words, the value and the bound the field holds.
struct FieldOverflow {
    std::string field;              // "the column count of a table"
    std::optional<uint64_t> value;  // none where only its passing the bound is known
    uint64_t bound = 0;
    unsigned bits = 0;  // the field's width; 0 for a bound of the layout's own (its nesting levels)
    bool operator==(const FieldOverflow&) const = default;
};
// "<field> is <value>, over the <bound> its <bits>-bit field holds" (8 bits: 255, 16 bits: 65535)
FieldOverflow field_overflow(std::string_view field, std::optional<uint64_t> value, unsigned bits);
// The overflow in words: "<field> is <value>, over the <bound> its <bits>-bit field holds", or
// "... over the <bound> levels the layout holds"
std::string field_error_reason(const FieldOverflow& overflow);
std::string field_error_reason(std::string_view field, uint64_t value, unsigned bits);
// "<head><reason>; <fix>": the head is kLegacyPrefix when the legacy engine was asked for,
// kLegacyChosenPrefix when the run chose it
std::string legacy_error_text(std::string_view reason, std::string_view head);
// "--engine legacy: <field> is <value>, over the <bound> its <bits>-bit field holds; <fix>"
std::string field_error_message(std::string_view field, uint64_t value, unsigned bits);

// The first field error of a document; later ones are dropped.
using ErrorSlot = std::optional<FieldOverflow>;

// The table in which the layout met a value too wide for its field: its page (from 0, in the
// document's page order) and the line and column of its <table> tag there (line 0: unknown).
struct TablePlace {
    size_t page = 0;
    uint32_t line = 0;
    uint32_t column = 0;
    bool operator==(const TablePlace&) const = default;
};

// Whose size a value too wide for its field measures: the page's own (its table, or what its
// tables alone add up to), or the document's, where the value is counted over every page before it
// and the page's own share fits: such a page converts alone, and only fewer pages a document help.
enum class FieldScale : uint8_t { Page, Document };

// The first field error of a legacy layout, and the table it was met in when it was one.
struct LayoutError {
    FieldOverflow overflow;
    std::optional<TablePlace> table;
    FieldScale scale = FieldScale::Page;
    // The first page (from 0) on which a value of the document's scale passed its field, the
    // failure's or one met after it.
    std::optional<size_t> overflow_page;
    // Every page (from 0) on which a value of the page's own scale passed its field, in order.
    std::vector<size_t> faulty_pages;
    // The first page (from 0), not at fault, on which a value of the document's scale passes its
    // field even without what the pages at fault added to it: leaving those out would not mend it.
    std::optional<size_t> lasting_overflow_page;
    std::string text() const { return legacy_error_text(field_error_reason(overflow), kLegacyPrefix); }
};

void put_u16_field(Bytes& out, ErrorSlot& slot, std::string_view field, uint64_t value);
void put_u8_field(Bytes& out, ErrorSlot& slot, std::string_view field, uint64_t value);
// Records the error for a value over 255 and gives the byte to write (0 then).
uint8_t checked_u8(ErrorSlot& slot, std::string_view field, uint64_t value);
uint16_t checked_u16(ErrorSlot& slot, std::string_view field, uint64_t value);

// An error of assembly that names a field of the document (legacy engine).
struct FieldError {
    std::string field;
    FieldOverflow overflow;
    // The values assembly checks are counted over the whole document (its row groups, its
    // paragraph groups).
    FieldScale scale = FieldScale::Document;
    bool operator==(const FieldError&) const = default;
};

inline constexpr std::string_view kRowGroupIndex = "the row-group index of a table";

// The new place of every entry when the entries are ordered by their counts, largest first,
// by the Shell sort of the desktop converter (its gaps 1, 4, 13, 40, ...).
std::vector<uint32_t> rank_by_count(const std::vector<uint32_t>& counts);

// The packed class-0 entries: head, then the ranks of its row groups' class-1 entries.
std::expected<std::vector<Bytes>, FieldError> class0_entries(const std::vector<Class0Entry>& entries,
                                                             const std::vector<uint32_t>& class1_ranks);

// Writes sections 11 and 12, the cell-layout record, the group record of the table ranges
// (whose number it returns), section 6 and the table-instance record with its directory entry.
std::expected<uint16_t, FieldError> legacy_tables(const LegacyTableLayout& layout,
                                                  std::vector<Bytes>& records, SectionTable& sections,
                                                  std::vector<DirectoryEntry>& directory);

}  // namespace folvane::sdoc
