// The structure report and its line, on documents of the legacy engine and of txt2pdbdoc; the
// page reader over the same documents, whole and damaged, and from several threads at once.
#include "report/report.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "format/read/cells.hpp"
#include "format/read/cp1252.hpp"
#include "format/read/doc.hpp"
#include "format/read/fixtures.hpp"
#include "format/read/inflate.hpp"
#include "format/read/name_scan.hpp"
#include "format/read/page.hpp"
#include "legacy/document.hpp"
#include "legacy/reader.hpp"
#include "report/info.hpp"

namespace fr = folvane_format::read;
using fixtures::Bytes;

namespace {

// The expected counts depend on this page: three tables, one of them inside a cell, and three
// links, of which "#nowhere" has no anchor to land on.
constexpr std::string_view kPage =
    "<title>Field Guide</title><h1>Birds</h1><p><a name=wren>Wren</a> and <a href=\"#heron\">heron</a>."
    "<ul><li>first<li>second</ul><ol><li>one<li>two</ol>"
    "<table><tr><td>a<td>b</tr><tr><td>c<td>d</table>"
    "<p><a name=heron>Heron</a> <a href=\"#wren\">back</a> <a href=\"#nowhere\">lost</a>"
    "<table><tr><td>x<td><table><tr><td>inner</table></tr></table><p>the end";

// Takes HTML through the legacy engine to the bytes of a file. A failed build is recorded by
// EXPECT_TRUE, as ASSERT_TRUE needs a void function, and gives empty bytes so that no missing
// value is read.
Bytes legacy_document(std::string_view html, std::string_view title = "Field Guide") {
    auto out = folvane::legacy::build_document_legacy(folvane::legacy::read_page(html), title, 1, {}, {});
    EXPECT_TRUE(out) << static_cast<int>(out.error().kind());
    return out ? out->bytes.joined() : Bytes{};
}

// Every run of a page, tables' cells included, in text order.
void collect_runs(const std::vector<fr::page::PageItem>& items, std::vector<const fr::page::TextRun*>& out) {
    // The result holds pointers into the items, so the pages must outlive it and stay unchanged
    // while it is in use.
    for (const auto& item : items) {
        if (const auto* line = std::get_if<fr::page::PageLine>(&item)) {
            for (const auto& i : line->items)
                if (const auto* run = std::get_if<fr::page::TextRun>(&i)) out.push_back(run);
            // A line is finished here. Whatever goes on is taken for a table by std::get, which
            // throws if the item holds another kind.
            continue;
        }
        const auto& node = std::get<fr::page::TableNode>(item);
        // The caption goes before the cells so that the runs come out in ascending order of start,
        // which the coverage test relies on.
        collect_runs(node.caption, out);
        for (const auto& cell : node.cells) collect_runs(cell, out);
    }
}

// Counts each table and then, by recursion, the tables in its cells; captions are not searched.
size_t count_tables(const std::vector<fr::page::PageItem>& items) {
    size_t n = 0;
    for (const auto& item : items) {
        if (const auto* node = std::get_if<fr::page::TableNode>(&item)) {
            ++n;
            for (const auto& cell : node->cells) n += count_tables(cell);
        }
    }
    return n;
}

// The document's text, read whole through the text records.
Bytes document_text(const fr::Document& doc) {
    // Goes straight to the text records and not through read_page, so the pages can be checked
    // against it.
    Bytes text;
    EXPECT_TRUE(fr::inflate::read_text_record(doc, 0, doc.header().text_length, text));
    return text;
}

TEST(PageReader, RunsOfALegacyDocumentCoverItsText) {
    const Bytes file = legacy_document(kPage);
    auto doc = fr::doc::open_bytes(file);
    ASSERT_TRUE(doc) << doc.error().text();
    const fr::Document& d = **doc;
    const Bytes text = document_text(d);
    const auto pages = d.page_starts()->get().size();
    std::vector<fr::page::PageRecord> records;
    for (uint32_t i = 0; i < pages; ++i) {
        auto p = fr::page::read_page(d, i);
        ASSERT_TRUE(p) << p.error().text();
        // The message after << is evaluated on failure alone, so front() is not called on an empty
        // list.
        EXPECT_TRUE(p->warnings.empty()) << p->warnings.front().text();
        records.push_back(std::move(*p));
    }
    // Filled once all pages are stored, since the pointers refer to the contents of records.
    std::vector<const fr::page::TextRun*> runs;
    size_t tables = 0;
    for (const auto& p : records) {
        collect_runs(p.lines, runs);
        tables += count_tables(p.lines);
    }
    // Runs follow one another without overlap, each holds its own bytes, and what lies between
    // them is a line feed or a single mark (a list item, a table's edge).
    uint32_t at = 0;
    std::string joined, expected;
    for (const auto* run : runs) {
        // at is the end of the run before, so a run that starts earlier would overlap it.
        ASSERT_LE(at, run->start);
        // Each byte skipped between two runs must be below 0x20; a printable one here is text that
        // no run holds.
        for (uint32_t p = at; p < run->start; ++p) EXPECT_TRUE(text[p] == 0x0A || text[p] < 0x20) << p;
        EXPECT_EQ(run->text, fr::decode_windows_1252(
                                 folvane_format::ByteView(text).subspan(run->start, run->end - run->start)));
        joined += run->text;
        at = run->end;
    }
    // Rebuilds the text from its bytes of 0x20 and above. This catches text lost after the last
    // run, which the gap check does not reach, and marks that slipped into a run. Decoding byte by
    // byte works because Windows-1252 has one byte a character.
    for (uint8_t c : text)
        if (c >= 0x20) expected += fr::decode_windows_1252(folvane_format::ByteView(&c, 1));
    EXPECT_EQ(joined, expected);
    // The legacy reader flattens a table inside a cell into that cell's text.
    EXPECT_EQ(tables, 2u);
    // Each table's cells lie inside it, in order.
    for (const auto& p : records)
        for (const auto& item : p.lines)
            if (const auto* node = std::get_if<fr::page::TableNode>(&item)) {
                // Moves from the start of the caption to the end of each cell in turn. Equal
                // bounds are allowed, so empty cells pass, but the last check is strict: at least
                // one byte must lie between the last cell and the table's end.
                uint32_t from = node->table.caption_start;
                for (const auto& cell : node->table.cells) {
                    EXPECT_LE(from, cell.start);
                    EXPECT_LE(cell.start, cell.end);
                    from = cell.end;
                }
                EXPECT_LT(from, node->table.end);
            }
}

TEST(Report, LegacyDocumentCountsWhatWasConverted) {
    auto built =
        folvane::legacy::build_document_legacy(folvane::legacy::read_page(kPage), "Field Guide", 1, {}, {});
    ASSERT_TRUE(built);
    auto report = folvane::report::of(built->bytes.joined());
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->title, "Field Guide");
    EXPECT_EQ(report->kind, "dizev");
    EXPECT_EQ(report->records, built->records);
    EXPECT_EQ(report->pages, built->pages);
    EXPECT_EQ(report->tables, 2u);
    // The two counters divide the links between them, so the link to "#nowhere" has to turn up in
    // the sum as well.
    EXPECT_EQ(report->internal_links + report->unresolved_links, built->links);
    EXPECT_EQ(report->read_errors, std::vector<std::string>{});
    EXPECT_EQ(report->sections.size(), 18u);
    EXPECT_EQ(report->records_by_kind.at("header"), 1u);
    // The kinds must add up to the total, which fails if a record is missed or counted twice.
    uint32_t counted = 0;
    for (const auto& [kind, n] : report->records_by_kind) counted += n;
    EXPECT_EQ(counted, report->records);
}

