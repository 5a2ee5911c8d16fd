// The legacy HTML reader: paragraphs, white space, lists, tables and the malformed markup it
// absorbs.
#include "legacy/reader.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace folvane::legacy {
namespace {

constexpr LegacyFormat kPlain{};
constexpr LegacyFormat kBold{.bold = true};
constexpr LegacyFormat kMono{.monospace = true};

LegacyInline text(std::string t, LegacyFormat f = kPlain, std::optional<std::string> link = std::nullopt) {
    return TextRun{std::move(t), std::move(link), f};
}
LegacyInline anchor(std::string name) {
    return AnchorRun{std::move(name)};
}
LegacyInline line_break(LegacyFormat f = kPlain) {
    return BreakRun{std::nullopt, f};
}

}  // namespace

// Readable failures: runs as text.
void PrintTo(const RunView& view, std::ostream* os) {
    const LegacyInline run = value_of(view);
    if (const auto* t = std::get_if<TextRun>(&run)) {
        *os << "Text(\"" << t->text << "\"" << (t->format.bold ? " bold" : "")
            << (t->format.italic ? " italic" : "") << (t->format.monospace ? " mono" : "")
            << (t->link ? " link " + *t->link : "") << ")";
    } else if (std::holds_alternative<BreakRun>(run)) {
        *os << "Break";
    } else if (const auto* a = std::get_if<AnchorRun>(&run)) {
        *os << "Anchor(" << a->name << ")";
    } else if (const auto* i = std::get_if<ImageRun>(&run)) {
        *os << "Image(" << i->src << ", " << i->alt << ")";
    }
}

