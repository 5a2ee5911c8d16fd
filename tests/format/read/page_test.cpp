// The page reader on hand-built documents: Palm Doc lines, link values, regions and preformatted
// blocks, the nesting of tables, and the whole-document name scan on several threads.
#include "format/read/page.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fixtures.hpp"
#include "format/palmdoc.hpp"
#include "format/read/name_scan.hpp"

namespace fr = folvane_format::read;
namespace page = folvane_format::read::page;
using fixtures::Bytes;

namespace {

// Builds a two-record Palm Doc file: a 16-byte record 0 with the text length at byte 4, the text
// record count at byte 8 and the record size at byte 10, then the text itself. The count is fixed
// at one, so the text has to fit in 4096 bytes.
std::unique_ptr<fr::Document> palm_doc(std::string_view text) {
    Bytes rec0(16, 0);
    rec0[1] = 1;  // stored
    folvane_format::set_be32(rec0, 4, static_cast<uint32_t>(text.size()));
    folvane_format::set_be16(rec0, 8, 1);
    folvane_format::set_be16(rec0, 10, 4096);
    auto doc = fr::doc::open_bytes(fixtures::pdb("TEXtREAd", {rec0, Bytes(text.begin(), text.end())}));
    EXPECT_TRUE(doc) << doc.error().text();
    return std::move(*doc);
}

// Joins the text runs of a line and skips items of other types, so a comparison with its result
// says nothing about links or images in the line.
std::string runs_of(const page::PageLine& line) {
    std::string out;
    for (const auto& item : line.items)
        if (const auto* run = std::get_if<page::TextRun>(&item)) out += run->text;
    return out;
}

TEST(PageReader, PalmDocLines) {
    using namespace std::string_view_literals;
    auto doc = palm_doc("ab\r\n\ncd"sv);
    auto p = page::read_page(*doc, 0);
    ASSERT_TRUE(p) << p.error().text();
    ASSERT_EQ(p->lines.size(), 3u);
    const auto& l0 = std::get<page::PageLine>(p->lines[0]);
    const auto& l1 = std::get<page::PageLine>(p->lines[1]);
    const auto& l2 = std::get<page::PageLine>(p->lines[2]);
    // A line's range takes in its terminator while its runs leave it out. In the seven bytes of
    // this text, "ab" with CR LF covers 0 to 4, the bare LF is an empty line from 4 to 5, and "cd"
    // runs to the end at 7.
    EXPECT_EQ(std::pair(l0.start, l0.end), std::pair(0u, 4u));
    EXPECT_EQ(runs_of(l0), "ab");
    EXPECT_EQ(std::pair(l1.start, l1.end), std::pair(4u, 5u));
    EXPECT_TRUE(l1.items.empty());
    EXPECT_EQ(std::pair(l2.start, l2.end), std::pair(5u, 7u));
    EXPECT_EQ(runs_of(l2), "cd");
    EXPECT_TRUE(p->warnings.empty());
    EXPECT_EQ(page::read_page(*doc, 1).error().text(), "damaged file: page number past the last page");
}

TEST(PageReader, LinkValues) {
    auto doc = palm_doc("x");
    struct Case {
        uint32_t value;
        page::TextLink::Kind kind;
        std::optional<page::LinkObject> object;
    };
    using K = page::TextLink::Kind;
    // The first value is the largest one below bit 30 and is a position even though the text is
    // one byte long. Objects split in two ways: 0x7FF10003 gives its low 16 bits as the last
    // number, 3, while 0x70123456 gives its low 24 bits, 0x123456.
    const Case cases[] = {
        {0x3FFFFFFF, K::position, std::nullopt},
        {0x40000005, K::other, std::nullopt},
        {0x7FF10003, K::other, page::LinkObject{1, 0, 3}},
        {0x7FF00009, K::other, page::LinkObject{0, 0, 9}},
        {0x70123456, K::other, page::LinkObject{2, 2, 0x123456}},
        {0x71000001, K::other, page::LinkObject{2, 3, 1}},
        {0x80000000, K::other, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(page::link_target(*doc, c.value).kind, c.kind);
        EXPECT_EQ(page::object_of(c.value), c.object);
    }
}

TEST(PageReader, PushWarningKeepsEachOnce) {
    std::vector<fr::Error> warnings;
    page::push_warning(warnings, fr::Error::damaged("section-5 link without its target column"));
    page::push_warning(warnings, fr::Error::damaged("section-5 link without its target column"));
    page::push_warning(warnings, fr::Error::truncated("x"));
    // Three pushes leave two warnings, because the second equals the first and is not added again.
    EXPECT_EQ(warnings.size(), 2u);
}

// A dIzev document of `text` stored in one text record, with 04 02 records for the sections given.
std::unique_ptr<fr::Document> dizev(std::string_view text, std::map<int, Bytes> sections) {
    // Record 0 starts as an empty placeholder, since it has to name the numbers of records that
    // are added after it. The text becomes record 1 and the section records follow from record 2
    // in ascending section order, which the map provides.
    std::vector<Bytes> records{Bytes{}};
    records.push_back(fixtures::text_record({{Bytes(text.begin(), text.end())}}));
    fixtures::Record0 r0;
    r0.text_length = static_cast<uint32_t>(text.size());
    r0.mib = 2252;
    r0.sections[0] = {1, 1};
    for (const auto& [s, record] : sections) {
        r0.sections[s] = {static_cast<uint16_t>(records.size()), 1};
        records.push_back(record);
    }
    records.push_back(fixtures::closing_record());
    r0.closing[0] = r0.closing[1] = static_cast<uint16_t>(records.size() - 1);
    // Record 0 is filled in last, once the section and closing record numbers are settled.
    records[0] = fixtures::record0(r0);
    auto doc = fr::doc::open_bytes(fixtures::pdb("SDocZazI", records));
    EXPECT_TRUE(doc) << doc.error().text();
    return std::move(*doc);
}

TEST(Regions, ReachIntoTheRange) {
    auto doc = dizev(std::string(40, 'a'), {{6, fixtures::table_record({10, 30}, {10, 5}, {7, 8})}});
    // Collects the start offsets of the regions found. A failed call gives an empty list too, so
    // the error case further down calls page::regions directly.
    auto at = [&](uint32_t lo, uint32_t hi) {
        std::vector<uint32_t> starts;
        const auto regions = page::regions(*doc, lo, hi);
        if (regions)
            for (const auto& r : *regions) starts.push_back(r.start);
        return starts;
    };
    // The regions cover 10 to 20 and 30 to 35, with the end exclusive. A range from 19 still meets
    // the first region, a range from 20 does not, and the range 10 to 11 meets it at its first
    // byte.
    EXPECT_EQ(at(19, 25), (std::vector<uint32_t>{10}));
    EXPECT_EQ(at(20, 25), (std::vector<uint32_t>{}));
    EXPECT_EQ(at(10, 11), (std::vector<uint32_t>{10}));
    EXPECT_EQ(page::regions(*doc, 0, 40)->at(1), (page::Region{30, 35, 8}));

    // An end past 2^32 fails the call even for a region before the range.
    auto past = dizev("ab", {{6, fixtures::table_record({20}, {0xFFFF}, {1})}});
    // The region ends at 20 + 65535 = 65555, far past the two bytes of text, and the call still
    // succeeds: the text length is no limit here.
    EXPECT_TRUE(page::regions(*past, 30, 40));
    // The end is 0xFFFFFFF0 + 0xFFFF = 0x10000FFEF. Cut to 32 bits it would be 0xFFEF, which looks
    // like a region ending before the range and would be passed over without an error.
    auto wraps = dizev("ab", {{6, fixtures::table_record({0xFFFFFFF0u}, {0xFFFF}, {1})}});
    EXPECT_EQ(page::regions(*wraps, 0xFFFFFFF8u, 0xFFFFFFFFu).error().text(),
              "damaged file: section-6 region past 2^32");
}

// A section-7 record: keys and lengths in the 04 02 table, the byte column after them.
Bytes block_record(const std::vector<uint32_t>& keys, const std::vector<uint32_t>& lengths,
                   const Bytes& column) {
    Bytes r = fixtures::table_record(keys, lengths, {});
    // The area's offset is read back from bytes 8-9 of the built record, so this helper needs no
    // knowledge of how much room the keys and lengths take.
    const size_t area = *folvane_format::get_be16(r, 8);
    r[area + 1] = 3;  // one column and the rest of the record
    r.insert(r.end(), column.begin(), column.end());
    return r;
}

TEST(PreformattedBlocks, ByteColumnAndItsExtension) {
    // Two rows; E = 8 puts the extension area right after them.
    const Bytes column{0, 8, 0x00, 1, 5, 6, 0x10, 2, 7, 8, 0x01, 0x02};
    auto doc = dizev(std::string(30, 'a'), {{7, block_record({0, 10}, {5, 10}, column)}});
    auto blocks = page::preformatted_blocks(*doc, 0, 30);
    ASSERT_TRUE(blocks) << blocks.error().text();
    // Row 0 has flag byte 00 and keeps its plain bytes 5 and 6. Row 1 has flag 10, so the
    // extension bytes 01 and 02 become high bytes: 7 turns into 0x107 and 8 into 0x208. Its end is
    // its key plus its length, 10 + 10 = 20.
    EXPECT_EQ(*blocks, (std::vector<page::PreformattedBlock>{{0, 5, 5, 6, 1}, {10, 20, 0x107, 0x208, 2}}));

    // A column that ends where its extension area would start reads while no row needs it.
    const Bytes plain{0, 8, 0x00, 1, 5, 6, 0x00, 2, 7, 8};
    auto fits = dizev(std::string(30, 'a'), {{7, block_record({0, 10}, {5, 10}, plain)}});
    EXPECT_EQ(page::preformatted_blocks(*fits, 0, 30)->size(), 2u);
    const Bytes no_extension{0, 8, 0x00, 1, 5, 6, 0x10, 2, 7, 8};
    auto cut = dizev(std::string(30, 'a'), {{7, block_record({0, 10}, {5, 10}, no_extension)}});
    EXPECT_EQ(page::preformatted_blocks(*cut, 0, 30).error().text(),
              "truncated file: section-7 preformatted blocks");
}

// ---- Nesting ------------------------------------------------------------------------------------

page::PageLine line(uint32_t start, uint32_t end) {
    page::PageLine l;
    l.start = start;
    l.end = end;
    return l;
}

page::LevelTable table(uint32_t start, uint32_t end, std::vector<std::pair<uint32_t, uint32_t>> cells) {
    page::LevelTable t;
    t.start = start;
    t.table.start = start;
    t.table.end = end;
    // The caption runs from just after the table's start to the first cell, or to the table's end
    // when there are no cells.
    t.table.caption_start = start + 1;
    t.table.caption_end = cells.empty() ? end : cells.front().first;
    for (auto [a, b] : cells) {
        page::Cell c;
        c.start = a;
        c.end = b;
        t.table.cells.push_back(c);
    }
    return t;
}

// The items as text: lines as their start, tables as "T(" cell contents separated by "|" ")".
std::string shape(const std::vector<page::PageItem>& items) {
    std::string out;
    for (const auto& item : items) {
        if (const auto* l = std::get_if<page::PageLine>(&item)) {
            out += std::to_string(l->start) + " ";
            continue;
        }
        const auto& node = std::get<page::TableNode>(item);
        out += "T(";
        // Recurses into each cell, so an inner table shows up inside its cell's text. Each line
        // and table leaves a trailing space, which the expected strings have to include.
        for (size_t i = 0; i < node.cells.size(); ++i) out += (i ? "|" : "") + shape(node.cells[i]);
        out += ") ";
    }
    return out;
}

TEST(Nesting, TablesAmongLines) {
    struct Case {
        const char* name;
        std::vector<uint32_t> line_starts;
        page::TableLevels levels;
        const char* shape;
        size_t warnings;
    };
    // A table that cannot be placed is dropped with a warning and its lines stay in the flow, as
    // with the line at offset 10, before the first cell at 11. Of two overlapping tables the first
    // is kept. An inner table outside the outer ones disappears without a warning.
    const Case cases[] = {
        {"no tables", {0, 5, 9}, {}, "0 5 9 ", 0},
        {"one table", {0, 11, 12, 15, 20}, {{table(10, 20, {{11, 15}, {15, 19}})}}, "0 T(11 12 |15 ) 20 ", 0},
        {"line at the table's start", {0, 10, 11, 20}, {{table(10, 20, {{11, 19}})}}, "0 10 11 20 ", 1},
        {"overlapping tables",
         {0, 11, 13, 16, 20},
         {{table(10, 15, {{11, 14}}), table(12, 18, {{13, 17}})}},
         "0 T(11 13 ) 16 20 ",
         1},
        {"inner table in the third cell",
         {0, 11, 12, 13, 15, 16, 18, 30},
         {{table(10, 30, {{11, 12}, {12, 13}, {13, 29}})}, {table(14, 18, {{15, 17}})}},
         "0 T(11 |12 |13 T(15 16 ) 18 ) 30 ",
         0},
        {"inner table between outer ones",
         {0, 11, 21, 30},
         {{table(10, 15, {{11, 14}}), table(20, 25, {{21, 24}})}, {table(16, 19, {{17, 18}})}},
         "0 T(11 ) T(21 ) 30 ",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<page::PageLine> lines;
        // Each line ends where the next one starts, and the last ends at 40, the end of the range
        // given to nest_tables.
        for (size_t i = 0; i < c.line_starts.size(); ++i)
            lines.push_back(line(c.line_starts[i], i + 1 < c.line_starts.size() ? c.line_starts[i + 1] : 40));
        std::vector<fr::Error> warnings;
        EXPECT_EQ(shape(page::nest_tables(lines, c.levels, 0, 40, warnings)), c.shape);
        EXPECT_EQ(warnings.size(), c.warnings);
    }
}

// ---- Name scan ----------------------------------------------------------------------------------

TEST(NameScan, WorkItems) {
    // Sets the text length in record 0 without storing any text, so the work items are derived
    // from the announced length alone.
    auto items = [](uint32_t length) {
        std::vector<Bytes> records{Bytes{}, fixtures::closing_record()};
        fixtures::Record0 r0;
        r0.text_length = length;
        records[0] = fixtures::record0(r0);
        auto d = fr::doc::open_bytes(fixtures::pdb("SDocZazI", records));
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& w : fr::names::work_items(**d)) out.emplace_back(w.first, w.end);
        return out;
    };
    using V = std::vector<std::pair<uint32_t, uint32_t>>;
    // An item covers at most 1048576 bytes. One byte more starts a second item holding just that
    // byte, and an empty text still yields one empty item.
    EXPECT_EQ(items(0), (V{{0, 0}}));
    EXPECT_EQ(items(1048576), (V{{0, 1048576}}));
    EXPECT_EQ(items(1048577), (V{{0, 1048576}, {1048576, 1048577}}));
}

}  // namespace
