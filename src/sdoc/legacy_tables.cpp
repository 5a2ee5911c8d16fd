/*
 * Lays the tables of the legacy layout into records and holds the helpers that check field widths
 * and word the errors. `legacy_tables` counts how often each class entry is used, ranks the
 * entries by that count, and writes ranks in place of indexes wherever one record refers to a
 * class. Record numbers are read from `records.size()` just before the record is appended, so the
 * order of the appends is part of the format.
 */
#include "sdoc/legacy_tables.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

#include "base/errors.hpp"
#include "format/try.hpp"
#include "sdoc/groups.hpp"
#include "sdoc/seal.hpp"

namespace folvane::sdoc {

using folvane_format::put_be16;

// Only 8 selects the one-byte bound; other widths get the 16-bit one. An absent value is allowed
// and is left out of the message.
FieldOverflow field_overflow(std::string_view field, std::optional<uint64_t> value, unsigned bits) {
    return FieldOverflow{std::string(field), value, bits == 8 ? 0xFFU : 0xFFFFU, bits};
}

// With a value of 300 the text reads "is 300, over the 255 its 8-bit field holds"; without one the
// number and its comma drop out. `bits` of 0 marks a limit on levels instead of a field width.
std::string field_error_reason(const FieldOverflow& overflow) {
    const std::string value = overflow.value ? fmt::format(" {},", *overflow.value) : std::string();
    if (overflow.bits == 0)
        return fmt::format("{} is{} over the {} levels the layout holds", overflow.field, value,
                           overflow.bound);
    return fmt::format("{} is{} over the {} its {}-bit field holds", overflow.field, value, overflow.bound,
                       overflow.bits);
}

std::string field_error_reason(std::string_view field, uint64_t value, unsigned bits) {
    return field_error_reason(field_overflow(field, value, bits));
}

std::string legacy_error_text(std::string_view reason, std::string_view head) {
    return fmt::format("{}{}; {}", head, reason, kLegacyFix);
}

std::string field_error_message(std::string_view field, uint64_t value, unsigned bits) {
    return legacy_error_text(field_error_reason(field, value, bits), kLegacyPrefix);
}

namespace {

void record(ErrorSlot& slot, std::string_view field, uint64_t value, unsigned bits) {
    // The first overflow wins: later ones are dropped, so the error names the field that failed
    // first.
    if (!slot) slot = field_overflow(field, value, bits);
}

// The layout's own field checks keep these values in range; a value over them is a defect.
void put_u16_checked(Bytes& out, uint64_t value) {
    if (value > 0xFFFF) throw base::InternalDefect("bounded by the legacy layout (T130)");
    put_be16(out, static_cast<uint16_t>(value));
}

}  // namespace

// An overflow gives 0 and goes on, so the filled slot is the only sign that the value is not real.
uint16_t checked_u16(ErrorSlot& slot, std::string_view field, uint64_t value) {
    if (value > 0xFFFF) {
        record(slot, field, value, 16);
        return 0;
    }
    return static_cast<uint16_t>(value);
}

// Two bytes are appended even on overflow, so whatever follows keeps its position.
void put_u16_field(Bytes& out, ErrorSlot& slot, std::string_view field, uint64_t value) {
    put_be16(out, checked_u16(slot, field, value));
}

uint8_t checked_u8(ErrorSlot& slot, std::string_view field, uint64_t value) {
    if (value > 0xFF) {
        record(slot, field, value, 8);
        return 0;
    }
    return static_cast<uint8_t>(value);
}

void put_u8_field(Bytes& out, ErrorSlot& slot, std::string_view field, uint64_t value) {
    out.push_back(checked_u8(slot, field, value));
}

// Returns for each index its place when the counts are sorted from largest to smallest: counts 1,
// 3, 2 give ranks 2, 0, 1. This is a Shell sort, and from nine entries on its wide gaps can
// reorder equal counts. Another sort, even a stable one, could give other ranks and so other
// records.
std::vector<uint32_t> rank_by_count(const std::vector<uint32_t>& counts) {
    struct Pair {
        uint32_t index;
        uint32_t value;
    };
    std::vector<Pair> a;
    a.reserve(counts.size());
    // Counts above 0xFFFF are capped and rank as equal.
    for (size_t i = 0; i < counts.size(); ++i)
        a.push_back({static_cast<uint32_t>(i), std::min<uint32_t>(counts[i], 0xFFFF)});
    const size_t n = a.size();
    size_t h = 1;
    if (n >= 9) {
        // Gaps run 4, 13, 40 and so on; 9 entries start at 4 and 36 are the first to start at 13.
        // Dividing by 3 walks back down the same series to 1.
        h = 4;
        while (h - 1 < n / 9) h = 3 * h + 1;
    }
    for (;; h /= 3) {
        for (size_t i = h; i < n; ++i) {
            const Pair moving = a[i];
            size_t j = i;
            while (j >= h && a[j - h].value < moving.value) {
                a[j] = a[j - h];
                j -= h;
            }
            a[j] = moving;
        }
        // Tested after the pass, so the pass with gap 1 is run even for short lists.
        if (h == 1) break;
    }
    std::vector<uint32_t> rank(n);
    for (size_t pos = 0; pos < n; ++pos) rank[a[pos].index] = static_cast<uint32_t>(pos);
    return rank;
}

// Appends to each head the ranks of the class-1 entries it uses. The second byte of the head
// chooses the form: 2 takes one 16-bit rank, anything else one byte per rank. An index outside
// `class1_ranks` throws through `at`.
std::expected<std::vector<Bytes>, FieldError> class0_entries(const std::vector<Class0Entry>& entries,
                                                             const std::vector<uint32_t>& class1_ranks) {
    std::vector<Bytes> out;
    out.reserve(entries.size());
    for (const Class0Entry& e : entries) {
        Bytes packed = e.head;
        if (e.head.size() > 1 && e.head[1] == 2) {
            // Only the first class-1 index is used in this form, and an entry without one gets
            // rank 0.
            const uint32_t rank = e.class1.empty() ? 0 : class1_ranks.at(e.class1.front());
            if (rank > 0xFFFF)
                return std::unexpected(
                    FieldError{"class0_bytes", field_overflow(kRowGroupIndex, std::nullopt, 16)});
            put_be16(packed, static_cast<uint16_t>(rank));
        } else {
            // Ranks 0, 5, 1 become the bytes 0, 5, 1 and a padding 0.
            for (uint32_t index : e.class1) {
                const uint32_t rank = class1_ranks.at(index);
                if (rank > 0xFF)
                    return std::unexpected(
                        FieldError{"class0_bytes", field_overflow(kRowGroupIndex, std::nullopt, 8)});
                packed.push_back(static_cast<uint8_t>(rank));
            }
            if (e.class1.size() % 2 != 0) packed.push_back(0);
        }
        out.push_back(std::move(packed));
    }
    return out;
}

namespace {

// `rank` must be a permutation of the positions of `entries`; a repeated rank would overwrite one
// entry and leave another place empty.
template <typename T>
std::vector<T> place_by_rank(std::vector<T> entries, const std::vector<uint32_t>& rank) {
    std::vector<T> out(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) out[rank[i]] = std::move(entries[i]);
    return out;
}

}  // namespace

// Returns the number of the group record of the table ranges. A field error comes back before
// anything has been added to `records`, `sections` or `directory`.
std::expected<uint16_t, FieldError> legacy_tables(const LegacyTableLayout& layout,
                                                  std::vector<Bytes>& records, SectionTable& sections,
                                                  std::vector<DirectoryEntry>& directory) {
    std::vector<uint32_t> use0(layout.class0.size(), 0);
    std::vector<uint32_t> use1(layout.class1.size(), 0);
    for (const TableInstance& t : layout.instances) {
        if (t.class0 >= layout.class0.size())
            throw base::InternalDefect("a table instance names no class-0 entry");
        ++use0[t.class0];
        // Works on a sorted copy without duplicates, so an instance counts a class-1 entry once
        // however often its class-0 entry lists it. A class-0 entry shared by three instances
        // still adds three.
        std::vector<uint32_t> used = layout.class0[t.class0].class1;
        std::sort(used.begin(), used.end());
        used.erase(std::unique(used.begin(), used.end()), used.end());
        for (uint32_t m : used) {
            if (m >= use1.size()) throw base::InternalDefect("a class-0 entry names no class-1 entry");
            ++use1[m];
        }
    }
    // Class-1 ranks are needed before the class-0 entries can be packed, because those entries
    // contain them.
    const std::vector<uint32_t> rank1 = rank_by_count(use1);
    const std::vector<uint32_t> rank0 = rank_by_count(use0);

    FOLVANE_TRY_ASSIGN(auto packed, class0_entries(layout.class0, rank1));

    // Placing the entries by rank makes the ranks stored elsewhere direct positions in this list.
    std::vector<Bytes> class0 = place_by_rank(std::move(packed), rank0);
    add_to_section(sections, 11,
                   {type7_record(0, static_cast<uint16_t>(class0.size())), type8_record(0, class0)}, records);
    std::vector<Bytes> class1_bytes;
    for (const Class1Entry& e : layout.class1) class1_bytes.push_back(e.bytes);
    std::vector<Bytes> class1 = place_by_rank(std::move(class1_bytes), rank1);
    add_to_section(sections, 12,
                   {type7_record(1, static_cast<uint16_t>(class1.size())), type8_record(1, class1)}, records);

    // Kept for the instance record at the end, where every instance carries this number.
    const auto cell_layout = static_cast<uint16_t>(records.size());
    records.push_back(seal(0x09, layout.table_data));

    // The reader rebuilds the keys of a table record by adding up differences, so they must
    // grow; a nested table is finished before the table that holds it, so the ranges are put in
    // text order here, each keeping its instance number in the second column.
    std::vector<uint32_t> order(layout.ranges.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return layout.ranges[a].start < layout.ranges[b].start; });