namespace {

const TextBlock& text_block(const LegacyPage& page, size_t i) {
    static const TextBlock kNone;
    if (i >= page.blocks.size()) {
        ADD_FAILURE() << "no block " << i;
        return kNone;
    }
    const auto* t = std::get_if<TextBlock>(&page.blocks[i].content);
    if (!t) {
        ADD_FAILURE() << "block " << i << " is not text";
        return kNone;
    }
    return *t;
}

const TableBlock& table_block(const LegacyPage& page, size_t i) {
    static const TableBlock kNone;
    const auto* t = i < page.blocks.size() ? std::get_if<TableBlock>(&page.blocks[i].content) : nullptr;
    if (!t) {
        ADD_FAILURE() << "block " << i << " is not a table";
        return kNone;
    }
    return *t;
}

TEST(LegacyReader, WhiteSpaceCollapsesAcrossTagsAndItems) {
    const LegacyPage page = read_page("a  <b> b </b>  c");
    ASSERT_EQ(page.blocks.size(), 1u);
    const TextBlock& b = text_block(page, 0);
    EXPECT_EQ(b.runs, (RunList{text("a "), text("b ", kBold), text("c")}));
    EXPECT_EQ(b.style, LegacyStyle::Loose);
    EXPECT_FALSE(b.enclosed);

    // The italic run gets no text: its blank falls next to an earlier one.
    EXPECT_EQ(text_block(read_page("<p>x <i> </i> y</p>"), 0).runs, (RunList{text("x y")}));
    // None at the start of a paragraph nor after a line break; a no-break space is a character.
    EXPECT_EQ(text_block(read_page("<p>  a<br> b\xC2\xA0\xC2\xA0 c </p>"), 0).runs,
              (RunList{text("a"), line_break(), text("b\xC2\xA0\xC2\xA0 c")}));
    // Unicode white space other than the no-break space collapses too.
    EXPECT_EQ(text_block(read_page("<p>a\xE2\x80\x83\xE3\x80\x80"
                                   "b</p>"),
                         0)
                  .runs,
              (RunList{text("a b")}));
}

TEST(LegacyReader, BodyAndHeadDecideWhatTextCounts) {
    EXPECT_EQ(text_block(read_page("just text"), 0).runs, (RunList{text("just text")}));
    const LegacyPage page = read_page("before<body>after");
    ASSERT_EQ(page.blocks.size(), 1u);
    EXPECT_EQ(text_block(page, 0).runs, (RunList{text("after")}));
    EXPECT_TRUE(read_page("<head>meta text").blocks.empty());
    EXPECT_EQ(text_block(read_page("<head></head>body text"), 0).runs, (RunList{text("body text")}));
    // The body's own id comes before the body begins; a later id is an anchor.
    EXPECT_EQ(text_block(read_page("<body id=top><p id=p1>x"), 0).runs, (RunList{anchor("p1"), text("x")}));
}

TEST(LegacyReader, TitleIsCollapsedAndAbsentWhenEmpty) {
    const LegacyPage page = read_page("<head><title>  Field\n\tnotes &amp; more </title></head><body>x");
    EXPECT_EQ(page.title, "Field notes & more");
    EXPECT_EQ(read_page("<title> \n </title>x").title, std::nullopt);
}

TEST(LegacyReader, AnchorsOfEmptyParagraphsCarryOver) {
    const LegacyPage page = read_page("<p id=a></p><p>Hi</p>");
    ASSERT_EQ(page.blocks.size(), 1u);
    EXPECT_EQ(text_block(page, 0).runs, (RunList{anchor("a"), text("Hi")}));
    EXPECT_EQ(text_block(page, 0).style, LegacyStyle::Paragraph);
    // a name works before the body too.
    EXPECT_EQ(text_block(read_page("<a name=n></a><body>t"), 0).runs, (RunList{anchor("n"), text("t")}));
}

TEST(LegacyReader, LinksAndImages) {
    const LegacyPage page = read_page("<p><a href='x.htm#f'>go <b>now</b></a> <img src=i.png alt=logo> end");
    EXPECT_EQ(text_block(page, 0).runs,
              (RunList{text("go ", kPlain, "x.htm#f"), text("now", kBold, "x.htm#f"), text(" "),
                       ImageRun{"i.png", "logo"}, text(" end")}));
    // An empty href is no link; the last of two hrefs counts.
    EXPECT_EQ(text_block(read_page("<a href=''>a</a><a href=1 href=2>b</a>"), 0).runs,
              (RunList{text("a"), text("b", kPlain, "2")}));
}

TEST(LegacyReader, PreformattedTextKeepsItsLines) {
    const LegacyPage page = read_page("<pre>a\r\n\tb</pre>after");
    ASSERT_EQ(page.blocks.size(), 2u);
    const TextBlock& pre = text_block(page, 0);
    EXPECT_EQ(pre.style, LegacyStyle::Preformatted);
    EXPECT_EQ(pre.runs, (RunList{text("a", kMono), line_break(kMono), text("    b", kMono)}));
    EXPECT_EQ(text_block(page, 1).runs, (RunList{text("after")}));
    EXPECT_EQ(text_block(page, 1).style, LegacyStyle::Loose);
}

TEST(LegacyReader, StylesOfBlocks) {
    const LegacyPage page = read_page(
        "<h2>Title</h2><p>para</p><blockquote>quoted</blockquote><div>loose</div><li><p>inner</p></li>");
    ASSERT_EQ(page.blocks.size(), 5u);
    EXPECT_EQ(text_block(page, 0).style, LegacyStyle::Heading);
    EXPECT_EQ(text_block(page, 0).level, 2);
    EXPECT_EQ(text_block(page, 0).runs, (RunList{text("Title", kBold)}));
    EXPECT_EQ(text_block(page, 1).style, LegacyStyle::Paragraph);
    EXPECT_EQ(text_block(page, 2).style, LegacyStyle::Quote);
    EXPECT_EQ(text_block(page, 3).style, LegacyStyle::Loose);
    // A p inside an li loses the list item's pending style.
    EXPECT_EQ(text_block(page, 4).style, LegacyStyle::Paragraph);
}

TEST(LegacyReader, ListsAreNumberedFromTheirStart) {
    struct Case {
        const char* html;
        uint32_t first;
    };
    constexpr Case kCases[] = {
        {"<ol start=3><li>a<li>b</ol>", 3},
        {"<ol start=0><li>a<li>b</ol>", 1},
        {"<ol start=' 5'><li>a<li>b</ol>", 1},
        {"<ol start=+7><li>a<li>b</ol>", 7},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.html);
        const LegacyPage page = read_page(c.html);
        ASSERT_EQ(page.blocks.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            const TextBlock& item = text_block(page, i);
            EXPECT_EQ(item.style, LegacyStyle::ListItem);
            EXPECT_TRUE(item.ordered);
            EXPECT_EQ(item.level, 1);
            EXPECT_EQ(item.number, c.first + i);
            EXPECT_EQ(item.list_id, 1u);
        }
    }
    // Nested lists share the outer list's id; a new top-level list gets the next one.
    const LegacyPage page = read_page("<ul><li>a<ul><li>b</ul></ul><ul><li>c</ul>");
    ASSERT_EQ(page.blocks.size(), 3u);
    EXPECT_EQ(text_block(page, 1).level, 2);
    EXPECT_EQ(text_block(page, 1).list_id, 1u);
    EXPECT_FALSE(text_block(page, 1).ordered);
    EXPECT_EQ(text_block(page, 2).list_id, 2u);
}

