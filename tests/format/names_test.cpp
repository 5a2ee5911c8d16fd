/*
 * Checks how external link targets are parsed and numbered and how names are packed into records,
 * mostly by reading finished records back through the oracle. build_records turns targets into
 * three lists of chunks, for documents, pages and anchors, and gives each distinct target a
 * number. build_chunks turns page groups into two lists, pages and leaves, sorted by name hash;
 * read_export and read_names decode those. Many expected chunks are assembled with name_entry,
 * whose own bytes have a separate test.
 */
#include "format/names.hpp"

#include <gtest/gtest.h>

#include <set>

#include "format/check.hpp"
#include "oracle.hpp"

namespace folvane_format::names {
namespace {

Bytes bytes_of(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

TEST(ParseExtTarget, Cases) {
    using TD = TargetDocument;
    struct Case {
        std::string_view text;
        std::optional<ExtTarget> target;
    };
    // Byte 1 separates document, page and anchor; a fourth field is ignored. 'w' takes a name,
    // which may be empty, 's' a decimal index with an optional plus, up to 2^64 - 1, and another
    // first byte gives a File. An empty document, a missing separator or a bad index gives no
    // target. Literals are split after \x01 because the hex escape would swallow a following a, b
    // or c.
    const Case cases[] = {
        {"ext:w\x01page", ExtTarget{bytes_of("page"), {}, TD{TD::Named{{}}}}},
        {"ext:wDoc A\x01p\x01"
         "a",
         ExtTarget{bytes_of("p"), bytes_of("a"), TD{TD::Named{bytes_of("Doc A")}}}},
        {"ext:s+12\x01"
         "a\x01"
         "b\x01"
         "c",
         ExtTarget{bytes_of("a"), bytes_of("b"), TD{TD::Indexed{12}}}},
        {"ext:s18446744073709551615\x01", ExtTarget{{}, {}, TD{TD::Indexed{UINT64_MAX}}}},
        {"ext:xyz\x01p", ExtTarget{bytes_of("p"), {}, TD{TD::File{}}}},
        {"ext:\xC3\xA9\x01p", ExtTarget{bytes_of("p"), {}, TD{TD::File{}}}},
        {"ext:s-1\x01p", std::nullopt},
        {"ext:s\x01p", std::nullopt},
        {"ext:s+\x01p", std::nullopt},
        {"ext:s99999999999999999999\x01p", std::nullopt},
        {"ext:s1a\x01p", std::nullopt},
        {"ext:\x01p", std::nullopt},
        {"ext:wdoc", std::nullopt},
        {"ext:", std::nullopt},
        {"ex", std::nullopt},
        {"EXT:w\x01p", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_ext_target(bytes_of(c.text)), c.target);
    }
}

TEST(EncodeText, Charsets) {
    struct Case {
        uint8_t charset;
        Bytes out;
    };
    const Case cases[] = {
        {0, {'a', 0xE9, '?'}}, {1, {'a', 0xE9, 0x80}}, {2, {'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC}}};
    for (const Case& c : cases) {
        // The leading 'x' shows that encode_text appends. A character the charset lacks becomes
        // '?', as the euro sign does in charset 0.
        Bytes out{'x'};
        encode_text(c.charset, "a\u00E9\u20AC", out);
        Bytes expected{'x'};
        expected.insert(expected.end(), c.out.begin(), c.out.end());
        EXPECT_EQ(out, expected) << int(c.charset);
    }
}

// Latin-1 holds U+0000 to U+00FF, Windows-1252 its 27 characters of 0x80 to 0x9F and the five code
// points of the bytes it leaves undefined in their place, not the C1 controls of the others.
TEST(ByteIn, WhatEachCharsetHolds) {
    struct Case {
        DocCharset charset;
        char32_t c;
        std::optional<uint8_t> byte;
    };
    // U+0080 has no place in Windows-1252 because byte 0x80 is the euro sign there. Utf8 yields no
    // byte even for 'a'.
    const Case cases[] = {
        {DocCharset::Latin1, U'\u00FF', 0xFF},
        {DocCharset::Latin1, U'\u0080', 0x80},
        {DocCharset::Latin1, U'\u0100', std::nullopt},
        {DocCharset::Latin1, U'\u20AC', std::nullopt},
        {DocCharset::Windows1252, U'\u20AC', 0x80},
        {DocCharset::Windows1252, U'\u0081', 0x81},
        {DocCharset::Windows1252, U'\u0080', std::nullopt},
        {DocCharset::Windows1252, U'\u00E9', 0xE9},
        {DocCharset::Utf8, U'a', std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.c));
        EXPECT_EQ(byte_in(c.charset, c.c), c.byte) << static_cast<int>(c.charset);
    }
}

TEST(NameEntry, Lengths) {
    // An entry is a length, the name and a closing zero. A set top bit in the first byte marks a
    // two-byte length of 15 bits, so 200 is written 80 C8. A name of 0x8000 bytes exceeds that and
    // is cut to 0x7FFF.
    Bytes out;
    name_entry(out, bytes_of("abc"));
    EXPECT_EQ(out, (Bytes{3, 'a', 'b', 'c', 0}));
    out.clear();
    name_entry(out, Bytes(200, 'x'));
    EXPECT_EQ(out.size(), 203u);
    EXPECT_EQ(out[0], 0x80);
    EXPECT_EQ(out[1], 200);
    out.clear();
    name_entry(out, Bytes(0x8000, 'x'));
    EXPECT_EQ(out.size(), 2u + 0x7FFF + 1);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFF);
}

ExtTarget target(std::string_view text) {
    return *parse_ext_target(bytes_of(text));
}

TEST(BuildRecords, OneTargetByteForByte) {
    const std::vector<ExtTarget> targets{
        target("ext:wdoc\x01page\x01"
               "anc")};
    const LinkRecords r = build_records({}, targets, 2);
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.numbers.at(targets[0]), 0u);
    auto rec = oracle::read_name_record(r.records[0], 12, 3);
    ASSERT_TRUE(rec);
    // Bytes 4 to 7 hold the record's first target number and 8 to 11 its last, both 0 for a single
    // target.
    EXPECT_EQ(rec->head, (Bytes{0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(rec->lists.size(), 3u);
    // The first byte equals the size of the fixed part: 8 here, 4 for leaves. After it come the
    // entry count, the leaf total and a zero pair, then a leaf count per entry, and last the
    // names.
    EXPECT_EQ(rec->lists[0], (std::vector<Bytes>{{8, 0, 0, 1, 0, 1, 0, 0, 0, 1, 3, 'd', 'o', 'c', 0}}));
    EXPECT_EQ(rec->lists[1], (std::vector<Bytes>{{8, 0, 0, 1, 0, 1, 0, 0, 0, 1, 4, 'p', 'a', 'g', 'e', 0}}));
    EXPECT_EQ(rec->lists[2], (std::vector<Bytes>{{4, 0, 0, 1, 3, 'a', 'n', 'c', 0}}));
    EXPECT_EQ(r.records[0][1], 0x10);
    EXPECT_EQ(*get_be16(r.records[0], 2), record_check(ByteView(r.records[0]).subspan(4)));
}

TEST(BuildRecords, OrderAndNumbers) {
    const std::vector<std::string> names{"a"};
    // Nine targets hold seven distinct ones, since p1 with x comes three times. Pages p1, p2 and
    // p3 first appear in that order and are written p3, p2, p1. Within p1, the final x comes after
    // the only y, so y gets 5 and x gets 6.
    const std::vector<ExtTarget> targets{
        target("ext:wa\x01p1\x01x"), target("ext:s0\x01q"),      target("ext:wa\x01p2\x01y"),
        target("ext:wa\x01p1\x01y"), target("ext:wa\x01p3"),     target("ext:wa\x01p1\x01x"),
        target("ext:wa\x01p1"),      target("ext:s1\x01r\x01z"), target("ext:wa\x01p1\x01x"),
    };
    const LinkRecords r = build_records(names, targets, 2);
    // Indexed documents first; pages in reverse order of appearance; in a page the empty anchor,
    // then the others by their latest target.
    const std::vector<std::pair<std::string_view, uint32_t>> expected = {
        {"ext:s0\x01q", 0},  {"ext:s1\x01r\x01z", 1},  {"ext:wa\x01p3", 2},      {"ext:wa\x01p2\x01y", 3},
        {"ext:wa\x01p1", 4}, {"ext:wa\x01p1\x01y", 5}, {"ext:wa\x01p1\x01x", 6},
    };
    EXPECT_EQ(r.numbers.size(), expected.size());
    for (const auto& [text, number] : expected) EXPECT_EQ(r.numbers.at(target(text)), number) << text;

    ASSERT_EQ(r.records.size(), 1u);
    auto rec = oracle::read_name_record(r.records[0], 12, 3);
    ASSERT_TRUE(rec);
    // Level 0: "a" for s0, "" for s1 (past the names), "a" for the named document.
    Bytes level0 = {8, 0, 0, 3, 0, 7, 0, 0, 0, 1, 0, 1, 0, 5};
    for (std::string_view n : {"a", "", "a"}) name_entry(level0, bytes_of(n));
    EXPECT_EQ(rec->lists[0], std::vector<Bytes>{level0});
    // Five pages cover seven leaves: p1 has three, for the empty anchor, y and x, and the other
    // four have one.
    Bytes level1 = {8, 0, 0, 5, 0, 7, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 3};
    for (std::string_view n : {"q", "r", "p3", "p2", "p1"}) name_entry(level1, bytes_of(n));
    EXPECT_EQ(rec->lists[1], std::vector<Bytes>{level1});
    Bytes leaves = {4, 0, 0, 7};
    for (std::string_view n : {"", "z", "", "y", "", "y", "x"}) name_entry(leaves, bytes_of(n));
    EXPECT_EQ(rec->lists[2], std::vector<Bytes>{leaves});
}

TEST(BuildRecords, NoTargetsAndCharsets) {
    const LinkRecords none = build_records({}, {}, 0);
    EXPECT_TRUE(none.records.empty());
    EXPECT_TRUE(none.numbers.empty());
    const std::vector<ExtTarget> targets{target("ext:w\u20AC\x01p")};
    for (auto [charset, name] :
         {std::pair{uint8_t{0}, Bytes{'?'}}, std::pair{uint8_t{2}, Bytes{0xE2, 0x82, 0xAC}}}) {
        auto rec = oracle::read_name_record(build_records({}, targets, charset).records.at(0), 12, 3);
        ASSERT_TRUE(rec);
        Bytes level0 = {8, 0, 0, 1, 0, 1, 0, 0, 0, 1};
        name_entry(level0, name);
        EXPECT_EQ(rec->lists[0], std::vector<Bytes>{level0});
    }
}

TEST(BuildRecords, ASecondRecordRepeatsTheOpenDocumentAndPage) {
    // The leaf entries take 113 to 115 bytes, 68,890 in total under one document and page, which
    // must spill into a second record.
    std::vector<ExtTarget> targets;
    for (int i = 0; i < 600; ++i) {
        const std::string anchor = std::to_string(i) + std::string(110, 'a');
        targets.push_back(
            target("ext:wbook\x01"
                   "chapter\x01" +
                   anchor));
    }
    const LinkRecords r = build_records({}, targets, 2);
    ASSERT_GE(r.records.size(), 2u);
    uint32_t next_first = 0;
    size_t leaves = 0;
    for (const Bytes& record : r.records) {
        auto rec = oracle::read_name_record(record, 12, 3);
        ASSERT_TRUE(rec);
        // Number ranges are inclusive and join without a gap: the next record starts at last + 1.
        // The leaf chunks must together count last - first + 1 entries.
        const uint32_t first = *get_be32(rec->head, 4);
        const uint32_t last = *get_be32(rec->head, 8);
        EXPECT_EQ(first, next_first);
        next_first = last + 1;
        size_t here = 0;
        for (const Bytes& chunk : rec->lists[2]) here += *get_be16(chunk, 2);
        EXPECT_EQ(here, last - first + 1);
        leaves += here;
        Bytes level0_start = rec->lists[0].at(0);
        // The document name, and below it the page name, must close the first chunk of its list in
        // each record, even where the leaves merely continue from the record before.
        EXPECT_EQ(Bytes(level0_start.end() - 6, level0_start.end()), (Bytes{4, 'b', 'o', 'o', 'k', 0}));
        Bytes level1_start = rec->lists[1].at(0);
        EXPECT_EQ(Bytes(level1_start.end() - 9, level1_start.end()),
                  (Bytes{7, 'c', 'h', 'a', 'p', 't', 'e', 'r', 0}));
        size_t chunks = rec->lists[0].size() + rec->lists[1].size() + rec->lists[2].size();
        EXPECT_LE(chunks, 10u);
    }
    EXPECT_EQ(leaves, 600u);
    EXPECT_EQ(next_first, 600u);
}

TEST(StoredPageName, Escapes) {
    EXPECT_EQ(stored_page_name("Index.HTM"), bytes_of("index.htm"));
    EXPECT_EQ(stored_page_name("a b&c"), bytes_of("a%20b%26c"));
    // The capital accented E keeps its case as c3 89, unlike the ASCII letters above. Escapes are
    // lowercase hex of the UTF-8 bytes, while % and ~ pass through, so an escape already present
    // is not escaped again.
    EXPECT_EQ(stored_page_name("\u00C9t\u00E9%~"), bytes_of("%c3%89t%c3%a9%~"));
    // A page's own leaf has an empty name, so this is the hash it sorts by in the chunks below.
    EXPECT_EQ(name_hash({}), 0xFFFF);
}

// The page chunk entries (leaf count, name) and leaf chunk entries (value, name) of a 04 0f record.
struct ExportRecord {
    Bytes head;
    std::vector<std::pair<uint16_t, Bytes>> pages;
    std::vector<std::pair<uint32_t, Bytes>> leaves;
    std::vector<Bytes> page_chunks, leaf_chunks;
};

std::vector<Bytes> read_names(ByteView chunk, size_t at, size_t n) {
    std::vector<Bytes> names;
    for (size_t i = 0; i < n; ++i) {
        size_t len = chunk[at];
        // A set top bit means a two-byte length, and ++at steps onto its second byte. From there
        // the name starts at at + 1 in both forms, and len + 2 skips the length byte, the name and
        // the closing zero.
        if (len & 0x80) len = ((len & 0x7F) << 8) | chunk[++at];
        names.emplace_back(chunk.begin() + static_cast<ptrdiff_t>(at + 1),
                           chunk.begin() + static_cast<ptrdiff_t>(at + 1 + len));
        at += len + 2;
    }
    EXPECT_EQ(at, chunk.size());
    return names;
}

ExportRecord read_export(const Bytes& record) {
    auto rec = oracle::read_name_record(record, 10, 2);
    // ASSERT macros need a function that returns void, so the failure is recorded here and an
    // empty result goes back before rec is dereferenced.
    EXPECT_TRUE(rec);
    ExportRecord out;
    if (!rec) return out;
    out.head = rec->head;
    out.page_chunks = rec->lists[0];
    out.leaf_chunks = rec->lists[1];
    for (const Bytes& c : rec->lists[0]) {
        EXPECT_EQ(c[0], 12);
        // A page chunk has 12 fixed bytes, a two-byte leaf count per page, then the names; leaf
        // chunks have 8 fixed bytes and four-byte values. With three pages the names start at 12 +
        // 6 = 18.
        const uint16_t n = *get_be16(c, 2);
        const auto names = read_names(c, 12 + 2 * size_t{n}, n);
        for (size_t i = 0; i < n; ++i) out.pages.emplace_back(*get_be16(c, 12 + 2 * i), names[i]);
    }
    for (const Bytes& c : rec->lists[1]) {
        EXPECT_EQ(c[0], 8);
        const uint16_t n = *get_be16(c, 2);
        const auto names = read_names(c, 8 + 4 * size_t{n}, n);
        for (size_t i = 0; i < n; ++i) out.leaves.emplace_back(*get_be32(c, 8 + 4 * i), names[i]);
    }
    return out;
}

TEST(BuildChunks, OnePageByteForByte) {
    // The first "top" wins, so 5 stays and 6 is dropped. The empty anchor gives way to the page's
    // own leaf, which has value 77, so 9 does not appear either.
    const std::vector<NameGroup> pages{{"Index.HTM", 77, {{"top", 5}, {"top", 6}, {"", 9}}}};
    const auto records = build_chunks(pages, 2);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][1], 0x0F);
    const ExportRecord r = read_export(records[0]);
    const uint16_t page_hash = name_hash(bytes_of("index.htm"));
    const uint16_t top = name_hash(bytes_of("top"));
    const uint16_t own = 0xFFFF;
    Bytes head = {0x0C, 0};
    // The head holds the first and last page hash, then the lowest and highest leaf hash. With one
    // page the first pair is the same value twice.
    put_be16(head, page_hash);
    put_be16(head, page_hash);
    put_be16(head, std::min(top, own));
    put_be16(head, std::max(top, own));
    EXPECT_EQ(r.head, head);
    Bytes page_chunk = {12, 0, 0, 1};
    put_be16(page_chunk, page_hash);
    put_be16(page_chunk, page_hash);
    page_chunk.insert(page_chunk.end(), {0, 2, 0, 0, 0, 2});
    name_entry(page_chunk, bytes_of("index.htm"));
    EXPECT_EQ(r.page_chunks, std::vector<Bytes>{page_chunk});
    // top (5) and the page's own leaf (77), by hash.
    const std::vector<std::pair<uint32_t, Bytes>> leaves =
        top < own ? std::vector<std::pair<uint32_t, Bytes>>{{5, bytes_of("top")}, {77, {}}}
                  : std::vector<std::pair<uint32_t, Bytes>>{{77, {}}, {5, bytes_of("top")}};
    EXPECT_EQ(r.leaves, leaves);
    EXPECT_EQ(*get_be16(r.leaf_chunks[0], 4), std::min(top, own));
    EXPECT_EQ(*get_be16(r.leaf_chunks[0], 6), std::max(top, own));
}

TEST(BuildChunks, SortedDeduplicatedPages) {
    // A.htm and a.htm share one stored name. The first group is kept with values 1 and 10, and the
    // second is not merged into it. Pages without anchors still have their own leaf, here 2 and 4.
    const std::vector<NameGroup> pages{
        {"A.htm", 1, {{"x", 10}}}, {"b.htm", 2, {}}, {"a.htm", 3, {{"y", 11}}}, {"c d.htm", 4, {}}};
    const auto records = build_chunks(pages, 0);
    ASSERT_EQ(records.size(), 1u);
    const ExportRecord r = read_export(records[0]);
    std::vector<Bytes> names;
    for (const auto& [count, name] : r.pages) names.push_back(name);
    std::vector<Bytes> expected{bytes_of("a.htm"), bytes_of("b.htm"), bytes_of("c%20d.htm")};
    std::stable_sort(expected.begin(), expected.end(), [](const Bytes& a, const Bytes& b) {
        return name_hash(a) != name_hash(b) ? name_hash(a) < name_hash(b) : a < b;
    });
    EXPECT_EQ(names, expected);
    std::set<uint32_t> values;
    for (const auto& [value, name] : r.leaves) values.insert(value);
    EXPECT_EQ(values, (std::set<uint32_t>{1, 10, 2, 4}));  // a.htm's second copy (3, 11) is dropped
    EXPECT_TRUE(build_chunks({}, 0).empty());
}

TEST(BuildChunks, LargeSetsSplitAcrossRecordsAndMovePages) {
    std::vector<NameGroup> pages;
    for (int i = 0; i < 120; ++i) {
        NameGroup g{"page" + std::to_string(i) + ".htm", static_cast<uint32_t>(1000 + i), {}};
        // Pages get one to three anchors of 301 to 1271 bytes, 240 in total, or 360 leaves with
        // the pages' own.
        for (int k = 0; k < 1 + i % 3; ++k)
            g.anchors.emplace_back(
                std::to_string(k) + std::string(static_cast<size_t>(300 + 97 * ((i + k) % 11)), 'n'),
                static_cast<uint32_t>(i * 10 + k));
        pages.push_back(g);
    }
    const auto records = build_chunks(pages, 2);
    ASSERT_GE(records.size(), 3u);
    std::map<Bytes, size_t> leaves_seen;
    size_t moved = 0;
    Bytes carried;
    for (const Bytes& record : records) {
        const ExportRecord r = read_export(record);
        size_t counted = 0;
        for (const auto& [count, name] : r.pages) {
            counted += count;
            leaves_seen[name] += count;
        }
        EXPECT_EQ(counted, r.leaves.size());
        const uint16_t last_page_hash = name_hash(r.pages.back().second);
        if (!carried.empty()) {
            EXPECT_EQ(r.pages.front().second, carried);
            carried.clear();
        }
        // The head's last page hash can differ from that of the last page listed. It then belongs
        // to a moved page, which is absent from this list although its hash also stands as the
        // upper bound of the last page chunk. That page must come first in the next record.
        if (*get_be16(r.head, 4) != last_page_hash) {
            ++moved;
            EXPECT_EQ(*get_be16(r.page_chunks.back(), 6), *get_be16(r.head, 4));
            // The moved page opens the next record.
            for (const NameGroup& g : pages)
                if (name_hash(stored_page_name(g.page_name)) == *get_be16(r.head, 4))
                    carried = stored_page_name(g.page_name);
        }
        for (const Bytes& c : r.page_chunks) EXPECT_LT(c.size(), 4096u);
        for (const Bytes& c : r.leaf_chunks) EXPECT_LT(c.size(), 4096u);
    }
    // Leaves are summed over the records, so a page divided between two still has to reach its
    // full count. The extra one is its own leaf.
    for (const NameGroup& g : pages)
        EXPECT_EQ(leaves_seen[stored_page_name(g.page_name)], g.anchors.size() + 1) << g.page_name;
    EXPECT_GT(moved, 0u);
}

}  // namespace
}  // namespace folvane_format::names

namespace folvane_format::names {
namespace {

TEST(BuildRecords, NoRecordCountsMoreThan255ChunksInAList) {
    std::vector<ExtTarget> targets;
    // Names of 4095 to 4097 bytes must not share a chunk, so 300 documents make 300 chunks. A
    // record holds a list's chunk count in one byte, so it can take 255 at most and a second
    // record must carry the rest.
    for (int i = 0; i < 300; ++i)
        targets.push_back(target("ext:wd" + std::to_string(i) + std::string(4093, 'x') + "\x01p"));
    const LinkRecords r = build_records({}, targets, 2);
    ASSERT_EQ(r.records.size(), 2u);
    size_t groups = 0;
    for (const Bytes& record : r.records) {
        auto rec = oracle::read_name_record(record, 12, 3);
        ASSERT_TRUE(rec);
        EXPECT_LE(rec->lists[0].size(), 255u);
        groups += rec->lists[0].size();
    }
    EXPECT_EQ(groups, 300u);
}

}  // namespace
}  // namespace folvane_format::names
