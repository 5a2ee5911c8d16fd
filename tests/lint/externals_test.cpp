/*
 * Checks the diagnostics a document gets for its links into other documents: L0301 and L0302 for
 * its specifications, L0303 to L0306 for the pages and anchors they lead to. Each test builds an
 * ExternalsInput with input_of, passes it with an ExportsBook to check, and compares what comes
 * back. Tests that need another document write one, mostly with document_exporting, into a
 * temporary output folder where check looks it up by name. The book carries what is known of those
 * documents from one call of check to the next, so the last test depends on the order of its
 * calls.
 */
#include "lint/externals.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../crawl/site_fixture.hpp"
#include "../format/read/fixtures.hpp"
#include "format/names.hpp"

namespace folvane::lint::externals {
namespace {

namespace ff = folvane_format;
using crawl::testing::TempSite;

// A document as our writers make it, exporting `pages` (each with its anchors) through 04 0f records.
std::string document_exporting(const std::vector<ff::NameGroup>& pages) {
    // The count for sections[16] is taken before record 0 and the closing record join the list, so
    // it covers the name chunks alone. With two chunks it is {1, 2}: they start at record 1 and
    // there are two of them.
    std::vector<ff::Bytes> records =
        ff::names::build_chunks(pages, static_cast<uint8_t>(ff::DocCharset::Utf8));
    fixtures::Record0 r0;
    r0.sections[16] = {1, static_cast<uint16_t>(records.size())};
    // An empty record holds place 0 and moves the chunks to 1 and up, as sections[16] already
    // says. The real record 0 can be made only once the closing index is known.
    records.insert(records.begin(), ff::Bytes{});
    records.push_back(fixtures::closing_record());
    // With two chunks the list now has four records, 0 to 3, so both closing fields get 3.
    r0.closing[0] = r0.closing[1] = static_cast<uint16_t>(records.size() - 1);
    records[0] = fixtures::record0(r0);
    const ff::Bytes file = fixtures::pdb("SDocZazI", records);
    return std::string(file.begin(), file.end());
}

// B exports index.htm with the anchor "top", and guide.htm without anchors.
std::string document_b() {
    // guide.htm is exported with an empty anchor list, so a test can tell a missing anchor from a
    // missing page.
    return document_exporting({{"index.htm", 0, {{"top", 10}}}, {"guide.htm", 20, {}}});
}

// The defaults raise no diagnostic by themselves: the one specification is well formed and its
// count is 1. A test that replaces the specifications must mind the counts too, as the two lists
// are matched by position.
ExternalsInput input_of(std::string output, std::vector<Target> targets,
                        std::vector<ExternalLink> links = {}) {
    ExternalsInput in;
    in.targets = std::move(targets);
    in.title = "A";
    in.list = "site.ixl";
    in.output = std::move(output);
    in.specifications = {{"b/", "B"}};
    in.captured.counts = {1};
    in.captured.links = std::move(links);
    return in;
}

ExternalLink link_at(std::string file, uint32_t line, std::string link, std::string page,
                     std::string anchor = {}) {
    return {
        std::move(file), "<a href=\"" + link + "\">", link, std::move(page), std::move(anchor), line, 4, 0};
}

std::vector<std::string> codes(const std::vector<diag::Diagnostic>& ds) {
    std::vector<std::string> out;
    for (const auto& d : ds) out.push_back(d.code);
    return out;
}

// Each row is one specification with the number of links it matched. Faulty rows with a count of 0
// expect L0302 alone, without an L0301 beside it; those with a count of 1 show that a match does
// not hide the fault.
TEST(ExternalsSpecifications, EachRuleWithItsCause) {
    struct Case {
        const char* prefix;
        const char* path;
        uint64_t count;
        const char* code;  // nullptr: nothing
        const char* cause_start;
    };
    const Case cases[] = {
        {"", "", 0, "L0302", "it has no Prefix"},
        {"b/", "", 0, "L0302", "it has no Path"},
        {"./b/", "B", 1, "L0302", "the Prefix starts with '.', '/' or '\\'"},
        {"/b/", "B", 1, "L0302", "the Prefix starts with '.', '/' or '\\'"},
        {"b\\", "B", 1, "L0302", "the Prefix holds a '\\'"},
        {" b/", "B", 1, "L0302", "the Prefix starts with a space"},
        {"b\t/", "B", 1, "L0302", "the Prefix starts with a space"},
        // the bytes the cleanup drops, 0x1F and below; DEL and C1 are kept, so they match
        {"b\x1F/", "B", 1, "L0302", "the Prefix starts with a space or holds a control character"},
        {"b\x7F/", "B", 3, nullptr, nullptr},
        {"b\xC2\x85/", "B", 3, nullptr, nullptr},
        {"b/", "sub/B", 1, "L0302", "the Path is not a document name"},
        {"b/", "C:B", 1, "L0302", "the Path is not a document name"},
        {"b/", "B.pdb", 1, "L0302", "the Path is not a document name"},
        {"b/", "B.PDB", 1, "L0302", "the Path is not a document name"},
        {"b/", "..", 1, "L0302", "the Path is not a document name"},
        {"b/", "B", 0, "L0301", "FUN_1000e170 matches the prefix"},
        {"b/", "B", 3, nullptr, nullptr},
    };
    ExportsBook book;
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("Prefix '{}' Path '{}'", c.prefix, c.path));
        ExternalsInput in = input_of("", {});
        // A valid specification with a count of 1 stands first, so the row under test is number 2,
        // and the field checked below shows that numbering starts at 1.
        in.specifications = {{"x/", "X"}, {c.prefix, c.path}};
        in.captured.counts = {1, c.count};
        const auto ds = check(in, book);
        // Rows with a null code also have a null cause_start, so the loop must go on before either
        // is compared.
        if (!c.code) {
            EXPECT_TRUE(ds.empty());
            continue;
        }
        ASSERT_EQ(ds.size(), 1u);
        EXPECT_EQ(ds[0].code, c.code);
        ASSERT_TRUE(ds[0].cause);
        EXPECT_TRUE(ds[0].cause->starts_with(c.cause_start)) << *ds[0].cause;
        EXPECT_EQ(*ds[0].field("specification"), "2");
        EXPECT_EQ(*ds[0].field("prefix"), c.prefix);
        ASSERT_TRUE(ds[0].location);
        EXPECT_EQ(ds[0].location->file, "site.ixl");
        EXPECT_FALSE(ds[0].location->position);
    }
}

