// The position tables of sections 1 to 6: each list cut into table records of at most 1024 keys,
// with the writer's store trace of sections 1 to 5.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "format/store.hpp"
#include "sdoc/groups.hpp"
#include "sdoc/model.hpp"
#include "sdoc/tables.hpp"

namespace folvane::sdoc {

// Table kinds of the sections.
inline constexpr uint8_t kKindPageStarts = 4;
inline constexpr uint8_t kKindFirstRuns = 0;
inline constexpr uint8_t kKindSecondRuns = 1;
inline constexpr uint8_t kKindEntries = 3;
inline constexpr uint8_t kKindTwoColumns = 2;

// How the next key of a record is found.
enum class NextKey : uint8_t {
    FollowingFirst,  // the first key of the following record; `last` for the last record
    OwnLastPlusOne,  // the record's own last key + 1
};

// Layout-0 or layout-1 records of one list of keys and values.
std::vector<Bytes> one_column_table(uint8_t kind, std::span<const uint32_t> keys,
                                    std::span<const uint32_t> values, bool high_bits, NextKey rule,
                                    uint32_t last);
void one_column_trace(StoreTrace& trace, uint8_t kind, std::span<const uint32_t> keys,
                      std::span<const uint32_t> values, bool high_bits, NextKey rule, uint32_t last);

// Sections 2 and 3 (layout 1, the last next key 0xFFFFFFFF) and section 4 (layout 0, each
// record's next key its own last key + 1).
std::vector<Bytes> run_table(uint8_t kind, const std::vector<RunEntry>& entries);
void run_table_trace(StoreTrace& trace, uint8_t kind, const std::vector<RunEntry>& entries);
std::vector<Bytes> entry_table(const std::vector<RunEntry>& entries);
void entry_table_trace(StoreTrace& trace, const std::vector<RunEntry>& entries);

// Section 5: start, length and target of each link; each record's next key is its own last
// start + that link's length.
std::vector<Bytes> link_table(const std::vector<ResolvedLink>& links);
void link_table_trace(StoreTrace& trace, const std::vector<ResolvedLink>& links);

// Section 6: regions of key, first value and second value.
std::vector<Bytes> region_table(const std::vector<GroupEntry>& regions,
                                size_t keys_per_record = kKeysPerTableRecord);

}  // namespace folvane::sdoc
