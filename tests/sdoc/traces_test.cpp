// Every record builder and its store trace must agree: replayed on a store, the trace creates
// the builder's records byte for byte.
#include <gtest/gtest.h>

#include "format/store.hpp"
#include "sdoc/directory.hpp"
#include "sdoc/groups.hpp"
#include "sdoc/maps.hpp"
#include "sdoc/positions.hpp"

namespace folvane::sdoc {
namespace {

using folvane_format::Store;
using folvane_format::StoreTrace;
using folvane_format::store::check_trace;

// Replays on a new store each time, so no trace can lean on what an earlier one left behind.
void expect_trace_makes(const StoreTrace& trace, const std::vector<Bytes>& records) {
    Store store;
    auto r = check_trace(store, "FUN_00000000", trace, records, 0);
    // The condition keeps error() from being called on a result that holds a value.
    EXPECT_TRUE(r) << (r ? "" : r.error().text());
}

std::vector<RunEntry> runs(size_t n, uint32_t step, uint32_t value_scale) {
    std::vector<RunEntry> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back({static_cast<uint32_t>(i * step), static_cast<uint32_t>(i * value_scale)});
    return out;
}

TEST(Traces, OneColumnSectionsAcrossRecordBoundaries) {
    for (size_t n : {1u, 5u, 1024u, 1025u, 2100u}) {
        SCOPED_TRACE(n);
        // The scale sets how wide the values get: with n = 5 the largest is 4, 1200 or 280000,
        // which takes one, two or three bytes.
        for (uint32_t scale : {1u, 300u, 70000u}) {
            const auto entries = runs(n, 3, scale);
            StoreTrace t;
            run_table_trace(t, kKindFirstRuns, entries);
            expect_trace_makes(t, run_table(kKindFirstRuns, entries));
            StoreTrace e;
            entry_table_trace(e, entries);
            expect_trace_makes(e, entry_table(entries));
        }
    }
}

TEST(Traces, LinkSectionAndGroups) {
    std::vector<ResolvedLink> links;
    // Second numbers stay within 1 to 7, below the step of 10, and every third link has 0x40000000
    // set in its last number.
    for (uint32_t i = 0; i < 2000; ++i)
        links.push_back({i * 10, 1 + i % 7, i % 3 == 0 ? 0x40000000u + i : i * 5});
    StoreTrace t;
    link_table_trace(t, links);
    expect_trace_makes(t, link_table(links));

    // Group 1 stays empty between two filled ones, so the builder and the trace must both cope
    // with a gap.
    std::vector<Group> groups(3);
    for (uint32_t i = 0; i < 1500; ++i) groups[0].push_back({i * 4, 3, i % 5});
    groups[2].push_back({9000, 40000, 1});
    std::vector<Bytes> records;
    // The table has to be built before its trace, which takes the returned number as an argument.
    const uint16_t r = grouped_table(0, groups, records);
    StoreTrace g;
    grouped_table_trace(g, r, groups);
    expect_trace_makes(g, records);
}

TEST(Traces, MapTables) {
    MapDescriptions maps;
    // Each description is a little-endian 32-bit length followed by that many bytes, and count
    // must match the number of lengths written. The lengths include 0 and both sides of 0x4000.
    for (uint32_t len : {10u, 128u, 0x4000u, 0x4001u, 0u, 16000u, 16000u, 5u}) {
        folvane_format::put_le32(maps.stream, len);
        for (uint32_t i = 0; i < len; ++i) maps.stream.push_back(static_cast<uint8_t>(i));
        ++maps.count;
    }
    auto m = map_tables(maps);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->records.size(), 3u);
    expect_trace_makes(m->trace, m->records);
}

TEST(Traces, PropertyRecordsAndTheirOneKnownMismatch) {
    const PropertyItem style{{Bytes{1, 2, 3, 4, 5}}, 6, {{Bytes{7, 8, 9}}, {}, {Bytes{10}, Bytes{11}}}};
    expect_trace_makes(property_trace(style), {seal_property(style)});
    // The writer stores FF FF as the count of an item without entries; the record holds 00 00.
    const PropertyItem empty{{}, 7, {{}, {}}};
    Store store;
    // Calls check_trace directly because a refusal is the expected outcome here, and
    // expect_trace_makes would report it as a failure.
    auto r = check_trace(store, "FUN_100bb8f0", property_trace(empty),
                         std::vector<Bytes>{seal_property(empty)}, 0);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is_function());
}

}  // namespace
}  // namespace folvane::sdoc
