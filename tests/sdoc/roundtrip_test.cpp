// Documents assembled by `sdoc::assemble`, written with `pdb::write` and opened again by the
// reading side: every record is reached from record 0 and is of its kind, the text decodes to
// the model's text, and the tables, groups and name records give back what the model put in.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "documents.hpp"
#include "format/mib.hpp"
#include "format/names.hpp"
#include "format/read/doc.hpp"
#include "format/read/exercise.hpp"
#include "format/read/inflate.hpp"
#include "format/read/names.hpp"
#include "format/read/reach.hpp"
#include "format/read/tables.hpp"

namespace folvane::sdoc {
namespace {

namespace mib = folvane_format::mib;

namespace ff = folvane_format;
namespace fr = folvane_format::read;
using ff::get_be16;
using ff::get_be32;
using namespace test;

constexpr uint32_t kAll = 0xFFFFFFFFu;

struct Opened {
    AssemblyModel model;
    std::vector<Bytes> records;
    uint32_t link_entries = 0;
    std::unique_ptr<fr::Document> doc;
};

Opened open_assembled(AssemblyModel model, const AssemblyOptions& options) {
    Opened o;
    auto result = assemble(model, options, kSampleDate);
    if (!result) {
        ADD_FAILURE() << "assembly failed";
        return o;
    }
    o.model = std::move(model);
    o.records = std::move(result->records);
    o.link_entries = result->link_entries;
    auto doc = fr::doc::open_bytes(written_file(o.records, "Field notes"));
    if (!doc) {
        ADD_FAILURE() << doc.error().text();
        return o;
    }
    o.doc = std::move(*doc);
    return o;
}

Opened legacy_document() {
    auto model = layout_legacy(sample_document(), DocCharset::Windows1252);
    if (!model) ADD_FAILURE() << model.error().text();
    return open_assembled(model ? std::move(*model) : AssemblyModel{}, sample_options());
}

Opened css_document() {
    return open_assembled(css_model(), AssemblyOptions{});
}

std::string text_of(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

void expect_every_record_accounted_for(const Opened& o, const std::set<size_t>& unlisted = {}) {
    ASSERT_EQ(o.doc->record_count(), o.records.size());
    for (size_t i = 0; i < o.records.size(); ++i) {
        const ByteView r = *o.doc->record(i);
        EXPECT_EQ(Bytes(r.begin(), r.end()), o.records[i]) << "record " << i;
    }
    fixtures::reach::expect_every_record_reached(*o.doc, unlisted);
}

std::vector<fr::tables::Row> rows(const fr::Document& doc, size_t section, uint32_t from = 0,
                                  uint32_t to = kAll) {
    auto r = fr::tables::section_rows(doc, section, from, to);
    if (!r) {
        ADD_FAILURE() << "section " << section << ": " << r.error().text();
        return {};
    }
    return *r;
}

std::vector<RunEntry> entries_of(const std::vector<fr::tables::Row>& rs) {
    std::vector<RunEntry> out;
    for (const auto& r : rs) {
        EXPECT_FALSE(r.has_value);
        out.push_back({r.key, r.code});
    }
    return out;
}

std::vector<GroupEntry> groups_of(const std::vector<fr::tables::Row>& rs) {
    std::vector<GroupEntry> out;
    for (const auto& r : rs) {
        EXPECT_TRUE(r.has_value);
        out.push_back({r.key, r.code, r.value});
    }
    return out;
}

// The rows of every group of a grouping.
std::vector<std::vector<GroupEntry>> grouping_rows(const fr::Document& doc, size_t which, uint8_t kind) {
    const auto& set = doc.tables_index().groupings[which];
    if (!set || !*set) {
        ADD_FAILURE() << "grouping " << which << " does not read";
        return {};
    }
    EXPECT_EQ((*set)->byte_5, kind);
    std::vector<std::vector<GroupEntry>> out;
    for (const auto& run : (*set)->runs) {
        auto r = fr::tables::rows_in_range(run, doc, 0, kAll);
        if (!r) {
            ADD_FAILURE() << r.error().text();
            continue;
        }
        out.push_back(groups_of(*r));
    }
    return out;
}

// The run lists of sections 2 to 4, whole and one entry at a time by key.
void expect_run_sections(const Opened& o) {
    const fr::Document& doc = *o.doc;
    const std::array<const std::vector<RunEntry>*, 3> lists{&o.model.run_lists[0], &o.model.run_lists[1],
                                                            &o.model.section4};
    for (size_t s = 2; s <= 4; ++s) {
        SCOPED_TRACE(s);
        const auto& want = *lists[s - 2];
        EXPECT_EQ(entries_of(rows(doc, s)), want);
        for (size_t i = 0; i < want.size(); ++i) {
            const uint32_t end = i + 1 < want.size() ? want[i + 1].position : kAll;
            EXPECT_EQ(entries_of(rows(doc, s, want[i].position, end)), std::vector<RunEntry>{want[i]})
                << "entry " << i;
        }
    }
}

// What every document read back must give: each record reached from record 0, the text, the
// page starts, the run lists and the groups as the model has them.
void expect_reads_back(const Opened& o) {
    ASSERT_TRUE(o.doc);
    const fr::Document& doc = *o.doc;
    expect_every_record_accounted_for(
        o, o.model.images ? std::set<size_t>{o.model.images->first_number} : std::set<size_t>{});
    EXPECT_EQ(doc.header().text_length, o.model.text.size());
    Bytes text;
    auto read = fr::inflate::read_text_record(doc, 0, doc.header().text_length, text);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(text, o.model.text);

    const auto pages = rows(doc, 1);
    ASSERT_EQ(pages.size(), o.model.page_starts.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].key, o.model.page_starts[i].position);
        for (size_t j = 0; j < i; ++j)
            EXPECT_EQ(pages[i].code == pages[j].code,
                      o.model.page_starts[i].flag == o.model.page_starts[j].flag);
    }
    auto starts = doc.page_starts();
    ASSERT_TRUE(starts) << starts.error().text();
    EXPECT_EQ(starts->get().size(), pages.size());

