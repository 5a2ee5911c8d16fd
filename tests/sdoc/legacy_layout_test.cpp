#include <gtest/gtest.h>

#include <algorithm>

#include "documents.hpp"
#include "legacy/layout.hpp"
#include "legacy_builders.hpp"
#include "sdoc/assemble.hpp"

namespace folvane::sdoc {
namespace {

using namespace test;

std::string text_of(const AssemblyModel& m) {
    return std::string(m.text.begin(), m.text.end());
}

AssemblyModel lay_out(std::vector<Block> blocks, std::vector<size_t> starts = {}) {
    auto m = layout_legacy(Document{std::move(blocks), std::move(starts)}, DocCharset::Utf8);
    if (!m) ADD_FAILURE() << m.error().text();
    return m ? std::move(*m) : AssemblyModel{};
}

TEST(LegacyDocument, OneEmptyPage) {
    const AssemblyModel m = lay_out({});
    EXPECT_TRUE(m.text.empty());
    EXPECT_EQ(m.page_starts, (std::vector<PageStart>{{0, 0}}));
    EXPECT_EQ(m.run_lists[0], (std::vector<RunEntry>{{0, 0}}));
    EXPECT_EQ(m.run_lists[1], (std::vector<RunEntry>{{0, 1}}));
    EXPECT_TRUE(m.paragraph_groups.empty());
    ASSERT_EQ(m.property_lists[0].size(), 2u);
    EXPECT_EQ(m.property_lists[0][0], (PropertyItem{{}, 0, {}}));
    EXPECT_EQ(m.property_lists[0][1], (PropertyItem{{}, 7, {{}, {}}}));
    EXPECT_FALSE(m.legacy_tables);
    EXPECT_EQ(m.anchors.at("p0:"), 0u);
}

TEST(LegacyDocument, ParagraphsGroupAndTheLastLosesItsSpacingAfter) {
    const AssemblyModel one = lay_out({paragraph({text("a")})});
    EXPECT_TRUE(one.paragraph_groups.empty());

    const AssemblyModel m =
        lay_out({paragraph({text("ab")}), paragraph({text("c")}), paragraph({text("d")})});
    EXPECT_EQ(text_of(m), "abcd");
    ASSERT_EQ(m.paragraph_groups.size(), 1u);
    // Formats: {0,0,16,0}, {0,16,16,0}, {0,16,0,0}; styles 1, 2, then 3 for the last group.
    EXPECT_EQ(m.paragraph_groups[0], (Group{{0, 2, 1}, {2, 1, 2}, {3, 1, 3}}));
    // Section 2 takes a run per style change.
    EXPECT_EQ(m.run_lists[0], (std::vector<RunEntry>{{0, 1}, {2, 2}}));
    const PropertyItem& formats = m.property_lists[0][1];
    EXPECT_EQ(formats.kind, 3);
    EXPECT_EQ(formats.slots[0], (std::vector<Bytes>{{0, 0, 16, 0}, {0, 16, 16, 0}, {0, 16, 0, 0}}));
}

TEST(LegacyDocument, ListsWriteMarkersWithMarks) {
    const AssemblyModel m = lay_out({block(BlockKind::Numbered, {{text("x")}, {text("y")}, {text("z")}}),
                                     block(BlockKind::Bulleted, {{text("w")}})});
    EXPECT_EQ(text_of(m), "\n1.\nx\n2.\ny\n3.\nz\n\n\nw");
    EXPECT_EQ(m.section4, (std::vector<RunEntry>{
                              {0, 1}, {3, 2}, {5, 1}, {8, 2}, {10, 1}, {13, 2}, {15, 1}, {16, 3}, {17, 2}}));
    // Markers use text format 1, the plain size-12 format.
    EXPECT_EQ(m.run_lists[1].front(), (RunEntry{0, 1}));
}

TEST(LegacyDocument, LinksJoinAndAnchorsKeepTheirFirstPlace) {
    const AssemblyModel m = lay_out({paragraph({anchor("top"), link("ab", "#x"), link("cd", "#x"), text("-"),
                                                link("e", "#x"), anchor("top", "f")})});
    ASSERT_EQ(m.links.size(), 2u);
    EXPECT_EQ(m.links[0], (ModelLink{0, 4, "#x"}));
    EXPECT_EQ(m.links[1], (ModelLink{5, 1, "#x"}));
    EXPECT_EQ(m.anchors.at("top"), 0u);
}

TEST(LegacyDocument, EmptyBlocksWriteNoGroupThatWouldRepeatAKey) {
    const AssemblyModel m = lay_out({paragraph({}), paragraph({text("a")}), paragraph({text("b")})});
    ASSERT_EQ(m.paragraph_groups.size(), 1u);
    EXPECT_EQ(m.paragraph_groups[0].size(), 2u);
    EXPECT_EQ(m.paragraph_groups[0][0].key, 0u);
    EXPECT_EQ(m.paragraph_groups[0][1].key, 1u);
}

TEST(LegacyDocument, APageWithoutTextSharesTheNextPagesStart) {
    const AssemblyModel m = lay_out({paragraph({}), table({{cell({text("a")})}})}, {0, 1});
    EXPECT_EQ(m.page_starts, (std::vector<PageStart>{{0, 1}}));
    EXPECT_EQ(m.anchors.at("p0:"), 0u);
    EXPECT_EQ(m.anchors.at("p1:"), 0u);
    const AssemblyModel trailing = lay_out({paragraph({text("a")}), paragraph({})}, {0, 1});
    EXPECT_EQ(trailing.page_starts, (std::vector<PageStart>{{0, 0}}));
}

TEST(LegacyTable, OneRowOfTwoCellsOfDifferentWidths) {
    const AssemblyModel m = lay_out({table({{sized(cell({text("ab")}), 10), sized(cell({text("c")}), 20)}})});
    EXPECT_EQ(text_of(m), "\nab\nc\n\n");
    ASSERT_TRUE(m.legacy_tables);
    const LegacyTableLayout& t = *m.legacy_tables;
    ASSERT_EQ(t.class1.size(), 1u);
    EXPECT_EQ(t.class1[0].bytes, (Bytes{0x04, 0x14, 0x02, 0x01, 0x01, 0x02}));
    EXPECT_EQ(t.class1[0].header_cells, (Bytes{0, 0}));
    ASSERT_EQ(t.class0.size(), 1u);
    EXPECT_EQ(t.class0[0].head, (Bytes{0x0E, 0x02, 0, 0, 0, 0, 0, 2, 0, 1, 0, 1, 0, 2}));
    EXPECT_EQ(t.table_data, (Bytes{3, 0}));  // the first cell ends 3 bytes into its group; a padding byte
    EXPECT_EQ(t.instances, (std::vector<TableInstance>{{0, 3, 4}}));
    EXPECT_EQ(t.ranges, (std::vector<TableRange>{{0, 7}}));
}

TEST(LegacyTable, EqualWidthsShareOneFormatIndex) {
    const AssemblyModel m = lay_out({table({{cell({text("a")}), cell({text("b")})}})});
    EXPECT_EQ(m.legacy_tables->class1[0].bytes, (Bytes{0x04, 0x12, 0x02, 0x01, 0x00, 0x01}));
}

TEST(LegacyTable, ARowspanTiesRowsIntoOneGroupAndPlacesTheNextCell) {
    const AssemblyModel m =
        lay_out({table({{cell({text("a")}, 1, 2), cell({text("b")})}, {cell({text("c")})}})});
    const LegacyTableLayout& t = *m.legacy_tables;
    ASSERT_EQ(t.class1.size(), 1u);
    // Flags 0x02 without 0x10; cells a (0,0,1,2), b (1,0,1,1), c (1,1,1,1).
    EXPECT_EQ(t.class1[0].bytes,
              (Bytes{0x04, 0x02, 0x03, 0x02, 0x00, 0x01, 0, 0, 1, 2, 1, 0, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(t.table_data, (Bytes{2, 4}));  // no row-group start: one group
}

TEST(LegacyTable, EmptyRowsAndHeaderCells) {
    TestCell th = cell({text("h")});
    th.header = true;
    const AssemblyModel m = lay_out({table({{th}, {}, {cell({text("x")})}})});
    EXPECT_EQ(text_of(m), "\nh\n\nx\n\n");
    const LegacyTableLayout& t = *m.legacy_tables;
    ASSERT_EQ(t.class1.size(), 2u);  // the header list tells the two groups apart
    EXPECT_EQ(t.class1[0].header_cells, Bytes{1});
    EXPECT_EQ(t.class0[0].class1, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(t.class0[0].head[1], 4);
    EXPECT_EQ(t.table_data, (Bytes{0, 4}));  // the second group starts 4 bytes in, after the empty row
    // The header cell is centered and bold.
    EXPECT_EQ(m.run_lists[0][1].value, 1u);
}

TEST(LegacyTable, NestedTableFinishesFirst) {
    const AssemblyModel m = lay_out({table(
        {{cell_of_blocks({paragraph({text("o")}), table({{cell({text("i")})}})}), cell({text("z")})}})});
    EXPECT_EQ(text_of(m), "\no\ni\n\nz\n\n");
    const LegacyTableLayout& t = *m.legacy_tables;
    ASSERT_EQ(t.ranges.size(), 2u);
    EXPECT_EQ(t.ranges[0], (TableRange{2, 4}));  // the inner table
    EXPECT_EQ(t.ranges[1], (TableRange{0, 9}));
}

// Each cell lays out its own content from its table's lists: runs with anchors and links, none,
// blocks between cells of runs, an anchor alone; a copied table the same as the one it copies.
TEST(LegacyTable, EachCellLaysOutItsOwnContent) {
    const Block mixed = table({{cell({anchor("c", "a"), link("b", "#c")}), cell({}),
                                cell_of_blocks({paragraph({text("p")}), paragraph({link("q", "#c")})}),
                                cell({anchor("d")}), cell({text("z", kBold)})},
                               {},
                               {cell({text("y")}, 2)}});
    const Block copy = mixed;
    for (const Block* b : {&mixed, &copy}) {
        const AssemblyModel m = lay_out({*b});
        EXPECT_EQ(text_of(m), "\nab\npqz\n\ny\n\n");
        EXPECT_EQ(m.anchors.at("c"), 1u);
        EXPECT_EQ(m.anchors.at("d"), 6u);
        EXPECT_EQ(m.links, (std::vector<ModelLink>{{2, 1, "#c"}, {5, 1, "#c"}}));
        // The cells of the first group end 3, 3, 5, 5 bytes into it; the second group starts after
        // the empty row.
        EXPECT_EQ(m.legacy_tables->table_data, (Bytes{0, 9, 3, 3, 5, 5}));
    }
}

// What dropping a table frees counts its cells' texts and their anchors and links, held in the
// table's lists rather than in its runs.
TEST(LegacyTable, HeldBytesCountTheCellsTextsAndMarks) {
    const std::string long_text(1000, 'x');
    const std::string long_name(200, 'n');
    const size_t plain = held_bytes(table({{cell({text("a")})}}));
    EXPECT_GE(held_bytes(table({{cell({text("a"), text(long_text)})}})), plain + long_text.size());
    EXPECT_GE(held_bytes(table({{cell({anchor(long_name, "a")})}})), plain + long_name.size());
    EXPECT_GE(held_bytes(table({{cell({link("a", long_name)})}})), plain + long_name.size());
}

TEST(LegacyTable, FieldErrorsEndTheDocumentWithTheFirstMessage) {
    TestRow wide;
    for (int i = 0; i < 256; ++i) wide.push_back(cell({text("c")}));
    auto r =
        layout_legacy(Document{{table({wide}), table({{cell({text("a")}, 300)}})}, {}}, DocCharset::Utf8);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "--engine legacy: the cell count of a row group is 256, over the 255 its 8-bit field holds; "
              "split the "
              "table, or convert with --engine css (the default engine, which splits tables like zAdozA) "
              "unless that "
              "engine already refused this document");
    EXPECT_EQ(
        field_error_message("the column count of a table", 70000, 16).substr(0, 93),
        "--engine legacy: the column count of a table is 70000, over the 65535 its 16-bit field holds;");
}

TEST(LegacyTable, TheInstanceRecordHoldsAtMost10922Tables) {
    std::vector<Block> tables(10922, table({{cell({text("a")})}}));
    EXPECT_TRUE(layout_legacy(Document{tables, {}}, DocCharset::Utf8));
    tables.push_back(table({{cell({text("a")})}}));
    auto r = layout_legacy(Document{tables, {}}, DocCharset::Utf8);
    ASSERT_FALSE(r);
    EXPECT_NE(
        field_error_reason(r.error().overflow).find("the size of the 04 05 record is 65538, over the 65535"),
        std::string::npos);
}

TEST(LegacyTable, HostileNestingStopsWithAFieldError) {
    Block b = table({{cell({text("x")})}});
    for (int depth = 1; depth < 40; ++depth) b = table({{cell_of_blocks({std::move(b)})}});
    auto r = layout_legacy(Document{{std::move(b)}, {}}, DocCharset::Utf8);
    ASSERT_FALSE(r);
    EXPECT_NE(
        field_error_reason(r.error().overflow).find("the nesting depth of a table is 33, over the 32 levels"),
        std::string::npos);
}

}  // namespace
}  // namespace folvane::sdoc

namespace folvane::sdoc {
namespace {

using namespace test;

TEST(LegacyBlocks, HeadingsBreaksAndCharsets) {
    LegacyLayout s(DocCharset::Latin1);
    std::vector<Block> blocks{heading(5, "H"), paragraph({text("a\xE2\x82\xAC")}), heading(5, "")};
    TextBlock broken;
    broken.break_lines = true;
    broken.lines = {{text("x\n")}, {text("y")}, {}};
    blocks.push_back(Block{broken});
    layout_blocks(s, blocks);
    // "x\n" already ends with a break; "y" gets one; the empty line after it none.
    EXPECT_EQ(std::string(s.text.begin(), s.text.end()), "Ha?x\ny\n");
    // The heading of level 5 carries the extra flag; the "?" keeps the run's format.
    EXPECT_EQ(s.paragraph_styles[0].extra_flag, 1);
    EXPECT_EQ(s.paragraph_styles[0].extra_value, 0xC0000u);
    // The format runs start at 0, one a change, each inside the text.
    ASSERT_FALSE(s.format_runs.empty());
    EXPECT_EQ(s.format_runs.front().position, 0u);
    for (size_t i = 1; i < s.format_runs.size(); ++i) {
        EXPECT_GT(s.format_runs[i].position, s.format_runs[i - 1].position);
        EXPECT_NE(s.format_runs[i].value, s.format_runs[i - 1].value);
    }
    EXPECT_LT(s.format_runs.back().position, s.text.size());
    auto format_at = [&](uint32_t position) {
        auto after = std::upper_bound(s.format_runs.begin(), s.format_runs.end(), position,
                                      [](uint32_t p, const RunEntry& r) { return p < r.position; });
        return std::prev(after)->value;
    };
    EXPECT_EQ(format_at(3), format_at(2));
    EXPECT_EQ(s.text_formats[format_at(0) - 1].flags, kBold);
}

TEST(LegacyTable, SpansHeadersBordersAndWideEnds) {
    TestCell left = cell({text("h")});
    left.header = true;
    left.alignment = Alignment::Left;
    const std::string long_text(300, 'w');
    LegacyLayout s(DocCharset::Utf8);
    layout_blocks(
        s, std::vector<Block>{table({{left, cell({text("")}), cell({text(long_text)}), cell({text("e")})},
                                     {cell({text("r")}, 1, 5)},
                                     {},
                                     {cell({text("t")})}},
                                    3)});
    const LegacyTableLayout& t = s.tables;
    // Rows 1 to 3 form one group with rows 1 and 3 (row 2 without cells disappears under the
    // rowspan); the rowspan within the group is 2.
    ASSERT_EQ(t.class1.size(), 2u);
    const Bytes& spans = t.class1[1].bytes;
    EXPECT_EQ(Bytes(spans.begin(), spans.begin() + 4), (Bytes{0x04, 0x02, 0x02, 0x02}));
    EXPECT_EQ(Bytes(spans.end() - 8, spans.end()), (Bytes{0, 0, 1, 2, 1, 1, 1, 1}));
    // The empty cell repeats the previous end; a cell end over 255 makes every end two bytes.
    // Group 1 starts 306 bytes into the table; the ends 2, 2, 303 of group 0 and 2 of group 1.
    EXPECT_EQ(t.table_data, (Bytes{0x01, 0x32, 0, 2, 0, 2, 0x01, 0x2F, 0, 2}));
    EXPECT_EQ(t.instances[0].kind, 5);
    // The header cell with its own left alignment: style 0, bold runs.
    EXPECT_EQ(s.paragraph_starts[1].style, 0u);
    // The border: a text format with a property value 0x70030000.
    EXPECT_EQ(s.property_values, (std::vector<uint32_t>{0x70030000u}));
    EXPECT_EQ(t.class0[0].head[2], 1);
    EXPECT_EQ(t.class0[0].head[3], 3);
    EXPECT_EQ(t.class0[0].head[5], 1);  // the table's box format
}

TEST(LegacyTable, TablesWithoutRowsAndIdenticalTables) {
    LegacyLayout s(DocCharset::Utf8);
    layout_blocks(s,
                  std::vector<Block>{table({}), table({{cell({text("a")})}}), table({{cell({text("a")})}})});
    const LegacyTableLayout& t = s.tables;
    EXPECT_EQ(std::string(s.text.begin(), s.text.end()), "\n\n\na\n\n\na\n\n");
    EXPECT_EQ(t.class0[0].head, (Bytes{0x0E, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(t.class0.size(), 2u);
    EXPECT_EQ(t.class1.size(), 1u);
    EXPECT_EQ(t.instances.size(), 3u);
    EXPECT_EQ(t.instances[1].class0, t.instances[2].class0);
    EXPECT_EQ(t.ranges[2], (TableRange{6, 4}));
}

// A text file is held as one block whose lines the layout makes into paragraphs: the document is
// the one that a paragraph block per line gives, byte for byte, whatever stands around it.
TEST(LegacyDocument, ATextFileLaysOutAsAParagraphPerLine) {
    const auto text_file = [](std::string text, std::vector<std::string> anchors) {
        TextBlock b;
        b.text_file = true;
        b.lines = {{model::Run{std::move(text), std::move(anchors), std::nullopt, 0}}};
        return Block{std::move(b)};
    };
    // Each line a paragraph of its own; an empty one holds a line break, but the first when it
    // carries the anchors.
    const auto per_line = [](std::string_view text, std::vector<std::string> anchors) {
        std::vector<Block> out;
        for (size_t at = 0; at < text.size();) {
            const size_t end = std::min(text.find('\n', at), text.size());
            model::Run r{std::string(text.substr(at, end - at)),
                         at == 0 ? anchors : std::vector<std::string>{}, std::nullopt, 0};
            if (r.text.empty() && r.anchors().empty()) r.text = "\n";
            out.push_back(paragraph({std::move(r)}));
            at = end + 1;
        }
        return out;
    };
    struct Case {
        const char* text;
        std::vector<std::string> anchors;
    };
    const Case kCases[] = {
        {"a\n\n\tb  \n", {"p0:"}},         {"\n", {"p0:"}}, {"\n\nx", {"p0:", "top"}}, {"one line", {}},
        {"caf\xC3\xA9\n\xE2\x82\xAC", {}}, {"\n", {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        for (int around = 0; around < 3; ++around) {
            SCOPED_TRACE(around);
            // Alone; after a table and before a heading; as the second page of two.
            std::vector<Block> whole, lines;
            std::vector<size_t> starts;
            if (around == 1) {
                whole.push_back(table({{cell({text("t")})}}));
                lines.push_back(table({{cell({text("t")})}}));
            } else if (around == 2) {
                whole.push_back(paragraph({text("first page")}));
                lines.push_back(paragraph({text("first page")}));
                starts = {0, 1};
            }
            whole.push_back(text_file(c.text, c.anchors));
            for (Block& b : per_line(c.text, c.anchors)) lines.push_back(std::move(b));
            if (around == 1) {
                whole.push_back(heading(2, "after"));
                lines.push_back(heading(2, "after"));
            }
            for (DocCharset charset : {DocCharset::Utf8, DocCharset::Windows1252}) {
                auto from_whole = layout_legacy(Document{whole, starts}, charset);
                auto from_lines = layout_legacy(Document{lines, starts}, charset);
                ASSERT_TRUE(from_whole && from_lines);
                AssemblyOptions options = test::sample_options();
                options.charset = charset;
                auto a = assemble(std::move(*from_whole), options, test::kSampleDate);
                auto b = assemble(std::move(*from_lines), options, test::kSampleDate);
                ASSERT_TRUE(a && b);
                EXPECT_EQ(a->records, b->records);
            }
        }
    }
}

// A document handed over is dropped block by block as it is laid out; what is laid out is the
// same as from a document that stays, also when page starts go back and lay blocks out twice.
TEST(LegacyDocument, TakingTheDocumentLaysOutTheSame) {
    const std::vector<Block> blocks = {
        paragraph({anchor("a", "one"), link("two", "#a")}),
        table({{cell({text("x")}), cell_of_blocks({paragraph({text("y")})})}}),
        block(BlockKind::Bulleted, {{text("i")}, {text("j")}}),
        heading(2, "h"),
    };
    const std::vector<size_t> starts_cases[] = {{}, {0, 2, 3}, {0, 3, 1}};
    for (const std::vector<size_t>& starts : starts_cases) {
        SCOPED_TRACE(starts.size());
        const Document kept{blocks, starts};
        auto from_kept = layout_legacy(kept, DocCharset::Utf8);
        auto from_taken = layout_legacy(Document{blocks, starts}, DocCharset::Utf8);
        ASSERT_TRUE(from_kept && from_taken);
        EXPECT_EQ(text_of(*from_taken), text_of(*from_kept));
        EXPECT_EQ(from_taken->run_lists, from_kept->run_lists);
        EXPECT_EQ(from_taken->page_starts, from_kept->page_starts);
        EXPECT_EQ(from_taken->links, from_kept->links);
        EXPECT_EQ(from_taken->anchors, from_kept->anchors);
        EXPECT_EQ(from_taken->section4, from_kept->section4);
    }
}

}  // namespace
}  // namespace folvane::sdoc
