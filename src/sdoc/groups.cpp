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

}  // namespace folvane::sdoc