// A counts list shorter than the specifications is accepted: index 1 lies past the end of {2}, and
// the specification there is reported as one that matched nothing.
TEST(ExternalsSpecifications, NeverAppliedIsANoteWithItsNumber) {
    ExportsBook book;
    ExternalsInput in = input_of("", {});
    in.specifications = {{"b/", "B"}, {"b/", "C"}};  // the second is shadowed by the first
    in.captured.counts = {2};                        // and has no counter at all
    const auto ds = check(in, book);
    ASSERT_EQ(ds.size(), 1u);
    EXPECT_EQ(ds[0].severity, diag::Severity::Note);
    EXPECT_EQ(ds[0].message,
              "the ExternalDocuments specification 2 (Prefix 'b/', Path 'C') of the document 'A' is never "
              "applied: no "
              "link of its pages starts with the prefix");
}

TEST(ExternalsTargets, PagesAndAnchorsAgainstWhatTheOtherDocumentExports) {
    TempSite site;
    site.write("out/b.PDB", document_b());  // found whatever the letter case of its name
    const std::string out = site.path("out");
    const std::vector<Target> targets = {
        {"B", "index.htm", ""},                                // exported
        {"B", "INDEX.HTM", ""},                                // pages compare in lower case
        {"B", "index.htm", "top"},                             // exported anchor
        {"B", "missing.htm", ""},  {"B", "index.htm", "Top"},  // anchors compare byte for byte
        {"B", "guide.htm", "x"},   {"B", "gone.htm", ""},      // no captured link
    };
    const std::vector<ExternalLink> links = {
        link_at("/s/a.htm", 3, "b/missing.htm", "missing.htm"),
        link_at("/s/c.htm", 7, "b/missing.htm", "missing.htm"),
        link_at("/s/a.htm", 9, "b/index.htm#Top", "index.htm", "Top"),
        link_at("/s/a.htm", 11, "b/guide.htm#x", "guide.htm", "x"),
    };
    ExportsBook book;
    const auto ds = check(input_of(out, targets, links), book);
    // The first three targets are exported and give nothing. missing.htm has two captured links
    // and gives one L0303 for each; index.htm#Top and guide.htm#x give L0304, as their pages are
    // exported but the anchors are not; gone.htm has no link and still gives one L0303.
    ASSERT_EQ(codes(ds), (std::vector<std::string>{"L0303", "L0303", "L0304", "L0304", "L0303"}));

    // The path reported is the one found on disk, b.PDB, not a name built from the target B.
    const std::string other = site.path("out/b.PDB");
    const diag::Diagnostic& first = ds[0];
    EXPECT_EQ(first.message, "the page 'missing.htm' is not exported by 'B'");
    EXPECT_EQ(first.location, (diag::Location{"/s/a.htm", diag::Position{3, 4}}));
    // The document whose link it is, where a message's "document" item goes: no field repeats it.
    EXPECT_EQ(first.document, "A");
    EXPECT_EQ(first.fields, (std::vector<diag::Field>{
                                {"link", "b/missing.htm"}, {"other", other}, {"page", "missing.htm"}}));
    EXPECT_EQ(*first.cause, other +
                                " exports no page named missing.htm (its names are relative to its own start "
                                "page): the link leads nowhere in it");
    EXPECT_EQ(ds[1].location->file, "/s/c.htm");

    EXPECT_EQ(ds[2].message, "the anchor '#Top' of the page 'index.htm' is not exported by 'B'");
    EXPECT_EQ(*ds[2].field("anchor"), "Top");
    EXPECT_EQ(*ds[2].fix,
              "add id=\"Top\" (or <a name=\"Top\">) to the page of 'B' the link must reach and convert it "
              "again, or correct the fragment of the link");
    EXPECT_EQ(*ds[3].field("page"), "guide.htm");

    // With no captured link to point at, the diagnostic falls back to the list as its location and
    // leaves out the link field, for which field() gives null.
    const diag::Diagnostic& unlinked = ds[4];
    EXPECT_EQ(unlinked.location, (diag::Location{"site.ixl", std::nullopt}));
    EXPECT_EQ(unlinked.field("link"), nullptr);
    EXPECT_EQ(*unlinked.field("page"), "gone.htm");
}

