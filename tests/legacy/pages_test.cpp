// The conversion of a page set: reading, events and warnings, the joined document, and the
// written database read back by our reader.
#include "legacy/pages.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "diag/text.hpp"
#include "format/read/doc.hpp"
#include "format/read/inflate.hpp"
#include "legacy/plain.hpp"
#include "legacy/reader.hpp"
#include "legacy/walk.hpp"

namespace folvane::legacy {
namespace {

namespace fs = std::filesystem;

// A folder of pages, removed at the end of the test.
class Site {
  public:
    Site() : m_root(fs::temp_directory_path() / ("folvane-legacy-pages-" + std::to_string(::getpid()))) {
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    ~Site() { fs::remove_all(m_root); }
    std::string add(const std::string& name, std::string_view content) {
        const fs::path p = m_root / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
        return p.string();
    }
    std::string path(const std::string& name) const { return (m_root / name).string(); }

  private:
    fs::path m_root;
};

// Records what the conversion sends, one line per event.
class RecordingRun : public PagesRun {
  public:
    std::vector<std::string> log;
    std::vector<std::pair<std::string, uint64_t>> shown;
    size_t broken_per_page = 0;
    size_t broken_calls = 0;

    void event(const progress::RunEvent& e) override {
        if (const auto* p = std::get_if<progress::PageProgress>(&e))
            log.push_back(fmt::format("page {}/{} {}", p->number, p->count, p->name));
        else if (const auto* s = std::get_if<progress::Step>(&e))
            log.push_back(fmt::format("step {}", s->text));
        else if (const auto* d = std::get_if<progress::DiagnosticEvent>(&e))
            log.push_back("diagnostic " + d->diagnostic.code + " " + diag::text_block(d->diagnostic));
        else if (const auto* m = std::get_if<progress::Message>(&e))
            log.push_back(diag::text_block(m->message));
        else if (const auto* l = std::get_if<progress::Line>(&e))
            log.push_back(std::string(l->text));
    }
    void show_page(std::span<const uint8_t>, std::string_view path, uint64_t number, bool,
                   std::shared_ptr<const void>) override {
        shown.emplace_back(std::string(path), number);
    }
    std::vector<diag::Diagnostic> broken_links(const std::optional<std::string>&, std::string_view,
                                               std::string_view, dom::charset::EncodingId,
                                               const std::function<diag::Position(size_t)>&) override {
        ++broken_calls;
        return std::vector<diag::Diagnostic>(broken_per_page,
                                             diag::Diagnostic::of("L0001", "broken link in page"));
    }
    void lost_characters(const LostCharacters& facts) override {
        lost.push_back(facts);
        log.push_back(fmt::format("lost {}", facts.count));
    }
    std::vector<LostCharacters> lost;
    size_t count(std::string_view prefix) const {
        return static_cast<size_t>(std::count_if(
            log.begin(), log.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
    }
};

// The warning on an image the engine leaves out, located at its first <img> in `page`.
std::string image_warning(const std::string& page, std::string_view place) {
    return fmt::format(
        "diagnostic P0022 {}:{}: warning[P0022]: the legacy engine draws no image: this one is left out\n"
        "  image: a.png\n  reason: its records are not written by the legacy engine",
        page, place);
}

TEST(LegacyPages, NoPageAndUnreadablePages) {
    RecordingRun run;
    auto none = build_pages({}, std::nullopt, {}, PagesOptions{}, run);
    ASSERT_FALSE(none);
    ASSERT_NE(none.error().message(), nullptr);
    EXPECT_EQ(none.error().message()->code, "E0008");
    EXPECT_EQ(none.error().message()->words, "no page to convert");

    Site site;
    const std::string paths[] = {site.add("index.htm", "<p>x"), site.path("missing.htm")};
    auto missing = build_pages(paths, std::nullopt, {}, PagesOptions{}, run);
    ASSERT_FALSE(missing);
    ASSERT_NE(missing.error().message(), nullptr);
    const std::string missing_text = diag::text_block(*missing.error().message());
    EXPECT_TRUE(missing_text.starts_with("error[E0007]: cannot read page (")) << missing_text;
    EXPECT_NE(missing_text.find("\n  file: " + paths[1] +
                                "\n  fix: check that the file exists and is readable, "
                                "or remove it from the pages to convert"),
              std::string::npos)
        << missing_text;
}

TEST(LegacyPages, ASiteJoinedIntoOneDocument) {
    Site site;
    const std::string paths[] = {
        site.add("index.htm",
                 "<title>Guide</title><p><a href='Sub/Two.HTM#t'>two</a> <a href='#top'>top</a>"
                 "<img src=a.png>"),
        site.add("sub/two.htm", "<table><tr><td>cell<a name=t></a></table><img src=a.png><img src=a.png>"),
    };
    RecordingRun run;
    PagesOptions dated;
    dated.build.run_date = 1000000000;
    auto out = build_pages(paths, std::nullopt, {}, dated, run);
    ASSERT_TRUE(out) << static_cast<int>(out.error().kind());
    EXPECT_EQ(out->title, "Guide");
    EXPECT_EQ(out->pages, 2u);
    EXPECT_EQ(out->charset, "Latin-1");
    EXPECT_EQ(run.log, (std::vector<std::string>{"page 1/2 index.htm", "page 2/2 sub/two.htm",
                                                 "step converting", image_warning(paths[0], "1:78")}));
    ASSERT_EQ(run.shown.size(), 2u);
    EXPECT_EQ(run.shown[1], (std::pair<std::string, uint64_t>{paths[1], 1}));
    EXPECT_EQ(run.broken_calls, 2u);

    // The written document, read back: its title and its text.
    auto doc = folvane_format::read::doc::open_bytes(out->bytes.joined());
    ASSERT_TRUE(doc) << doc.error().text();
    EXPECT_EQ((*doc)->header().title, "Guide");
    EXPECT_EQ((*doc)->record_count(), out->records);
    folvane_format::Bytes text;
    ASSERT_TRUE(
        folvane_format::read::inflate::read_text_record(**doc, 0, (*doc)->header().text_length, text));
    const std::string s(text.begin(), text.end());
    EXPECT_NE(s.find("two top"), std::string::npos) << s;
    EXPECT_NE(s.find("cell"), std::string::npos) << s;
    auto starts = (*doc)->page_starts();
    ASSERT_TRUE(starts);
    EXPECT_EQ(starts->get().size(), 2u);
}

// The records that record 0 reaches: its sections, the two closing records, the directory and
// what it lists (the table instances with the cell-layout records they name), and the group
// records with the records they group. A record that none of them
// reaches is one that no reader would find.
std::set<size_t> reached_records(const folvane_format::read::Document& doc) {
    using folvane_format::get_be16;
    const auto rec = [&](size_t i) {
        const auto r = doc.record(i);
        return r ? *r : folvane_format::ByteView{};
    };
    const folvane_format::ByteView r0 = rec(0);
    std::set<size_t> seen{0};
    auto take = [&](size_t first, size_t count) {
        for (size_t i = first; i < first + count; ++i) seen.insert(i);
    };
    for (size_t s = 0; s < 18; ++s) take(*get_be16(r0, 0x8C + 2 * s), *get_be16(r0, 0xB0 + 2 * s));
    take(*get_be16(r0, 0x20), 2);
    for (size_t at : {size_t{0x84}, size_t{0x86}})
        if (const uint16_t groups = *get_be16(r0, at); groups != 0)
            take(groups, 1u + *get_be16(rec(groups), 10));
    if (const uint16_t dir_number = *get_be16(r0, 0x82); dir_number != 0) {
        seen.insert(dir_number);
        const folvane_format::ByteView dir = rec(dir_number);
        size_t at = 8;
        for (size_t e = 0; e < dir[6]; ++e) {
            const uint8_t kind = dir[at];
            const uint16_t first = *get_be16(dir, at + 4);
            take(first, kind == 11 ? 1u : *get_be16(dir, at + 6));
            if (kind == 11) {
                // The table instances, each naming the cell-layout record of its table's data.
                const folvane_format::ByteView instances = rec(first);
                for (size_t i = 0; i < *get_be16(instances, 10) / 6u; ++i)
                    seen.insert(*get_be16(instances, 12 + 6 * i + 2));
            }
            at += size_t{8} + dir[at + 1] + 1u + (dir[at + 1] % 2 == 0 ? 1u : 0u);
        }
    }
    return seen;
}

TEST(LegacyPages, EveryRecordOfADocumentIsReached) {
    Site site;
    const std::string paths[] = {
        site.add("index.htm",
                 "<title>Tables</title><h1>Head</h1><ul><li>a<li>b</ul><p><a href='two.htm#x'>on</a>"
                 "<table border=1 width=50%><tr><th>h<td><p>p<p>q</tr><tr><td colspan=2>wide</table>"),
        site.add("two.htm",
                 "<p id=x>second \xE2\x82\xAC<table><tr><td>one<td>two</table><a href='ext/a.htm'>out</a>"),
    };
    const ExternalDocument externals[] = {{"ext/", "Elsewhere"}};
    PagesOptions options;
    options.build.export_names = true;
    RecordingRun run;
    auto out = build_pages(paths, std::nullopt, externals, options, run);
    ASSERT_TRUE(out) << static_cast<int>(out.error().kind());
    auto doc = folvane_format::read::doc::open_bytes(out->bytes.joined());
    ASSERT_TRUE(doc) << doc.error().text();
    EXPECT_EQ(out->records, (*doc)->record_count());
    std::set<size_t> expected;
    for (size_t i = 0; i < (*doc)->record_count(); ++i) expected.insert(i);
    EXPECT_EQ(reached_records(**doc), expected);
    EXPECT_GE(out->links, 2u);
}

TEST(LegacyPages, JoinedLinksAnchorsAndPageStarts) {
    Site site;
    std::vector<ReadPage> pages;
    pages.push_back(
        {site.path("index.htm"), read_page("<p><a href='sub/two.htm#t'>two</a><a name=top></a>")});
    pages.push_back({site.path("sub/two.htm"), read_page("<table><tr><td>cell<a name=t></a></table>")});
    const ExternalDocument externals[] = {{"other/", "Other"}};
    const LegacyPage doc = join_pages(std::move(pages), site.path(""), externals);
    EXPECT_EQ(doc.page_starts, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(doc.page_names, (std::vector<std::string>{"index.htm", "sub/two.htm"}));
    const RunList& first = std::get<TextBlock>(doc.blocks[0].content).runs;
    EXPECT_EQ(first, (RunList{AnchorRun{"p0:"}, TextRun{"two", "#p1:t", {}}, AnchorRun{"p0:top"}}));
    // The second page starts with a table: its first cell carries the page's start anchor.
    const TableBlock& table = std::get<TableBlock>(doc.blocks[1].content);
    EXPECT_EQ(table.runs_of(table.rows[0][0]),
              (RunList{AnchorRun{"p1:"}, TextRun{"cell", std::nullopt, {}}, AnchorRun{"p1:t"}}));
}

// The cells of a table, one line each: its runs, or its blocks' runs in brackets.
std::string cells_of(const TableBlock& table) {
    std::string out;
    auto runs = [&](RunRange rs) {
        for (const RunView r : rs) {
            out += r.kind == RunKind::Anchor ? "#" + std::string(r.text) : std::string(r.text);
            if (r.link) out += fmt::format("->{}", *r.link);
            out += ' ';
        }
    };
    for (const LegacyRow& row : table.rows)
        for (const LegacyCell& cell : row) {
            if (cell.content == CellContent::Runs) {
                runs(table.runs_of(cell));
            } else {
                out += "[ ";
                walk_runs(table.blocks_of(cell), runs);
                out += "] ";
            }
            out += '\n';
        }
    return out;
}

// The start anchor of a page lands in its first runs, in a table's first cell holding runs or in the
// first block of its first cell holding blocks; the cells after it, their links rewritten, keep
// their own runs.
TEST(LegacyPages, PageStartsAndLinksInTables) {
    struct Case {
        const char* html;
        const char* cells;
    };
    const Case cases[] = {
        {"<table><tr><td></td><td><a href='index.htm#top'>x</a></td><td>y<a name=t></a></table>",
         "#p1: \nx->#p0:top \ny #p1:t \n"},
        {"<table><tr><td><p>para</p><td>z<a href='#t'>l</a><tr><td><a name=t></a></table>",
         "[ #p1: para ] \nz l->#p1:t \n#p1:t \n"},
        {"<table><tr></tr><tr><td>a<td>b<a href=index.htm>i</a></table>", "#p1: a \nb i->#p0: \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        Site site;
        std::vector<ReadPage> pages;
        pages.push_back({site.path("index.htm"), read_page("<p><a name=top></a>one")});
        pages.push_back({site.path("two.htm"), read_page(c.html)});
        const LegacyPage doc = join_pages(std::move(pages), site.path(""), {});
        ASSERT_EQ(doc.blocks.size(), 2u);
        EXPECT_EQ(cells_of(std::get<TableBlock>(doc.blocks[1].content)), c.cells);
    }
    // A table without cells holds no runs: the anchor goes on to the next block.
    std::vector<ReadPage> pages;
    pages.push_back({"/site/index.htm", read_page("<table><tr></tr></table><p>after")});
    const LegacyPage doc = join_pages(std::move(pages), "/site/", {});
    ASSERT_EQ(doc.blocks.size(), 2u);
    EXPECT_EQ(std::get<TextBlock>(doc.blocks[1].content).runs,
              (RunList{AnchorRun{"p0:"}, TextRun{"after", std::nullopt, {}}}));
}

TEST(LegacyPages, BrokenLinkReports) {
    struct Case {
        size_t per_page;
        bool json;
        bool quiet;
        size_t diagnostics;
        std::optional<std::string> summary;
    };
    const Case kCases[] = {
        {150, false, false, 100, "warning[L0001]: 150 broken links (the first 100 are shown above)"},
        {150, true, false, 150, std::nullopt},
        {1, false, false, 1, "warning[L0001]: 1 broken link (see warnings above)"},
        {100, false, false, 100, "warning[L0001]: 100 broken links (see warnings above)"},
        {5, false, true, 0, std::nullopt},
        {5, true, true, 5, std::nullopt},
    };
    Site site;
    const std::string paths[] = {site.add("a.htm", "<p>x")};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.per_page);
        SCOPED_TRACE(c.json);
        RecordingRun run;
        run.broken_per_page = c.per_page;
        PagesOptions options;
        options.json = c.json;
        options.quiet = c.quiet;
        ASSERT_TRUE(build_pages(paths, std::nullopt, {}, options, run));
        EXPECT_EQ(run.count("diagnostic L0001"), c.diagnostics);
        EXPECT_EQ(run.count("warning[L0001]: "), c.summary ? 1u : 0u);
        if (c.summary) {
            EXPECT_NE(std::find(run.log.begin(), run.log.end(), *c.summary), run.log.end());
        }
        EXPECT_EQ(run.broken_calls, c.quiet && !c.json ? 0u : 1u);
    }
}

TEST(LegacyPages, ImagesAreReportedOnceEach) {
    Site site;
    std::string many;
    for (int i = 0; i < 102; ++i) many += "<img src=i" + std::to_string(i) + ".png>";
    const std::string paths[] = {site.add("a.htm", "<p>x" + many), site.add("b.htm", many)};
    RecordingRun run;
    ASSERT_TRUE(build_pages(paths, std::nullopt, {}, PagesOptions{}, run));
    EXPECT_EQ(run.count("diagnostic P0022"), 100u);
    // Each told at its first <img>: the second page's are the first's again.
    EXPECT_EQ(run.log[3].substr(0, run.log[3].find(" warning")), "diagnostic P0022 " + paths[0] + ":1:5:");
    EXPECT_EQ(run.log.back(), "warning[P0022]: 102 images left out, 100 shown");
    PagesOptions json;
    json.json = true;
    RecordingRun all;
    ASSERT_TRUE(build_pages(paths, std::nullopt, {}, json, all));
    EXPECT_EQ(all.count("diagnostic P0022"), 102u);
}

TEST(LegacyPages, TitlesAndCharsetOfTheFirstPage) {
    Site site;
    RecordingRun run;
    const std::string guide[] = {site.add("guide.html", "\xEF\xBB\xBF<p>caf\xC3\xA9"),
                                 site.add("latin.htm", "<p>caf\xE9")};
    auto out = build_pages(guide, std::nullopt, {}, PagesOptions{}, run);
    ASSERT_TRUE(out) << static_cast<int>(out.error().kind());
    EXPECT_EQ(out->title, "guide");
    EXPECT_EQ(out->charset, "UTF-8");
    const std::string hidden[] = {site.add(".htaccess", "<p>x")};
    EXPECT_EQ(build_pages(hidden, std::nullopt, {}, PagesOptions{}, run)->title, ".htaccess");
    EXPECT_EQ(build_pages(hidden, "Given", {}, PagesOptions{}, run)->title, "Given");
    EXPECT_EQ(page_name(LegacyPage{}, ""), "Untitled");

    PagesOptions doc;
    doc.build.format_doc = true;
    auto text = build_pages(guide, std::nullopt, {}, doc, run);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->charset, "Windows-1252");
}

// The legacy engine's side of the charset rule (`dom::charset::decode_page`, tested with the rule):
// the document's charset, and what its warnings say of a page's charset and where.
TEST(LegacyPages, CharsetAutoTellsTheDocumentCharsetAndWhatToWarnOf) {
    const std::string http_utf8 = "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=UTF-8'>";
    struct Case {
        std::string bytes;
        std::string text;
        std::optional<DocCharset> charset;
        std::optional<UndecodedCharset> undecoded;
        std::optional<diag::Position> ill_formed;
    };
    const Case kCases[] = {
        {"\xEF\xBB\xBF"
         "a\xC3\xA9",
         "a\xC3\xA9", DocCharset::Utf8, std::nullopt, std::nullopt},
        {std::string("\xFF\xFE"
                     "a\0",
                     4),
         "a", DocCharset::Utf8, std::nullopt, std::nullopt},
        // Read as UTF-8 because it says so, in either form: ASCII alone too, and its ill-formed
        // bytes told (the column in UTF-16 units).
        {http_utf8 + "plain", http_utf8 + "plain", DocCharset::Utf8, std::nullopt, std::nullopt},
        {"<meta charset=utf-8>plain", "<meta charset=utf-8>plain", DocCharset::Utf8, std::nullopt,
         std::nullopt},
        {"<meta charset=utf-8>\n\xD0\x9F\xF0\x9F\x98\x80 \xE9 \xC3\xA9",
         "<meta charset=utf-8>\n\xD0\x9F\xF0\x9F\x98\x80 \xEF\xBF\xBD \xC3\xA9", DocCharset::Utf8,
         std::nullopt, diag::Position{2, 5}},
        {"\xEF\xBB\xBF\r\nx\xFF", "\r\nx\xEF\xBF\xBD", DocCharset::Utf8, std::nullopt, diag::Position{2, 2}},
        // Another charset, read in it: the document's charset follows the text.
        {"<meta charset=koi8-r>\xED", "<meta charset=koi8-r>\xD0\x9C", std::nullopt, std::nullopt,
         std::nullopt},
        {"\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D", std::nullopt, std::nullopt, std::nullopt},
        {"plain", "plain", std::nullopt, std::nullopt, std::nullopt},
        // A charset the program does not decode: read in Windows-1252, told with its <meta>'s place
        // and the name iconv knows it by (none for a name no charset has).
        {"<html>\n<head>\n    <meta charset=\"cp866\">\x8F",
         "<html>\n<head>\n    <meta charset=\"cp866\">\xC2\x8F", std::nullopt,
         UndecodedCharset{"cp866", {3, 5}, "IBM866"}, std::nullopt},
        {"<meta charset=x-unknown>\xE9", "<meta charset=x-unknown>\xC3\xA9", std::nullopt,
         UndecodedCharset{"x-unknown", {1, 1}, ""}, std::nullopt},
        {"<meta charset=ISO-2022-JP>\x1B$B$3\x1B(B", "<meta charset=ISO-2022-JP>\x1B$B$3\x1B(B", std::nullopt,
         UndecodedCharset{"ISO-2022-JP", {1, 1}, "ISO-2022-JP"}, std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.bytes);
        for (const DecodedPage& page :
             {charset_auto(base::bytes_of(c.bytes)), charset_auto(std::string(c.bytes))}) {
            EXPECT_EQ(page.text, c.text);
            EXPECT_EQ(page.charset, c.charset);
            EXPECT_EQ(page.undecoded, c.undecoded);
            EXPECT_EQ(page.ill_formed, c.ill_formed);
        }
    }
}

}  // namespace
}  // namespace folvane::legacy

namespace folvane::legacy {
namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string palm_doc_text_of(const LegacyOutcome& out) {
    auto doc = folvane_format::read::doc::open_bytes(out.bytes.joined());
    EXPECT_TRUE(doc) << doc.error().text();
    if (!doc) return {};
    const auto text = (*doc)->palmdoc_text();
    return std::string(text->begin(), text->end());
}

TEST(LegacyPages, TextFilesAreTextNotMarkup) {
    Site site;
    // Line ends of three kinds, markup-like text, a tab and a form feed, Windows-1252 quotes.
    const std::string licence =
        "\tGNU GENERAL PUBLIC LICENSE\r\n<https://fsf.org/>\r\n\r\n<name of author> & <program>\rpage\x0C"
        "\n\x93quoted\x94 \x80 5";
    const std::string expected =
        "\tGNU GENERAL PUBLIC LICENSE\n<https://fsf.org/>\n\n<name of author> & "
        "<program>\npage\x0C\n\x93quoted\x94 \x80 5";
    for (const std::string& name : {std::string("COPYING"), std::string("notes.txt")}) {
        SCOPED_TRACE(name);
        const std::string paths[] = {site.add(name, licence)};
        PagesOptions doc;
        doc.build.format_doc = true;
        RecordingRun run;
        auto out = build_pages(paths, std::nullopt, {}, doc, run);
        ASSERT_TRUE(out) << static_cast<int>(out.error().kind());
        EXPECT_EQ(palm_doc_text_of(*out), expected);
        EXPECT_EQ(run.broken_calls, 0u);  // a text file has no links

        // dIzev: one paragraph per line, every character kept.
        RecordingRun again;
        auto dizev = build_pages(paths, std::nullopt, {}, PagesOptions{}, again);
        ASSERT_TRUE(dizev) << static_cast<int>(dizev.error().kind());
        EXPECT_EQ(dizev->charset, "Windows-1252");
        auto read = folvane_format::read::doc::open_bytes(dizev->bytes.joined());
        ASSERT_TRUE(read) << read.error().text();
        folvane_format::Bytes text;
        ASSERT_TRUE(
            folvane_format::read::inflate::read_text_record(**read, 0, (*read)->header().text_length, text));
        const std::string s(text.begin(), text.end());
        for (std::string_view kept :
             {"<https://fsf.org/>", "<name of author> & <program>", "\tGNU", "\x93quoted\x94 \x80 5"})
            EXPECT_NE(s.find(kept), std::string::npos) << kept << " in " << s;
    }
    // An HTML page is still HTML.
    const std::string page[] = {site.add("page.htm", "<p>a <b>b</b>")};
    PagesOptions doc;
    doc.build.format_doc = true;
    RecordingRun run;
    auto html = build_pages(page, std::nullopt, {}, doc, run);
    ASSERT_TRUE(html);
    EXPECT_EQ(palm_doc_text_of(*html), "a b\n\n");
}

TEST(LegacyPages, ReadTextPageKeepsEveryLine) {
    const LegacyPage page = read_text_page("a<b>\r\n\r\n c\rlast");
    ASSERT_EQ(page.blocks.size(), 1u);
    const TextBlock& text = std::get<TextBlock>(page.blocks[0].content);
    EXPECT_EQ(text.style, LegacyStyle::PlainText);
    EXPECT_EQ(text.runs, (RunList{TextRun{"a<b>\n\n c\nlast", std::nullopt, {}}}));
    EXPECT_TRUE(std::get<TextBlock>(read_text_page("").blocks[0].content).runs.empty());
    EXPECT_EQ(palm_doc_text(read_text_page("x\r\ny\n")), "x\ny\n");
    EXPECT_EQ(with_lf_line_ends("\r\r\n\n\r"), "\n\n\n\n");
    // A dIzev document makes a paragraph of each line, empty lines included: the layout does,
    // from the whole text taken into one item.
    const ItemModel m = item_model(read_text_page("a\n\n\tb  \n"), false);
    ASSERT_EQ(m.document.blocks.size(), 1u);
    const auto& item = std::get<model::TextBlock>(m.document.blocks[0].content);
    EXPECT_TRUE(item.text_file);
    ASSERT_EQ(item.lines.size(), 1u);
    ASSERT_EQ(item.lines[0].size(), 1u);
    EXPECT_EQ(item.lines[0][0].text, "a\n\n\tb  \n");
}

// A Palm Doc text keeps the bytes its mapping gives, and says how many characters Windows-1252
// could not hold, the first ones with their page and the line of the page they are written on:
// neither the title, which the text leaves out, nor the lines the text is laid out in count.
TEST(LegacyPages, APalmDocTextSaysWhichCharactersItLoses) {
    Site site;
    const std::string paths[] = {
        site.add("ru.txt", "title\nmore \xD0\x96 and \xD0\xB6\n\xE2\x86\x92 kept\n"),  // Zhe, zhe, an arrow
        // a title left out; kept; a CJK; a C1 control; an omega written as a reference, in an alt
        site.add(
            "page.htm",
            "<title>\xE2\x88\x80</title>\n<p>caf\xC3\xA9\n\n\n<p>\xE6\x97\xA5\n \xC2\x80 <img alt='&#937;' "
            "src='x.png'>"),
    };
    PagesOptions doc;
    doc.build.format_doc = true;
    RecordingRun run;
    auto out = build_pages(paths, std::nullopt, {}, doc, run);
    ASSERT_TRUE(out) << static_cast<int>(out.error().kind());
    EXPECT_EQ(palm_doc_text_of(*out), "title\nmore ? and ?\n-> kept\ncaf\xE9\n\n? ? [?]\n\n");
    const LostCharacters told{LostCharacters::Kind::PalmDocText,
                              DocCharset::Windows1252,
                              5,
                              {{U'\u0416', "ru.txt", 2},
                               {U'\u0436', "ru.txt", 2},
                               {U'\u65E5', "page.htm", 5},
                               {U'\u0080', "page.htm", 6},
                               {U'\u03A9', "page.htm", 6}}};
    EXPECT_EQ(run.lost, std::vector<LostCharacters>{told});
    EXPECT_EQ(out->lost_characters, told);
    EXPECT_EQ(out->characters_replaced, 6u);  // and the arrow, spelled "->"

    // Nothing lost, nothing said.
    RecordingRun plain;
    const std::string latin[] = {site.add("latin.txt", "caf\xC3\xA9 \xE2\x82\xAC\n")};
    ASSERT_TRUE(build_pages(latin, std::nullopt, {}, doc, plain));
    EXPECT_TRUE(std::none_of(plain.log.begin(), plain.log.end(),
                             [](const std::string& line) { return line.starts_with("warning"); }));
    EXPECT_TRUE(plain.lost.empty());
}

// The engine tells what it found as facts, and the run words them with the fix its command line
// offers: nothing the engine says, nor a failure it gives, names an option. A dIzev document in a
// charset the run forces tells its characters the charset cannot hold, unplaced.
TEST(LegacyPages, TheEngineSaysNoWordOfTheCommandLine) {
    Site site;
    const std::string pages[] = {
        site.add("a.htm", "<title>T</title><p>a &le; b, &alpha; caf&eacute; \xE2\x82\xAC <img src=x.png>"),
        site.add("b.txt", "\xD0\x96 \xE2\x86\x92\n"),
    };
    struct Road {
        std::string_view name;
        bool format_doc;
        std::optional<DocCharset> charset;
        std::optional<LostCharacters> lost;
    };
    const Road roads[] = {
        {"Palm Doc", true, std::nullopt,
         LostCharacters{LostCharacters::Kind::PalmDocText,
                        DocCharset::Windows1252,
                        2,
                        {{U'\u03B1', "a.htm", 1}, {U'\u0416', "b.txt", 1}}}},
        {"Latin-1", false, DocCharset::Latin1,
         LostCharacters{LostCharacters::Kind::ForcedCharset,
                        DocCharset::Latin1,
                        5,
                        {{U'\u2264', {}, {}},
                         {U'\u03B1', {}, {}},
                         {U'\u20AC', {}, {}},
                         {U'\u0416', {}, {}},
                         {U'\u2192', {}, {}}}}},
        {"Windows-1252", false, DocCharset::Windows1252,
         LostCharacters{
             LostCharacters::Kind::ForcedCharset,
             DocCharset::Windows1252,
             4,
             {{U'\u2264', {}, {}}, {U'\u03B1', {}, {}}, {U'\u0416', {}, {}}, {U'\u2192', {}, {}}}}},
        {"UTF-8", false, DocCharset::Utf8, std::nullopt},
        {"its own choice", false, std::nullopt, std::nullopt},
    };
    // What is said of the site's files, whose folder (TMPDIR's) may hold any word.
    const auto names_option = [&](std::string said) {
        const std::string root = site.path("");
        for (size_t at = said.find(root); at != std::string::npos; at = said.find(root, at))
            said.replace(at, root.size(), "<site>/");
        return said.find("--") != std::string::npos;
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        PagesOptions options;
        options.build.format_doc = road.format_doc;
        options.build.charset = road.charset;
        RecordingRun run;
        auto out = build_pages(pages, std::nullopt, {}, options, run);
        ASSERT_TRUE(out) << static_cast<int>(out.error().kind());
        EXPECT_EQ(out->lost_characters, road.lost);
        EXPECT_EQ(run.lost.size(), road.lost ? 1u : 0u);
        if (road.lost) {
            // a Palm Doc text spells out two more, "<=" and "->"
            EXPECT_EQ(out->characters_replaced, road.format_doc ? 4u : road.lost->count);
        }
        for (const std::string& line : run.log) EXPECT_FALSE(names_option(line)) << line;
    }
    RecordingRun run;
    const std::string failing[] = {pages[0], site.path("missing.htm")};
    auto missing = build_pages(failing, std::nullopt, {}, PagesOptions{}, run);
    ASSERT_FALSE(missing);
    ASSERT_NE(missing.error().message(), nullptr);
    EXPECT_FALSE(names_option(diag::text_block(*missing.error().message())));
}

TEST(LegacyPages, PagesDifferingOnlyInCaseAreBothKept) {
    Site site;
    const std::string paths[] = {
        site.add("index.htm",
                 "<p><a href='faq.html'>lower</a> <a href='FAQ.html'>upper</a> <a href='Faq.Html'>other</a>"),
        site.add("FAQ.html", "<p>Upper FAQ"),
        site.add("faq.html", "<p>lower faq"),
    };
    std::vector<ReadPage> pages;
    for (const std::string& p : paths) pages.push_back({p, read_page(read_all(p))});
    const LegacyPage doc = join_pages(std::move(pages), site.path(""), {});
    EXPECT_EQ(doc.page_names, (std::vector<std::string>{"index.htm", "FAQ.html", "faq~2.html"}));
    const RunList& links = std::get<TextBlock>(doc.blocks[0].content).runs;
    ASSERT_GE(links.size(), 6u);
    EXPECT_EQ(std::get<TextRun>(value_of(links[1])).link, "#p2:");  // faq.html, exactly
    EXPECT_EQ(std::get<TextRun>(value_of(links[3])).link, "#p1:");  // FAQ.html, exactly
    // No file is spelt Faq.Html: the first in byte order of those that match, FAQ.html.
    EXPECT_EQ(std::get<TextRun>(value_of(links[5])).link, "#p1:");

    RecordingRun run;
    auto out = build_pages(paths, std::nullopt, {}, PagesOptions{}, run);
    ASSERT_TRUE(out) << static_cast<int>(out.error().kind());
    EXPECT_EQ(out->pages, 3u);
}

}  // namespace
}  // namespace folvane::legacy
