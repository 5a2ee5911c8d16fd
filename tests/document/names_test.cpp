// Names of pages and anchors, the exported-name records and the link-target records, each record
// read back by the document reader.
#include "document/names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "document/export_names.hpp"
#include "document/link_names.hpp"
#include "format/read/link_names.hpp"
#include "format/read/names.hpp"

namespace folvane::document {
namespace {

using folvane_format::Bytes;
namespace read_names = folvane_format::read::names;

// Folds both kinds of refusal into one string, the function's name as it stands or "code " and the
// number, so a test can check either kind with a single string comparison.
std::string refusal_text(const base::Refusal& r) {
    return r.is_function() ? std::string(r.function().function) : "code " + std::to_string(r.code());
}
std::string text_of(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

TEST(PageGroupName, RelativeToTheFirstPagesFolder) {
    struct Case {
        std::string_view first;
        std::string_view page;
        std::string_view name;
    };
    constexpr std::string_view site = "file:///C:/site/index.htm";
    constexpr std::string_view deep = "file:///C:/a/b/c/index.htm";
    const Case cases[] = {
        {site, "file:///C:/site/index.htm", "index.htm"},
        {site, "file:///C:/site/sub/page.htm", "sub/page.htm"},
        {site, "file:///C:/other/x.htm", "../other/x.htm"},
        {site, "file:///D:/y.htm", "../../D:/y.htm"},
        {site, "file:///c:/SITE/z.htm", "z.htm"},
        {site, "FILE:///C:/Site/b.htm", "b.htm"},
        {site, "file:///C:/site/A.htm?q=1", "A.htm?q=1"},
        {site, "file:///C:/site/a.htm?", "a.htm"},
        {site, "file:///C:/site/a.htm#frag", "a.htm"},
        {site, "ftp://host/y.htm", "ftp://host/y.htm"},
        {site, "file://srv/share/a.htm", "file://srv/share/a.htm"},
        {deep, "file:///C:/a/x/y.htm", "../../x/y.htm"},
        {deep, "file:///C:/a/b/c/d/e.htm", "d/e.htm"},
        {deep, "file:///C:/z.htm", "../../../z.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const auto name = out::page_group_name(c.first, c.page);
        ASSERT_TRUE(name);
        EXPECT_EQ(*name, c.name);
    }
}

// A converter holding pages and anchors as the page loop leaves them.
struct Pages {
    css_engine::Converter c = css_engine::Converter::make({});

    // A page of the name list with a start (-1 for none) and anchors.
    void page(std::string url, int32_t start,
              const std::vector<std::pair<std::string, int32_t>>& anchors = {}) {
        css_engine::builder::Builder& b = c.builder;
        css_engine::builder::PageRecord r;
        // Read before the address is pushed, so the number is the index the new name will have.
        r.opened_page = static_cast<uint32_t>(b.names.size());
        r.current_page = r.opened_page;
        b.names.push_back(std::move(url));
        // Pushed together with the name to keep the two lists the same length; the page's index
        // then holds for both.
        b.name_entries.emplace_back();
        // A start of -1 wraps to 0xFFFFFFFF here. A page added that way, like empty.htm below,
        // gets a group without a leaf for its start.
        r.start = static_cast<uint32_t>(start);
        if (!anchors.empty()) {
            css_engine::builder::AnchorTable t;
            for (const auto& [name, value] : anchors) {
                t.names.push_back(name);
                t.positions.push_back(static_cast<uint32_t>(value));
            }
            b.anchor_tables.push_back(std::move(t));
            // Taken after the push, so table numbers count from one: the first table is 1, not 0.
            r.anchor_table = static_cast<uint32_t>(b.anchor_tables.size());
            r.anchors = static_cast<uint32_t>(anchors.size());
        }
        b.pages.push_back(r);
    }

    // Groups as "name: leaf=value leaf=value", one a line.
    std::string shown() const {
        const auto names = out::write_names(c);
        // A refusal is returned in place of the listing, which lets the same call serve the tests
        // that expect one.
        if (!names) return refusal_text(names.error());
        std::string s;
        for (const auto& g : names->groups) {
            s += g.name + ":";
            for (uint32_t i = 0; i < g.leaves; ++i) {
                // The leaves of all groups lie in one flat list; a group owns the run of `leaves`
                // entries that begins at `first_leaf`.
                const auto& l = names->leaves[g.first_leaf + i];
                s += " " + l.name + "=" + std::to_string(l.value);
            }
            s += "\n";
        }
        return s;
    }
};

TEST(WriteNames, LeavesSortedByHashTheStartLast) {
    // The empty name stands for the page's start. Its hash is 0xFFFF, the largest 16-bit value,
    // which is why the start sorts behind Sec1 (0xB13A) and top (0xE035).
    EXPECT_EQ(out::name_hash("Sec1"), 0xB13A);
    EXPECT_EQ(out::name_hash("top"), 0xE035);
    EXPECT_EQ(out::name_hash(""), 0xFFFF);
    Pages p;
    // Six anchors go in and three come out beside the start. The second "top" (13) yields to the
    // first (7), the empty name (3) yields to the page's start (5), and "gone" is dropped for its
    // -1. "Top" and "top" both stay, since letter case counts in anchor names.
    p.page("file:///C:/site/index.htm", 5,
           {{"top", 7}, {"Sec1", 9}, {"Top", 11}, {"top", 13}, {"", 3}, {"gone", -1}});
    EXPECT_EQ(p.shown(), "index.htm: Top=11 Sec1=9 top=7 =5\n");
}

TEST(WriteNames, PagesAreGroupedOnceAndLongNamesLeftOut) {
    Pages p;
    p.page("file:///C:/site/index.htm", 0);
    p.page("file:///C:/site/INDEX.htm", 40);                           // the same name in another letter case
    p.page("file:///C:/site/" + std::string(1020, 'a') + ".htm", 10);  // 1024 bytes: kept
    p.page("file:///C:/site/" + std::string(1021, 'b') + ".htm", 20);  // 1025 bytes: left out
    p.page("file:///C:/site/empty.htm", -1);
    const auto names = out::write_names(p.c);
    ASSERT_TRUE(names);
    // Five pages leave three groups: index.htm once for its two spellings, the 1024-byte name, and
    // empty.htm.
    ASSERT_EQ(names->groups.size(), 3U);
    // Neighbours may be equal, because two different names can share a 16-bit hash.
    for (size_t i = 1; i < names->groups.size(); ++i)
        EXPECT_LE(names->groups[i - 1].hash, names->groups[i].hash);
    // Groups stand in hash order rather than page order, so they are looked up by name here.
    for (const auto& g : names->groups) {
        if (g.name == "index.htm") {
            // The value is the start of the page added first; the 40 of INDEX.htm does not replace
            // it.
            EXPECT_EQ(names->leaves[g.first_leaf].value, 0);
        }
        if (g.name == "empty.htm") {
            // A page with no start and no anchors still keeps its group. The export writer refuses
            // a group like this, as the test of pages without leaves shows.
            EXPECT_EQ(g.leaves, 0U);
        }
        EXPECT_LE(g.name.size(), out::kMaxGroupName);
    }
}

TEST(WriteNames, Refusals) {
    Pages none;
    // An empty page list is refused by function name, not answered with an empty list of groups.
    EXPECT_EQ(none.shown(), "FUN_1001be00");
    Pages bad;
    bad.page("file:///C:/site/index.htm", 0);
    bad.c.builder.pages[0].anchors = 2;  // more anchors than its table holds
    EXPECT_EQ(bad.shown(), "code -1");
}

// ---- Exported names ----------------------------------------------------------------------------

out::NameGroups groups_of(const std::vector<std::pair<std::string, std::vector<std::string>>>& pages) {
    // Builds the writer's input directly, without a converter. Pages and leaves stay in the order
    // given and are not sorted by hash, so a test controls exactly what lands in which chunk.
    out::NameGroups g;
    for (const auto& [name, leaves] : pages) {
        // The first-leaf index is the size of the flat list before this page's leaves are added,
        // so the group must be pushed ahead of the loop below.
        g.groups.push_back({name, out::name_hash(name), static_cast<uint32_t>(g.leaves.size()),
                            static_cast<uint32_t>(leaves.size())});
        // A leaf's value is its index in the flat list, running on across pages. A leaf that is
        // lost, repeated or moved on the way through the writer therefore shows up as a wrong
        // number when read back.
        for (const std::string& leaf : leaves)
            g.leaves.push_back({leaf, static_cast<int32_t>(g.leaves.size()), out::name_hash(leaf)});
    }
    return g;
}

// The chunks of each record: "pages 5,5,3 / anchors 4,4" for a page chunk of three pages with
// their leaf counts and two anchor chunks of four; records separated by " | ".
std::string layout(const std::vector<Bytes>& records) {
    std::string s;
    for (const Bytes& r : records) {
        const auto parsed = read_names::parse_name_record(r);
        // A record that does not parse yields the reader's error text, so the failed comparison
        // shows the cause.
        if (!parsed) return parsed.error().text();
        if (!s.empty()) s += " |";
        for (size_t level = 0; level < parsed->levels.size(); ++level) {
            s += level == 0 ? "" : " /";
            for (const Bytes& chunk : parsed->levels[level]) {
                // Bytes 2 and 3 of a chunk hold its entry count, high byte first: 0x01 0x02 would
                // be 258.
                const size_t n = static_cast<size_t>(chunk[2] << 8 | chunk[3]);
                // In an export record (0x0f) the first level holds the pages. Their leaf counts
                // are two-byte numbers from byte 12 on, so page i has its count at 12 + 2i.
                if (parsed->type == 0x0f && level == 0) {
                    s += " [";
                    for (size_t i = 0; i < n; ++i)
                        s += (i ? "," : "") + std::to_string(chunk[12 + 2 * i] << 8 | chunk[13 + 2 * i]);
                    s += "]";
                } else if (parsed->type == 0x10 && level < 2) {
                    // In a link record (0x10) the first two levels, documents and then pages, both
                    // carry target counts, here from byte 8 on.
                    s += " [";
                    for (size_t i = 0; i < n; ++i)
                        s += (i ? "," : "") + std::to_string(chunk[8 + 2 * i] << 8 | chunk[9 + 2 * i]);
                    s += "]";
                } else {
                    // The last level holds the names themselves, so the number of entries is all
                    // there is to show.
                    s += " " + std::to_string(n);
                }
            }
        }
    }
    return s;
}

TEST(ExportNames, ReadBackByTheDocumentReader) {
    const auto groups = groups_of(
        {{"../other/x.htm", {"a", ""}}, {"index.htm", {"Sec1", "top", ""}}, {"sub/page.htm", {""}}});
    const auto records = export_names::write(groups);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1U);
    // One chunk of three pages with 2, 3 and 1 leaves, then one chunk with all 6 leaves.
    EXPECT_EQ(layout(*records), " [2,3,1] / 6");
    const auto read = read_names::parse_export_names(records->front());
    ASSERT_TRUE(read) << read.error().text();
    ASSERT_EQ(read->size(), 3U);
    std::string shown;
    for (const auto& g : *read) {
        shown += text_of(g.page) + ":";
        for (const auto& a : g.anchors) shown += " " + text_of(a.name) + "=" + std::to_string(a.value);
        shown += "\n";
    }
    EXPECT_EQ(shown, "../other/x.htm: a=0 =1\nindex.htm: Sec1=2 top=3 =4\nsub/page.htm: =5\n");
    // The record head bounds the hashes of its pages and anchors.
    const auto parsed = read_names::parse_name_record(records->front());
    ASSERT_TRUE(parsed);
    // Starting low at the top of the range and high at zero lets the first group set both. The
    // bounds are compared with the page hashes alone, stored high byte first at bytes 2 and 4 of
    // the head.
    uint16_t low = 0xFFFF, high = 0;
    for (const auto& g : groups.groups) low = std::min(low, g.hash), high = std::max(high, g.hash);
    EXPECT_EQ(parsed->header[2] << 8 | parsed->header[3], low);
    EXPECT_EQ(parsed->header[4] << 8 | parsed->header[5], high);
}

TEST(ExportNames, ChunksAndRecords) {
    struct Case {
        const char* name;
        size_t pages, leaves, page_length, leaf_length;
        const char* layout;
    };
    // In the first case the 50 leaves split after 28, seven chunks of four. The sixth page is cut
    // there, 3 leaves in one record and 2 in the next, and is named in both. With four leaves a
    // page, 28 falls on a page's end, so the eighth page starts the second record. The paired
    // cases differ by one byte to pin down where a chunk is full.
    const Case cases[] = {
        {"ten pages of five long leaves", 10, 5, 2, 1000,
         " [5,5,5,5,5,3] / 4 4 4 4 4 4 4 | [2,5,5,5,5] / 4 4 4 4 4 2"},
        {"the eighth page moves whole", 9, 4, 2, 1000, " [4,4,4,4,4,4,4] / 4 4 4 4 4 4 4 | [4,4] / 4 4"},
        {"forty long page names", 40, 1, 300, 1,
         " [1,1,1,1,1,1,1,1,1,1,1,1,1] [1,1,1,1,1,1,1,1,1,1,1,1,1] [1,1,1,1,1,1,1,1,1,1,1,1,1] [1] / 40"},
        {"four page names of 1016 bytes fill a chunk", 5, 1, 1016, 1, " [1,1,1,1] [1] / 5"},
        {"1017 bytes: three", 5, 1, 1017, 1, " [1,1,1] [1,1] / 5"},
        {"four anchors of 1015 bytes fill a chunk", 1, 5, 2, 1015, " [5] / 4 1"},
        {"1016 bytes: three", 1, 5, 2, 1016, " [5] / 3 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::vector<std::string>>> pages;
        // The number in front keeps padded page names distinct. `resize` would also cut a longer
        // number, so the page length must leave room for the digits: "9p" fits in 2. The leaves of
        // a page all share one name, as only their length matters here.
        for (size_t p = 0; p < c.pages; ++p) {
            std::string name = std::to_string(p);
            name.resize(c.page_length, 'p');
            pages.emplace_back(name, std::vector<std::string>(c.leaves, std::string(c.leaf_length, 'a')));
        }
        const auto records = export_names::write(groups_of(pages));
        ASSERT_TRUE(records) << refusal_text(records.error());
        EXPECT_EQ(layout(*records), c.layout);
        size_t read_pages = 0;
        for (const Bytes& r : *records) {
            const auto read = read_names::parse_export_names(r);
            ASSERT_TRUE(read) << read.error().text();
            read_pages += read->size();
        }
        // A page split between records is read once in each, so the sum may exceed the page count:
        // the first case reads 6 + 5 = 11 for ten pages.
        EXPECT_GE(read_pages, c.pages);
    }
}

TEST(ExportNames, EmptyListAndPagesWithoutLeaves) {
    // No groups is a success with no records, whereas a group without leaves is refused.
    const auto none = export_names::write({});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    const auto bare = export_names::write(groups_of({{"a.htm", {}}}));
    ASSERT_FALSE(bare);
    EXPECT_EQ(refusal_text(bare.error()), "FUN_100b2640");
}

// ---- Names of links to other documents ---------------------------------------------------------

using css_engine::targets::AnchorTarget;
using css_engine::targets::ExternalTargets;
using css_engine::targets::PageTarget;

// One page group per (spec, page key, anchor names; "" for the page itself), tables built to match.
ExternalTargets targets_of(
    const std::vector<std::string>& documents,
    const std::vector<std::tuple<uint32_t, std::string, std::vector<std::string>>>& pages) {
    ExternalTargets t;
    for (const std::string& d : documents)
        t.specs.push_back({d, d + "/", "", 0, -1, link::externals::Lookup::ByName, 0});
    // Tables are found by the document's index, so there is one for each spec, in the same order.
    t.tables.resize(documents.size());
    for (const auto& [spec, key, anchors] : pages) {
        auto& table = t.tables[spec];
        css_engine::targets::PageEntry entry;
        entry.key = key;
        // The anchor list is optional; it is created here so that a page without named anchors has
        // an empty list rather than none.
        entry.anchors.emplace();
        const uint64_t page = table.pages.size();
        for (const std::string& a : anchors) {
            // The page itself is a target but adds no anchor entry, so anchor indexes count named
            // anchors only, while the group totals below count both.
            if (a.empty()) {
                t.targets.push_back(PageTarget{});
            } else {
                // Must come before the push on the next line: the list's size is the index the
                // anchor is about to take.
                t.targets.push_back(AnchorTarget{spec, page, entry.anchors->size()});
                entry.anchors->push_back({a, 1});
            }
        }
        table.pages.push_back(std::move(entry));
        t.page_groups.push_back({spec, page, static_cast<uint32_t>(anchors.size())});
        // Consecutive pages of one document share a spec group. Returning to an earlier document
        // would open a second group for it, so callers list pages document by document.
        if (t.spec_groups.empty() || t.spec_groups.back().spec != spec) t.spec_groups.push_back({spec, 0, 0});
        t.spec_groups.back().page_groups += 1;
        t.spec_groups.back().targets += static_cast<uint32_t>(anchors.size());
    }
    return t;
}

TEST(LinkNames, ReadBackByTheDocumentReader) {
    const auto records = link_names::write(targets_of(
        {"Other", "Third"}, {{0, "index.htm", {"Sec2", ""}}, {0, "ch1.htm", {"a1"}}, {1, "x.htm", {""}}}));
    ASSERT_TRUE(records) << refusal_text(records.error());
    ASSERT_EQ(records->size(), 1U);
    // Three targets in Other and one in Third; two, one and one by page; four names in a single
    // chunk.
    EXPECT_EQ(layout(*records), " [3,1] / [2,1,1] / 4");
    const auto read = read_names::parse_link_record(records->front());
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->first_id, 0U);
    EXPECT_EQ(read->last_id, 3U);
    ASSERT_EQ(read->documents.size(), 2U);
    EXPECT_EQ(text_of(read->documents[1]), "Third");
    ASSERT_EQ(read->pages.size(), 3U);
    EXPECT_EQ(text_of(read->pages[1]), "ch1.htm");
    std::string anchors;
    for (const auto& a : read->anchors)
        anchors +=
            "[" + text_of(a.name) + " " + std::to_string(a.document) + " " + std::to_string(a.page) + "]";
    // Page numbers run through the whole record, not per document: x.htm is the first page of
    // Third but page 2 here. A target that is a page itself reads back with an empty name.
    EXPECT_EQ(anchors, "[Sec2 0 0][ 0 0][a1 0 1][ 1 2]");
}

TEST(LinkNames, ChunksAndRecords) {
    struct Case {
        const char* name;
        size_t pages, anchors, key_length, anchor_length;
        const char* layout;
    };
    // As in the export cases, neighbouring rows differ by one byte around a full chunk, for
    // anchors and for page keys. In the last, 40 anchors part into 24 and 16, six chunks of four
    // and then four, and the document and its page appear again in the second record.
    const Case cases[] = {
        {"four anchors of 1014 bytes fit", 1, 5, 4, 1014, " [5] / [5] / 4 1"},
        {"1015 bytes: three", 1, 5, 4, 1015, " [5] / [5] / 3 2"},
        {"two anchors of 2037 bytes fit", 1, 3, 4, 2037, " [3] / [3] / 2 1"},
        {"2038 bytes: one", 1, 3, 4, 2038, " [3] / [3] / 1 1 1"},
        {"two page keys of 2038 bytes fit", 3, 1, 2038, 1, " [3] / [1,1] [1] / 3"},
        {"2039 bytes: one", 3, 1, 2039, 1, " [3] / [1] [1] [1] / 3"},
        {"forty anchors of 1000 bytes", 1, 40, 4, 1000, " [24] / [24] / 4 4 4 4 4 4 | [16] / [16] / 4 4 4 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::tuple<uint32_t, std::string, std::vector<std::string>>> pages;
        for (size_t p = 0; p < c.pages; ++p) {
            std::string key = std::to_string(p);
            key.resize(c.key_length, 'k');
            std::vector<std::string> anchors;
            for (size_t a = 0; a < c.anchors; ++a) {
                std::string name = std::to_string(a);
                name.resize(c.anchor_length, 'a');
                anchors.push_back(name);
            }
            pages.emplace_back(0, key, anchors);
        }
        const auto records = link_names::write(targets_of({"Doc"}, pages));
        ASSERT_TRUE(records) << refusal_text(records.error());
        EXPECT_EQ(layout(*records), c.layout);
        // Target ids run on from record to record without a gap: the forty anchors give 0 to 23
        // and 24 to 39, which leaves `next` at 40, the number of targets.
        uint32_t next = 0;
        for (const Bytes& r : *records) {
            const auto read = read_names::parse_link_record(r);
            ASSERT_TRUE(read) << read.error().text();
            EXPECT_EQ(read->first_id, next);
            next = read->last_id + 1;
        }
        EXPECT_EQ(next, c.pages * c.anchors);
    }
}

TEST(LinkNames, NoTargetsAndRefusals) {
    // Having no targets at all is a success with no records, not a refusal.
    const auto none = link_names::write(std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    ExternalTargets by_id = targets_of({"Other"}, {{0, "a.htm", {""}}});
    by_id.specs[0].lookup = link::externals::Lookup::ById;
    EXPECT_EQ(refusal_text(link_names::write(by_id).error()), "FUN_100af360");

    ExternalTargets short_count = targets_of({"Other"}, {{0, "a.htm", {"x", ""}}});
    // The page group holds two targets, "x" and the page itself, so a total of 3 contradicts it.
    // The expected code is cast to a signed number because it prints as one: 0x85030003 becomes
    // -2063400957.
    short_count.spec_groups[0].targets = 3;
    EXPECT_EQ(refusal_text(link_names::write(short_count).error()),
              "code " + std::to_string(static_cast<int32_t>(0x85030003U)));

    // A key this long is refused outright, by a different function than the lookup by id above.
    ExternalTargets long_key = targets_of({"Other"}, {{0, std::string(4097, 'k'), {""}}});
    EXPECT_EQ(refusal_text(link_names::write(long_key).error()), "FUN_100af4a0");
}

}  // namespace
}  // namespace folvane::document