    expect_run_sections(o);
    EXPECT_EQ(rows(doc, 5).size(), o.link_entries);
    if (o.model.paragraph_groups.empty()) {
        EXPECT_FALSE(doc.tables_index().groupings[0]);
    } else {
        EXPECT_EQ(grouping_rows(doc, 0, 0), o.model.paragraph_groups);
    }
    if (o.model.legacy_tables) {
        // The table ranges of 0x86, each with its instance, and section 6 covering each table.
        const auto& ranges = o.model.legacy_tables->ranges;
        const auto tables = grouping_rows(doc, 1, 1);
        ASSERT_EQ(tables.size(), 1u);
        ASSERT_EQ(tables[0].size(), ranges.size());
        for (const GroupEntry& g : tables[0]) {
            ASSERT_LT(g.second, ranges.size());
            EXPECT_EQ(ranges[g.second], (TableRange{g.key, g.first}));
        }
        const auto regions = groups_of(rows(doc, 6));
        for (const TableRange& t : ranges) {
            const bool covered = std::any_of(regions.begin(), regions.end(), [&](const GroupEntry& g) {
                return g.key <= t.start && uint64_t{t.start} + t.length <= uint64_t{g.key} + g.first &&
                       g.second == 2;
            });
            EXPECT_TRUE(covered) << "table at " << t.start;
        }
    }
}

TEST(RoundTrip, LegacyDocumentOpensWithEveryRecordAccountedFor) {
    const Opened o = legacy_document();
    ASSERT_TRUE(o.doc);
    const fr::Document& doc = *o.doc;
    const fr::Header& h = doc.header();
    EXPECT_EQ(h.title, "Field notes");
    EXPECT_EQ(h.text_length, o.model.text.size());
    EXPECT_EQ(h.charset_mib, mib::windows1252);
    EXPECT_EQ(h.date, (fr::Date{2026, 12, 14, 0, 0, 0}));
    expect_reads_back(o);
    Bytes middle;
    ASSERT_TRUE(fr::inflate::read_text_record(doc, 3, 9, middle));
    EXPECT_EQ(middle, Bytes(o.model.text.begin() + 3, o.model.text.begin() + 9));

    // Section 4 as a reader takes it: code 1 starts a list item, a code 3 after it makes an item
    // without a label, a code 2 ends the label that begins one byte after the item's start.
    std::vector<std::string> labels;
    const auto marks = rows(doc, 4);
    for (size_t i = 0; i < marks.size(); ++i) {
        if (marks[i].code != 1) continue;
        ASSERT_LT(i + 1, marks.size());
        const auto& next = marks[i + 1];
        if (next.code == 3) {
            labels.push_back("(none)");
        } else {
            ASSERT_EQ(next.code, 2u);
            labels.push_back(
                std::string(o.model.text.begin() + marks[i].key + 1, o.model.text.begin() + next.key));
        }
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"(none)", "(none)", "1.", "2."}));

    // Section 5: "#end" goes to the anchor's position, the ext: link to a leaf of the 04 10
    // record; "#nowhere" has no entry.
    const auto links = rows(doc, 5);
    ASSERT_EQ(links.size(), o.link_entries);
    ASSERT_EQ(links.size(), 2u);
    std::map<std::string, const ModelLink*> by_target;
    for (const ModelLink& l : o.model.links) by_target[l.target] = &l;
    const ModelLink& to_end = *by_target.at("#end");
    const ModelLink& to_other = *by_target.at("ext:s0\x01other.htm\x01top");
    EXPECT_EQ(links[0], (fr::tables::Row{to_end.start, to_end.length, true, o.model.anchors.at("end"),
                                         links[0].record, 0}));
    EXPECT_EQ(links[1].key, to_other.start);
    EXPECT_EQ(links[1].code, to_other.length);
    EXPECT_EQ(rows(doc, 5, to_other.start, to_other.start + 1).size(), 1u);

    ASSERT_TRUE(o.model.legacy_tables);
    EXPECT_EQ(o.model.legacy_tables->ranges.size(), 3u);

    // Section 16: the exported pages, then the link targets.
    const auto [names_first, names_count] = h.sections[16];
    ASSERT_EQ(names_count, 2);
    auto exported = fr::names::parse_export_names(*doc.record(names_first));
    ASSERT_TRUE(exported) << exported.error().text();
    std::map<std::string, std::vector<fr::names::NamedValue>> pages_read;
    for (const auto& g : *exported) pages_read[text_of(g.page)] = g.anchors;
    ASSERT_EQ(pages_read.size(), 2u);
    EXPECT_EQ(pages_read["index.htm"], (std::vector<fr::names::NamedValue>{{{}, o.model.anchors.at("p0:")}}));
    EXPECT_EQ(pages_read["tables.htm"],
              (std::vector<fr::names::NamedValue>{{{}, o.model.anchors.at("p1:")}}));

    auto targets = fr::names::parse_name_record(*doc.record(names_first + 1u));
    ASSERT_TRUE(targets) << targets.error().text();
    ASSERT_EQ(targets->levels.size(), 3u);
    auto names_of = [](const Bytes& chunk) {
        std::vector<std::string> out;
        auto pairs = fr::names::parse_chunk(chunk, chunk.at(0), chunk.at(0) == 12);
        EXPECT_TRUE(pairs) << pairs.error().text();
        if (pairs)
            for (const auto& p : *pairs) out.push_back(text_of(p.name));
        return out;
    };
    ASSERT_EQ(targets->levels[0].size(), 1u);
    EXPECT_EQ(names_of(targets->levels[0][0]), std::vector<std::string>{"Other guide"});
    ASSERT_EQ(targets->levels[1].size(), 1u);
    EXPECT_EQ(names_of(targets->levels[1][0]), std::vector<std::string>{"other.htm"});
    ASSERT_EQ(targets->levels[2].size(), 1u);
    const Bytes& leaves = targets->levels[2][0];
    auto anchors = fr::names::chunk_names(leaves, 4, *get_be16(leaves, 2));
    ASSERT_TRUE(anchors) << anchors.error().text();
    EXPECT_EQ(anchors->names, (std::vector<Bytes>{Bytes{'t', 'o', 'p'}}));
    const uint32_t first_leaf = *get_be32(targets->header, 4), last_leaf = *get_be32(targets->header, 8);
    // Target id t is anchor t - first id of the record; the record's one anchor has the first id.
    EXPECT_EQ(last_leaf, first_leaf);
    EXPECT_EQ(links[1].value, 0x40000000u + first_leaf);
}

