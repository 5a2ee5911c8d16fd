/*
 * Checks write_tables on builder tables made by hand: what it refuses, which check wins when
 * several fail, where the limits lie and when it merely warns. Apart from the last test, the cases
 * start from plain(), a minimal valid document, and add a table, pictures or one inconsistent
 * field. The last test fills the converter's own Builder and passes it through tables_of, so the
 * path from a conversion to the writer is covered as well.
 */
#include "css_engine/write_tables.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

#include "css_engine/refusals.hpp"
#include "diag/text.hpp"
#include "format/deflate.hpp"
#include "format/pdb.hpp"
#include "format/read/doc.hpp"
#include "format/read/inflate.hpp"
#include "format/read/tables.hpp"
#include "image/tools.hpp"
#include "sdoc/assemble.hpp"
#include "table_area.hpp"

namespace folvane::css_engine::cells {
namespace {

namespace ff = folvane_format;
namespace fr = folvane_format::read;
using ff::get_be16;

// A document with pictures needs exactly one depth bit, so picture cases that test something else
// carry this one.
constexpr uint32_t kDepth4 = image_bit::kBitDepth4;

using testing::Area;
using testing::CellSpec;

// A bordered table of `columns` columns whose cells span one column each.
uint32_t add_table(Area& a, uint32_t style, uint32_t start, uint32_t end, uint16_t level, uint16_t columns,
                   const std::vector<std::vector<CellSpec>>& rows) {
    return testing::add_table(a, testing::TableSpec{style, start, end, level, columns, 1}, rows);
}

// Appends a picture, every row drawn, to the tables' image store, kept alive for the whole test
// program.
void add_image(BuilderTables& b, uint32_t width, uint32_t height, uint32_t channels, uint8_t lossy_byte = 0) {
    // The tables refer to the store and the list without owning them. A deque keeps its elements
    // in place as it grows, so tables filled earlier stay valid when another picture is added.
    static std::deque<Bytes> stores;
    static std::deque<std::vector<image::imgload::StoredPicture>> lists;
    // Each call copies the pictures so far and appends one to the copy. image_count is left to the
    // caller.
    Bytes& store = stores.emplace_back(b.image_store.begin(), b.image_store.end());
    auto& pictures = lists.emplace_back(b.stored_pictures.begin(), b.stored_pictures.end());
    const size_t o = store.size();
    pictures.push_back({static_cast<uint32_t>(o), o, 0, height, {}});
    // The size covers 24 header bytes and the pixels; 16 more bytes stand in front. A 2 by 2
    // picture with one channel has size 28 and takes 44 bytes, so a second one starts at offset
    // 44.
    const uint32_t size = 24 + width * height * channels;
    store.resize(o + 16 + size, 0);
    auto set32 = [&](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) store[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    set32(o + 8, size);
    set32(o + 16 + 4, width);
    set32(o + 16 + 8, height);
    set32(o + 16 + 12, channels);
    store[o + 16 + 16] = lossy_byte;
    // Pixels differ along and between rows: with width 2 they begin 0, 7, 15, 22, and values past
    // 255 wrap.
    for (uint32_t i = 0; i < width * height * channels; ++i)
        store[o + 40 + i] = static_cast<uint8_t>(i * 7 + i / width);
    b.image_store = store;
    b.stored_pictures = pictures;
}

// Only the low eight bits of the flags reach the record.
Bytes para_format(uint32_t flags) {
    Bytes f(kinds::kParaSize, 0);
    f[0] = static_cast<uint8_t>(flags);
    return f;
}

Bytes cell_style(uint8_t border) {
    Bytes s(kinds::cell::kSize, 0);
    if (border) {
        s[0] = 0x01, s[1] = 0x11;  // width and style flags of the top side
        s[2] = 0x01;
        s[kinds::cell::kBorderWidths] = border;
        s[kinds::cell::kBorderStyles] = 4;
    }
    return s;
}

// One page of text with no tables, images or links.
BuilderTables plain() {
    // The parts must agree: the page ends at 4, the length of the text, and both runs start at 0
    // and use format 0, the single record in each list.
    BuilderTables b;
    b.text = Bytes{'a', 'b', 'c', '\n'};
    b.paragraph_formats = {para_format(0)};
    Bytes chars(kinds::kCharSize, 0);
    chars[kinds::chars::font_size] = 10;
    b.character_formats = {chars};
    b.paragraph_runs = {{0, 0}};
    b.character_runs = {{0, 0}};
    b.pages = {{0, 0, 4, 0}};
    b.names = {"file:///C:/site/index.htm"};
    return b;
}

BuilderTables with_table() {
    BuilderTables b = plain();
    b.tables_opened = 1;
    b.cell_styles = {cell_style(0)};
    Area a;
    add_table(a, 0, 0, 4, 0, 1, {{{0, 1, 1, 0, 0}}});
    b.table_area = a.bytes;
    return b;
}

BuilderTables with_images(std::initializer_list<std::array<uint32_t, 3>> sizes) {
    BuilderTables b = plain();
    for (const auto& [w, h, c] : sizes) add_image(b, w, h, c);
    b.image_count = static_cast<uint32_t>(sizes.size());
    return b;
}

using base::Refusal;

// Codes are written as unsigned hex; 0x80000000 becomes the most negative int32_t.
Refusal code(uint32_t c) {
    return Refusal(static_cast<int32_t>(c));
}

TEST(WriteTables, OptionChecksInTheirOrder) {
    struct Case {
        uint32_t options;
        std::optional<Refusal> refusal;
    };
    // Combined options show the order: unfolding is refused before bottom reach, and bottom reach
    // before minimum depth. kIgnoreTables turns all three checks off.
    const Case cases[] = {
        {table_bit::kUnfoldFullPageTables, refusal::kUnfoldFullPageTables},
        {table_bit::kIgnoreTables | table_bit::kUnfoldFullPageTables, std::nullopt},
        {table_bit::kUseMinimumDepth | table_bit::kUseMaximumBottomReach, refusal::kUseMaximumBottomReach},
        {table_bit::kUseMinimumDepth, refusal::kUseMinimumDepth},
        {table_bit::kIgnoreTables | table_bit::kUseMinimumDepth | table_bit::kUseMaximumBottomReach,
         std::nullopt},
        {table_bit::kUseMinimumDepth | table_bit::kUseMaximumBottomReach | table_bit::kUnfoldFullPageTables,
         refusal::kUnfoldFullPageTables},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        auto r = write_tables(with_table(), c.options, 0);
        if (c.refusal) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), *c.refusal);
        } else {
            ASSERT_TRUE(r) << r.error().text();
            // Ignored tables: no class items, only the two index records.
            ASSERT_TRUE(r->tables);
            EXPECT_TRUE(r->tables->more11.empty());
            EXPECT_EQ(*r->tables->first12, ff::seal_record(0x07, Bytes{0x02, 0x01, 0x00, 0x00}));
        }
        // Without tables the options are not looked at.
        auto no_tables = write_tables(plain(), c.options, 0);
        ASSERT_TRUE(no_tables);
        EXPECT_FALSE(no_tables->tables);
    }
}

