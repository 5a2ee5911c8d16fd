/*
 * Cuts position lists into table records and, for most of the lists, produces the matching store
 * trace. Entries are first split into parallel columns, then walked in pieces, and each piece
 * becomes one record with its keys, a next key and one or two value lists. A table function and
 * its trace twin must use the same piece size, next-key rule and column layout, or the trace would
 * describe different records.
 */
#include "sdoc/positions.hpp"

#include <algorithm>

namespace folvane::sdoc {

namespace op = folvane_format::trace;

namespace {

// Calls f with half-open index ranges: 2500 entries at 1024 each give 0-1024, 1024-2048 and
// 2048-2500. An empty list gives no call, hence no record. The piece size must not be zero, or the
// loop would not advance.
template <typename F>
void for_each_piece(size_t n, size_t per, F&& f) {
    for (size_t at = 0; at < n; at += per) f(at, std::min(n, at + per));
}

// `end` is the index just past the record's last key and must be at least 1. With keys 10, 20, 30
// and a record that ends after 20, FollowingFirst gives 30 and OwnLastPlusOne gives 21; `last`
// matters only to FollowingFirst, on the final record.
uint32_t next_key_of(std::span<const uint32_t> keys, size_t end, NextKey rule, uint32_t last) {
    if (rule == NextKey::OwnLastPlusOne) return keys[end - 1] + 1u;
    return end < keys.size() ? keys[end] : last;
}

// Columns of equal length; index i in each belongs to the same entry.
struct Split {
    std::vector<uint32_t> keys, firsts, seconds;
};

template <typename T, typename K, typename A, typename B>
Split split(std::span<const T> entries, K key, A first, B second) {
    Split s;
    for (const T& e : entries) {
        s.keys.push_back(key(e));
        s.firsts.push_back(first(e));
        s.seconds.push_back(second(e));
    }
    return s;
}

Split split_runs(const std::vector<RunEntry>& entries) {
    // Runs carry a single value, so the second column is filled with zeros that the one-column
    // functions never receive.
    return split(
        std::span<const RunEntry>(entries), [](const RunEntry& e) { return e.position; },
        [](const RunEntry& e) { return e.value; }, [](const RunEntry&) { return 0u; });
}

Split split_links(const std::vector<ResolvedLink>& links) {
    return split(
        std::span<const ResolvedLink>(links), [](const ResolvedLink& l) { return l.start; },
        [](const ResolvedLink& l) { return l.length; }, [](const ResolvedLink& l) { return l.target; });
}

}  // namespace

// `values` must be as long as `keys`, since both are cut with the same bounds.
std::vector<Bytes> one_column_table(uint8_t kind, std::span<const uint32_t> keys,
                                    std::span<const uint32_t> values, bool high_bits, NextKey rule,
                                    uint32_t last) {
    std::vector<Bytes> out;
    for_each_piece(keys.size(), kKeysPerTableRecord, [&](size_t at, size_t end) {
        const auto k = keys.subspan(at, end - at);
        const auto v = values.subspan(at, end - at);
        // Passes the whole key list with the absolute `end`, not the piece, because FollowingFirst
        // reads a key that lies beyond the piece.
        out.push_back(table_record(kind, k, next_key_of(keys, end, rule, last),
                                   high_bits ? TableColumns::one_list_high(v) : TableColumns::one_list(v)));
    });
    return out;
}

void one_column_trace(StoreTrace& trace, uint8_t kind, std::span<const uint32_t> keys,
                      std::span<const uint32_t> values, bool high_bits, NextKey rule, uint32_t last) {
    for_each_piece(keys.size(), kKeysPerTableRecord, [&](size_t at, size_t end) {
        TraceHead h =
            table_head_trace(trace, 0, kind, keys.subspan(at, end - at), next_key_of(keys, end, rule, last));
        const IntegerList list = integer_list(values.subspan(at, end - at));
        if (!list.bytes.empty()) trace_write(trace, 0, list.bytes, h.position);
        // The list's code is known only once the values are packed, so the head is completed and
        // written after the list. A code of 2 sets 0x20 with high_bits and 0x08 without.
        h.head[2] = static_cast<uint8_t>(h.head[2] | (list.code << (high_bits ? 4 : 2)));
        trace_write(trace, 0, h.head, 4);
        // The sealed size is where the list starts plus its packed length.
        trace.ops.emplace_back(op::Seal{h.position + static_cast<uint32_t>(list.bytes.size()), 0, 0x02});
        trace.ops.emplace_back(op::Close{0});
    });
}

std::vector<Bytes> run_table(uint8_t kind, const std::vector<RunEntry>& entries) {
    const Split s = split_runs(entries);
    // The final record has no following key, so 0xFFFFFFFF closes it. run_table_trace has to pass
    // the same rule and value.
    return one_column_table(kind, s.keys, s.firsts, true, NextKey::FollowingFirst, 0xFFFFFFFFu);
}

void run_table_trace(StoreTrace& trace, uint8_t kind, const std::vector<RunEntry>& entries) {
    const Split s = split_runs(entries);
    one_column_trace(trace, kind, s.keys, s.firsts, true, NextKey::FollowingFirst, 0xFFFFFFFFu);
}

std::vector<Bytes> entry_table(const std::vector<RunEntry>& entries) {
    const Split s = split_runs(entries);
    // The trailing 0 is a filler: OwnLastPlusOne does not read it.
    return one_column_table(kKindEntries, s.keys, s.firsts, false, NextKey::OwnLastPlusOne, 0);
}

void entry_table_trace(StoreTrace& trace, const std::vector<RunEntry>& entries) {
    const Split s = split_runs(entries);
    one_column_trace(trace, kKindEntries, s.keys, s.firsts, false, NextKey::OwnLastPlusOne, 0);
}

std::vector<Bytes> link_table(const std::vector<ResolvedLink>& links) {
    const Split s = split_links(links);
    std::vector<Bytes> out;
    for_each_piece(links.size(), kKeysPerTableRecord, [&](size_t at, size_t end) {
        const auto k = std::span<const uint32_t>(s.keys).subspan(at, end - at);
        const auto a = std::span<const uint32_t>(s.firsts).subspan(at, end - at);
        const auto b = std::span<const uint32_t>(s.seconds).subspan(at, end - at);
        // The next key is the end of the last link in the record: a start of 500 and a length of
        // 20 give 520. Earlier links are not considered, even if they reach further.
        out.push_back(table_record(kKindTwoColumns, k, k.back() + a.back(),
                                   TableColumns::two_lists(kColumnLinks, a, b)));
    });
    return out;
}

void link_table_trace(StoreTrace& trace, const std::vector<ResolvedLink>& links) {
    const Split s = split_links(links);
    for_each_piece(links.size(), kKeysPerTableRecord, [&](size_t at, size_t end) {
        const auto k = std::span<const uint32_t>(s.keys).subspan(at, end - at);
        const auto a = std::span<const uint32_t>(s.firsts).subspan(at, end - at);
        const auto b = std::span<const uint32_t>(s.seconds).subspan(at, end - at);
        // The inner call traces the starts and lengths, and its result is handed on so that the
        // targets can be added and the record finished.
        finish_two_column_trace(trace, 0, two_column_trace(trace, 0, kColumnLinks, k, a), b);
    });
}

std::vector<Bytes> region_table(const std::vector<GroupEntry>& regions, size_t keys_per_record) {
    std::vector<Bytes> out;
    for_each_piece(regions.size(), keys_per_record, [&](size_t at, size_t end) {
        std::vector<uint32_t> k, a, b;
        for (size_t i = at; i < end; ++i) {
            k.push_back(regions[i].key);
            a.push_back(regions[i].first);
            b.push_back(regions[i].second);
        }
        // The first value is added to the key as a length would be: a last region with key 100 and
        // first value 40 gives 140.
        out.push_back(table_record(kKindTwoColumns, k, k.back() + a.back(),
                                   TableColumns::two_lists(kColumnRegions, a, b)));
    });
    return out;
}

}  // namespace folvane::sdoc