TEST(LegacyReader, Alignment) {
    EXPECT_EQ(text_block(read_page("<center><p>c</p></center>"), 0).align, kAlignCenter);
    // The p start ends the div's paragraph, which resets the alignment.
    EXPECT_EQ(text_block(read_page("<div align=RIGHT><p>r</p></div>"), 0).align, kAlignLeft);
    EXPECT_EQ(text_block(read_page("<div align=right>r</div>"), 0).align, kAlignRight);
    EXPECT_EQ(text_block(read_page("<h1 align=center>h</h1>"), 0).align, kAlignCenter);
}

TEST(LegacyReader, RulesEndParagraphs) {
    const LegacyPage page = read_page("a<hr>b");
    ASSERT_EQ(page.blocks.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<RuleBlock>(page.blocks[1].content));
    EXPECT_TRUE(text_block(page, 0).enclosed);
    EXPECT_FALSE(text_block(page, 2).enclosed);
}

TEST(LegacyReader, TablesOfRunsAndBlocks) {
    const LegacyPage page = read_page(
        "<table width=' 50 %' border=2><caption>dropped</caption><tr>between<td colspan=0 "
        "align=Center>a<br>b "
        "<th rowspan=40000 width=120pxpx><p>para</p></table>");
    ASSERT_EQ(page.blocks.size(), 1u);
    const TableBlock& t = table_block(page, 0);
    EXPECT_EQ(t.width, LegacyWidth::percent(50));
    EXPECT_EQ(t.border, 2);
    ASSERT_EQ(t.rows.size(), 1u);
    ASSERT_EQ(t.rows[0].size(), 2u);
    const LegacyCell& a = t.rows[0][0];
    EXPECT_EQ(a.content, CellContent::Runs);
    EXPECT_EQ(t.runs_of(a), (RunList{text("a"), line_break(), text("b")}));
    EXPECT_EQ(a.colspan, 1u);
    EXPECT_EQ(a.align, kAlignCenter);
    const LegacyCell& th = t.rows[0][1];
    EXPECT_TRUE(th.header);
    EXPECT_EQ(th.rowspan, 32000u);
    EXPECT_EQ(th.width, LegacyWidth::pixels(120));
    EXPECT_EQ(th.align, kAlignNone);
    ASSERT_EQ(th.content, CellContent::Blocks);
    ASSERT_EQ(t.blocks_of(th).size(), 1u);
    EXPECT_EQ(std::get<TextBlock>(t.blocks_of(th)[0].content).runs, (RunList{text("para", kBold)}));
}

// A table keeps the runs of all its cells in one list: each cell finds its own there, whatever
// cells holding blocks or nothing come before it.
TEST(LegacyReader, CellsFindTheirOwnRuns) {
    const LegacyPage page = read_page(
        "<table><tr><td>a <b>b</b> </td><td><p>p</p></td><td> </td></tr><tr></tr>"
        "<tr><td><a name=n></a></td><td></td><td><ul><li>l</ul><td>c<br>d  </table>");
    const TableBlock& t = table_block(page, 0);
    ASSERT_EQ(t.rows.size(), 3u);
    ASSERT_EQ(t.rows[0].size(), 3u);
    EXPECT_TRUE(t.rows[1].empty());
    ASSERT_EQ(t.rows[2].size(), 4u);
    EXPECT_EQ(t.runs_of(t.rows[0][0]), (RunList{text("a "), text("b", kBold)}));
    ASSERT_EQ(t.rows[0][1].content, CellContent::Blocks);
    EXPECT_EQ(std::get<TextBlock>(t.blocks_of(t.rows[0][1]).at(0).content).runs, (RunList{text("p")}));
    EXPECT_EQ(t.runs_of(t.rows[0][2]), RunList{});
    EXPECT_EQ(t.runs_of(t.rows[2][0]), (RunList{anchor("n")}));
    EXPECT_EQ(t.runs_of(t.rows[2][1]), RunList{});
    ASSERT_EQ(t.rows[2][2].content, CellContent::Blocks);
    EXPECT_EQ(std::get<TextBlock>(t.blocks_of(t.rows[2][2]).at(0).content).runs, (RunList{text("l")}));
    EXPECT_EQ(t.runs_of(t.rows[2][3]), (RunList{text("c"), line_break(), text("d")}));
    EXPECT_EQ(t.runs.size(), 6u);  // nothing but the cells' runs
}