// The second target has no captured link, which alone is no fault: the exports decide whether
// there is a diagnostic, and a link only places it.
TEST(ExternalsTargets, AllReachedGivesNothing) {
    TempSite site;
    site.write("out/B.pdb", document_b());
    ExportsBook book;
    const auto ds = check(input_of(site.path("out"), {{"B", "index.htm", "top"}, {"B", "guide.htm", ""}},
                                   {link_at("/s/a.htm", 1, "b/index.htm#top", "index.htm", "top")}),
                          book);
    EXPECT_TRUE(ds.empty());
}

TEST(ExternalsTargets, OtherDocumentsThatCannotBeJudged) {
    TempSite site;
    site.write("out/Empty.pdb", document_exporting({}));
    site.write("out/Text.pdb", "not a database at all, not even its header");
    // Writing a file below it makes Folder.pdb a directory, which counts as no document of that
    // name: L0305, as for Missing.
    site.write("out/Folder.pdb/inside", "");
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // check that opened it that way would hang this test.
    ASSERT_EQ(::mkfifo(site.path("out/Pipe.pdb").c_str(), 0600), 0);
    const std::string out = site.path("out");
    ExternalsInput in = input_of(out, {{"Missing", "a.htm", ""},
                                       {"Empty", "a.htm", ""},
                                       {"Text", "a.htm", ""},
                                       {"Empty", "b.htm", "x"},
                                       {"Pipe", "a.htm", ""},
                                       {"Folder", "a.htm", ""},
                                       {"../up", "a.htm", ""}});  // names no document: passed over
    ExportsBook book;
    const auto ds = check(in, book);
    // Seven targets give five diagnostics, one per document and not per target: the two targets of
    // Empty share one, whose message counts 2, and ../up gives none.
    ASSERT_EQ(codes(ds), (std::vector<std::string>{"L0305", "L0306", "L0306", "L0306", "L0305"}));
    EXPECT_EQ(
        ds[0].message,
        "the other document 'Missing' that 'A' links to is not in the output folder: its 1 targets are not "
        "checked");
    EXPECT_EQ(*ds[0].field("other"), site.path("out/Missing.pdb"));
    EXPECT_EQ(*ds[0].cause,
              fmt::format("no Missing.pdb in {}: it is written by another list, or later", out));
    EXPECT_EQ(
        ds[1].message,
        "the other document 'Empty' that 'A' links to exports no name: none of its 2 targets can be reached");
    EXPECT_EQ(ds[2].message,
              "the other document 'Text' that 'A' links to cannot be read: its targets are not checked");
    EXPECT_EQ(*ds[2].cause, "truncated file: PDB header");
    // A FIFO is never opened for reading: it cannot be read, and nothing waits on it.
    EXPECT_EQ(*ds[3].field("other"), site.path("out/Pipe.pdb"));
    EXPECT_EQ(ds[3].severity, diag::Severity::Warning);
    EXPECT_EQ(*ds[4].field("other"), site.path("out/Folder.pdb"));
}

