#include "sdoc/groups.hpp"

#include <algorithm>

#include "base/errors.hpp"
#include "sdoc/seal.hpp"
#include "sdoc/tables.hpp"

namespace folvane::sdoc {

using folvane_format::put_be16;

namespace {

size_t pieces_of(const Group& g) { return (g.size() + kKeysPerTableRecord - 1) / kKeysPerTableRecord; }

}  // namespace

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
    std::vector<uint32_t> keys, firsts, seconds;
    for (size_t at = 0; at < group.size(); at += kKeysPerTableRecord) {
        const size_t end = std::min(group.size(), at + kKeysPerTableRecord);
        keys.clear();
        firsts.clear();
        seconds.clear();
        for (size_t i = at; i < end; ++i) {
            keys.push_back(group[i].key);
            firsts.push_back(group[i].first);
            seconds.push_back(group[i].second);
        }
        const uint32_t next = keys.back() + firsts.back();
        out.push_back(table_record(2, keys, next, TableColumns::two_lists(kColumnParagraphGroups, firsts, seconds)));
    }
    return out;
}

uint16_t grouped_table(uint8_t group_kind, const std::vector<Group>& groups, std::vector<Bytes>& records) {
    const auto r = static_cast<uint16_t>(records.size());
    records.push_back(seal(0x03, group_record_payload(group_kind, groups, static_cast<uint16_t>(r + 1))));
    for (const Group& g : groups)
        for (Bytes& t : group_table_records(g)) records.push_back(std::move(t));
    return r;
}

void grouped_table_trace(folvane_format::StoreTrace& trace, uint16_t group_record, const std::vector<Group>& groups) {
    namespace op = folvane_format::trace;
    const auto size = static_cast<uint32_t>(4 * groups.size() + 8);
    trace.push_new_open(size);
    trace.push_write_zeros(0, 4);
    trace.push_write(Bytes{0x04, 0x00, 0x00, static_cast<uint8_t>(groups.size() - 1)}, 4);
    size_t written = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        std::vector<uint32_t> keys, firsts, seconds;
        for (size_t at = 0; at < group.size(); at += kKeysPerTableRecord) {
            const size_t end = std::min(group.size(), at + kKeysPerTableRecord);
            keys.clear();
            firsts.clear();
            seconds.clear();
            for (size_t i = at; i < end; ++i) {
                keys.push_back(group[i].key);
                firsts.push_back(group[i].first);
                seconds.push_back(group[i].second);
            }
            finish_two_column_trace(trace, 1, two_column_trace(trace, 1, kColumnParagraphGroups, keys, firsts), seconds);
        }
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