TEST(LegacyReader, NestedTablesAreFlattened) {
    const LegacyPage page = read_page("<table><tr><td>x<table><tr><td>a<td>b</table>y</td></tr></table>");
    ASSERT_EQ(page.blocks.size(), 1u);
    const TableBlock& t = table_block(page, 0);
    ASSERT_EQ(t.rows.size(), 1u);
    ASSERT_EQ(t.rows[0].size(), 1u);
    EXPECT_EQ(t.runs_of(t.rows[0][0]),
              (RunList{text("x a by")}));  // a blank at each inner td, th and tr only
}

TEST(LegacyReader, UnclosedTablesEndWithThePage) {
    // Nested and unclosed: the outer table and its text are kept.
    const LegacyPage page = read_page("<table><tr><td>outer<table><tr><td>inner");
    ASSERT_EQ(page.blocks.size(), 1u);
    const TableBlock& t = table_block(page, 0);
    EXPECT_EQ(t.runs_of(t.rows.at(0).at(0)), (RunList{text("outer inner")}));
}

TEST(LegacyReader, StrayCellsAreSeparatedInText) {
    EXPECT_EQ(text_block(read_page("<p>a<td>b<th>c</th>d"), 0).runs,
              (RunList{text("a | b | "), text("c", kBold), text("d")}));
}

TEST(LegacyReader, AttributeNumbers) {
    struct WidthCase {
        const char* value;
        LegacyWidth width;
    };
    const WidthCase kWidths[] = {
        {" 50 % ", LegacyWidth::percent(50)},
        {"120pxpx", LegacyWidth::pixels(120)},
        {"-3", LegacyWidth{}},
        {"+7", LegacyWidth::pixels(7)},
        {"", LegacyWidth{}},
        {"4294967296", LegacyWidth{}},
        {"12em", LegacyWidth{}},
        {"%", LegacyWidth{}},
    };
    for (const WidthCase& c : kWidths) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parse_width(c.value), c.width);
    }
    using A = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(span_attribute(A{}, "colspan"), 1u);
    EXPECT_EQ(span_attribute(A{{"colspan", "0"}}, "colspan"), 1u);
    EXPECT_EQ(span_attribute(A{{"colspan", "40000"}}, "colspan"), 32000u);
    EXPECT_EQ(span_attribute(A{{"colspan", "2"}, {"colspan", " 3 "}}, "colspan"), 3u);
    EXPECT_EQ(span_attribute(A{{"colspan", "x"}}, "colspan"), 1u);
    EXPECT_EQ(table_block(read_page("<table border=256><tr><td>a</table>"), 0).border, 0);
    EXPECT_EQ(table_block(read_page("<table border=' +9 '><tr><td>a</table>"), 0).border, 9);
}

TEST(LegacyReader, BlockTagTable) {
    EXPECT_EQ(BLOCK_TAGS.front(), "p");
    EXPECT_EQ(BLOCK_TAGS[10], "blockquote");
    EXPECT_EQ(BLOCK_TAGS.back(), "html");
    const std::string_view stack[] = {"div", "p"};
    EXPECT_TRUE(is_block_tag(stack));
    EXPECT_FALSE(is_block_tag(std::span(stack, 1)));
    EXPECT_FALSE(is_block_tag({}));
}