TEST(WriteTables, ImageChecks) {
    struct Case {
        const char* name;
        BuilderTables builder;
        uint32_t options;
        std::optional<Refusal> refusal;
    };
    BuilderTables lossy = plain();
    add_image(lossy, 2, 2, 1, 0x08);
    lossy.image_count = 1;
    // The count claims a second picture that the list does not have.
    BuilderTables missing = with_images({{{2, 2, 1}}});
    missing.image_count = 2;
    BuilderTables shared = plain();
    shared.placements = {{0, 1, kPlacementShared}};
    // 16000 is the widest picture taken. The depth must be a single bit, but only when there are
    // pictures, and lossy level 1 passes until a picture is itself marked lossy, here by the byte
    // 0x08.
    const Case cases[] = {
        {"no depth", with_images({{{2, 2, 1}}}), 0, refusal::kDepthMask},
        {"two depths", with_images({{{2, 2, 1}}}), kDepth4 | image_bit::kBitDepth16, refusal::kDepthMask},
        {"no image, no depth", plain(), 0, std::nullopt},
        {"width 16000", with_images({{{16000, 1, 1}}}), kDepth4, std::nullopt},
        {"width 16001", with_images({{{16001, 1, 1}}}), kDepth4, code(0x84010001)},
        {"two channels", with_images({{{2, 2, 2}}}), kDepth4, code(0x84010006)},
        {"lossy level 2", with_images({{{2, 2, 1}}}), kDepth4 | (2U << image_bit::kLossyShift),
         refusal::kLossyLevel},
        {"lossy level 1", with_images({{{2, 2, 1}}}), kDepth4 | image_bit::kLossyLevelOne, std::nullopt},
        {"lossy level 1, lossy image", lossy, kDepth4 | image_bit::kLossyLevelOne, refusal::kLossyImage},
        {"fewer entries than images", missing, kDepth4, code(0x80000000)},
        {"a shared placement without image", shared, kDepth4, code(0x80000000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = write_tables(c.builder, 0, c.options);
        if (c.refusal) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), *c.refusal);
        } else {
            EXPECT_TRUE(r) << r.error().text();
        }
    }
}

