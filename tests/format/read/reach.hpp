// Which records of a written document record 0 reaches, and the kind each must have: the
// sections, the two groupings, the directory and what its entries list (property records, the
// image table's image records, the table instances' cell layouts), the closing records. Shared
// by the round trips of assembled documents and of the css engine's record writing. Read with
// our own reader's header, not with the writer's constants, so that it checks the writer.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "format/bytes.hpp"
#include "format/read/doc.hpp"
#include "format/read/tables.hpp"

namespace fixtures {

namespace reach {

namespace fr = folvane_format::read;

// Record kinds: the byte after 04, besides record 0 and the closing records (00 08 ...).
inline constexpr unsigned kHeader = 0x80;
inline constexpr unsigned kClosing = 0x100;
inline constexpr unsigned kText = 0x00, kProperty = 0x01, kRows = 0x02, kGrouping = 0x03, kImage = 0x04,
                          kInstance = 0x05, kDirectory = 0x06, kRunStart = 0x07, kRunMore = 0x08,
                          kCellLayout = 0x09, kClassFirst = 0x0F, kClassMore = 0x10, kSection17 = 0x11;

// Sections and directory entries whose records have kinds of their own.
inline constexpr size_t kTextSection = 0, kPreBlockSection = 7, kClassSection = 16, kLastSection = 17;
inline constexpr uint8_t kLastPropertyEntry = 8, kImageTableEntry = 9, kPreBlocksEntry = 10,
                         kInstancesEntry = 11;
// Header fields of record 0: the count of first class records, the two grouping records.
inline constexpr size_t kClassCountField = 0x3C, kGroupingField = 0x84;

inline bool is_run_section(size_t s) {
    return s == 11 || s == 12 || s == 13;
}

// The kind that each record reached from record 0 must have. A record reached twice fails the
// test.
inline std::map<size_t, unsigned> reached(const fr::Document& doc) {
    using folvane_format::get_be16;
    std::map<size_t, unsigned> kinds{{0, kHeader}};
    auto expect = [&](size_t record, unsigned kind, const char* why) {
        EXPECT_TRUE(kinds.emplace(record, kind).second)
            << "record " << record << " reached twice (" << why << ")";
    };
    const fr::Header& h = doc.header();
    for (size_t s = 0; s < fr::kSectionCount; ++s) {
        const auto [first, count] = h.sections[s];
        for (size_t i = 0; i < count; ++i) {
            unsigned kind = kRows;
            if (s == kTextSection) kind = kText;
            if (is_run_section(s)) kind = i == 0 ? kRunStart : kRunMore;
            if (s == kClassSection)
                kind = i < *get_be16(*doc.record(0), kClassCountField) ? kClassFirst : kClassMore;
            if (s == kLastSection) kind = kSection17;
            expect(size_t{first} + i, kind, "section");
        }
    }
    // The two groupings: a 04 03 record each, with runs of 04 02 records.
    for (size_t which = 0; which < 2; ++which) {
        const uint16_t number = *get_be16(*doc.record(0), kGroupingField + 2 * which);
        if (number == 0) continue;
        expect(number, kGrouping, "grouping");
        const auto& set = doc.tables_index().groupings[which];
        if (!set || !*set) {
            ADD_FAILURE() << "grouping " << which << " does not read";
            continue;
        }
        for (const fr::SectionPair& p : (*set)->pairs)
            for (size_t i = 0; i < p.count; ++i) expect(size_t{p.first} + i, kRows, "group");
    }
    expect(h.directory_record, kDirectory, "directory");
    const folvane_format::ByteView dir = doc.record(h.directory_record).value();
    size_t at = 8;
    for (size_t e = 0; e < dir[6]; ++e) {
        const uint8_t kind = dir[at];
        const uint16_t first = *get_be16(dir, at + 4), count = *get_be16(dir, at + 6);
        const unsigned record_kind = kind <= kLastPropertyEntry ? kProperty : kInstance;
        for (size_t i = 0; i < count; ++i) {
            if (kind == kPreBlocksEntry) {  // the records of a section, listed again
                EXPECT_EQ(first, h.sections[kPreBlockSection].first);
                EXPECT_EQ(count, h.sections[kPreBlockSection].count);
                continue;
            }
            expect(size_t{first} + i, record_kind, "directory");
            const folvane_format::ByteView r = doc.record(first + i).value();
            if (kind == kImageTableEntry) {  // each entry names its first image record and tiles
                const size_t n = *get_be16(r, 10) / 8;
                for (size_t k = 0; k < n; ++k) {
                    const uint16_t record = *get_be16(r, 14 + 8 * k + 4),
                                   tiles = *get_be16(r, 14 + 8 * k + 6);
                    const size_t records = (r[14 + 8 * k] & 1) ? tiles : 1;
                    for (size_t t = 0; t < records; ++t) expect(size_t{record} + t, kImage, "image table");
                }
            }
            if (kind == kInstancesEntry) {  // table instances name their cell-layout records
                std::set<uint16_t> layouts;
                const size_t instances = *get_be16(r, 10) / 6;
                for (size_t k = 0; k < instances; ++k) layouts.insert(*get_be16(r, 12 + 6 * k + 2));
                for (uint16_t l : layouts) expect(l, kCellLayout, "table instance");
            }
        }
        at += size_t{8} + dir[at + 1] + 1u + (dir[at + 1] % 2 == 0 ? 1u : 0u);
    }
    expect(h.closing_records[0], kClosing, "closing");
    expect(h.closing_records[1], kClosing, "closing");
    return kinds;
}

// Every record of `doc` is reached from record 0 once (those in `unlisted` may be left out) and
// begins as its kind says.
inline void expect_every_record_reached(const fr::Document& doc, const std::set<size_t>& unlisted = {}) {
    const auto kinds = reached(doc);
    EXPECT_LT(kinds.rbegin()->first, doc.record_count()) << "record 0 names a record past the last";
    for (size_t i = 0; i < doc.record_count(); ++i) {
        SCOPED_TRACE(i);
        const folvane_format::ByteView r = *doc.record(i);
        const auto it = kinds.find(i);
        if (it == kinds.end()) {
            EXPECT_TRUE(unlisted.contains(i)) << "record " << i << " is not reached from record 0";
            continue;
        }
        ASSERT_GE(r.size(), 2u);
        if (it->second == kHeader)
            EXPECT_EQ(r[1], 0x80);
        else if (it->second == kClosing)
            EXPECT_EQ(folvane_format::Bytes(r.begin(), r.end()),
                      (folvane_format::Bytes{0x00, 0x08, 0, 0, 0, 0, 0, 0}));
        else
            EXPECT_EQ((unsigned{r[0]} << 8) | r[1], 0x0400 | it->second) << "record " << i;
    }
}

}  // namespace reach

}  // namespace fixtures