// Where an image and a table stand, as the page checks place them: lines ended by LF, CR and CR LF
// alike; columns in bytes of the page's charset where the ported reader reads the page in 8 bits (a
// page read as UTF-8 that names no charset it takes, or one read in any other charset), in 16-bit
// units where it reads the page as Unicode (a UTF-8 mark, a <meta> that asks for UTF-8, UTF-16).
TEST(LegacyReader, PlacesCountAsThePageChecksCount) {
    using dom::charset::EncodingId;
    struct Case {
        std::string text;  // as read, in UTF-8
        PageColumns columns;
        diag::Position image;
        diag::Position table;
    };
    const std::string meta = R"(<meta http-equiv="Content-Type" content="text/html; charset=utf-8">)";
    const Case cases[] = {
        {"<p>a\r\rb <img src=x>\r\n<table>", {EncodingId::Windows1252}, {3, 3}, {4, 1}},
        {"\r\n\n\r<p><img src=x>\n\r\n<table>", {EncodingId::Windows1252}, {4, 4}, {6, 1}},
        {"<p>\u00E9\U0001F600 <img src=x><table>", {EncodingId::Utf8}, {1, 11}, {1, 22}},
        {"<p>\u00E9\U0001F600 <img src=x><table>", {EncodingId::Utf8, true}, {1, 8}, {1, 19}},
        {meta + "<body>\n<p>\u00E9\U0001F600 <img src=x><table>", {EncodingId::Utf8}, {2, 8}, {2, 19}},
        {"<p>\u8868\uFF76 <img src=x><table>", {EncodingId::ShiftJis}, {1, 8}, {1, 19}},
        {"<p>\u4E2D\U0001F600\uFFFD <img src=x><table>", {EncodingId::Gb18030}, {1, 12}, {1, 23}},
        {"<p>\u0416 <img src=x><table>", {EncodingId::Koi8R}, {1, 6}, {1, 17}},
        {"<p>\U0001F600 <img src=x><table>", {EncodingId::Utf16Le}, {1, 7}, {1, 18}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const LegacyPage page = read_page(c.text, false, c.columns);
        ASSERT_EQ(page.image_places.size(), 1u);
        EXPECT_EQ(page.image_places[0].place, c.image);
        const TableBlock& t = table_block(page, page.blocks.size() - 1);
        EXPECT_EQ((diag::Position{t.line, t.column}), c.table);
    }
    // The line of a character a Palm Doc text loses, counted to its text and in it.
    EXPECT_EQ(read_page("<p>\ra\r\nb\r\u0101", true).lost_lines.at(0), (std::vector<uint32_t>{4}));
}

TEST(LegacyReader, StrayEndTagsChangeNothing) {
    const LegacyPage page = read_page("</b></a></ul></table></pre></center><p>x</td></th> y");
    ASSERT_EQ(page.blocks.size(), 1u);
    EXPECT_EQ(text_block(page, 0).runs, (RunList{text("x y")}));
}

// Hostile depth: nothing recurses on the input's nesting, and unmatched end tags stay cheap.
TEST(LegacyReader, DeepNestingIsReadWithoutRecursion) {
    std::string html;
    for (int i = 0; i < 20000; ++i) html += "<div><b><a href=x><table><tr><td>";
    html += "deep";
    for (int i = 0; i < 20000; ++i) html += "</p></i>";
    const LegacyPage page = read_page(html);
    ASSERT_EQ(page.blocks.size(), 1u);
    const TableBlock& table = table_block(page, 0);
    const LegacyCell& cell = table.rows.at(0).at(0);
    ASSERT_EQ(cell.content, CellContent::Blocks);
    EXPECT_EQ(std::get<TextBlock>(table.blocks_of(cell).at(0).content).runs.size(), 1u);

    // Anchors carried over many empty paragraphs, and a paragraph of many runs, stay linear.
    std::string anchors;
    for (int i = 0; i < 50000; ++i) anchors += "<a name=a" + std::to_string(i) + "></a> <p> ";
    anchors += "text";
    for (int i = 0; i < 20000; ++i) anchors += " <b>b</b> <i>i</i><br> <img src=x> ";
    const LegacyPage many = read_page(anchors);
    ASSERT_EQ(many.blocks.size(), 1u);
    EXPECT_EQ(std::get<AnchorRun>(value_of(text_block(many, 0).runs.at(49999))).name, "a49999");
}

}  // namespace
}  // namespace folvane::legacy
