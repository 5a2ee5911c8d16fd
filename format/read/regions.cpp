// Regions (section 6) and preformatted blocks (section 7): stretches of text marked by rows of
// 04 02 tables, the blocks carrying their values in the byte column of their records.
#include <limits>

#include "format/read/page.hpp"
#include "format/read/tables.hpp"
#include "format/try.hpp"

namespace folvane_format::read::page {

namespace {

constexpr size_t kRegionSection = 6, kBlockSection = 7;
// Set in byte 0 of a block's entry when its two values also have high bytes in the extension area.
constexpr uint8_t kHasHighBytes = 0x10;

// Adds in 64 bits so that an end past the 32-bit range is reported and does not wrap to a small
// offset.
std::optional<uint32_t> end_of(uint32_t start, uint32_t length) {
    const uint64_t end = uint64_t{start} + length;
    if (end > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(end);
}

// Tells whether a range lies wholly before lo. With lo 5, the range 3 to 5 does, but an empty
// range at 5 does not.
bool ends_before(uint32_t start, uint32_t end, uint32_t lo) {
    return start < lo && end <= lo;
}

// Returns the blocks in key order, since preformatted_blocks picks them by their row's index
// within the record.
std::expected<std::vector<PreformattedBlock>, Error> record_blocks(const Document& doc, uint32_t number) {
    const auto rec = doc.record(number);
    if (!rec) return std::unexpected(Error::damaged("section-7 record past the last record"));
    FOLVANE_TRY_ASSIGN(auto table, tables::read_table(*rec));
    if (table.layout != tables::Table::Layout::OneColumnWithRest)
        return std::unexpected(Error::damaged("section-7 table without its byte column"));
    const ByteView column(table.rest);
    const size_t k = table.keys.size();
    const auto short_column = Error::truncated("section-7 preformatted blocks");
    // The column needs its leading word and 4 bytes for each key; dividing avoids a product that
    // could overflow.
    if (column.size() < 2 || (column.size() - 2) / 4 < k) return std::unexpected(short_column);
    // The leading word says how far past itself the extension area begins.
    size_t extension = 2 + size_t{*get_be16(column, 0)};
    const size_t n = std::min(k, table.column1.size());
    std::vector<PreformattedBlock> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const auto end = end_of(table.keys[i], table.column1[i]);
        if (!end) return std::unexpected(Error::damaged("section-7 block past 2^32"));
        const ByteView e = column.subspan(2 + 4 * i, 4);
        PreformattedBlock b{table.keys[i], *end, e[2], e[3], e[1]};
        if (e[0] & kHasHighBytes) {
            if (extension > column.size() || column.size() - extension < 2)
                return std::unexpected(short_column);
            // The extension byte goes above the low byte already stored: 0x01 over 0x20 gives
            // 0x120.
            b.value_a = static_cast<uint16_t>(b.value_a | column[extension] << 8);
            b.value_b = static_cast<uint16_t>(b.value_b | column[extension + 1] << 8);
            // Only flagged entries use up extension bytes, so entries must be visited in order.
            extension += 2;
        }
        out.push_back(b);
    }
    return out;
}

}  // namespace

std::expected<std::vector<Region>, Error> regions(const Document& doc, uint32_t lo, uint32_t hi) {
    FOLVANE_TRY_ASSIGN(auto rows, tables::section_covering_rows(doc, kRegionSection, lo, hi));
    std::vector<Region> out;
    for (const auto& row : rows) {
        const auto end = end_of(row.key, row.code);
        if (!end) return std::unexpected(Error::damaged("section-6 region past 2^32"));
        // Covering rows may include one that ended before lo. It is skipped before the flag column
        // is checked, so a missing flag matters only for regions that are returned.
        if (ends_before(row.key, *end, lo)) continue;
        if (!row.has_value) return std::unexpected(Error::damaged("section-6 table without its flag column"));
        out.push_back({row.key, *end, row.value});
    }
    return out;
}

std::expected<std::vector<PreformattedBlock>, Error> preformatted_blocks(const Document& doc, uint32_t lo,
                                                                         uint32_t hi) {
    FOLVANE_TRY_ASSIGN(auto rows, tables::section_covering_rows(doc, kBlockSection, lo, hi));
    std::vector<PreformattedBlock> out;
    std::optional<uint32_t> parsed;
    std::vector<PreformattedBlock> blocks;
    for (const auto& row : rows) {
        // Consecutive rows of the same record share one parse; `parsed` starts empty, so the first
        // row loads its record.
        if (parsed != row.record) {
            FOLVANE_TRY_ASSIGN(blocks, record_blocks(doc, row.record));
            parsed = row.record;
        }
        if (row.index >= blocks.size())
            return std::unexpected(Error::damaged("section-7 entry past its record"));
        const PreformattedBlock& b = blocks[row.index];
        if (!ends_before(b.start, b.end, lo)) out.push_back(b);
    }
    return out;
}

}  // namespace folvane_format::read::page
