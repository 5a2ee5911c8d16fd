// Documents written by our own writer (text compressor, name records, Palm database writer) and
// read back by the reader.
#include <gtest/gtest.h>

#include <random>

#include "fixtures.hpp"
#include "format/deflate.hpp"
#include "format/deflate_read.hpp"
#include "format/names.hpp"
#include "format/names_list.hpp"
#include "format/pdb.hpp"
#include "format/read/doc.hpp"
#include "format/read/inflate.hpp"
#include "format/read/names.hpp"

namespace fr = folvane_format::read;
namespace ff = folvane_format;
using fixtures::Bytes;

namespace {

// Repeated words give the compressor matches to find, and about one separator in eleven is a
// random byte, so values outside the word list occur too. Each pass adds at least two bytes, and
// the overshoot is cut off at n, possibly within a word. The same n and seed give the same text.
Bytes sample_text(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    static const std::vector<std::string> words{"heron",     "alder",          "granite", "the",  "of",
                                                "\xE9t\xE9", "lichen",         "\n\n",    "wren", "basalt",
                                                "and",       "\x93quoted\x94", "oak",     "moss", ","};
    Bytes out;
    while (out.size() < n) {
        const auto& w = words[random() % words.size()];
        out.insert(out.end(), w.begin(), w.end());
        out.push_back(random() % 11 == 0 ? static_cast<uint8_t>(random()) : ' ');
    }
    out.resize(n);
    return out;
}

// A dIzev document of the writer's text records and the given name records, through pdb::write.
Bytes written_document(const Bytes& text, const std::vector<Bytes>& name_records) {
    ff::PdbFile file;
    file.title = "Round Trip";
    file.type = ff::pdb::SDOC_TYPE;
    file.creator = ff::pdb::SDOC_CREATOR;
    file.records.push_back({});
    for (auto& r : ff::deflate::text_records(text)) file.records.push_back(std::move(r));
    // Counted before the name records are added, because both the text section and the start of
    // the name section depend on it. With three text records and no names, the text is records 1
    // to 3, section 16 is {4, 0} and the closing record is 4.
    const auto text_count = static_cast<uint16_t>(file.records.size() - 1);
    for (const auto& r : name_records) file.records.push_back(r);
    file.records.push_back(fixtures::closing_record());
    fixtures::Record0 r0;
    r0.text_length = static_cast<uint32_t>(text.size());
    r0.mib = 2252;
    r0.sections[0] = {1, text_count};
    r0.sections[16] = {static_cast<uint16_t>(1 + text_count), static_cast<uint16_t>(name_records.size())};
    r0.closing[0] = r0.closing[1] = static_cast<uint16_t>(file.records.size() - 1);
    // Record 0 can be built only now, when the numbers of the records after it are known; the
    // empty one pushed first kept its place.
    file.records[0] = fixtures::record0(r0);
    return *ff::pdb::write(file);
}

}  // namespace

TEST(RoundTrip, TextRecordsOfOurCompressor) {
    // Sizes on and just past the 4096-byte block, exactly up to the record boundary at 32768, and
    // well beyond it. The size is also the seed, so each text differs.
    for (size_t n : {size_t{1}, size_t{100}, size_t{4096}, size_t{4097}, size_t{32768}, size_t{70001}}) {
        SCOPED_TRACE(n);
        const Bytes text = sample_text(n, static_cast<unsigned>(n));
        auto doc = fr::doc::open_bytes(written_document(text, {}));
        ASSERT_TRUE(doc) << doc.error().text();
        EXPECT_EQ((*doc)->header().title, "Round Trip");
        Bytes back;
        auto ok = fr::inflate::read_text_record(**doc, 0, static_cast<uint32_t>(n), back);
        ASSERT_TRUE(ok) << ok.error().text();
        EXPECT_EQ(back, text);
        // A range across a record boundary, read after the cache was filled.
        if (n > 32768 + 10) {
            // The end of the range is exclusive: 20 bytes, 8 before the boundary at 32768 and 12
            // after it. Of the sizes above, 70001 alone gets here.
            Bytes middle;
            ASSERT_TRUE(fr::inflate::read_text_record(**doc, 32760, 32780, middle));
            EXPECT_EQ(middle, Bytes(text.begin() + 32760, text.begin() + 32780));
        }
        // The plain decoder of `info` agrees record by record.
        Bytes plain;
        // Compresses the text again and decodes each record by itself, without a document around
        // it; the joined pieces must give the whole text.
        for (const auto& r : ff::deflate::text_records(text)) {
            auto decoded = ff::deflate::read_text_record(r, 4096);
            ASSERT_TRUE(decoded);
            plain.insert(plain.end(), decoded->begin(), decoded->end());
        }
        EXPECT_EQ(plain, text);
    }
}

