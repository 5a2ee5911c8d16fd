// A document written from a synthetic builder state (two pages, a nested table with a row span,
// a list, links within and between the pages, an image map, two images of which one is tiled,
// a preformatted block and nested blocks), assembled, and opened by our reader: every record is
// reached from record 0 once and is of its kind, and what the state held reads back. The image
// records are decoded by palmtopnm.
#include <gtest/gtest.h>

#include <deque>

#include "css_engine/write_tables.hpp"
#include "format/pdb.hpp"
#include "format/read/doc.hpp"
#include "format/read/inflate.hpp"
#include "format/read/reach.hpp"
#include "format/read/tables.hpp"
#include "image/pix.hpp"
#include "image/tools.hpp"
#include "sdoc/assemble.hpp"
#include "table_area.hpp"

namespace folvane::css_engine::cells {
namespace {

namespace ff = folvane_format;
namespace fr = folvane_format::read;
using ff::get_be16;

constexpr uint32_t kDepth8 = 0x400;
constexpr uint32_t kAll = 0xFFFFFFFFu;

void put32(Bytes& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A colour picture whose samples vary in x and y.
image::pix::Pixmap picture(uint32_t w, uint32_t h, uint32_t seed) {
    auto p = image::pix::Pixmap::create(w, h, image::pix::kColour);
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t i = 0; i < w * h; ++i)
            p->drawn_plane(c)[i] = static_cast<uint8_t>((i % w) * (3 + c) + (i / w) * 5 + seed * 40);
    return std::move(*p);
}

// Appends a picture, every row drawn, to the tables' image store, kept alive for the whole test
// program.
void add_image(BuilderTables& b, const image::pix::Pixmap& p) {
    static std::deque<Bytes> stores;
    static std::deque<std::vector<image::imgload::StoredPicture>> lists;
    Bytes& store = stores.emplace_back(b.image_store.begin(), b.image_store.end());
    auto& pictures = lists.emplace_back(b.stored_pictures.begin(), b.stored_pictures.end());
    const size_t o = store.size();
    pictures.push_back({static_cast<uint32_t>(o), o, 0, p.height(), {}});
    const uint32_t n = p.width() * p.height();
    store.resize(o + 40 + 3 * size_t{n}, 0);
    put32(store, o + 8, 24 + 3 * n);
    put32(store, o + 16 + 4, p.width());
    put32(store, o + 16 + 8, p.height());
    put32(store, o + 16 + 12, 3);
    for (uint32_t c = 0; c < 3; ++c)
        std::copy_n(p.plane(c).begin(), n, store.begin() + static_cast<std::ptrdiff_t>(o + 40 + c * n));
    b.image_store = store;
    b.stored_pictures = pictures;
}

struct Sample {
    BuilderTables builder;
    std::vector<image::pix::Pixmap> pictures;
    uint32_t page2 = 0;
};

Sample sample() {
    Sample s;
    BuilderTables& b = s.builder;
    auto at = [&] { return static_cast<uint32_t>(b.text.size()); };
    auto add = [&](std::string_view t) {
        const uint32_t start = at();
        b.text.insert(b.text.end(), t.begin(), t.end());
        return start;
    };

    Bytes plain_para(kinds::kParaSize, 0), pre_para = plain_para, boxed = plain_para, item = plain_para;
    pre_para[kinds::para::flags] = kinds::para::kPreformatted;
    boxed[kinds::para::margins] = 6;  // a top margin
    item[kinds::para::flags] = kinds::para::kListItemMarker;
    b.paragraph_formats = {plain_para, pre_para, boxed, item};
    Bytes chars(kinds::kCharSize, 0), bold;
    chars[kinds::chars::font_size] = 10;
    bold = chars;
    bold[kinds::chars::style_flags + 1] = 0x02;
    b.character_formats = {chars, bold};
    Bytes cell_plain(kinds::cell::kSize, 0), cell_border = cell_plain;
    cell_border[0] = 0x02, cell_border[1] = 0x11, cell_border[2] = 0x01;
    cell_border[kinds::cell::kBorderWidths] = 1;
    cell_border[kinds::cell::kBorderStyles] = 4;
    cell_border[kinds::cell::kBackground] = 0xEE;
    b.cell_styles = {cell_plain, cell_border};

    // Page 1: a heading, a list, a link to page 2, then a table whose second cell holds a table.
    const uint32_t heading = add("Field notes\n");
    b.paragraph_runs.push_back({heading, 2});
    b.character_runs.push_back({heading, 1});
    const uint32_t list = add("robin\n");
    b.paragraph_runs.push_back({list, 3});
    b.character_runs.push_back({list, 0});
    b.markers.push_back({list, 0, 1});
    const uint32_t wren = add("wren\n");
    b.markers.push_back({wren, 0, 1});
    const uint32_t to_page2 = add("see page two\n");
    b.paragraph_runs.push_back({to_page2, 0});
    const uint32_t outer = add("A\n");
    const uint32_t cell_b = add("B\n");
    const uint32_t cell_c = add("C\n");
    const uint32_t inner = add("inner\n");
    const uint32_t outer_end = at();
    // Bordered tables with rules, cells of one column each: an outer table of two columns whose
    // first cell spans two rows, and an inner table nested in its last cell.
    testing::Area a{std::move(b.table_area)};
    const uint32_t t0 = testing::add_table(
        a, {1, outer, outer_end, 0, 2, 1, 2},
        {{{0, 1, 2, 1, outer}, {1, 1, 1, 0, cell_b}}, {{0, 1, 1, 1, outer, true}, {1, 1, 1, 1, cell_c}}});
    const uint32_t t1 = testing::add_table(a, {0, inner, outer_end, 1, 1, 1, 2}, {{{0, 1, 1, 0, inner}}});
    a.set32(t0 + area::kTableNext, t1);
    b.table_area = std::move(a.bytes);
    b.tables_opened = 2;

    // Page 2: a preformatted block, the two images (the first with a map), links back.
    s.page2 = add("Second page\n");
    const uint32_t pre = add("code\n  more\n");
    b.paragraph_runs.push_back({pre, 1});
    const uint32_t image1 = add("*");
    b.paragraph_runs.push_back({image1, 0});
    const uint32_t image2 = add("*\n");
    const uint32_t back = add("back\n");
    add("end\n");
    b.pages = {{0, 0, s.page2, 2}, {1, s.page2, at(), 0}};
    b.names = {"file:///C:/site/index.htm", "file:///C:/site/two.htm"};

    // Nested blocks: the heading's box makes a group; the rest is transparent.
    b.blocks = {{0, heading, list, 2, 0}, {kLastChild, list, at(), 0, 0}};

    s.pictures.push_back(picture(9, 7, 1));
    s.pictures.push_back(picture(200, 200, 2));
    add_image(b, s.pictures[0]);
    const uint32_t second_key = static_cast<uint32_t>(b.image_store.size());
    add_image(b, s.pictures[1]);
    b.image_count = 2;
    b.placements = {{0, image1, 0}, {second_key, image2, 0}};

    // Links: page 1 to page 2, the map use of the first image, page 2 back to page 1.
    b.maps = {{0x30, 1, {{1, {0, 0, 4, 3}}, {3, {0x80000000 | 50, 0, 9, 7, 0, 7}}}, {2, kAll}}};
    b.links = {{5, 0, kAll, 0, to_page2, to_page2 + 12, 1},
               {5, 0, kAll, kAll, image1, kMapUse, 0x30},
               {5, 0, kAll, 0, back, back + 4, 0}};
    return s;
}

Bytes written_file(const std::vector<Bytes>& records) {
    ff::PdbFile file;
    file.title = "Field notes";
    file.records = records;
    file.type = ff::pdb::SDOC_TYPE;
    file.creator = ff::pdb::SDOC_CREATOR;
    return *ff::pdb::write(file);
}

std::vector<fr::tables::Row> rows(const fr::Document& doc, size_t section) {
    auto r = fr::tables::section_rows(doc, section, 0, kAll);
    if (!r) {
        ADD_FAILURE() << "section " << section << ": " << r.error().text();
        return {};
    }
    return *r;
}

std::vector<std::vector<sdoc::GroupEntry>> grouping(const fr::Document& doc, size_t which) {
    std::vector<std::vector<sdoc::GroupEntry>> out;
    const auto& set = doc.tables_index().groupings[which];
    if (!set || !*set) return out;
    for (const auto& run : (*set)->runs) {
        auto r = fr::tables::rows_in_range(run, doc, 0, kAll);
        if (!r) {
            ADD_FAILURE() << r.error().text();
            continue;
        }
        std::vector<sdoc::GroupEntry> g;
        for (const auto& row : *r) g.push_back({row.key, row.code, row.value});
        out.push_back(g);
    }
    return out;
}

TEST(RoundTrip, SyntheticDocumentReadsBack) {
    const Sample s = sample();
    auto out = write_tables(s.builder, 0, kDepth8);
    ASSERT_TRUE(out) << out.error().text();
    const TablesOutput copy = *out;
    auto assembled = sdoc::assemble(model_of(std::move(*out)), sdoc::AssemblyOptions{}, 0);
    ASSERT_TRUE(assembled) << (std::holds_alternative<base::Refusal>(assembled.error())
                                   ? std::get<base::Refusal>(assembled.error()).text()
                                   : std::string("a field error"));
    const std::vector<Bytes>& records = assembled->records;
    auto opened = fr::doc::open_bytes(written_file(records));
    ASSERT_TRUE(opened) << opened.error().text();
    const fr::Document& doc = **opened;

    // Every record reached once, of its kind.
    ASSERT_EQ(doc.record_count(), records.size());
    fixtures::reach::expect_every_record_reached(doc);

    // The text, the page starts and their classes.
    Bytes text;
    ASSERT_TRUE(fr::inflate::read_text_record(doc, 0, doc.header().text_length, text));
    EXPECT_EQ(text, s.builder.text);
    const auto pages = rows(doc, 1);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].key, 0u);
    EXPECT_EQ(pages[1].key, s.page2);
    EXPECT_NE(pages[0].code, pages[1].code);

