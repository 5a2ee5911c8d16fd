/*
 * Packs sorted keys and their value columns into table records, and files finished records under a
 * section. table_payload turns the keys into differences, has integer_list choose a width code for
 * each integer list, and gathers those codes in the head; table_record seals the result.
 * add_to_section numbers records by their place in the shared list, so the order of its calls
 * fixes the record numbers.
 */
#include "sdoc/tables.hpp"

#include <algorithm>

#include "base/errors.hpp"
#include "sdoc/seal.hpp"

namespace folvane::sdoc {

using folvane_format::put_be16;
using folvane_format::put_be32;

IntegerList integer_list(std::span<const uint32_t> values) {
    IntegerList out;
    if (values.empty()) return out;
    const uint32_t largest = *std::max_element(values.begin(), values.end());
    // 255 itself moves on to a wider code, so code 0 holds 0 to 254.
    if (largest < 255) {
        out.bytes.reserve(values.size());
        for (uint32_t v : values) out.bytes.push_back(static_cast<uint8_t>(v));
        return out;
    }
    if (largest < 0xFFFF) {
        size_t above_127 = 0;
        bool wide = false;
        for (uint32_t v : values) {
            if (v > 127) ++above_127;
            if (v >= 0x8000) wide = true;
        }
        // Code 1 costs one byte a value and one more for each value above 127: five values with
        // one 300 among them take 6 bytes, against 10 for code 2. With four values the test is 4 <
        // 4 and fails. Values from 0x8000 are kept out because v >> 7 would no longer fit a byte.
        if (4 * above_127 < values.size() && !wide) {
            out.code = 1;
            // 300 is written as 0xAC here and as 2 in the second pass: 2 * 128 + 44 = 300.
            for (uint32_t v : values)
                out.bytes.push_back(static_cast<uint8_t>(v < 128 ? v : ((v & 0x7F) | 0x80)));
            for (uint32_t v : values)
                if (v >= 128) out.bytes.push_back(static_cast<uint8_t>(v >> 7));
            return out;
        }
        out.code = 2;
        for (uint32_t v : values) put_be16(out.bytes, static_cast<uint16_t>(v));
        return out;
    }
    // Same split at 15 bits: 70000 becomes 0x9170, with 2 after all the low halves, as 2 * 32768 +
    // 4464 = 70000.
    out.code = 3;
    for (uint32_t v : values)
        put_be16(out.bytes, static_cast<uint16_t>(v < 0x8000 ? v : ((v & 0x7FFF) | 0x8000)));
    for (uint32_t v : values)
        if (v >= 0x8000) put_be16(out.bytes, static_cast<uint16_t>(v >> 15));
    return out;
}

namespace {

void pad_to_4(Bytes& b) {
    while (b.size() % 4 != 0) b.push_back(0);
}

void check_keys_grow([[maybe_unused]] std::span<const uint32_t> keys) {
#ifndef NDEBUG
    for (size_t i = 1; i < keys.size(); ++i) {
        if (keys[i] <= keys[i - 1])
            throw base::InternalDefect(
                "a table record was given keys that do not grow: the reader cannot rebuild them");
    }
#endif
}

}  // namespace

Bytes table_payload(uint8_t kind, std::span<const uint32_t> keys, uint32_t next,
                    const TableColumns& columns) {
    check_keys_grow(keys);
    std::vector<uint32_t> diffs;
    if (keys.size() > 1) {
        diffs.reserve(keys.size() - 1);
        for (size_t i = 1; i < keys.size(); ++i) diffs.push_back(keys[i] - keys[i - 1] - 1u);
    }
    IntegerList key_list = integer_list(diffs);
    // The key count in the head tells where the differences end and this padding begins.
    pad_to_4(key_list.bytes);

    const IntegerList first = integer_list(columns.first);
    uint8_t codes = key_list.code;
    uint8_t byte3 = 0;
    Bytes block;
    switch (columns.layout) {
        case TableColumns::Layout::OneListLow:
            codes = static_cast<uint8_t>(codes | (first.code << 2));
            block = first.bytes;
            break;
        case TableColumns::Layout::OneListHigh:
            codes = static_cast<uint8_t>(codes | (first.code << 4));
            block = first.bytes;
            break;
        case TableColumns::Layout::TwoLists:
        case TableColumns::Layout::ListAndBytes: {
            codes = static_cast<uint8_t>(codes | (first.code << 2));
            // Counted from the start of the column header, so a first list of 5 bytes puts the
            // second at 4 + 8 = 12.
            const size_t second_at = 4 + ((first.bytes.size() + 3) & ~size_t{3});
            block.push_back(0x04);
            block.push_back(columns.column_kind);
            put_be16(block, static_cast<uint16_t>(second_at));
            block.insert(block.end(), first.bytes.begin(), first.bytes.end());
            block.resize(second_at, 0);
            if (columns.layout == TableColumns::Layout::TwoLists) {
                const IntegerList second = integer_list(columns.second);
                byte3 = second.code;
                block.insert(block.end(), second.bytes.begin(), second.bytes.end());
            } else {
                block.insert(block.end(), columns.tail.begin(), columns.tail.end());
            }
            break;
        }
    }

    Bytes out;
    out.reserve(16 + key_list.bytes.size() + block.size());
    out.push_back(0x10);
    out.push_back(kind);
    out.push_back(codes);
    out.push_back(byte3);
    // Counted from the start of the sealed record: 4 seal bytes and the 16-byte head make 20. Keys
    // 5, 8, 9 give differences 2, 0, padded to 4 bytes, so 24 is stored.
    put_be16(out, static_cast<uint16_t>(20 + key_list.bytes.size()));
    put_be16(out, static_cast<uint16_t>(keys.size()));
    put_be32(out, keys.empty() ? 0 : keys.front());
    put_be32(out, next);
    out.insert(out.end(), key_list.bytes.begin(), key_list.bytes.end());
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

Bytes table_record(uint8_t kind, std::span<const uint32_t> keys, uint32_t next, const TableColumns& columns) {
    return seal(0x02, table_payload(kind, keys, next, columns));
}

void add_to_section(SectionTable& sections, size_t section, std::vector<Bytes>&& group,
                    std::vector<Bytes>& records) {
    if (group.empty()) return;
    // The start must be taken before the records are appended. Later groups only raise the count,
    // so the groups of one section have to be added back to back to form a single run.
    if (sections.count.at(section) == 0) sections.first[section] = static_cast<uint16_t>(records.size());
    sections.count[section] = static_cast<uint16_t>(sections.count[section] + group.size());
    for (Bytes& r : group) records.push_back(std::move(r));
    group.clear();
}

}  // namespace folvane::sdoc
