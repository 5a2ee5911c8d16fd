// Legacy document building: the plain text of Palm Doc texts (read back by txt2pdbdoc) and the
// item model of dIzev documents.
#include "legacy/document.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "diag/text.hpp"
#include "format/bytes.hpp"
#include "format/palmdoc.hpp"
#include "format/pdb.hpp"
#include "format/utf8.hpp"
#include "legacy/plain.hpp"
#include "legacy/reader.hpp"

namespace folvane::legacy {
namespace {

namespace ff = folvane_format;

// Selects a Palm Doc text; with BuildOptions left at its defaults the builder makes a dIzev
// database instead, as the Databases test shows.
BuildOptions doc_format() {
    BuildOptions o;
    o.format_doc = true;
    return o;
}

// The name field is the first 32 bytes of a Palm database, ended by a zero. The search stops at
// byte 32, so a field without a zero does not run into the next one; the database must hold at
// least that many bytes.
std::string db_name(const Bytes& pdb) {
    return std::string(pdb.begin(), std::find(pdb.begin(), pdb.begin() + 32, 0));
}

uint16_t record_count(const Bytes& pdb) {
    return *ff::get_be16(pdb, 76);
}

TEST(LegacyText, BlocksAsPlainText) {
    struct Case {
        const char* html;
        const char* text;
    };
    // The literal with \x9F is split because a hex escape takes in the hex digits after it, and
    // the e of the word is one. The rows fix the layout: headings in capitals, with ß becoming SS,
    // alt text in brackets and nothing for an image without it, nested items indented by two
    // blanks, numbers counted from start, cells joined by a bar and blocks within one cell by a
    // blank.
    constexpr Case kCases[] = {
        {"<hr>", "----------\n\n"},
        {"<h1>stra\xC3\x9F"
         "e</h1>",
         "STRASSE\n\n"},
        {"<p>a<br>b<img src=x alt=logo><img src=y><a name=n></a></p>", "a\nb[logo]\n\n"},
        {"<ul><li>one<ul><li>two</ul></ul><ol start=9><li>nine</ol><p>after",
         "\xE2\x80\xA2 one\n  \xE2\x80\xA2 two\n9. nine\nafter\n\n"},
        {"<table><tr><td>a<td><p>b<p>c</tr><tr><td>d</table>", "a | b c\nd\n\n"},
        {"", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(palm_doc_text(read_page(c.html)), c.text);
    }
}

TEST(LegacyText, RecordsOf4096Bytes) {
    for (size_t size : {size_t{0}, size_t{4096}, size_t{4097}}) {
        SCOPED_TRACE(size);
        const PalmDocRecords records = palm_doc_records(std::string(size, 'x'));
        const std::vector<ff::ByteView> views = records.views();
        // Rounds up: size 0 gives 4095 / 4096 = 0 pieces, 4096 gives 1 and 4097 gives 2. The
        // header is a view of its own, hence 1 + pieces.
        const size_t pieces = (size + 4095) / 4096;
        ASSERT_EQ(views.size(), 1 + pieces);
        // The text length is big-endian at offset 4 and the number of pieces at offset 8, followed
        // by the record size 0x1000. For 4097 the low length bytes are 0x10 and 0x01; the sizes
        // tested stay below 65536, so the two upper bytes are zero.
        EXPECT_EQ(records.header,
                  (Bytes{0, 2, 0, 0, 0, 0, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size), 0,
                         static_cast<uint8_t>(pieces), 0x10, 0, 0, 0, 0, 0}));
        for (size_t i = 1; i < views.size(); ++i) {
            // With 4097 bytes, view 1 covers 4096 of them and view 2 the remaining 4097 - 4096 =
            // 1. Each piece is compressed by itself, with no reference back into the piece before.
            const size_t length = std::min<size_t>(4096, size - (i - 1) * 4096);
            EXPECT_EQ(Bytes(views[i].begin(), views[i].end()), ff::palmdoc::compress(Bytes(length, 'x')));
        }
    }
    // The text is counted after its mapping to Windows-1252: one byte for "€".
    EXPECT_EQ(*ff::get_be32(palm_doc_records("\xE2\x82\xAC").header, 4), 1u);
}

TEST(LegacyText, PalmDocDatabase) {
    auto out = build_document_legacy(read_page("<title>dIzev</title><p>x"), "dIzev", 1, {}, doc_format());
    ASSERT_TRUE(out);
    const Bytes bytes = out->bytes.joined();
    EXPECT_EQ(db_name(bytes), "dIzev");
    EXPECT_EQ(std::string(bytes.begin() + 60, bytes.begin() + 68), "TEXtREAd");
    EXPECT_EQ(out->charset, "Windows-1252");
    EXPECT_EQ(out->records, 2u);
    EXPECT_EQ(record_count(bytes), 2);
    EXPECT_EQ(out->links, 0u);
    EXPECT_TRUE(out->images.empty());
    // A page of a rule alone is a text of its own in Palm Doc.
    EXPECT_TRUE(build_document_legacy(read_page("<hr>"), "t", 1, {}, doc_format()));
}

TEST(LegacyText, PalmDocDatesFollowTheRunsDate) {
    BuildOptions dated = doc_format();
    dated.run_date = 1000000000;
    auto a = build_document_legacy(read_page("<p>same"), "t", 1, {}, dated);
    auto b = build_document_legacy(read_page("<p>same"), "t", 1, {}, dated);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->bytes.joined(), b->bytes.joined());
    // Palm dates count seconds from 1904 and Unix dates from 1970, 2082844800 seconds apart. The
    // sum 3082844800 fits an unsigned 32-bit field but not a signed one.
    EXPECT_EQ(*ff::get_be32(a->bytes.head, 36), 1000000000u + 2082844800u);  // creation date
}

TEST(LegacyText, Txt2pdbdocReadsTheTextBack) {
    if (std::system("command -v txt2pdbdoc >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "txt2pdbdoc is not installed";
    const auto dir =
        std::filesystem::temp_directory_path() / ("folvane-legacy-doc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string long_page = "<title>Long</title><h1>Caf\xC3\xA9 notes</h1><ol>";
    // Each item adds at least 17 bytes of Windows-1252 text, so 800 items reach 13600 bytes or
    // more and need several records. The dash and the quotes take three bytes each in UTF-8 and
    // one once mapped.
    for (int i = 0; i < 800; ++i)
        long_page += "<li>item " + std::to_string(i) + " \xE2\x80\x94 \xE2\x80\x9Cquoted\xE2\x80\x9D";
    long_page += "</ol><table><tr><td>a<td>b</table><hr><pre>x\n  y</pre>";
    // A text whose pieces grow when compressed (each letter of U+00A0-U+00FF alone between two
    // ASCII letters takes two bytes): its records are held apart from the text's buffer.
    std::mt19937 rng(7);
    // The generator has a fixed seed and its raw output is reduced with %, not through a
    // distribution, whose results differ between standard libraries; the text is therefore the
    // same in every run.
    std::string growing;
    while (growing.size() < 30000) {
        growing += static_cast<char>('a' + rng() % 26);
        ff::utf8::append(growing, static_cast<char32_t>(0xA0 + rng() % 0x60));
    }
    // Makes sure the text does what it was built for: if no piece were held apart, the third page
    // below would pass without covering that path.
    ASSERT_TRUE(
        std::ranges::any_of(palm_doc_records(growing).apart, [](const Bytes& r) { return !r.empty(); }));
    for (const LegacyPage& page : {read_page(long_page), read_page("<p>short"), read_text_page(growing)}) {
        auto out = build_document_legacy(page, "Doc", 1, {}, doc_format());
        ASSERT_TRUE(out);
        const auto pdb_path = dir / "doc.pdb";
        const auto txt_path = dir / "doc.txt";
        const Bytes written = out->bytes.joined();
        std::ofstream(pdb_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(written.data()),
                   static_cast<std::streamsize>(written.size()));
        // Without this, a run of the tool that writes nothing would leave the text of the page
        // before to be compared.
        std::filesystem::remove(txt_path);
        const std::string cmd =
            "txt2pdbdoc -d '" + pdb_path.string() + "' '" + txt_path.string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::ifstream in(txt_path, std::ios::binary);
        // The extra parentheses keep this from being read as the declaration of a function.
        const Bytes back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(back, ff::pdb::to_windows_1252(palm_doc_text(page)));
    }
    std::filesystem::remove_all(dir);
}

// at and std::get throw on an index out of range or on a block that is a table, which fails the
// test instead of reading the wrong content.
const model::TextBlock& item(const ItemModel& m, size_t i) {
    return std::get<model::TextBlock>(m.document.blocks.at(i).content);
}

TEST(LegacyItems, ListsJoinTheirItems) {
    // The li after the paragraph has no list around it, yet becomes a bulleted block; it does not
    // rejoin the list before the paragraph, hence three blocks and not two.
    const ItemModel m = item_model(read_page("<ul><li>a<li>b</ul><p>p<li>c"), false);
    ASSERT_EQ(m.document.blocks.size(), 3u);
    EXPECT_EQ(item(m, 0).kind, model::BlockKind::Bulleted);
    EXPECT_EQ(item(m, 0).lines.size(), 2u);
    EXPECT_EQ(item(m, 1).kind, model::BlockKind::Paragraph);
    EXPECT_EQ(item(m, 2).kind, model::BlockKind::Bulleted);
    EXPECT_EQ(item(m, 2).lines.size(), 1u);
    EXPECT_EQ(m.document.page_starts, (std::vector<size_t>{0}));
}

TEST(LegacyItems, KindsAndFormats) {
    const ItemModel m =
        item_model(read_page("<body>loose<h3 align=right>T</h3><pre>p</pre><ol><li><i>n</i></ol>"), false);
    ASSERT_EQ(m.document.blocks.size(), 4u);
    EXPECT_EQ(item(m, 0).kind, model::BlockKind::Loose);
    EXPECT_TRUE(item(m, 0).break_lines);  // ended by the h3, not by the end of the page
    EXPECT_EQ(item(m, 1).kind, model::BlockKind::Heading);
    EXPECT_EQ(item(m, 1).heading_level, 3);
    EXPECT_EQ(item(m, 1).alignment, model::Alignment::Right);
    EXPECT_EQ(item(m, 1).lines[0][0].style, model::kBold);
    EXPECT_EQ(item(m, 2).kind, model::BlockKind::Paragraph);
    EXPECT_EQ(item(m, 3).kind, model::BlockKind::Numbered);
    EXPECT_EQ(item(m, 3).lines[0][0].style, model::kItalic);
}

TEST(LegacyItems, LinksAnchorsAndImages) {
    const ItemModel m = item_model(
        read_page(
            "<p><a name=top></a>go <a href='#top'>up</a> <a href='notes.htm'>notes</a> <a href='#x'>x</a>"
            "<img src=logo.png alt=logo><img src=logo.png><p><a href='ext:s0\x01k\x01'>out</a>"),
        true);
    ASSERT_EQ(m.document.blocks.size(), 2u);
    const model::Line& line = item(m, 0).lines.at(0);
    // Spans split where the link changes, not at each element: notes and x carry no link, so they
    // merge with the blanks and the alt text around them. notes.htm is not part of this document,
    // so its address is written out as text.
    ASSERT_EQ(line.size(), 3u);
    EXPECT_EQ(line[0].anchors(), (std::vector<std::string>{"top"}));
    EXPECT_EQ(line[0].text, "go ");
    EXPECT_EQ(line[1].text, "up");
    EXPECT_EQ(line[1].link(), "#top");
    EXPECT_EQ(line[2].text, " notes <notes.htm> x[logo]");  // '#x' names no anchor: no target, no address
    EXPECT_EQ(line[2].link(), std::nullopt);
    EXPECT_EQ(m.images, (std::vector<std::string>{"logo.png", "logo.png"}));
    // A target that starts with ext: stays a link, unlike notes.htm above.
    EXPECT_EQ(item(m, 1).lines.at(0).at(0).link(), "ext:s0\x01k\x01");
}

TEST(LegacyItems, AnchorsOfDroppedBlocksWaitForTheNextSpan) {
    // The first paragraph has neither text nor alt text, so it yields no block; its anchor moves
    // to the next span and its image is still listed.
    const ItemModel m = item_model(read_page("<p><a name=a></a><img src=i><p>text"), false);
    ASSERT_EQ(m.document.blocks.size(), 1u);
    EXPECT_EQ(item(m, 0).lines[0][0].anchors(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(m.images, (std::vector<std::string>{"i"}));
}

// A table's cells hold their content in the table's lists: each cell its own runs, in its own order,
// whatever the cells around it hold; an anchor that ends a cell waits for the next cell's text.
TEST(LegacyItems, TableCellsHoldTheirOwnContent) {
    const ItemModel m = item_model(read_page("<table><tr><td><a name=top></a>a <a href='#top'>b</a><td>"
                                             "<td><p>p<p><a href='#top'>q</a><td><a name=end></a>"
                                             "<td><i>z</i> <a href='#end'>y</a></tr><tr></tr>"
                                             "<tr><th colspan=2 align=right>h</table>"),
                                   false);
    ASSERT_EQ(m.document.blocks.size(), 1u);
    const auto& table = std::get<model::TableBlock>(m.document.blocks[0].content);
    struct Span {
        std::string text;
        std::vector<std::string> anchors;
        std::optional<std::string> link;
    };
    const auto runs_of = [&](const model::Cell& cell) {
        std::vector<Span> out;
        for (const model::RunView r : table.runs_of(cell))
            out.push_back({std::string(r.text()), r.anchors(), r.link()});
        return out;
    };
    // ASSERT_EQ leaves the lambda, not the test, and needs it to return void; past that check the
    // loop can index both lists up to want.size().
    const auto expect_runs = [&](const model::Cell& cell, const std::vector<Span>& want) {
        EXPECT_FALSE(cell.holds_blocks);
        EXPECT_TRUE(table.blocks_of(cell).empty());
        const std::vector<Span> got = runs_of(cell);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].text, want[i].text);
            EXPECT_EQ(got[i].anchors, want[i].anchors);
            EXPECT_EQ(got[i].link, want[i].link);
        }
    };
    ASSERT_EQ(table.row_count(), 3u);
    const std::span<const model::Cell> first = table.row(0);
    ASSERT_EQ(first.size(), 5u);
    expect_runs(first[0], {{"a ", {"top"}, std::nullopt}, {"b", {}, "#top"}});
    expect_runs(first[1], {});
    ASSERT_TRUE(first[2].holds_blocks);
    EXPECT_TRUE(table.runs_of(first[2]).empty());
    const std::span<const model::Block> blocks = table.blocks_of(first[2]);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(std::get<model::TextBlock>(blocks[1].content).lines.at(0).at(0).link(), "#top");
    expect_runs(first[3], {});
    // The anchor end stood in the cell before, which has no text to carry it, so it lands on the
    // first run here, and the link to #end still finds it.
    expect_runs(first[4], {{"z", {"end"}, std::nullopt}, {" ", {}, std::nullopt}, {"y", {}, "#end"}});
    EXPECT_TRUE(table.row(1).empty());
    ASSERT_EQ(table.row(2).size(), 1u);
    const model::Cell& header = table.row(2)[0];
    expect_runs(header, {{"h", {}, std::nullopt}});
    EXPECT_TRUE(header.header);
    EXPECT_EQ(header.colspan, 2);
    EXPECT_EQ(header.rowspan, 1);
    EXPECT_EQ(header.alignment, model::Alignment::Right);
}

// The characters a forced charset loses are told in the text's order, cells that hold blocks among
// cells that hold runs.
TEST(LegacyItems, LostCharactersOfCellsInTheirOrder) {
    BuildOptions options;
    options.charset = DocCharset::Latin1;
    // C4 80 to C4 83 are U+0100 to U+0103, one in each cell and none of them in Latin-1.
    // Collecting runs and cell blocks in separate passes would put 0x101 out of its place.
    auto out = build_document_legacy(
        read_page("<table><tr><td>\xC4\x80<td><p>\xC4\x81<td>\xC4\x82</tr><tr><td>\xC4\x83</table>"), "t", 1,
        {}, options);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->lost_characters);
    std::vector<char32_t> lost;
    for (const LostCharacter& c : out->lost_characters->first) lost.push_back(c.character);
    EXPECT_EQ(lost, (std::vector<char32_t>{0x100, 0x101, 0x102, 0x103}));
}

TEST(LegacyItems, PageEntries) {
    LegacyPage doc = read_page("<hr><p>one<ul><li>x</ul>");
    LegacyPage second = read_page("<ul><li>y</ul><p>two");
    // doc.blocks.size() is the index where the first block of the second page will land, so it has
    // to be taken before the loop below appends those blocks.
    doc.page_starts = {0, doc.blocks.size()};
    doc.page_names = {"a.htm", "b.htm"};
    for (Block& b : second.blocks) doc.blocks.push_back(std::move(b));
    const ItemModel m = item_model(doc, false);
    // The second page's list is a list of its own, though both pages gave their list the id 1.
    ASSERT_EQ(m.document.blocks.size(), 4u);
    // page_starts goes in as block indexes and comes out as item indexes: the rule makes no item,
    // so the paragraph and the list are items 0 and 1 and the second page starts at 2.
    EXPECT_EQ(m.document.page_starts, (std::vector<size_t>{0, 2}));
    EXPECT_EQ(item(m, 2).lines.size(), 1u);
    // A last page without items points past the last item.
    doc.blocks.push_back(Block{RuleBlock{}});
    // size() - 1 is the rule just added, the one block of the third page. It makes no item, so the
    // start of that page becomes 4, the number of items.
    doc.page_starts.push_back(doc.blocks.size() - 1);
    EXPECT_EQ(item_model(doc, false).document.page_starts, (std::vector<size_t>{0, 2, 4}));
}

TEST(LegacyItems, CharsetChoice) {
    struct Case {
        const char* html;
        DocCharset charset;
    };
    // The choice is the narrowest of the three that holds the whole text: é fits Latin-1, the euro
    // sign needs Windows-1252, and U+0100 needs UTF-8 even beside a euro sign. The last row shows
    // that blocks inside table cells are searched too.
    constexpr Case kCases[] = {
        {"<p>plain caf\xC3\xA9", DocCharset::Latin1},
        {"<p>\xE2\x82\xAC 5", DocCharset::Windows1252},
        {"<p>\xC4\x80 and \xE2\x82\xAC", DocCharset::Utf8},
        {"<table><tr><td><p>\xC4\x80</table>", DocCharset::Utf8},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(choose_charset(item_model(read_page(c.html), false).document), c.charset);
    }
}

TEST(LegacyDizev, Databases) {
    // A rule makes no item, so the dIzev build ends with NoText, while the same page succeeds as
    // Palm Doc.
    auto rule = build_document_legacy(read_page("<hr>"), "t", 1, {}, BuildOptions{});
    ASSERT_FALSE(rule);
    EXPECT_EQ(rule.error().kind(), Failure::Kind::NoText);

    const ExternalDocument externals[] = {{"part2/", "Part two"}};
    auto out = build_document_legacy(read_page("<p>x <img src=a.png alt=logo> \xE2\x82\xAC"), "dIzev", 1,
                                     externals, BuildOptions{});
    ASSERT_TRUE(out) << static_cast<int>(out.error().kind());
    const Bytes bytes = out->bytes.joined();
    // The name has a blank after the given title here; the Palm Doc database above carries the
    // bare title.
    EXPECT_EQ(db_name(bytes), "dIzev ");
    EXPECT_EQ(std::string(bytes.begin() + 60, bytes.begin() + 68), "SDocZazI");
    EXPECT_EQ(out->charset, "Windows-1252");
    EXPECT_EQ(out->images, (std::vector<std::string>{"a.png"}));
    EXPECT_EQ(out->records, record_count(bytes));
    EXPECT_EQ(out->title, "dIzev ");  // the title the database is named with

    BuildOptions utf8;
    // The page is plain ASCII and would not call for UTF-8 by itself, so the result shows that a
    // forced charset wins over the choice.
    utf8.charset = DocCharset::Utf8;
    utf8.run_date = 1000000000;
    auto forced = build_document_legacy(read_page("<p>x"), "t", 1, {}, utf8);
    auto again = build_document_legacy(read_page("<p>x"), "t", 1, {}, utf8);
    ASSERT_TRUE(forced && again);
    EXPECT_EQ(forced->charset, "UTF-8");
    // Fixed dates: the same page gives the same bytes.
    EXPECT_EQ(forced->bytes.joined(), again->bytes.joined());
}

}  // namespace
}  // namespace folvane::legacy