    // The last header byte is the group count less one, here one group; then come the number of
    // its table record, the next one, and its piece count of 1.
    const auto group_number = static_cast<uint16_t>(records.size());
    Bytes group{0x04, 0x01, 0x00, 0x00};
    put_be16(group, static_cast<uint16_t>(group_number + 1));
    put_be16(group, 1);
    records.push_back(seal(0x03, group));
    {
        std::vector<uint32_t> keys, lengths;
        for (uint32_t i : order) {
            keys.push_back(layout.ranges[i].start);
            lengths.push_back(layout.ranges[i].length);
        }
        // Without ranges the table record is still appended, with no keys and 0 as the next key,
        // so the piece count of 1 stays true.
        const uint32_t next = keys.empty() ? 0 : keys.back() + lengths.back();
        records.push_back(
            table_record(2, keys, next, TableColumns::two_lists(kColumnParagraphGroups, lengths, order)));
    }

    {
        // Joins ranges that touch exactly: start 10 length 5 and start 15 length 3 become start 10
        // length 8. Any other start opens a new row.
        std::vector<TableRange> merged;
        for (uint32_t i : order) {
            const TableRange& r = layout.ranges[i];
            if (!merged.empty() && merged.back().start + merged.back().length == r.start)
                merged.back().length += r.length;
            else
                merged.push_back(r);
        }
        std::vector<uint32_t> keys, lengths, kinds(merged.size(), 2);
        for (const TableRange& r : merged) {
            keys.push_back(r.start);
            lengths.push_back(r.length);
        }
        const uint32_t next = keys.empty() ? 0 : keys.back() + lengths.back();
        std::vector<Bytes> regions;
        // Without ranges section 6 is given an empty list, not a table record without rows.
        if (!merged.empty())
            regions.push_back(
                table_record(2, keys, next, TableColumns::two_lists(kColumnRegions, lengths, kinds)));
        add_to_section(sections, 6, std::move(regions), records);
    }

    // The entry takes the number of the instance record before that record exists, so nothing may
    // be appended to `records` until it is pushed.
    directory.push_back({static_cast<uint16_t>(records.size()), kDirectoryTableInstances, 1});
    const size_t n = layout.instances.size();
    Bytes inst{0x06, 0x01};
    put_u16_checked(inst, 0);
    // Zero and one instance both store 0 here; the byte length that follows tells them apart.
    put_u16_checked(inst, n == 0 ? 0 : n - 1);
    put_u16_checked(inst, kInstanceEntryBytes * n);
    // Each pass writes six bytes: kind, class-0 rank, record number and offset.
    // `kInstanceEntryBytes` has to agree with that. The instances keep their layout order, since
    // the range table refers to them by number.
    for (const TableInstance& t : layout.instances) {
        inst.push_back(t.kind);
        const uint32_t c0 = rank0[t.class0];
        if (c0 > 0xFF) throw base::InternalDefect("bounded by the legacy layout (T130)");
        inst.push_back(static_cast<uint8_t>(c0));
        put_be16(inst, cell_layout);
        put_u16_checked(inst, t.offset);
    }
    records.push_back(seal(0x05, inst));
    return group_number;
}

}  // namespace folvane::sdoc
