// The name records of section 16: 04 0f records (the pages and anchors a document exports) and
// 04 10 records (the names in other documents that it links to).
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <variant>
#include <vector>

#include "format/bytes.hpp"
#include "format/read/doc.hpp"
#include "format/read/error.hpp"

namespace folvane_format::read::names {

// A coded name chunk decodes to at most this many bytes.
inline constexpr size_t kChunkLimit = 33024;
// The names of section 16 are coded and may decode to more bytes than the file that stores
// them (a page of many anchors that share their prefixes does); their readers stop at this many
// name bytes per byte of the file, which bounds what a crafted record can make them hold.
inline constexpr uint64_t kBudgetPerFileByte = 32;

struct NameRecord {
    uint8_t type = 0;                        // 0x0f or 0x10
    Bytes header;                            // from record byte 4: 10 bytes (04 0f) or 12 (04 10)
    std::vector<std::vector<Bytes>> levels;  // each level's chunk contents, coded ones decoded
};

// The head of a name record, by its type: its levels of chunks, where their counts (a byte each)
// and then their tables of lengths begin, its header's size from byte 4 on and the byte 4 that
// opens that header. Each table is the level's model length, then one length per chunk, 16 bits
// each; the tables end padded to 4 bytes, and so does each chunk (not a model).
struct NameRecordShape {
    uint8_t type;
    size_t levels, counts_at, tables_at, header_size;
    uint8_t header_mark;
};
inline constexpr NameRecordShape EXPORT_RECORD{0x0f, 2, 14, 16, 10, 12};
inline constexpr NameRecordShape LINK_RECORD{0x10, 3, 16, 20, 12, 16};
// A count is one byte, a length 16 bits.
inline constexpr size_t MAX_LEVEL_CHUNKS = 0xFF;
inline constexpr size_t MAX_PIECE_SIZE = 0xFFFF;

constexpr size_t padded_to_4(size_t n) {
    return (n + 3) & ~size_t{3};
}

// A record's levels past its first `kept_levels` are checked as the others are (it fails as it
// would with them all), but their chunks are neither copied nor decoded and `levels` leaves them
// out: a reader that lists one level holds no more than that level.
std::expected<NameRecord, Error> parse_name_record(ByteView record, size_t kept_levels = LINK_RECORD.levels);
// The furthest `parse_name_record` reads into a record, whatever its length: a 04 10 record's
// head and full chunk tables, then per level a model and chunks of the longest length each. Its
// first bytes up to there read the same.
inline constexpr size_t NAME_RECORD_REACH =
    padded_to_4(LINK_RECORD.tables_at + 2 * LINK_RECORD.levels * (1 + MAX_LEVEL_CHUNKS)) +
    LINK_RECORD.levels * (MAX_PIECE_SIZE + MAX_LEVEL_CHUNKS * padded_to_4(MAX_PIECE_SIZE));

struct NamedValue {
    Bytes name;
    uint32_t value = 0;
    bool operator==(const NamedValue&) const = default;
};

// The (name, u16 value) pairs of a chunk whose byte 0 is `kind`; values at 12 (wide) or 8.
std::expected<std::vector<NamedValue>, Error> parse_chunk(ByteView chunk, uint8_t kind, bool wide);

struct ChunkNames {
    std::vector<Bytes> names;
    size_t end = 0;
};

// `count` names from `at` on: a one- or two-byte length, the bytes, a NUL.
std::expected<ChunkNames, Error> chunk_names(ByteView chunk, size_t at, size_t count);

// A level's coded chunks decoded with the level's model, in order.
std::expected<std::vector<Bytes>, Error> decode_chunks(ByteView model, const std::vector<ByteView>& coded);

struct NameGroup {
    Bytes page;
    std::vector<NamedValue> anchors;
    bool operator==(const NameGroup&) const = default;
};

std::expected<std::vector<NameGroup>, Error> parse_export_names(ByteView record);

// The name scan's unit of work: a record of section 16, or a text range [first, end).
struct WorkItem {
    enum class Kind : uint8_t { Record, TextRange };
    Kind kind = Kind::Record;
    uint32_t record = 0;
    uint32_t first = 0, end = 0;
};

struct Budget {
    uint64_t limit = 0;
    std::atomic<uint64_t> used{0};
    std::atomic<bool> over{false};
};

struct NameEntry {
    uint32_t value = 0, start = 0, end = 0;
    bool operator==(const NameEntry&) const = default;
};
struct ScanNames {
    std::vector<NameEntry> entries;
    Bytes text;
};
struct Nothing {};
struct OverBudget {};
using Positions = std::expected<std::vector<uint32_t>, Error>;
using ItemResult = std::variant<Nothing, ScanNames, OverBudget, Positions, Error>;

ItemResult scan_item(const Document& doc, Budget& budget, const WorkItem& item);

std::vector<std::pair<size_t, ItemResult>> scan_worker(const Document& doc, Budget& budget,
                                                       const std::vector<WorkItem>& items,
                                                       std::atomic<size_t>& next);

}  // namespace folvane_format::read::names