    // Links: the one to page 2, the map use, the one back.
    std::vector<sdoc::ResolvedLink> links;
    for (const auto& r : rows(doc, 5)) links.push_back({r.key, r.code, r.value});
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].target, 1u);
    EXPECT_EQ(links[1].target, 0x7FF10000u);
    EXPECT_EQ(links[2].target, 0u);
    EXPECT_EQ(links, copy.links);

    // Section 4: the two list markers and the two images, by position.
    std::vector<sdoc::RunEntry> objects;
    for (const auto& r : rows(doc, 4)) objects.push_back({r.key, r.code});
    EXPECT_EQ(objects, copy.objects);
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(objects[2].value, 0x10000u);
    EXPECT_EQ(objects[3].value, 0x10001u);

    // Table ranges by depth: the outer table at depth 0, the inner one at depth 1.
    ASSERT_TRUE(copy.tables);
    const auto tables = grouping(doc, 1);
    EXPECT_EQ(tables, copy.tables->kind1_groups);
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(
        tables[1],
        (std::vector<sdoc::GroupEntry>{{copy.instance_ranges[1].first,
                                        copy.instance_ranges[1].second - copy.instance_ranges[1].first, 1}}));
    // The paragraph groups and the regions.
    EXPECT_EQ(grouping(doc, 0), copy.paragraph_groups);
    std::vector<sdoc::GroupEntry> regions;
    for (const auto& r : rows(doc, 6)) regions.push_back({r.key, r.code, r.value});
    EXPECT_EQ(regions, copy.regions);
    EXPECT_EQ(copy.pre_records.size(), 1u);

    // The image records decode with palmtopnm: the first image whole, the second in two tiles.
    ASSERT_TRUE(copy.images);
    FOLVANE_NEED_TOOL("palmtopnm");
    const auto dir = image::testing::scratch();
    const uint32_t first = copy.images->first_number;
    ASSERT_EQ(copy.images->records.size(), 3u);
    uint32_t tiled_height = 0;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ByteView r = *doc.record(first + i);
        const auto file = dir / "roundtrip.palm";
        image::testing::write_file(file, std::vector<uint8_t>(r.begin() + 4, r.end()));
        auto theirs = image::testing::run("palmtopnm " + file.string() + " 2>/dev/null");
        ASSERT_TRUE(theirs);
        auto decoded = image::testing::parse_pnm(*theirs);
        ASSERT_TRUE(decoded);
        if (i == 0) {
            image::pix::Pixmap converted = *s.pictures[0].copy();
            ASSERT_TRUE(image::pix::to_depth(converted, r[4 + 8], 0));
            ASSERT_EQ(decoded->width, 9u);
            ASSERT_EQ(decoded->height, 7u);
            for (uint32_t y = 0; y < 7; ++y)
                for (uint32_t x = 0; x < 9; ++x)
                    for (uint32_t c = 0; c < decoded->channels; ++c)
                        ASSERT_EQ(decoded->at(x, y, c),
                                  converted.plane(converted.colour() ? c : 0)[y * 9 + x]);
        } else {
            EXPECT_EQ(decoded->width, 200u);
            tiled_height += decoded->height;
        }
    }
    EXPECT_EQ(tiled_height, 200u);
}

// The store trace of the class records replays to the records the document holds.
TEST(RoundTrip, ClassTraceReplays) {
    const Sample s = sample();
    auto out = write_tables(s.builder, 0, kDepth8);
    ASSERT_TRUE(out && out->tables);
    const sdoc::WriterTables& w = *out->tables;
    ff::Store store;
    auto numbers = store.replay(w.trace);
    ASSERT_TRUE(numbers);
    std::vector<Bytes> records{*w.first11};
    records.insert(records.end(), w.more11.begin(), w.more11.end());
    records.push_back(*w.first12);
    records.insert(records.end(), w.more12.begin(), w.more12.end());
    ASSERT_EQ(numbers->size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ((*numbers)[i], i);
        EXPECT_EQ(store.record_bytes((*numbers)[i]), records[i]);
    }
}

}  // namespace
}  // namespace folvane::css_engine::cells