// Shapes of legacy documents that put equal or empty positions into the lists: each must still
// read back whole.
TEST(RoundTrip, LegacyDocumentsOfOtherShapes) {
    std::vector<Line> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back({text("item " + std::to_string(i))});
    model::Document three_pages;
    three_pages.blocks = {paragraph({text("first")}), paragraph({text("last")})};
    three_pages.page_starts = {0, 1, 1, 2};
    model::Document utf8;
    utf8.blocks = {heading(2, "Caf\xC3\xA9"), paragraph({text("\xE2\x80\x9Cquoted\xE2\x80\x9D", kBold)})};
    const struct Case {
        const char* name;
        model::Document document;
        DocCharset charset = DocCharset::Windows1252;
    } cases[] = {
        {"a nested table first in its cell",
         {{table({{cell_of_blocks({table({{cell({text("inner")})}})}), cell({text("x")})}})}, {}}},
        {"a table first and last",
         {{table({{cell({text("only")})}}), paragraph({text("then")}), table({{cell({})}})}, {}}},
        {"lists of one item and of twelve",
         {{block(BlockKind::Bulleted, {{text("one")}}), block(BlockKind::Numbered, {{text("one")}}),
           block(BlockKind::Numbered, twelve)},
          {}}},
        {"a list in a table cell",
         {{table({{cell_of_blocks({block(BlockKind::Bulleted, {{text("a")}, {text("b")}})}),
                   cell({text("c")}, 1, 3)},
                  {},
                  {cell({text("d")})}})},
          {}}},
        {"empty cells, empty paragraphs and anchors without text",
         {{paragraph({}), paragraph({anchor("top")}), table({{cell({}), cell({})}, {cell({}, 2)}}),
           paragraph({link("up", "#top")})},
          {}}},
        {"three pages, the middle one empty", three_pages},
        {"a UTF-8 document", utf8, DocCharset::Utf8},
        {"nothing at all", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = layout_legacy(c.document, c.charset);
        ASSERT_TRUE(model) << model.error().text();
        AssemblyOptions options = sample_options();
        options.charset = c.charset;
        options.page_names.resize(c.document.page_starts.size() + 1, "page.htm");
        const Opened o = open_assembled(std::move(*model), options);
        expect_reads_back(o);
    }
}

TEST(RoundTrip, CssDocumentOpensWithEveryRecordAccountedFor) {
    const Opened o = css_document();
    ASSERT_TRUE(o.doc);
    const fr::Document& doc = *o.doc;
    EXPECT_EQ(doc.header().charset_mib, mib::utf8);
    // The image record is the only one that nothing names: the model has no image table.
    expect_reads_back(o);
    EXPECT_EQ(entries_of(rows(doc, 1)), (std::vector<RunEntry>{{0, 0}}));
    EXPECT_TRUE(rows(doc, 5).empty());
    EXPECT_TRUE(rows(doc, 6).empty());
    EXPECT_EQ(grouping_rows(doc, 1, 1), o.model.writer_tables->kind1_groups);
}

// A text longer than one record: read whole, across the record boundary, and block by block.
TEST(RoundTrip, LongTextReadsBackAcrossRecords) {
    const Opened o = open_assembled(css_model_with_text(70001, {{0, 1}, {100, 0}, {40000, 1}, {70000, 0}}),
                                    AssemblyOptions{});
    ASSERT_TRUE(o.doc);
    EXPECT_EQ(o.doc->header().sections[0].count, 3);
    expect_reads_back(o);
    for (auto [from, to] :
         {std::pair<uint32_t, uint32_t>{0, 70001}, {32760, 32780}, {4095, 4097}, {69999, 70001}}) {
        Bytes part;
        ASSERT_TRUE(fr::inflate::read_text_record(*o.doc, from, to, part)) << from;
        EXPECT_EQ(part, Bytes(o.model.text.begin() + from, o.model.text.begin() + to)) << from;
    }
    const auto pages = rows(*o.doc, 1, 100, 70000);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].key, 100u);
    EXPECT_EQ(pages[1].key, 40000u);
}