TEST(WriteTables, AnOpenPageIsRefusedFirst) {
    BuilderTables b = with_table();
    // 0 is a real page index, not an empty value. The table option would be refused too, so the
    // result shows that the open page is reported first.
    b.open_page = 0;
    EXPECT_EQ(write_tables(b, table_bit::kUnfoldFullPageTables, 0).error(), refusal::kPageOpen);
}

TEST(WriteTables, RunFormatPastItsList) {
    BuilderTables b = plain();
    // The run asks for format 1 while the list holds only format 0.
    b.character_runs.push_back({2, 1});
    EXPECT_EQ(write_tables(b, 0, 0).error(), code(0x80000000));
}

TEST(WriteTables, MoreTableInstancesThanTheReaderTakes) {
    BuilderTables b = plain();
    b.tables_opened = 1;
    b.cell_styles = {cell_style(0)};
    Area a;
    // This makes 65537 tables, one over the limit. Each takes two bytes of text, so the first
    // 65536 fill bytes 0 to 131071 on the first page and the last one falls on the second, the
    // page the warning must name.
    constexpr uint32_t kTables = 0x10001;
    b.text.assign(2 * kTables, 'x');
    b.pages = {{0, 0, 2 * 0x10000, 0}, {1, 2 * 0x10000, 2 * kTables, 0}};
    b.names = {"file:///C:/site/index.htm", "file:///C:/site/last.htm?q=1"};
    uint32_t previous = 0xFFFFFFFF;
    for (uint32_t i = 0; i < kTables; ++i) {
        const uint32_t t = add_table(a, 0, 2 * i, 2 * i + 1, 0, 1, {{{0, 1, 1, 0, 2 * i}}});
        // Tables form a chain of offsets. 0xFFFFFFFF means no table has been added yet, so the
        // first pass has nothing to link.
        if (previous != 0xFFFFFFFF) a.set32(previous + area::kTableNext, t);
        previous = t;
    }
    b.table_area = std::move(a.bytes);
    auto r = write_tables(b, 0, 0);
    // Going over the limit still gives a full result, with the warning beside it. The warning
    // shows the page's URL as a Windows path without the query.
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_TRUE(r->tables_warning);
    EXPECT_EQ(r->tables_warning->code, "E0019");
    EXPECT_EQ(diag::text_block(*r->tables_warning),
              "warning[E0019]: the document has 65537 table instances, more than the 65536 dIzev.exe reads\n"
              "  page: 2\n"
              "  file: C:\\site\\last.htm\n"
              "  fix: split the document with 'folvane-builder init', or use fewer tables");
}

}  // namespace

}  // namespace folvane::css_engine::cells

namespace folvane::css_engine::cells {
namespace {

TEST(WriteTables, ReadsTheConvertersBuilder) {
    builder::Builder b = builder::make_builder();
    b.text = {'a', 'b', 'c', '\n'};
    b.para_runs = {{0, 0}};
    b.char_runs = {{0, 0}};
    builder::PageRecord page;
    page.current_page = 0;
    page.end = 4;
    b.pages.push_back(page);
    auto out = write_tables(tables_of(b), 0, 0);
    ASSERT_TRUE(out) << out.error().text();
    ASSERT_EQ(out->kinds.size(), 2u);  // the default font and the character record that uses it
    EXPECT_EQ(out->kinds[0].entries, (std::vector<Bytes>{{0, 10}}));
    // The builder's character format 0 becomes item 1, because the font it uses takes item 0.
    EXPECT_EQ(out->character_runs, (std::vector<sdoc::RunEntry>{{0, 1}}));
    EXPECT_EQ(out->page_table, (std::vector<sdoc::PageStart>{{0, 0}}));

    // Set only after the first write, so this field alone turns an accepted builder into a refused
    // one.
    b.open_page_record = 0;
    EXPECT_EQ(write_tables(tables_of(b), 0, 0).error(), refusal::kPageOpen);
}

}  // namespace
}  // namespace folvane::css_engine::cells