TEST(RoundTrip, NameRecordsOfOurWriter) {
    std::vector<ff::NameGroup> pages;
    for (int p = 0; p < 40; ++p) {
        ff::NameGroup g;
        g.page_name = "chapter" + std::to_string(p) + ".html";
        // Page p gets p % 5 anchors, so every fifth page has none. The values 100 * p + a do not
        // repeat across pages: page 7 has 700 and 701, and an anchor filed under the wrong page
        // shows up.
        for (int a = 0; a < p % 5; ++a)
            g.anchors.emplace_back("anchor" + std::to_string(a), static_cast<uint32_t>(100 * p + a));
        pages.push_back(std::move(g));
    }
    const auto records = ff::names::build_chunks(pages, static_cast<uint8_t>(ff::DocCharset::Utf8));
    ASSERT_FALSE(records.empty());
    // Keyed by page and filled across all records, so a page whose names are spread over several
    // records is still compared as a whole.
    std::map<std::string, std::vector<std::pair<std::string, uint32_t>>> read_back;
    for (const auto& r : records) {
        auto groups = fr::names::parse_export_names(r);
        ASSERT_TRUE(groups) << groups.error().text();
        for (const auto& g : *groups)
            for (const auto& a : g.anchors)
                read_back[std::string(g.page.begin(), g.page.end())].emplace_back(
                    std::string(a.name.begin(), a.name.end()), a.value);
    }
    for (const auto& g : pages) {
        SCOPED_TRACE(g.page_name);
        // The lookup uses the name in the form the writer stores, not as given. A page that was
        // not read back yields an empty list here and fails below, since want has at least the
        // page's own leaf.
        const auto stored = ff::names::stored_page_name(g.page_name);
        const auto& anchors = read_back[std::string(stored.begin(), stored.end())];
        // The page itself is a leaf with the empty name.
        std::vector<std::pair<std::string, uint32_t>> want(g.anchors.begin(), g.anchors.end());
        want.emplace_back("", g.page_value);
        // Both sides are sorted, so the order of names in the records is not tested, but a
        // missing, extra or doubled name is.
        auto sorted = anchors;
        std::sort(sorted.begin(), sorted.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(sorted, want);
    }
}

TEST(RoundTrip, LinkRecordsOfOurWriter) {
    const std::vector<std::string> documents{"Birds.pdb", "Trees.pdb"};
    std::vector<ff::ExtTarget> targets;
    // The remainders mix the cases: targets 0, 3, 6 and 9 have no anchor, and the documents
    // alternate. Target 7 is page3.html with anchor a7 in document 1, Trees.pdb. All twelve
    // differ, and both documents are used, which the last check needs.
    for (int i = 0; i < 12; ++i) {
        ff::ExtTarget t;
        t.page = fixtures::bytes_of("page" + std::to_string(i % 4) + ".html");
        t.anchor = fixtures::bytes_of(i % 3 ? "a" + std::to_string(i) : "");
        t.document.kind = ff::TargetDocument::Indexed{static_cast<uint64_t>(i % 2)};
        targets.push_back(std::move(t));
    }
    const auto links =
        ff::names::build_records(documents, targets, static_cast<uint8_t>(ff::DocCharset::Utf8));
    ASSERT_FALSE(links.records.empty());
    std::set<std::string> named;
    for (const auto& r : links.records) {
        auto rec = fr::names::parse_name_record(r);
        ASSERT_TRUE(rec) << rec.error().text();
        ASSERT_EQ(rec->type, 0x10);
        // Stops the test before levels[0] is indexed if the record has no levels.
        ASSERT_EQ(rec->levels.size(), 3u);
        for (const auto& chunk : rec->levels[0]) {
            auto pairs = fr::names::parse_chunk(chunk, 8, false);
            ASSERT_TRUE(pairs) << pairs.error().text();
            for (const auto& p : *pairs) named.insert(std::string(p.name.begin(), p.name.end()));
            // Checks the plain name lister against the reader: each name it finds must already be
            // in the set, which holds the names of this chunk and of those before it.
            for (const auto& n : ff::names::list_chunk_names(chunk)) EXPECT_TRUE(named.contains(n)) << n;
        }
    }
    // The set drops repeats, so a document may be named in more than one record; level 0 must hold
    // these two names and no others.
    EXPECT_EQ(named, (std::set<std::string>{"Birds.pdb", "Trees.pdb"}));
}