// The (document, page, anchor) of target id `t` as a reader of the 04 10 records finds it: the
// last record whose first id is at most t, its leaf t - first id, tied to its page and document
// by the leaf counts of the two upper levels.
std::optional<std::array<std::string, 3>> link_target(const fr::Document& doc, uint32_t t) {
    std::optional<std::array<std::string, 3>> found;
    uint32_t best = 0;
    const auto [first, count] = doc.header().sections[16];
    for (size_t r = first; r < size_t{first} + count; ++r) {
        const ByteView bytes = doc.record(r).value();
        if (bytes[1] != 0x10) continue;
        auto rec = fr::names::parse_name_record(bytes);
        if (!rec) {
            ADD_FAILURE() << rec.error().text();
            continue;
        }
        const uint32_t first_id = *get_be32(rec->header, 4);
        if (first_id > t || (found && first_id < best)) continue;
        std::array<std::vector<fr::names::NamedValue>, 2> upper;
        for (size_t level = 0; level < 2; ++level)
            for (const Bytes& chunk : rec->levels[level]) {
                auto names = fr::names::parse_chunk(chunk, 8, false);
                EXPECT_TRUE(names);
                if (names) upper[level].insert(upper[level].end(), names->begin(), names->end());
            }
        std::vector<Bytes> leaves;
        for (const Bytes& chunk : rec->levels[2]) {
            auto names = fr::names::chunk_names(chunk, 4, *get_be16(chunk, 2));
            EXPECT_TRUE(names);
            if (names) leaves.insert(leaves.end(), names->names.begin(), names->names.end());
        }
        // Leaves in order: page by page, each page under the current document until that
        // document's count is used up.
        size_t document = 0, leaf = 0;
        uint32_t left = upper[0].empty() ? 0 : upper[0][0].value;
        found.reset();
        for (const auto& page : upper[1]) {
            if (page.value == 0) continue;
            while (left == 0 && document + 1 < upper[0].size()) left = upper[0][++document].value;
            EXPECT_GE(left, page.value) << "04 10 leaf count";
            left -= std::min(left, page.value);
            for (uint32_t k = 0; k < page.value && leaf < leaves.size(); ++k, ++leaf)
                if (leaf == t - first_id)
                    found = std::array<std::string, 3>{text_of(upper[0][document].name), text_of(page.name),
                                                       text_of(leaves[leaf])};
        }
        EXPECT_EQ(leaf, leaves.size()) << "leaves left over";
        best = first_id;
    }
    return found;
}

