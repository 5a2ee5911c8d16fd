/*
 * Splits groups of entries into table records and writes the index record that points to them.
 * `grouped_table` appends the real records and `grouped_table_trace` describes them as store
 * operations. Both cut the groups through `for_each_table_record`, and `pieces_of` must agree with
 * that cut, because the index derives its record numbers from it.
 */
#include "sdoc/groups.hpp"

#include <algorithm>

#include "base/errors.hpp"
#include "sdoc/seal.hpp"
#include "sdoc/tables.hpp"

namespace folvane::sdoc {

using folvane_format::put_be16;

namespace {

// Rounds up: 1024 entries give 1 piece, 1025 give 2, and an empty group gives 0.
size_t pieces_of(const Group& g) {
    return (g.size() + kKeysPerTableRecord - 1) / kKeysPerTableRecord;
}

// The rows of one table record of a group: its keys and its two columns.
struct TableRows {
    std::vector<uint32_t> keys, firsts, seconds;
};

// Calls `each` with the rows of every table record of `group`, in order.
template <typename Each>
void for_each_table_record(const Group& group, Each each) {
    // The lists are reused from piece to piece, so `each` must not keep references to them after
    // it returns.
    TableRows rows;
    for (size_t at = 0; at < group.size(); at += kKeysPerTableRecord) {
        const size_t end = std::min(group.size(), at + kKeysPerTableRecord);
        rows.keys.clear();
        rows.firsts.clear();
        rows.seconds.clear();
        for (size_t i = at; i < end; ++i) {
            rows.keys.push_back(group[i].key);
            rows.firsts.push_back(group[i].first);
            rows.seconds.push_back(group[i].second);
        }
        each(rows);
    }
}

}  // namespace

// Each group gets the number of its first table record and its piece count. With `first_table` 10
// and groups of 1500 and 20 entries, the pairs are 10, 2 and 12, 1.
Bytes group_record_payload(uint8_t group_kind, const std::vector<Group>& groups, uint16_t first_table) {
    if (groups.empty() || groups.size() > kMaxGroups)
        throw base::InternalDefect("a group record was asked for a group count its byte cannot hold");
    Bytes out{0x04, group_kind, 0x00, static_cast<uint8_t>(groups.size() - 1)};
    size_t written = 0;
    for (const Group& g : groups) {
        put_be16(out, static_cast<uint16_t>(first_table + written));
        put_be16(out, static_cast<uint16_t>(pieces_of(g)));
        written += pieces_of(g);
    }
    return out;
}

std::vector<Bytes> group_table_records(const Group& group) {
    std::vector<Bytes> out;
    for_each_table_record(group, [&](const TableRows& rows) {
        // The key that follows the piece is the last key plus its first value. `rows` is never
        // empty here, since an empty group makes no call.
        const uint32_t next = rows.keys.back() + rows.firsts.back();
        out.push_back(table_record(
            2, rows.keys, next, TableColumns::two_lists(kColumnParagraphGroups, rows.firsts, rows.seconds)));
    });
    return out;
}

// The index is pushed before its tables, so they start at `r` + 1 and must follow without a gap,
// in group order.
uint16_t grouped_table(uint8_t group_kind, const std::vector<Group>& groups, std::vector<Bytes>& records) {
    const auto r = static_cast<uint16_t>(records.size());
    records.push_back(seal(0x03, group_record_payload(group_kind, groups, static_cast<uint16_t>(r + 1))));
    for (const Group& g : groups)
        for (Bytes& t : group_table_records(g)) records.push_back(std::move(t));
    return r;
}

// The kind byte is written as 0, so the trace matches an index record of group kind 0 only.
void grouped_table_trace(folvane_format::StoreTrace& trace, uint16_t group_record,
                         const std::vector<Group>& groups) {
    namespace op = folvane_format::trace;
    // Four leading bytes, a four-byte header and four bytes per group: three groups give 20.
    const auto size = static_cast<uint32_t>(4 * groups.size() + 8);
    trace.push_new_open(size);
    trace.push_write_zeros(0, 4);
    trace.push_write(Bytes{0x04, 0x00, 0x00, static_cast<uint8_t>(groups.size() - 1)}, 4);
    size_t written = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        for_each_table_record(group, [&](const TableRows& rows) {
            finish_two_column_trace(
                trace, 1, two_column_trace(trace, 1, kColumnParagraphGroups, rows.keys, rows.firsts),
                rows.seconds);
        });
        // The entry is written once the group's tables are traced; `written` still counts only the
        // pieces of earlier groups, as the first table number requires.
        Bytes entry;
        put_be16(entry, static_cast<uint16_t>(group_record + 1 + written));
        put_be16(entry, static_cast<uint16_t>(pieces_of(group)));
        trace.push_write(entry, static_cast<uint32_t>(8 + 4 * g));
        written += pieces_of(group);
    }
    trace.ops.emplace_back(op::Seal{size, 0, 0x03});
    trace.push_close();
}

}  // namespace folvane::sdoc