// The specifications are judged apart from the targets: the one without a Prefix still gives
// L0302, first, and the unreadable records then add a single L0306 that carries the error text as
// its cause.
TEST(ExternalsTargets, OwnRecordsThatDoNotReadEndTheCheck) {
    ExportsBook book;
    ExternalsInput in = input_of("", {});
    in.targets = std::unexpected(std::string("04 10 record 3: damaged file: name record header"));
    in.specifications = {{"", "B"}};
    const auto ds = check(in, book);
    ASSERT_EQ(codes(ds), (std::vector<std::string>{"L0302", "L0306"}));
    EXPECT_EQ(ds[1].message,
              "the links of 'A' to other documents cannot be judged: its own 04 10 records do not read");
    EXPECT_EQ(*ds[1].cause, "04 10 record 3: damaged file: name record header");
    EXPECT_TRUE(ds[1].fields.empty());
}

TEST(ExternalsBook, DocumentsConvertedInMemoryComeFirstAndFilesAreReadOnce) {
    TempSite site;
    // The file on disk exports only old.htm, so a check that read it would report index.htm with
    // L0303. Getting no diagnostic therefore shows that the exports in memory were used.
    site.write("out/B.pdb", document_exporting({{"old.htm", 0, {}}}));
    const std::string out = site.path("out");
    ExportsBook book;
    const std::string b = document_b();
    ff::read::names::book_exports(book.converted, out + "/b.pdb",
                                  ff::ByteView(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
    EXPECT_TRUE(check(input_of(out, {{"B", "index.htm", ""}}), book).empty());
    EXPECT_TRUE(book.read.empty());

    site.write("out/C.pdb", document_b());
    EXPECT_TRUE(check(input_of(out, {{"C", "guide.htm", ""}}), book).empty());
    site.write("out/C.pdb", document_exporting({}));  // changed on disk: the run keeps what it read
    // index.htm was not asked for before, so its answer comes from the full exports kept at the
    // first reading, not from a remembered verdict on guide.htm.
    EXPECT_TRUE(check(input_of(out, {{"C", "index.htm", ""}}), book).empty());
    // C alone was read: B came from memory, and the second check of C added no entry.
    EXPECT_EQ(book.read.size(), 1u);
}

}  // namespace
}  // namespace folvane::lint::externals