// Links into other documents, by index and by name, repeated and without an anchor: each
// entry of section 5 leads a reader to its document, page and anchor.
TEST(RoundTrip, LinksIntoOtherDocumentsResolve) {
    const std::vector<std::pair<std::string, std::array<std::string, 3>>> targets{
        {"ext:s0\x01"
         "a.htm\x01"
         "x",
         {"Birds", "a.htm", "x"}},
        {"ext:s1\x01"
         "b.htm",
         {"Trees", "b.htm", ""}},
        {"ext:s0\x01"
         "a.htm\x01"
         "y",
         {"Birds", "a.htm", "y"}},
        {"ext:s0\x01"
         "a.htm\x01"
         "x",
         {"Birds", "a.htm", "x"}},
        {"ext:wStones\x01"
         "c.htm\x01"
         "z",
         {"Stones", "c.htm", "z"}},
        {"ext:s1\x01"
         "d.htm\x01"
         "q",
         {"Trees", "d.htm", "q"}},
    };
    model::Document d;
    std::vector<model::Run> runs;
    for (size_t i = 0; i < targets.size(); ++i) {
        runs.push_back(text("see "));
        runs.push_back(link("link" + std::to_string(i), targets[i].first));
    }
    d.blocks.push_back(paragraph(runs));
    auto model = layout_legacy(d, DocCharset::Windows1252);
    ASSERT_TRUE(model) << model.error().text();
    AssemblyOptions options = sample_options();
    options.external_documents = {"Birds", "Trees"};
    const Opened o = open_assembled(std::move(*model), options);
    expect_reads_back(o);
    ASSERT_TRUE(o.doc);
    const auto links = rows(*o.doc, 5);
    ASSERT_EQ(links.size(), targets.size());
    for (size_t i = 0; i < links.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(links[i].key, o.model.links[i].start);
        ASSERT_EQ(links[i].value & 0xC0000000u, 0x40000000u);
        EXPECT_EQ(link_target(*o.doc, links[i].value & 0x3FFFFFFFu), targets[i].second);
    }
    EXPECT_EQ(links[0].value, links[3].value);
}