// Passes the line to jq through a file and returns its compact output with the final line feed,
// which the expected strings therefore include. The filter stands in single quotes for the shell,
// so it must not contain one.
std::string run_jq(const std::string& line, const std::string& filter) {
    const auto dir = std::filesystem::path(FOLVANE_BINARY_DIR) / "tmp-report-test";
    std::filesystem::create_directories(dir);
    const auto path = dir / "line.json";
    std::ofstream(path, std::ios::binary) << line << "\n";
    std::string out;
    if (FILE* p = popen(("jq -c '" + filter + "' '" + path.string() + "'").c_str(), "r")) {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        // A failed filter is marked in the result, so it cannot match an expected value; if popen
        // itself fails the result stays empty.
        if (pclose(p) != 0) out = "jq failed: " + out;
    }
    return out;
}

TEST(ReportLine, ParsesWithJqInItsKeyOrder) {
    if (std::system("command -v jq >/dev/null 2>&1") != 0) GTEST_SKIP() << "jq is not installed";
    // The title holds a quote, a backslash, a tab, a control byte and an accented letter, so it
    // tests the escaping. It also wins over the "ignored" title passed to json_line.
    const Bytes file = legacy_document(kPage, "Say \"hi\"\\\t\x01 caf\xC3\xA9");
    // The false here comes out as engine "legacy", and the true in the failed case below as "css".
    // Empty optionals become null.
    folvane::report::ConversionKeys keys{"--charset is not ported", std::nullopt, std::nullopt, false, 3};
    const std::string line = folvane::report::json_line("ignored", folvane::base::ByteView(file), keys);
    // keys_unsorted keeps the order in which the line was written; plain keys would sort it and
    // hide a change.
    EXPECT_EQ(
        run_jq(line, "keys_unsorted"),
        "[\"type\",\"title\",\"kind\",\"records\",\"records_by_kind\",\"sections\",\"pages\",\"text_bytes\","
        "\"charset\",\"charset_mib\",\"tables\",\"images\",\"internal_links\",\"unresolved_links\","
        "\"object_links\",\"external_links\",\"external_targets\",\"exported_pages\",\"exported_anchors\","
        "\"bookmarks\",\"unresolved_bookmarks\",\"read_errors\",\"engine\",\"fallback_reason\","
        "\"refusal\","
        "\"pages_seen\",\"pages_converted\",\"pages_skipped\",\"pages_unopened\",\"messages\","
        "\"characters_replaced\"]\n");
    EXPECT_EQ(run_jq(line, ".characters_replaced"), "3\n");
    EXPECT_EQ(
        run_jq(line, "[.type,.title,.kind,.engine,.fallback_reason,.refusal,.pages_seen,(.sections|length)]"),
        "[\"report\",\"Say \\\"hi\\\"\\\\\\t\\u0001 caf\xC3\xA9\",\"dizev\",\"legacy\",\"--charset is not "
        "ported\","
        "null,null,18]\n");
    EXPECT_EQ(run_jq(line, "[.records_by_kind[].kind] == ([.records_by_kind[].kind]|sort)"), "true\n");

    // Bytes that do not open, and no bytes at all.
    const std::string failed = folvane::report::json_line(
        "Mine", folvane::base::ByteView(file).first(40),
        {std::nullopt, "FUN_0040a0b0: x", folvane::report::PageCounts{3, 2, 1, 0}, true, std::nullopt});
    // Forty bytes are less than the 78-byte header, so the given title "Mine" is used and the
    // counts are zero, while the engine, the refusal and the page counts still come through.
    EXPECT_EQ(
        run_jq(failed,
               "[.title,.kind,.records,(.sections|length),.charset,.read_errors,.engine,.refusal,.pages_seen,"
               ".characters_replaced]"),
        "[\"Mine\",\"\",0,0,null,[\"truncated file: PDB header\"],\"css\",\"FUN_0040a0b0: x\",3,null]\n");
    // With no bytes given there is nothing to read, so unlike the short file this reports no read
    // error.
    const std::string none = folvane::report::json_line("Mine", std::nullopt, {});
    EXPECT_EQ(run_jq(none, ".read_errors"), "[]\n");
}

