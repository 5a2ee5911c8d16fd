// Delta-coded table records (04 02): a sorted run of 32-bit keys stored as differences, with one
// or two columns of 32-bit values, every list packed as a variable-width integer list.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "format/bytes.hpp"
#include "format/store.hpp"

namespace folvane::sdoc {

using folvane_format::Bytes;
using folvane_format::ByteView;
using folvane_format::StoreTrace;

// One packed list of unsigned values; the code (0 to 3) travels in the record's codes bytes.
struct IntegerList {
    uint8_t code = 0;
    Bytes bytes;
    bool operator==(const IntegerList&) const = default;
};

IntegerList integer_list(std::span<const uint32_t> values);

// How the values of a table record are laid out behind its keys.
struct TableColumns {
    enum class Layout : uint8_t { OneListLow = 0, OneListHigh = 1, TwoLists = 2, ListAndBytes = 3 };

    Layout layout = Layout::OneListLow;
    uint8_t column_kind = 0;  // layouts 2 and 3 only
    std::span<const uint32_t> first;
    std::span<const uint32_t> second;  // layout 2
    ByteView tail;                     // layout 3

    static TableColumns one_list(std::span<const uint32_t> values) {
        return {Layout::OneListLow, 0, values, {}, {}};
    }
    static TableColumns one_list_high(std::span<const uint32_t> values) {
        return {Layout::OneListHigh, 0, values, {}, {}};
    }
    static TableColumns two_lists(uint8_t kind, std::span<const uint32_t> a, std::span<const uint32_t> b) {
        return {Layout::TwoLists, kind, a, b, {}};
    }
    static TableColumns list_and_bytes(uint8_t kind, std::span<const uint32_t> a, ByteView bytes) {
        return {Layout::ListAndBytes, kind, a, {}, bytes};
    }
};

// Column kinds of the column header of layouts 2 and 3.
inline constexpr uint8_t kColumnParagraphGroups = 0;
inline constexpr uint8_t kColumnLinks = 1;
inline constexpr uint8_t kColumnRegions = 2;
inline constexpr uint8_t kColumnDepths = 3;

// The payload of a table record (what follows 04 02 and the check). The keys must grow
// strictly: the format stores each difference minus one, and a reader rebuilds the keys by adding
// them up, so a key that does not grow makes the record unreadable. Builds with assertions on
// check this and throw `base::InternalDefect`; release builds write the wrapped difference.
Bytes table_payload(uint8_t kind, std::span<const uint32_t> keys, uint32_t next, const TableColumns& columns);

// The sealed record (type 2).
Bytes table_record(uint8_t kind, std::span<const uint32_t> keys, uint32_t next, const TableColumns& columns);

// The section table of record 0: 18 sections, each a first record and a count.
inline constexpr size_t kSectionCount = 18;
struct SectionTable {
    std::array<uint16_t, kSectionCount> first{};
    std::array<uint16_t, kSectionCount> count{};
    bool operator==(const SectionTable&) const = default;
};

// Appends a group of finished records to the record list and to one section of record 0.
// An empty group changes nothing; record numbers and counts keep their low 16 bits.
void add_to_section(SectionTable& sections, size_t section, std::vector<Bytes>&& group,
                    std::vector<Bytes>& records);

// Store operations on one open-record slot (0 or 1) of the desktop converter's writer.
void trace_write(StoreTrace& trace, uint8_t slot, ByteView bytes, uint32_t position);

struct TraceHead {
    Bytes head;             // the 16-byte head as last written
    uint32_t position = 0;  // P for the head trace; the second list's position for two columns
};

// Steps 1-5 of the writer's table record: a new open record of 0x4000 bytes, zeros, the key
// differences, their padding and the head with only the key code.
TraceHead table_head_trace(StoreTrace& trace, uint8_t slot, uint8_t kind, std::span<const uint32_t> keys,
                           uint32_t next);

// The head steps for table kind 2 and the first column of a two-column table; the caller writes
// the second list, the head with its code, the seal and the close.
TraceHead two_column_trace(StoreTrace& trace, uint8_t slot, uint8_t column_kind,
                           std::span<const uint32_t> keys, std::span<const uint32_t> first);

// The caller's end of a two-column record: the second list at `at`, the head with its code in
// byte 3, the seal and the close.
void finish_two_column_trace(StoreTrace& trace, uint8_t slot, TraceHead head,
                             std::span<const uint32_t> second);

}  // namespace folvane::sdoc