// Lists longer than the 1024 keys of one table record: each section becomes a run of records,
// and a range query that crosses from one record into the next finds its rows in both.
TEST(RoundTrip, ListsLongerThanOneTableRecord) {
    AssemblyModel m = css_model();
    m.text.assign(5000, 'w');
    m.images->first_number = 2;
    m.page_starts.clear();
    for (uint32_t i = 0; i < 1025; ++i) m.page_starts.push_back({4 * i, static_cast<uint8_t>(i % 3 == 0)});
    m.run_lists[0].clear();
    m.run_lists[1].clear();
    m.section4.clear();
    Group paragraphs;
    for (uint32_t i = 0; i < 2100; ++i) {
        m.run_lists[0].push_back({2 * i, i % 7});
        m.run_lists[1].push_back({2 * i + 1, 300 + i});
        m.section4.push_back({i, i % 4});
        m.resolved_links.push_back({2 * i, 1, 70000 + i});
        m.regions.push_back({2 * i, 2, i % 2});
        paragraphs.push_back({2 * i, 2, i % 5});
    }
    m.paragraph_groups = {paragraphs, {{0, 5000, 1}}};
    const Opened o = open_assembled(std::move(m), AssemblyOptions{});
    expect_reads_back(o);
    ASSERT_TRUE(o.doc);
    const fr::Document& doc = *o.doc;
    for (size_t s : {1u, 2u, 3u, 4u, 5u, 6u})
        EXPECT_EQ(doc.header().sections[s].count, s == 1 ? 2 : 3) << "section " << s;

    std::vector<GroupEntry> links;
    for (const auto& r : rows(doc, 5, 2040, 2060)) links.push_back({r.key, r.code, r.value});
    ASSERT_EQ(links.size(), 10u);
    EXPECT_EQ(links.front(), (GroupEntry{2040, 1, 71020}));
    EXPECT_EQ(links.back(), (GroupEntry{2058, 1, 71029}));
    EXPECT_EQ(groups_of(rows(doc, 6)), o.model.regions);
    const auto pages = rows(doc, 1, 4090, 4100);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].key, 4092u);
    EXPECT_EQ(pages[1].key, 4096u);
}

// Assembled documents cut short and with bits flipped: every reader gives an error or a result,
// never a crash, on the sections, groups, directory and name records of a real layout.
TEST(RoundTrip, DamagedCopiesOfAssembledDocumentsAreRefusedSafely) {
    auto model = layout_legacy(sample_document(), DocCharset::Windows1252);
    ASSERT_TRUE(model) << model.error().text();
    auto legacy = assemble(*model, sample_options(), kSampleDate);
    auto css = assemble(css_model(), AssemblyOptions{}, 0);
    ASSERT_TRUE(legacy && css);
    std::mt19937 random(20261214);
    for (const auto* records : {&legacy->records, &css->records}) {
        const Bytes file = written_file(*records, "Damaged");
        fixtures::exercise_truncated(file);
        fixtures::exercise_bit_flipped(file, 1500, random);
    }
}

}  // namespace
}  // namespace folvane::sdoc