// What `info` prints on its "Title:" and "Records:" lines.
std::string info_line(const Bytes& file, std::string_view label) {
    auto text = folvane::report::info("x.pdb", file);
    if (!text) return text.error();
    const size_t at = text->find(label);
    if (at == std::string::npos) return "";
    // Skips the padding after the label and stops at the line feed. For an empty value the first
    // character that is not a space is the line feed itself, so the length is 0 and the result is
    // empty.
    const size_t from = text->find_first_not_of(' ', at + label.size());
    return text->substr(from, text->find('\n', at) - from);
}

TEST(Report, AgreesWithInfoOnALegacyDocumentAndATxt2pdbdocText) {
    const Bytes legacy = legacy_document(kPage);
    auto r = folvane::report::of(legacy);
    ASSERT_TRUE(r);
    // These checks stand before the skip below, so they run on machines without txt2pdbdoc too.
    EXPECT_EQ(info_line(legacy, "Title:"), r->title);
    EXPECT_EQ(info_line(legacy, "Records:"), std::to_string(r->records));

    if (std::system("command -v txt2pdbdoc >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "txt2pdbdoc is not installed";
    const auto dir = std::filesystem::path(FOLVANE_BINARY_DIR) / "tmp-report-test";
    std::filesystem::create_directories(dir);
    std::string text;
    // Each line has 21 bytes plus its digits, 84000 + 14890 = 98890 bytes in all. That is more
    // than one page of 65536 bytes and less than two, hence the 2 pages expected below.
    for (int i = 0; i < 4000; ++i) text += "Line " + std::to_string(i) + " of caf\xE9 notes.\n";
    std::ofstream(dir / "in.txt", std::ios::binary) << text;
    std::filesystem::remove(dir / "in.pdb");
    const std::string d = dir.string();
    ASSERT_EQ(
        std::system(("txt2pdbdoc 'Notes' '" + d + "/in.txt' '" + d + "/in.pdb' >/dev/null 2>&1").c_str()), 0);
    std::ifstream in(dir / "in.pdb", std::ios::binary);
    const Bytes palm(std::istreambuf_iterator<char>(in), {});
    auto p = folvane::report::of(palm);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->kind, "palmdoc");
    EXPECT_EQ(info_line(palm, "Title:"), p->title);
    EXPECT_EQ(info_line(palm, "Records:"), std::to_string(p->records));
    EXPECT_EQ(p->text_bytes, text.size());
    EXPECT_EQ(p->pages, 2u);  // 64 KiB pages cut at line feeds
    EXPECT_EQ(p->records_by_kind,
              (std::map<std::string, uint32_t>{{"header", 1}, {"other", p->records - 1}}));
    EXPECT_EQ(p->bookmarks, 0u);
    EXPECT_EQ(p->read_errors, std::vector<std::string>{});
    // The page reader's lines give the text back.
    auto doc = fr::doc::open_bytes(palm);
    ASSERT_TRUE(doc);
    std::string back;
    for (uint32_t i = 0; i < p->pages; ++i) {
        auto page = fr::page::read_page(**doc, i);
        ASSERT_TRUE(page);
        for (const auto& item : page->lines) {
            for (const auto& run : std::get<fr::page::PageLine>(item).items)
                back += std::get<fr::page::TextRun>(run).text;
            // The input ends each line with a line feed and the page lines come without it, so
            // adding one after each restores the text, also where a page was cut.
            back += "\n";
        }
    }
    EXPECT_EQ(back, fr::decode_windows_1252(Bytes(text.begin(), text.end())));
}

TEST(Report, DamagedCopiesGiveErrorsNotCrashes) {
    const Bytes file = legacy_document(kPage);
    // A fixed seed gives the same damage on every run, so a failure can be repeated.
    std::mt19937 random(7);
    // Builds the report and reads every page of the copy. The results are dropped, as the point is
    // that damage ends in an error value; the return value tells whether a report could be made.
    auto exercise = [](const Bytes& damaged) {
        auto report = folvane::report::of(damaged);
        if (auto doc = fr::doc::open_bytes(damaged)) {
            if (auto starts = (*doc)->page_starts())
                for (uint32_t i = 0; i < starts->get().size(); ++i) (void)fr::page::read_page(**doc, i);
        }
        return report.has_value();
    };
    size_t opened = 0;
    for (size_t cut = 0; cut < file.size(); cut += 11)
        opened += exercise(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
    for (int k = 0; k < 250; ++k) {
        Bytes flipped = file;
        // Flips one bit in each of two randomly chosen bytes. Both picks may hit the same bit,
        // which leaves that copy intact.
        flipped[random() % flipped.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        flipped[random() % flipped.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        opened += exercise(flipped);
    }
    // At least one copy must still give a report; if all were refused at the start, the loops
    // would test little beyond the opening of a file.
    EXPECT_GT(opened, 0u);
    // One byte short of the 78-byte header.
    EXPECT_EQ(folvane::report::of(Bytes(file.begin(), file.begin() + 77)).error(),
              "truncated file: PDB header");
}

TEST(Concurrency, SixteenThreadsReadOneDocument) {
    std::string html = "<title>Many</title>";
    // Part i links to part i * 7 % 200, so part 30 links to part 10. As 7 and 200 share no factor,
    // each part is the target of exactly one link.
    for (int i = 0; i < 200; ++i)
        html += "<h2><a name=s" + std::to_string(i) + ">Part " + std::to_string(i) +
                "</a></h2><p>Text of part " + std::to_string(i) + " <a href=\"#s" +
                std::to_string((i * 7) % 200) + "\">next</a>" + "<table><tr><td>" + std::to_string(i) +
                "<td>cell</table>";
    const Bytes file = legacy_document(html, "Many");
    auto doc = fr::doc::open_bytes(file);
    ASSERT_TRUE(doc);
    const fr::Document& d = **doc;
    const size_t pages = d.page_starts()->get().size();
    // Sized before the threads start, and each thread writes its own element, so no lock is needed
    // and nothing is moved while they run.
    std::vector<std::string> seen(16);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            std::string out;
            for (size_t k = 0; k < pages; ++k) {
                // Thread t begins at page t, wrapping round at the end, so the threads tend to be
                // on different pages at the same moment while each still reads them all.
                const auto i = static_cast<uint32_t>((k + t) % pages);
                auto p = fr::page::read_page(d, i);
                out += p ? std::to_string(i) + ":" + std::to_string(p->links.size()) + ";" : p.error().text();
            }
            // The threads visit the pages in different orders, so their outputs are compared by
            // length, which the order does not change. classes() and image_table are not called in
            // this test before the threads start, so their first calls may coincide.
            seen[t] = std::to_string(d.classes().instances.size()) +
                      std::to_string(fr::page::image_table(d).entries.size()) + std::to_string(out.size());
        });
    for (auto& t : threads) t.join();
    for (const auto& s : seen) EXPECT_EQ(s, seen[0]);

    // The result must not depend on the second argument, down to the names, their bytes and their
    // positions.
    const auto one = fr::names::scan_names(d, 1);
    const auto sixteen = fr::names::scan_names(d, 16);
    EXPECT_EQ(one.names, sixteen.names);
    EXPECT_EQ(one.name_bytes, sixteen.name_bytes);
    EXPECT_EQ(one.positions, sixteen.positions);
    // Two empty results would also be equal, so the comparison counts for something just when
    // names were found.
    EXPECT_FALSE(one.positions.empty());
}

}  // namespace
