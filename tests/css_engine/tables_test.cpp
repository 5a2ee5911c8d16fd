/*
 * Builds table records from small HTML pages and checks the bytes the table handlers leave behind.
 * Most tests construct a Walked, which cascades the page, opens it in the converter and steps
 * through the tree, so that element steps and table handlers write text and records into one
 * shared builder. The tests then follow offsets from table to row to cell in that area, or check
 * that the walk's counters are back at rest. A refusal ends the walk and stays in outcome, so
 * outcome tells whether the records are complete. Two tests hand the finished records to the
 * record writing, one of them after a whole conversion.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "css_engine/cells.hpp"
#include "css_engine/handlers.hpp"
#include "css_engine/walk.hpp"
#include "engine_fixture.hpp"

namespace folvane::css_engine::testing {
namespace {

using builder::TableArea;
namespace el = dom::element;
namespace tr = builder::table_rec;
namespace rr = builder::row_rec;
namespace cr = builder::cell_rec;
namespace gr = builder::group_rec;
namespace kr = builder::column_rec;
// Ends each chain of records, and stands for "no table" in current_table and in a table's
// enclosing field.
constexpr uint32_t kNone = builder::kNoRecord;

// The table handlers by element code.
builder::HandlerResult table_handlers(const builder::TagCall& call) {
    // An element without a table handler falls to the default and succeeds with no effect, so step
    // can pass each element here without asking first.
    switch (call.element) {
        case el::table:
            return builder::table_handler(call);
        case el::caption:
            return builder::caption_handler(call);
        case el::col:
        case el::colgroup:
            return builder::column_handler(call);
        case el::tbody:
        case el::thead:
        case el::tfoot:
            return builder::row_group_handler(call);
        case el::tr:
            return builder::row_handler(call);
        case el::td:
        case el::th:
            return builder::cell_handler(call);
        default:
            return {};
    }
}

// A page walked with its element steps and the table handlers; text goes in as written.
struct Walked {
    // Owns the tree, the styles and the converter that the walk writes to, so the records can be
    // read for as long as the Walked lives.
    Cascaded page;
    std::expected<void, base::Refusal> outcome;

    // Each stage needs the one before it: the cascade must succeed before the page is opened, and
    // the page must be open before text or records are written. A failure leaves its refusal in
    // outcome and skips the rest. An open_page error becomes a refusal carrying the number of its
    // enumerator.
    explicit Walked(std::string_view html) : page(html) {
        outcome = page.outcome;
        if (!outcome) return;
        Converter& c = page.c;
        builder::name_key(c.builder, kPageUrl, builder::NameEntry{});
        if (auto opened = c.open_page(kPageUrl, page.tree.charset_mib); !opened) {
            outcome = std::unexpected(base::Refusal(std::to_underlying(opened.error())));
            return;
        }
        outcome = walk();
    }

    // Visits one element on its way in or out. The table handler always runs inside the element
    // step: after it on opening, before it on closing. Swapping either order would have a handler
    // work outside the state that the element step sets up or takes down. The first refusal is
    // returned at once, so the other half does not run.
    std::expected<void, base::Refusal> step(dom::NodeIndex i, bool closing) {
        const dom::Node& n = page.tree.nodes[i];
        const builder::TagCall call{page.c, page.tree.nodes, i, n.element, closing, {}, nullptr};
        if (closing) {
            if (auto r = table_handlers(call); !r) return r;
        }
        if (builder::has_element_step(n.element)) {
            if (auto r = builder::element_step(page.c, page.tree.nodes, page.styles, i, closing); !r)
                return r;
        }
        if (!closing) return table_handlers(call);
        return {};
    }

    // Depth first with a stack of its own instead of recursion, so deep nesting costs heap and not
    // call stack. An element's frame is seen twice: first to open it and push its children, then,
    // once they are all gone, to close it. A text node is seen once.
    std::expected<void, base::Refusal> walk() {
        const auto& nodes = page.tree.nodes;
        struct Frame {
            dom::NodeIndex node;
            bool entered;
        };
        std::vector<Frame> stack{{page.tree.body_root, false}};
        while (!stack.empty()) {
            Frame& f = stack.back();
            const dom::Node& n = nodes[f.node];
            if (f.entered) {
                // f refers into the stack, so the index is copied out before pop_back ends the
                // frame's life.
                const dom::NodeIndex done = f.node;
                stack.pop_back();
                if (auto r = step(done, true); !r) return r;
                continue;
            }
            f.entered = true;
            if (!n.is_element()) {
                stack.pop_back();
                std::vector<uint8_t> bytes(n.text().begin(), n.text().end());
                // Text goes into the builder at its place between the tags, so the start and end
                // offsets in the records count it. A negative answer stops the walk.
                if (builder::emit_byte_run(page.c, bytes, 0) < 0) return std::unexpected(base::Refusal(-1));
                continue;
            }
            const dom::NodeIndex at = f.node;
            if (auto r = step(at, false); !r) return r;
            std::vector<dom::NodeIndex> kids = dom::children(nodes, at);
            // Pushed last child first, so that the first child lies on top and document order is
            // kept. Cells would otherwise be numbered from the right.
            for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.push_back({*k, false});
        }
        return {};
    }

    const TableArea& area() const { return page.c.builder.tables; }
    // Joins four bytes stored low byte first. The reads use at(), so a broken link throws
    // out_of_range and fails the test instead of reading past the area.
    uint32_t u32(uint32_t at) const {
        const auto& r = area().records;
        return static_cast<uint32_t>(r.at(at)) | static_cast<uint32_t>(r.at(at + 1)) << 8 |
               static_cast<uint32_t>(r.at(at + 2)) << 16 | static_cast<uint32_t>(r.at(at + 3)) << 24;
    }
    uint16_t u16(uint32_t at) const {
        return static_cast<uint16_t>(area().records.at(at) | area().records.at(at + 1) << 8);
    }
    uint8_t u8(uint32_t at) const { return area().records.at(at); }

    // Offsets of the tables in creation order, of a table's rows, of a row's cells.
    std::vector<uint32_t> tables() const {
        std::vector<uint32_t> out;
        // The first table sits at offset 0, so an empty area has to be told apart before any link
        // is read. The limit of 1000 ends the loop if a damaged chain runs in a circle.
        for (uint32_t t = area().records.empty() ? kNone : 0; t != kNone && out.size() < 1000;
             t = u32(t + tr::next))
            out.push_back(t);
        return out;
    }
    std::vector<uint32_t> rows(uint32_t table) const {
        std::vector<uint32_t> out;
        // Follows the links and not the page's tr tags, so rows made ahead by a rowspan are listed
        // too.
        for (uint32_t r = u32(table + tr::first_row); r != kNone && out.size() < 1000; r = u32(r + rr::next))
            out.push_back(r);
        return out;
    }
    // One cell as the tests compare it: spanned is 1 for a part that a rowspan leaves in a lower
    // row and 0 for the cell itself, and columns count from 0. A part repeats the spans of its
    // cell.
    struct CellView {
        uint16_t spanned, column, span, row_span;
        bool operator==(const CellView&) const = default;
    };
    std::vector<CellView> cells(uint32_t row) const {
        std::vector<CellView> out;
        // The order is that of the links, which need not be the order in which the records lie in
        // the area.
        for (uint32_t c = u32(row + rr::first_cell); c != kNone && out.size() < 1000; c = u32(c + cr::next))
            out.push_back(
                {u16(c + cr::spanned), u16(c + cr::column), u16(c + cr::span), u16(c + cr::row_span)});
        return out;
    }
    const std::array<uint8_t, 44> style(uint32_t index) const {
        std::array<uint8_t, 44> s{};
        const auto& v = area().cell_styles.at(index);
        std::copy(v.begin(), v.end(), s.begin());
        return s;
    }
};

std::string text_of(const base::Refusal& r) {
    return refusal_text(r);
}

TEST(Tables, BorderFrameAndRules) {
    // The table handler alone, on a cell style that draws no border of its own (the cascade
    // draws the HTML 4.01 frame itself when it can).
    namespace cs = builder::cell_style;
    struct Case {
        const char* attributes;
        uint8_t border_width;
        uint8_t rules;
        uint8_t sides;  // bits: top, right, bottom, left
    };
    // The widths expected are not always the attribute's number: 1 and 2 stay, 4 gives 3 and 300
    // gives 191. A border without rules gives rules 1, as does an unknown rules word beside a
    // border, while rules=rows keeps its 3 even at border=0. The last case shows that a frame
    // without a border draws no side at all.
    constexpr Case cases[] = {
        {"border", 1, 1, 0x0F},
        {"border=0 rules=rows", 0, 3, 0},
        {"frame=hsides border=2", 2, 1, 0x0A},
        {"border=4 frame=vsides rules=groups", 3, 2, 0x05},
        {"border=300 frame=lhs rules=cols", 191, 4, 0x08},
        {"border=1 frame=above", 1, 1, 0x01},
        {"border=1 frame=void rules=nonsense", 1, 1, 0},
        {"frame=box", 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.attributes);
        Cascaded page(std::string("<table ") + k.attributes + "></table>");
        ASSERT_TRUE(page.outcome);
        // Must follow the cascade, which would otherwise have left its own borders in the style
        // that the handler starts from.
        page.c.cell_style.fill(0);
        // Only the opening tag is handled, which is why the depth is still 1 and the text holds a
        // single character at the end of the case.
        const builder::TagCall call{page.c, page.tree.nodes, page.element(el::table), el::table, false,
                                    {},     nullptr};
        ASSERT_TRUE(builder::table_handler(call));
        const auto& a = page.c.builder.tables;
        // Exactly one record was written, so the table lies at offset 0 and its fields can be read
        // without adding a base.
        ASSERT_EQ(a.records.size(), tr::size);
        EXPECT_EQ(a.records[tr::border], k.border_width);
        EXPECT_EQ(a.records[tr::rules], k.rules);
        // Reads just the low byte of the style index, enough while the page has fewer than 256
        // cell styles.
        const auto& s = a.cell_styles.at(a.records[tr::style]);
        const uint32_t flags = static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8 |
                               static_cast<uint32_t>(s[2]) << 16 | static_cast<uint32_t>(s[3]) << 24;
        // Each side must agree in three places: its width, its style and its flag bit 16 + side.
        // With sides 0x0A, sides 1 and 3 are drawn, so bits 17 and 19 must be set and bits 16 and
        // 18 clear.
        for (uint32_t side = 0; side < 4; ++side) {
            const bool drawn = (k.sides >> side & 1) != 0;
            EXPECT_EQ(s[cs::border_widths + side], drawn ? k.border_width : 0) << side;
            EXPECT_EQ(s[cs::border_styles + side], drawn ? 4 : 0) << side;
            EXPECT_EQ((flags >> (16 + side) & 1) != 0, drawn) << side;
        }
        EXPECT_EQ(page.c.walk.table_depth, 1U);
        EXPECT_EQ(page.c.builder.text.size(), 1U);
    }
}

TEST(Tables, CellPaddingAndSpacingReachTheCells) {
    namespace cs = builder::cell_style;
    struct Case {
        const char* attributes;
        uint8_t padding, spacing;
    };
    // 300 is cut to 127, 50% is taken as the plain number 50, and a table without the attributes
    // still gives its cells a padding of 1 with no spacing.
    for (const Case k :
         {Case{"cellpadding=300 cellspacing=5", 127, 5}, Case{"cellpadding=50%", 50, 0}, Case{"", 1, 0}}) {
        SCOPED_TRACE(k.attributes);
        const Walked w(std::string("<table ") + k.attributes + "><tr><td>x</td></tr></table>");
        ASSERT_TRUE(w.outcome) << text_of(w.outcome.error());
        const uint32_t t = w.tables().at(0);
        EXPECT_EQ(w.u8(t + tr::spacing), k.spacing);
        const uint32_t cell = w.u32(w.rows(t).at(0) + rr::first_cell);
        const auto s = w.style(w.u32(cell + cr::style));
        // The four paddings lie two bytes apart; the low byte of each is compared, which holds
        // every value used here. All four bits of 0xF0 must be set even when the padding is the
        // default.
        for (uint32_t side = 0; side < 4; ++side) EXPECT_EQ(s[cs::padding + 2 * side], k.padding);
        EXPECT_EQ(builder::get_u32(s, cs::set_flags) & 0xF0, 0xF0U);
    }
    // A length with a unit is refused, and the refusal ends the whole walk; it is not read as a
    // plain 3.
    const Walked unit("<table cellpadding=3em><tr><td>x</table>");
    ASSERT_FALSE(unit.outcome);
    EXPECT_EQ(text_of(unit.outcome.error()),
              "FUN_10075c30: a length with a unit, read by the string service slot +0x48");
}

TEST(Tables, EachTableAddsTwoLineFeedsAndItsRange) {
    const Walked w("<table><tr><td>ab</td></tr></table>");
    ASSERT_TRUE(w.outcome) << text_of(w.outcome.error());
    const std::string text(w.page.c.builder.text.begin(), w.page.c.builder.text.end());
    const uint32_t t = w.tables().at(0);
    // The range runs from before the first line feed to after the last, so a page holding nothing
    // but the table has a range equal to its whole text.
    EXPECT_EQ(w.u32(t + tr::start), 0U);
    EXPECT_EQ(w.u32(t + tr::end), text.size());
    EXPECT_EQ(text.front(), '\n');
    EXPECT_EQ(text.back(), '\n');
    // opened and has_table outlive the table, while the current table, the depth and the saved
    // states must be back where they were before it opened.
    EXPECT_EQ(w.area().opened, 1U);
    EXPECT_TRUE(w.area().has_table);
    EXPECT_EQ(w.page.c.current_table, kNone);
    EXPECT_EQ(w.page.c.walk.table_depth, 0U);
    EXPECT_TRUE(w.page.c.walk.table_saves.empty());
}

TEST(Tables, Captions) {
    const Walked w(
        "<table><caption align=left align=top>Cap</caption><tr><td>x</table>"
        "<table><caption align=bottom>C</caption><tr><td>y</table>");
    ASSERT_TRUE(w.outcome) << text_of(w.outcome.error());
    const auto ts = w.tables();
    ASSERT_EQ(ts.size(), 2U);
    // The reader keeps the first of two attributes of one name.
    const uint8_t first_side = w.u8(ts[0] + tr::caption_side);
    // Either value passes, so the test does not fix which one align=left gives; the second table
    // fixes bottom as 1.
    EXPECT_TRUE(first_side == 0 || first_side == 2);
    EXPECT_LT(w.u32(ts[0] + tr::caption_start), w.u32(ts[0] + tr::caption_end));
    EXPECT_EQ(w.u8(ts[1] + tr::caption_side), 1);
}

TEST(Tables, NestedTables) {
    const Walked w("<table><tr><td>a<table><tr><td>b</td></tr></table>c</td></tr></table>");
    ASSERT_TRUE(w.outcome) << text_of(w.outcome.error());
    const auto ts = w.tables();
    ASSERT_EQ(ts.size(), 2U);
    // Tables are listed in the order they open, so the outer one comes first although it closes
    // last.
    EXPECT_EQ(w.u32(ts[0] + tr::enclosing), kNone);
    EXPECT_EQ(w.u32(ts[1] + tr::enclosing), ts[0]);
    EXPECT_EQ(w.u16(ts[0] + tr::level), 0);
    EXPECT_EQ(w.u16(ts[1] + tr::level), 1);
    // The outer table is at level 0, yet both its bounds are 1, the level of the one table inside
    // it. The inner table holds none and has its own level as shallowest.
    EXPECT_EQ(w.u16(ts[0] + tr::shallowest), 1);
    EXPECT_EQ(w.u16(ts[0] + tr::deepest), 1);
    EXPECT_EQ(w.u16(ts[1] + tr::shallowest), 1);
    // The outer cell goes on after the inner table: its row is still the current one.
    EXPECT_EQ(w.rows(ts[0]).size(), 1U);
    EXPECT_EQ(w.u32(ts[0] + tr::rows), 1U);
    // The outer range still has the "c" and its own closing line feed to take in after the inner
    // table has ended.
    EXPECT_GT(w.u32(ts[0] + tr::end), w.u32(ts[1] + tr::end));
    EXPECT_EQ(w.area().nesting, 0);
}

TEST(Tables, ColumnsAndGroups) {
    const Walked w(
        "<table><colgroup span=3></colgroup><col span=2><colgroup><col span=4><col></colgroup>"
        "<tr><td>x</table>");
    ASSERT_TRUE(w.outcome) << text_of(w.outcome.error());
    const uint32_t t = w.tables().at(0);
    // 3 for the empty group, 2 for the col, 5 for the group of two cols.
    EXPECT_EQ(w.u16(t + tr::columns), 10);
    // The group's children are not linked: each follows its group in the area.
    std::vector<std::pair<uint16_t, uint16_t>> chain;
    // The pairs are children and columns. The last group has two children and 4 + 1 = 5 columns;
    // the two entries before it stand alone with 0 children. Children are counted in the group but
    // do not appear in this chain.
    for (uint32_t k = w.u32(t + tr::first_column); k != kNone; k = w.u32(k + kr::next))
        chain.emplace_back(w.u16(k + kr::children), w.u16(k + kr::columns));
    EXPECT_EQ(chain, (std::vector<std::pair<uint16_t, uint16_t>>{{0, 3}, {0, 2}, {2, 5}}));
    // An empty group leaves the columns left alone; the col and the children take theirs.
    EXPECT_EQ(w.area().columns_left, 0xFFFE - 2 - 5);
}

TEST(Tables, RowGroupsCountTheirRows) {
    const Walked w(
        "<table rules=groups border=1><thead><tr><td>h</thead><tbody><tr><td>a<tr><td>b</tbody>"
        "<tfoot><tr><td>f</tfoot></table>");
    ASSERT_TRUE(w.outcome) << text_of(w.outcome.error());
    const uint32_t t = w.tables().at(0);
    std::vector<std::pair<uint8_t, uint16_t>> groups;
    // Each group carries its own row count and a style of its own. The counts add up to the
    // table's 4 rows: 2 in the tbody and 1 each in the other two.
    for (uint32_t g = w.u32(t + tr::first_group); g != kNone; g = w.u32(g + gr::next)) {
        groups.emplace_back(w.u8(g + gr::kind), w.u16(g + gr::rows));
        const auto s = w.style(w.u32(g + gr::style));
        EXPECT_EQ(s[builder::cell_style::border_styles + 0], 4);  // rules=groups: top and bottom
        EXPECT_EQ(s[builder::cell_style::border_styles + 1], 0);
    }
    // The reader may move a tfoot written last; the kinds and counts stay.
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, (std::vector<std::pair<uint8_t, uint16_t>>{{0, 2}, {1, 1}, {2, 1}}));
    EXPECT_EQ(w.u32(t + tr::rows), 4U);
}

TEST(Cells, SpansAreCapped) {
    struct Case {
        const char* attributes;
        uint16_t span, row_span;
    };
    // The two limits act differently. A colspan over the limit is cut to it, 40000 to 32000, while
    // a rowspan of 51 is dropped and counts as 1, not as 50. Zero and a word that does not start
    // with a digit count as 1 as well.
    constexpr Case cases[] = {
        {"colspan=0", 1, 1},           {"colspan=40000", 32000, 1}, {"colspan=x3", 1, 1},
        {"rowspan=50", 1, 50},         {"rowspan=51", 1, 1},        {"rowspan=0", 1, 1},
        {"colspan=7 rowspan=2", 7, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.attributes);
        const Walked w(std::string("<table><tr><td ") + k.attributes + ">x</table>");
        ASSERT_TRUE(w.outcome) << text_of(w.outcome.error());
        const uint32_t t = w.tables().at(0);
        const auto rows = w.rows(t);
        // The page has a single tr, so every further row was made by the rowspan: rowspan=50 gives
        // 50 rows, and the table's row count includes them.
        ASSERT_EQ(rows.size(), k.row_span);
        EXPECT_EQ(w.u32(t + tr::rows), k.row_span);
        EXPECT_EQ(w.cells(rows[0]).at(0), (Walked::CellView{0, 0, k.span, k.row_span}));
        // Each lower row holds a part at the same column, with the same spans as the cell above
        // and spanned set.
        for (size_t i = 1; i < rows.size(); ++i)
            EXPECT_EQ(w.cells(rows[i]).at(0), (Walked::CellView{1, 0, k.span, k.row_span}));
        EXPECT_EQ(w.u16(t + tr::widest), k.span);
    }
}

TEST(Cells, ColumnSpanIsCutToTheFreeColumns) {
    const Walked w("<table><tr><td colspan=40000>a<td colspan=40000>b<td colspan=40000>c</table>");
    ASSERT_TRUE(w.outcome) << text_of(w.outcome.error());
    const auto cells = w.cells(w.rows(w.tables().at(0)).at(0));
    ASSERT_EQ(cells.size(), 3U);
    // A row has 65534 columns to give. The first two cells are cut to 32000 each and end at 64000,
    // so the third gets the 1534 left over, less than the usual limit.
    EXPECT_EQ(cells[0].span, 32000);
    EXPECT_EQ(cells[1].column, 32000);
    EXPECT_EQ(cells[1].span, 32000);
    EXPECT_EQ(cells[2].column, 64000);
    EXPECT_EQ(cells[2].span, 0xFFFE - 64000);
}

TEST(Cells, RowsCreatedAheadAreReusedInOrder) {
    const Walked w("<table><tr><td rowspan=3>a<td>b<tr><td>c<tr><td>d</table>");
    ASSERT_TRUE(w.outcome) << text_of(w.outcome.error());
    const uint32_t t = w.tables().at(0);
    const auto rows = w.rows(t);
    // The rowspan=3 makes rows two and three, and the later tr tags take those over. If they added
    // rows of their own, the chain would hold five.
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(w.u32(t + tr::rows), 3U);
    // Both fields are back at rest once every row made ahead has been taken by a tr; last_row then
    // names the final row.
    EXPECT_EQ(w.u32(t + tr::ahead), 0U);
    EXPECT_EQ(w.u32(t + tr::last_ahead), kNone);
    EXPECT_EQ(w.u32(t + tr::last_row), rows[2]);
    using C = Walked::CellView;
    // Column 0 of the lower rows is held by a's part, so c and d move to column 1. That makes 2
    // the widest row although those rows have one td each.
    EXPECT_EQ(w.cells(rows[0]), (std::vector<C>{{0, 0, 1, 3}, {0, 1, 1, 1}}));
    EXPECT_EQ(w.cells(rows[1]), (std::vector<C>{{1, 0, 1, 3}, {0, 1, 1, 1}}));
    EXPECT_EQ(w.cells(rows[2]), (std::vector<C>{{1, 0, 1, 3}, {0, 1, 1, 1}}));
    EXPECT_EQ(w.u16(t + tr::widest), 2);
    // A part names the cell it belongs to.
    const uint32_t owner = w.u32(rows[0] + rr::first_cell);
    // In a part, start holds the offset of the owning cell's record, so this field must not be
    // taken for a text position when spanned is set.
    EXPECT_EQ(w.u32(w.u32(rows[1] + rr::first_cell) + cr::start), owner);
    // The dump shows the area with its parts.
    const std::string picture = engine::describe(w.page.c);
    EXPECT_NE(picture.find(fmt::format("part {} column 0 span 1 rows 3 of {}",
                                       w.u32(rows[2] + rr::first_cell), owner)),
              std::string::npos)
        << picture;
}

TEST(Cells, SpanIntoAnExistingRowBesideItsCells) {
    // The second row's first cell comes before the part of the cell above that reaches into it.
    const Walked w("<table><tr><td>a<td rowspan=2>b<td>c<tr><td>d<td>e</table>");
    ASSERT_TRUE(w.outcome) << text_of(w.outcome.error());
    const auto rows = w.rows(w.tables().at(0));
    ASSERT_EQ(rows.size(), 2U);
    using C = Walked::CellView;
    // The chain goes by column: d at 0, b's part at 1, then e at 2, because b's part already holds
    // column 1.
    EXPECT_EQ(w.cells(rows[1]), (std::vector<C>{{0, 0, 1, 1}, {1, 1, 1, 2}, {0, 2, 1, 1}}));
}

TEST(Cells, AColumnClaimedTwice) {
    // e sits at column 1 of the two rows below it, which then count two free columns before d:
    // f takes both, and its part in the last row finds e's part in its second column.
    const Walked w(
        "<table><tr><td rowspan=4>a<tr><tr><td>b<td>c<td rowspan=4>d<tr><td rowspan=3>e"
        "<tr><td colspan=2 rowspan=2>f</table>");
    ASSERT_FALSE(w.outcome);
    // The refusal prints its code as a signed number, hence the cast: 0x85010009 reads as
    // -2063532023.
    EXPECT_EQ(text_of(w.outcome.error()), "code " + std::to_string(static_cast<int32_t>(0x85010009U)));
}

TEST(Cells, RandomSpansKeepTheRowChainWhole) {
    // A fixed seed makes the same 300 pages on each run, so a failure can be repeated; the trace
    // prints the page at fault.
    uint32_t seed = 7;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245U + 12345U;
        // Taken from the high bits, since the low bits of such a generator repeat after short
        // periods. The answer lies between 0 and n - 1.
        return (seed >> 16) % n;
    };
    for (int i = 0; i < 300; ++i) {
        std::string page = "<table>";
        // Two to six rows with up to five cells each, colspans up to 5 and rowspans up to 4: small
        // enough to read, dense enough for spans to collide and run past the last tr.
        for (uint32_t r = 2 + next(5); r > 0; --r) {
            page += "<tr>";
            for (uint32_t k = next(6); k > 0; --k) {
                page += "<td";
                if (next(2) != 0) page += " colspan=" + std::to_string(1 + next(5));
                if (next(2) != 0) page += " rowspan=" + std::to_string(1 + next(4));
                page += ">x";
            }
        }
        page += "</table>";
        SCOPED_TRACE(page);
        const Walked w(page);
        // Collisions are expected among random spans, but a column claimed twice is the one
        // refusal accepted; any other code fails the test.
        if (!w.outcome) {
            EXPECT_EQ(text_of(w.outcome.error()),
                      "code " + std::to_string(static_cast<int32_t>(0x85010009U)));
            continue;
        }
        const uint32_t t = w.tables().at(0);
        const auto rows = w.rows(t);
        // A lost row would make the chain shorter than the stored count, and a circular one would
        // run to the limit of 1000.
        EXPECT_EQ(rows.size(), w.u32(t + tr::rows));
        for (const uint32_t r : rows) {
            const auto cells = w.cells(r);
            // Parts are linked in among cells written at other times, so column order along the
            // chain shows that each went in at its place.
            for (size_t k = 1; k < cells.size(); ++k) EXPECT_LE(cells[k - 1].column, cells[k].column);
        }
    }
}

TEST(Cells, UnsafeRowsRefuseWhenTheirRowCloses) {
    // One digit and 240 zeros make 241 characters, 0xF1, the length from which the refusal
    // applies.
    const std::string word = "1" + std::string(240, '0');
    const std::string cell = "<td rowspan=3 colspan=" + word + ">x";
    const Walked alone("<table><tr>" + cell + "</table>");
    ASSERT_TRUE(alone.outcome) << text_of(alone.outcome.error());
    // The rowspan of 3 makes two rows ahead and both are noted. With no tr to reach them, the page
    // still succeeds.
    EXPECT_EQ(alone.area().unsafe_rows.size(), 2U);
    const auto rows = alone.rows(alone.tables().at(0));
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(alone.cells(rows[0]).at(0).span, 1);  // the long word reads as 0
    EXPECT_EQ(alone.u32(rows[1] + rr::start), 0U);

    // The same cell, now with a second tr that takes over the first noted row: this is what turns
    // the note into a refusal.
    const Walked reached("<table><tr>" + cell + "<tr><td>y</table>");
    ASSERT_FALSE(reached.outcome);
    EXPECT_EQ(
        text_of(reached.outcome.error()),
        "FUN_1001a8b0: a row pre-created by a rowspan whose cell's last attribute is a colspan or rowspan of "
        "a "
        "first word of 0xf1 bytes or more: FUN_10075b50 overwrote its start +0x14 (buffer +0xf0), B15f");

    // One byte shorter is safe: the rows ahead carry the reader's word.
    const Walked safe("<table><tr><td rowspan=3 colspan=" + word.substr(1) + ">x<tr><td>y</table>");
    ASSERT_TRUE(safe.outcome) << text_of(safe.outcome.error());
    EXPECT_TRUE(safe.area().unsafe_rows.empty());
    EXPECT_EQ(safe.u32(safe.rows(safe.tables().at(0)).at(2) + rr::start), 0xFFFFFFFFU);
}

TEST(Cells, EmptyRowGetsALineFeedAndCellsLoseATrailingBlank) {
    const Walked w("<table><tr></tr><tr><td>a </td></tr></table>");
    ASSERT_TRUE(w.outcome) << text_of(w.outcome.error());
    const std::string text(w.page.c.builder.text.begin(), w.page.c.builder.text.end());
    EXPECT_EQ(text.find("a "), std::string::npos);
    const auto rows = w.rows(w.tables().at(0));
    ASSERT_EQ(rows.size(), 2U);
    // The empty row's line feed is what sets the two starts apart; without it both rows would
    // begin at the same offset.
    EXPECT_LT(w.u32(rows[0] + rr::start), w.u32(rows[1] + rr::start));
}

TEST(Cells, HostileSpansStaySmall) {
    // Every cell spans as far as it may both ways: the area grows with the cells written, never
    // with the rows × columns they claim.
    std::string page = "<table>";
    for (int r = 0; r < 200; ++r) page += "<tr><td rowspan=50 colspan=32000>x<td rowspan=50 colspan=40000>y";
    page += "</table>";
    const Walked w(page);
    // Two cells in each of 200 rows. The outcome is not asked for, as the bounds must hold whether
    // or not the walk is refused.
    const size_t cells = 400;
    EXPECT_LE(w.area().records.size(), cells * 50 * builder::kAheadPairSize);
    // Ties the area to the input: the page is 12815 characters long, which allows 2563000 bytes of
    // records.
    EXPECT_LE(w.area().records.size(), page.size() * 200);
}

}  // namespace
}  // namespace folvane::css_engine::testing

namespace folvane::css_engine::testing {
namespace {

TEST(Tables, TheRecordWritingReadsTheArea) {
    const Walked w(
        "<table><tr><td rowspan=2>a<td>b<tr><td>c</table>"
        "<table><tr><td>d<table><tr><td colspan=2>e</table></table>");
    ASSERT_TRUE(w.outcome) << text_of(w.outcome.error());
    cells::CellState state;
    // One entry for each cell style, so that any style index found in the records has its place.
    std::vector<kinds::Use> uses(w.area().cell_styles.size());
    ASSERT_TRUE(cells::serialise_tables(state, w.area().records, uses));
    ASSERT_EQ(state.instances.size(), 3U);
    // The nested table lies one level down, inside the text of the one around it.
    EXPECT_EQ(state.instances[1].depth, 0);
    EXPECT_EQ(state.instances[2].depth, 1);
    EXPECT_GT(state.instances[2].start, state.instances[1].start);
    EXPECT_LT(state.instances[2].end, state.instances[1].end);
    // The first table is one band of two rows whose spanning cell counts once.
    EXPECT_EQ(state.instances[0].bands, 1U);
    // a, b and c. The area holds a fourth cell record, a's part in the second row, which is not
    // counted.
    EXPECT_EQ(state.instances[0].cells, 3U);
}

}  // namespace
}  // namespace folvane::css_engine::testing

namespace folvane::css_engine::testing {
namespace {

// The paragraph flags of the innermost block around the first `marker` of the text.
uint32_t flags_at(const Walked& w, char marker) {
    const auto& b = w.page.c.builder;
    // Takes the first match in the whole text, so a marker must be a letter that occurs nowhere
    // earlier. A missing one gives the text's size as position.
    const auto at = static_cast<uint32_t>(std::find(b.text.begin(), b.text.end(), marker) - b.text.begin());
    const builder::BlockRecord* found = nullptr;
    for (const builder::BlockRecord& r : b.blocks.records) {
        // Ranges are half open. With >=, the later of two equally deep blocks wins.
        if (r.start <= at && at < r.end && (found == nullptr || r.depth >= found->depth)) found = &r;
    }
    if (found == nullptr) throw std::runtime_error("no block");
    return builder::get_u32(b.para_formats.records.at(found->para), builder::para::flags) & 0x07;
}

TEST(Cells, AlignmentFromColumnRowOrGroup) {
    // The col and colgroup cover two columns, so c, d and g lie past them. a shows that the
    // column's group goes before the row, which asks for center, and d that a cell's own align
    // goes before its row's.
    const Walked w(
        "<table><colgroup align=right><col><col align=center></colgroup>"
        "<tbody align=justify><tr align=center><td>a<td>b<td>c<td align=left>d"
        "<tr><td>e<td>f<td>g</table>");
    ASSERT_TRUE(w.outcome) << text_of(w.outcome.error());
    EXPECT_EQ(flags_at(w, 'a'), builder::para::kRight);      // the group's, its col has none
    EXPECT_EQ(flags_at(w, 'b'), builder::para::kCentred);    // the col's
    EXPECT_EQ(flags_at(w, 'c'), builder::para::kCentred);    // past the columns: the row's
    EXPECT_EQ(flags_at(w, 'd'), 0U);                         // its own
    EXPECT_EQ(flags_at(w, 'g'), builder::para::kJustified);  // past the columns, a plain row: the group's
}

}  // namespace
}  // namespace folvane::css_engine::testing

namespace folvane::css_engine::testing {
namespace {

TEST(Tables, AWholePageThroughTheWalk) {
    // Runs the full conversion where the other tests step by hand, so the table's offsets are
    // checked within a text that has paragraphs on both sides.
    const Converted p(
        "<p>before<table border=1><caption>Cap</caption><tr><td rowspan=2>a<td>b<tr><td>c</table>after");
    ASSERT_TRUE(p.outcome) << refusal_text(p.outcome.error());
    const TableArea& a = p.c.builder.tables;
    EXPECT_EQ(a.opened, 1U);
    cells::CellState state;
    std::vector<kinds::Use> uses(a.cell_styles.size());
    ASSERT_TRUE(cells::serialise_tables(state, a.records, uses));
    ASSERT_EQ(state.instances.size(), 1U);
    EXPECT_EQ(state.instances[0].cells, 3U);
    // A caption without an align attribute; its offset counts from the start of the whole text,
    // not of the table.
    EXPECT_EQ(state.instances[0].caption_kind, 1);
    const std::string text = p.text();
    EXPECT_EQ(text.substr(state.instances[0].caption_start, 3), "Cap");
    EXPECT_LT(text.find("before"), state.instances[0].start);
    // The range's end is exclusive, so "after" may begin exactly at it.
    EXPECT_GT(text.find("after"), state.instances[0].end - 1);
}

}  // namespace
}  // namespace folvane::css_engine::testing
