/*
 * Describes the writing of a table record as store operations appended to a StoreTrace: the head
 * and key differences first, then the first column, then the second list with the seal and close.
 * The head is written more than once because the code of a list is known only once that list is
 * packed. The TraceHead passed from step to step carries the head bytes and the offset where the
 * next write goes.
 */
#include <algorithm>

#include "sdoc/tables.hpp"

namespace folvane::sdoc {

using folvane_format::put_be16;
namespace op = folvane_format::trace;

// The bytes are copied into the operation, so a caller may pass a temporary buffer.
void trace_write(StoreTrace& trace, uint8_t slot, ByteView bytes, uint32_t position) {
    trace.ops.emplace_back(op::Write{Bytes(bytes.begin(), bytes.end()), position, slot});
}

namespace {

std::vector<uint32_t> differences(std::span<const uint32_t> keys) {
    std::vector<uint32_t> d;
    for (size_t i = 1; i < keys.size(); ++i) d.push_back(keys[i] - keys[i - 1] - 1u);
    return d;
}

void write_zero_bytes(StoreTrace& trace, uint8_t slot, uint32_t from, uint32_t to) {
    if (from < to) trace_write(trace, slot, Bytes(to - from, 0), from);
}

}  // namespace

TraceHead table_head_trace(StoreTrace& trace, uint8_t slot, uint8_t kind, std::span<const uint32_t> keys,
                           uint32_t next) {
    const IntegerList diffs = integer_list(differences(keys));
    const auto l = static_cast<uint32_t>(diffs.bytes.size());
    // Four seal bytes, the 16-byte head and the differences, rounded up to a multiple of 4: l = 5
    // gives 28.
    const uint32_t p = (l + 23) & 0xFFFCu;
    trace.ops.emplace_back(op::NewOpen{0x4000, slot});
    trace.ops.emplace_back(op::WriteZeros{0, 20, slot});
    if (l != 0) trace_write(trace, slot, diffs.bytes, 20);
    write_zero_bytes(trace, slot, 20 + l, p);
    Bytes head{0x10, kind, diffs.code, 0x00};
    put_be16(head, static_cast<uint16_t>(p));
    put_be16(head, static_cast<uint16_t>(keys.size()));
    folvane_format::put_be32(head, keys.empty() ? 0 : keys.front());
    folvane_format::put_be32(head, next);
    trace_write(trace, slot, head, 4);
    return {std::move(head), p};
}

TraceHead two_column_trace(StoreTrace& trace, uint8_t slot, uint8_t column_kind,
                           std::span<const uint32_t> keys, std::span<const uint32_t> first) {
    // When there are keys, first must not be empty, since its last value is read here.
    const uint32_t next = keys.empty() ? 0 : keys.back() + first.back();
    TraceHead h = table_head_trace(trace, slot, 2, keys, next);
    const uint32_t p = h.position;
    const IntegerList list = integer_list(first);
    const auto l1 = static_cast<uint32_t>(list.bytes.size());
    // Distance from the column header to the second list, the header's own 4 bytes included: l1 =
    // 5 gives 12.
    const uint32_t q = (l1 + 7) & 0xFFFCu;
    trace_write(trace, slot, Bytes{0x04, column_kind, 0x00, 0x00}, p);
    if (l1 != 0) trace_write(trace, slot, list.bytes, p + 4);
    // Bits 0-1 already hold the key code, so the first column's code goes into bits 2-3.
    h.head[2] = static_cast<uint8_t>(h.head[2] | (list.code << 2));
    trace_write(trace, slot, h.head, 4);
    write_zero_bytes(trace, slot, p + 4 + l1, p + q);
    Bytes column_head{0x04, column_kind};
    put_be16(column_head, static_cast<uint16_t>(q));
    trace_write(trace, slot, column_head, p);
    h.position = p + q;
    return h;
}

void finish_two_column_trace(StoreTrace& trace, uint8_t slot, TraceHead head,
                             std::span<const uint32_t> second) {
    const IntegerList list = integer_list(second);
    if (!list.bytes.empty()) trace_write(trace, slot, list.bytes, head.position);
    head.head[3] = list.code;
    trace_write(trace, slot, head.head, 4);
    trace.ops.emplace_back(op::Seal{head.position + static_cast<uint32_t>(list.bytes.size()), slot, 0x02});
    trace.ops.emplace_back(op::Close{slot});
}

}  // namespace folvane::sdoc
