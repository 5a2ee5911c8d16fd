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

std::expected<NameRecord, Error> parse_name_record(ByteView record);
// The furthest `parse_name_record` reads into a record, whatever its length: a 04 10 record's
// head and chunk tables (three levels of at most 255 chunks), then per level a model and chunks of
// at most 65535 bytes each, chunks padded to 4 bytes. Its first bytes up to there read the same.
inline constexpr size_t NAME_RECORD_REACH = 20 + 2 * (3 + 3 * 255) + 3 * (0xFFFF + 255 * 0x10000);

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
