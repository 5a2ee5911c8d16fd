/*
 * Decodes 04 02 table records into parallel vectors of keys and columns, and answers key-range
 * queries over runs of such records. groups builds an index from the document header and record 0,
 * and for its runs it takes no more from a table than the first key. A query binary-searches those
 * first keys, decodes the records that can hold the range with read_table and collects their rows.
 * Faults met while indexing are stored with the position, section or grouping they belong to, so
 * they surface when a query reaches them and leave the rest readable.
 */
#include "format/read/tables.hpp"

#include <algorithm>

#include "format/try.hpp"

namespace folvane_format::read::tables {

// The primary part holds count entries of one byte (codes 0 and 1) or two big-endian bytes (codes
// 2 and 3). With codes 1 and 3 the top bit of an entry says that its high part is in an extension;
// the extensions lie after the whole primary part, in entry order. With code 1 and count 2, bytes
// 85 03 02 give 5 + 128 * 2 = 261, then 3, and used is 3.
std::expected<IntegerList, Error> integer_list(uint8_t code, ByteView bytes, size_t count) {
    if (code > 3) return std::unexpected(Error::damaged("integer list code"));
    const size_t width = code < 2 ? 1 : 2;
    // Dividing the size instead of multiplying the count keeps this test free of overflow, and it
    // covers the unchecked reads of the primary part in the loop.
    if (bytes.size() / width < count) return std::unexpected(Error::truncated("integer list"));
    IntegerList out;
    out.values.reserve(count);
    size_t ext = count * width;
    for (size_t i = 0; i < count; ++i) {
        uint32_t v = width == 1 ? bytes[i] : static_cast<uint32_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
        if (code == 1 && (v & 0x80)) {
            if (ext >= bytes.size()) return std::unexpected(Error::truncated("integer list"));
            v = (v & 0x7F) + 128 * uint32_t{bytes[ext]};
            ext += 1;
        } else if (code == 3 && (v & 0x8000)) {
            const auto e = get_be16(bytes, ext);
            if (!e) return std::unexpected(Error::truncated("integer list"));
            // The largest result, 0x7FFF + 32768 * 65535, is 2^31 - 1, so the sum fits in 32 bits.
            v = (v & 0x7FFF) + 32768 * uint32_t{*e};
            ext += 2;
        }
        out.values.push_back(v);
    }
    out.used = ext;
    return out;
}

std::expected<Table, Error> read_table(ByteView record) {
    // These 20 bytes cover the fixed header fields, which is why the get_be16 and get_be32 results
    // on the record are dereferenced without a test.
    if (record.size() < 20) return std::unexpected(Error::truncated("04 02 table"));
    if (record[0] != 0x04 || record[1] != 0x02) return std::unexpected(Error::damaged("not a 04 02 record"));
    if (record[4] != 16) return std::unexpected(Error::damaged("04 02 header length"));
    const uint8_t layout = record[5], codes = record[6], code2 = record[7];
    const size_t area_at = *get_be16(record, 8);
    const size_t count = *get_be16(record, 10);
    // Only count - 1 differences are stored, as the first key stands in the header; a count of
    // zero would wrap that number.
    if (count == 0) return std::unexpected(Error::damaged("04 02 table without keys"));
    const uint32_t first_key = *get_be32(record, 12);

    FOLVANE_TRY_ASSIGN(auto diffs, integer_list(codes & 3, record.subspan(20), count - 1));
    // subspan needs an offset within the record, so this test must come before area is formed.
    if (area_at > record.size()) return std::unexpected(Error::truncated("04 02 table"));

    Table t;
    t.layout_byte = layout;
    t.value_16 = *get_be32(record, 16);
    t.keys.reserve(count);
    uint64_t key = first_key;
    t.keys.push_back(first_key);
    for (uint32_t d : diffs.values) {
        // A stored difference is one less than the real gap, so keys strictly ascend: first key 10
        // with differences 0 and 4 gives 10, 11, 16. The 64-bit sum lets the next test see a key
        // that passes 32 bits.
        key += uint64_t{d} + 1;
        if (key > 0xFFFFFFFFu) return std::unexpected(Error::damaged("04 02 keys past 2^32"));
        t.keys.push_back(static_cast<uint32_t>(key));
    }

    const ByteView area = record.subspan(area_at);
    // The codes byte is split into two-bit fields: bits 0-1 for the key differences, bits 2-3 for
    // the first column, and bits 4-5, used only by the one-column form at the end.
    const uint8_t code1 = (codes >> 2) & 3;
    if (layout == 2) {
        if (area.size() < 4) return std::unexpected(Error::truncated("04 02 table"));
        if (area[0] != 0x04) return std::unexpected(Error::damaged("04 02 column header"));
        t.header_second = area[1];
        const size_t h = *get_be16(area, 2);
        FOLVANE_TRY_ASSIGN(auto col1, integer_list(code1, area.subspan(4), count));
        t.column1 = std::move(col1.values);
        if (area.size() < h) return std::unexpected(Error::truncated("04 02 table"));
        // In this form the bytes from h on are kept raw and code2 is not looked at. h counts from
        // the start of the area, not from the end of its four header bytes.
        if (area[1] == 3) {
            t.layout = Table::Layout::OneColumnWithRest;
            t.rest.assign(area.begin() + static_cast<std::ptrdiff_t>(h), area.end());
            return t;
        }
        FOLVANE_TRY_ASSIGN(auto col2, integer_list(code2, area.subspan(h), count));
        t.column2 = std::move(col2.values);
        t.layout = Table::Layout::TwoColumns;
        return t;
    }
    // At most one of the two fields may be nonzero, and that one is the column's code; if both are
    // zero, code 0 applies. A codes byte of 0x20 gives code1 0 and second 2, so entries have two
    // bytes and flag is set; 0x08 gives code1 2 and second 0, and flag stays clear.
    const uint8_t second = (codes >> 4) & 3;
    if (code1 != 0 && second != 0) return std::unexpected(Error::damaged("04 02 codes"));
    t.header_second = second;
    FOLVANE_TRY_ASSIGN(auto col1, integer_list(code1 != 0 ? code1 : second, area, count));
    t.column1 = std::move(col1.values);
    t.layout = Table::Layout::OneColumnWithArea;
    // rest takes the whole area, including the bytes already decoded into column1.
    t.rest.assign(area.begin(), area.end());
    t.flag = (layout < 2 && code1 == 0) || second != 0;
    return t;
}

// Gives one entry per record, in record order, so first_record plus a position is the record's
// number. The stored keys never decrease, even across damaged records, because run_rows
// binary-searches them.
Run table_run(const Document& doc, uint32_t first, uint32_t count) {
    Run run;
    run.first_record = first;
    const uint64_t n = doc.record_count();
    const uint64_t end = std::min<uint64_t>(uint64_t{first} + count, n);
    uint32_t prev = 0;
    for (uint64_t r = first; r < end; ++r) {
        const auto rec = doc.record(static_cast<size_t>(r));
        std::optional<Error> error;
        uint32_t key = prev;
        if (!rec || rec->size() < 20) {
            error = Error::truncated("04 02 table");
        } else if ((*rec)[0] != 0x04 || (*rec)[1] != 0x02) {
            error = Error::damaged("not a 04 02 record");
        } else {
            const uint32_t k = *get_be32(*rec, 12);
            // Equal first keys pass; only a step back is a fault. Keys 10, 30, 20, 40 are stored
            // as 10, 30, 30, 40 with an error at the third position.
            if (!run.first_keys.empty() && k < prev)
                error = Error::damaged("04 02 first keys out of order");
            else
                key = k;
        }
        run.first_keys.push_back(key);
        run.errors.push_back(error);
        prev = key;
    }
    // One extra entry stands for everything beyond the end: with 100 records, first 98 and count 5
    // give two real entries and a third with the error. A query that gets that far fails instead
    // of silently missing rows.
    if (uint64_t{first} + count > n) {
        run.first_keys.push_back(prev);
        run.errors.push_back(Error::truncated("04 02 run past the last record"));
    }
    return run;
}

namespace {

std::expected<GroupSet, Error> read_grouping(const Document& doc, uint16_t number) {
    const auto rec = doc.record(number);
    if (!rec) return std::unexpected(Error::damaged("04 03 past the last record"));
    const ByteView r = *rec;
    if (r.size() < 8) return std::unexpected(Error::truncated("04 03 groups"));
    if (r[0] != 0x04 || r[1] != 0x03 || r[4] != 4)
        return std::unexpected(Error::damaged("not a 04 03 record"));
    const size_t g = *get_be16(r, 6);
    // There are g + 1 pairs after 8 bytes of header: g = 2 means three pairs and 20 bytes.
    if (r.size() < 4 * g + 12) return std::unexpected(Error::truncated("04 03 groups"));
    GroupSet set;
    set.byte_5 = r[5];
    uint64_t total = 0;
    for (size_t i = 0; i <= g; ++i) {
        const SectionPair p{*get_be16(r, 8 + 4 * i), *get_be16(r, 10 + 4 * i)};
        total += p.count;
        set.pairs.push_back(p);
    }
    // Pairs may overlap, so each could fit the document while their sum is far larger; limiting
    // the sum bounds the records that table_run walks.
    if (total > doc.record_count())
        return std::unexpected(Error::damaged("04 03 groups past the last record"));
    for (const auto& p : set.pairs) set.runs.push_back(table_run(doc, p.first, p.count));
    return set;
}

}  // namespace

Index groups(const Document& doc) {
    Index index;
    const auto& h = doc.header();
    for (size_t s = 0; s < kSectionCount; ++s) {
        const auto [first, count] = h.sections[s];
        if (count != 0) {
            // A section is unsupported only if its first record is there but is not a 04 02 one.
            // If the record cannot be had, table_run notes the fault by position.
            if (const auto rec = doc.record(first);
                rec && (rec->size() < 2 || (*rec)[0] != 0x04 || (*rec)[1] != 0x02)) {
                index.sections[s] = std::unexpected(Error::unsupported("section without 04 02 tables"));
                continue;
            }
        }
        index.sections[s] = table_run(doc, first, count);
    }
    const auto rec0 = doc.record(0);
    for (size_t which = 0; which < 2; ++which) {
        if (!rec0) break;
        const auto number = get_be16(*rec0, 0x84 + 2 * which);
        // The optional stays empty, which group_rows reports differently from a grouping that is
        // present but damaged.
        if (!number || *number == 0) continue;
        index.groupings[which] = read_grouping(doc, *number);
    }
    return index;
}

namespace {

// The rows of a run with keys in [from, to); with `covering`, the last row whose key is below
// `from` comes first, as the row that covers the range's start.
std::expected<std::vector<Row>, Error> run_rows(const Run& run, const Document& doc, uint32_t from,
                                                uint32_t to, bool covering) {
    std::vector<Row> rows;
    if (from >= to || run.first_keys.empty()) return rows;
    const auto& keys = run.first_keys;
    // The record that covers `from`: the last whose first key is at or below it. A damaged record
    // carries the first key of the one before, so among equal keys the first is the sound one.
    size_t first = 0;
    {
        // With first keys 10, 20, 20, 50 and from = 25, upper_bound stops at position 3 and
        // lower_bound goes back to position 1. If from lies below the first key of the run, the
        // walk starts at 0.
        const auto it = std::upper_bound(keys.begin(), keys.end(), from);
        if (it != keys.begin()) {
            const auto at = std::lower_bound(keys.begin(), it, *(it - 1));
            first = static_cast<size_t>(at - keys.begin());
        }
    }
    const auto below_to = std::lower_bound(keys.begin(), keys.end(), to);
    if (below_to == keys.begin()) return rows;
    const size_t last = static_cast<size_t>(below_to - keys.begin()) - 1;
    std::optional<Row> before;
    uint64_t reached = 0;  // the largest key met so far, plus 1
    for (size_t pos = first; pos <= last; ++pos) {
        if (run.errors[pos]) {
            // reached equals to once the key to - 1 has been read, so the range is taken as
            // complete. Before that, the damaged record might hold rows of the range, and the
            // query has to fail.
            if (reached >= to) break;
            return std::unexpected(*run.errors[pos]);
        }
        const uint64_t number = uint64_t{run.first_record} + pos;
        const auto rec = doc.record(static_cast<size_t>(number));
        if (!rec) return std::unexpected(Error::damaged("table record past the last record"));
        FOLVANE_TRY_ASSIGN(auto table, read_table(*rec));
        for (size_t i = 0; i < table.keys.size(); ++i) {
            const uint32_t key = table.keys[i];
            if (key >= to) break;
            reached = std::max<uint64_t>(reached, uint64_t{key} + 1);
            Row row;
            row.key = key;
            row.code = table.column1[i];
            if (table.layout == Table::Layout::TwoColumns) {
                row.has_value = true;
                row.value = table.column2[i];
            }
            row.record = static_cast<uint32_t>(number);
            row.index = static_cast<uint16_t>(i);
            if (key < from) {
                // Keeps the row with the highest key below from; on equal keys the later one wins.
                if (covering && (!before || before->key <= key)) before = row;
                continue;
            }
            rows.push_back(row);
        }
    }
    // Between records only the first keys are checked for order, so a table may run past the start
    // of the next one and rows can arrive unsorted. The stable sort leaves equal keys in record
    // order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
    // For rows 10 and 30, the range [20, 40) gives both, while [30, 40) gives 30 alone.
    if (before && (rows.empty() || rows.front().key != from)) rows.insert(rows.begin(), *before);
    return rows;
}

}  // namespace

std::expected<std::vector<Row>, Error> rows_in_range(const Run& run, const Document& doc, uint32_t from,
                                                     uint32_t to) {
    return run_rows(run, doc, from, to, false);
}

std::expected<std::vector<Row>, Error> covering_rows(const Run& run, const Document& doc, uint32_t from,
                                                     uint32_t to) {
    return run_rows(run, doc, from, to, true);
}

std::expected<std::vector<Row>, Error> section_covering_rows(const Document& doc, size_t section,
                                                             uint32_t from, uint32_t to) {
    // A section number out of range counts as an empty section, while a section that failed during
    // indexing gives its stored error.
    if (section >= kSectionCount) return std::vector<Row>{};
    const auto& entry = doc.tables_index().sections[section];
    if (!entry) return std::unexpected(entry.error());
    return covering_rows(*entry, doc, from, to);
}

std::expected<std::vector<Row>, Error> group_rows(const Document& doc, size_t which, uint64_t group,
                                                  uint32_t from, uint32_t to) {
    // which indexes an array of two, so it must be 0 or 1.
    const auto& grouping = doc.tables_index().groupings[which];
    if (!grouping) return std::unexpected(Error::unsupported("document without this 04 03 record"));
    if (!*grouping) return std::unexpected(grouping->error());
    const GroupSet& set = **grouping;
    // Compared in 64 bits before the narrowing, so a huge group number cannot turn into a valid
    // index.
    if (group >= set.runs.size())
        return std::unexpected(Error::unsupported("group number past the last group"));
    return covering_rows(set.runs[static_cast<size_t>(group)], doc, from, to);
}

// Unlike section_covering_rows, this leaves out a row that starts before from, even if its stretch
// reaches into the range.
std::expected<std::vector<Row>, Error> section_rows(const Document& doc, size_t section, uint32_t from,
                                                    uint32_t to) {
    if (section >= kSectionCount) return std::vector<Row>{};
    const auto& entry = doc.tables_index().sections[section];
    if (!entry) return std::unexpected(entry.error());
    return rows_in_range(*entry, doc, from, to);
}

}  // namespace folvane_format::read::tables
