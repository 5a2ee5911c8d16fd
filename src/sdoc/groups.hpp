// Group records (04 03): an index of groups, each a run of two-column table records.
#pragma once

#include <cstdint>
#include <vector>

#include "format/bytes.hpp"
#include "format/store.hpp"

namespace folvane::sdoc {

using folvane_format::Bytes;

// One entry of a group: a text position and two values (the paragraph groups: length and style;
// the table ranges: length and instance number; the regions of section 6: length and kind).
struct GroupEntry {
    uint32_t key = 0;
    uint32_t first = 0;
    uint32_t second = 0;
    bool operator==(const GroupEntry&) const = default;
};
using Group = std::vector<GroupEntry>;

// The record stores the group count less one in a single byte.
inline constexpr size_t kMaxGroups = 256;
inline constexpr size_t kKeysPerTableRecord = 1024;

// The payload of the group record whose table records start at `first_table`.
Bytes group_record_payload(uint8_t group_kind, const std::vector<Group>& groups, uint16_t first_table);

// The table records of one group's entries, in pieces of at most 1024 entries.
std::vector<Bytes> group_table_records(const Group& group);

// Appends the group record and, group by group, its table records; returns the group record's
// number. The caller keeps the group count between 1 and `kMaxGroups`.
uint16_t grouped_table(uint8_t group_kind, const std::vector<Group>& groups, std::vector<Bytes>& records);

// The writer's trace of the same records: the group record open on slot 0 while each table
// record is built on slot 1.
void grouped_table_trace(folvane_format::StoreTrace& trace, uint16_t group_record,
                         const std::vector<Group>& groups);

}  // namespace folvane::sdoc
