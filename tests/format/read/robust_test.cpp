// Damaged copies of every kind of file the reader takes: each cut short at every length and with
// bits flipped must give an error or a result, never a crash (the sanitizers watch).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "exercise.hpp"
#include "fixtures.hpp"
#include "format/deflate.hpp"
#include "format/deflate_read.hpp"
#include "format/names.hpp"
#include "format/names_list.hpp"
#include "format/pdb.hpp"
#include "format/pdb_parse.hpp"
#include "format/read/charset.hpp"
#include "format/read/doc.hpp"
#include "format/read/inflate.hpp"
#include "format/read/names.hpp"
#include "format/read/page.hpp"
#include "format/read/tables.hpp"

namespace fr = folvane_format::read;
using fixtures::Bytes;

namespace {

// Packs the keys as the first one in full, then each further key as its gap to the one before,
// less one, in 16 bits. The keys must not be empty and must ascend strictly, with gaps of at most
// 65536. For {0, 4000, 9000, 15000} the stored gaps are 3999, 4999 and 5999.
Bytes table_record(const std::vector<uint32_t>& keys) {
    Bytes r{0x04, 0x02, 0, 0, 16, 2, static_cast<uint8_t>(2 | 1 << 2), 3};
    folvane_format::put_be16(r, 0);
    folvane_format::put_be16(r, static_cast<uint16_t>(keys.size()));
    folvane_format::put_be32(r, keys[0]);
    folvane_format::put_be32(r, 0);
    for (size_t i = 1; i < keys.size(); ++i)
        folvane_format::put_be16(r, static_cast<uint16_t>(keys[i] - keys[i - 1] - 1));
    // The field at offset 8 was held at 0 until the keys were written. It now gets the offset
    // where the value block begins: 20 + 3 * 2 = 26 for four keys.
    folvane_format::set_be16(r, 8, static_cast<uint16_t>(r.size()));
    r.push_back(0x04);
    r.push_back(0x00);
    // Offset of the 16-bit values within this block: four bytes of head and one byte per key come
    // first, so 8 for four keys.
    folvane_format::put_be16(r, static_cast<uint16_t>(4 + keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) r.push_back(static_cast<uint8_t>(i));
    for (size_t i = 0; i < keys.size(); ++i) folvane_format::put_be16(r, static_cast<uint16_t>(keys[i] / 2));
    return r;
}

Bytes export_record() {
    // The length goes into one byte, so a name can have at most 255 bytes; the zero after the name
    // is not counted.
    auto name = [](Bytes& c, std::string_view n) {
        c.push_back(static_cast<uint8_t>(n.size()));
        c.insert(c.end(), n.begin(), n.end());
        c.push_back(0);
    };
    Bytes pages{12, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    name(pages, "index.html");
    Bytes anchors{8, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9};
    name(anchors, "top");
    anchors.push_back(0);
    Bytes r{0x04, 0x0f, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
    folvane_format::put_be16(r, 0);
    folvane_format::put_be16(r, static_cast<uint16_t>(pages.size()));
    folvane_format::put_be16(r, 0);
    folvane_format::put_be16(r, static_cast<uint16_t>(anchors.size()));
    while (r.size() % 4) r.push_back(0);
    // Each chunk begins on a multiple of four, but the lengths in the head leave the padding out.
    // The pages chunk has 26 bytes, from 24 to 50, and is padded to 52; the anchors chunk has 18,
    // up to 70, and is padded to 72.
    for (const Bytes* c : {&pages, &anchors}) {
        r.insert(r.end(), c->begin(), c->end());
        while (r.size() % 4) r.push_back(0);
    }
    return r;
}

// A dIzev document with coded and stored text, page starts, links, names and a grouping.
Bytes rich_document() {
    std::string text;
    for (int i = 0; i < 700; ++i) text += "Paragraph " + std::to_string(i) + " of the guide.\n";
    const Bytes t(text.begin(), text.end());
    std::vector<fixtures::Block> blocks;
    Bytes model;
    for (size_t at = 0; at < t.size(); at += 4096) {
        const Bytes piece(t.begin() + static_cast<std::ptrdiff_t>(at),
                          t.begin() + static_cast<std::ptrdiff_t>(std::min(t.size(), at + 4096)));
        // The 19490 bytes of text make five blocks. The first is compressed and supplies the
        // model; the other four go in as they are, so one record takes the reader through both
        // forms.
        if (at == 0) {
            auto [m, block] = fixtures::zlib_model_and_block(piece);
            model = m;
            blocks.push_back({block, false});
        } else {
            blocks.push_back({piece, true});
        }
    }
    // The last four bytes are the pair 3, 1: one record from number 3, the second table in the
    // list below.
    Bytes group{0x04, 0x03, 0, 0, 4, 0, 0, 0, 0, 3, 0, 1};
    // A record's place in this list is its number, and the fields of r0 name records by number, so
    // an insertion here shifts the numbers to set below. Record 0 stays empty until r0 is
    // complete.
    std::vector<Bytes> records{Bytes{},
                               fixtures::text_record(blocks, model),
                               table_record({0, 4000, 9000, 15000}),
                               table_record({10, 20, 30, 5000}),
                               export_record(),
                               group,
                               fixtures::closing_record()};
    fixtures::Record0 r0;
    r0.text_length = static_cast<uint32_t>(t.size());
    r0.mib = 2252;
    r0.sections[0] = {1, 1};
    r0.sections[1] = {2, 1};
    r0.sections[5] = {3, 1};
    r0.sections[16] = {4, 1};
    r0.grouping[0] = 5;
    r0.closing[0] = r0.closing[1] = 6;
    records[0] = fixtures::record0(r0);
    return fixtures::pdb("SDocZazI", records, "Rich");
}

// Two records that decode to 15 and 25 bytes, the 40 given in record 0. In the first, 80 2A is
// distance 42 >> 3 = 5 and length (42 & 7) + 3 = 5, a second "hello"; C5 is a space and an E. In
// the second, 80 47 is distance 8 and length 10, so the copy runs into its own output and gives
// "0123456701".
Bytes palmdoc_lz77() {
    Bytes r0(16, 0);
    folvane_format::set_be16(r0, 0, 2);
    folvane_format::set_be32(r0, 4, 40);
    folvane_format::set_be16(r0, 8, 2);
    const Bytes a{0x05, 'h', 'e', 'l', 'l', 'o', 0x80, 0x2A, 0xC5, 'x', 'y', 'z'};
    const Bytes b{0x08, '0',  '1', '2', '3', '4', '5', '6', '7',
                  0x80, 0x47, 'a', 'b', 'c', 'd', 'e', 'f', 'g'};
    return fixtures::pdb("TEXtREAd", {r0, a, b}, "Small");
}

// A document of our writer's text and name records.
Bytes written_document() {
    namespace ff = folvane_format;
    std::string text;
    for (int i = 0; i < 1500; ++i) text += "Words " + std::to_string(i * 7) + " and more words. ";
    std::vector<ff::NameGroup> pages{{"a.html", 0, {{"x", 3}, {"y", 9}}}, {"b.html", 40, {}}};
    ff::PdbFile file;
    file.title = "Written";
    file.type = ff::pdb::SDOC_TYPE;
    file.creator = ff::pdb::SDOC_CREATOR;
    file.records.push_back({});
    for (auto& r : ff::deflate::text_records(Bytes(text.begin(), text.end())))
        file.records.push_back(std::move(r));
    // Must be taken after the text records and before the name records go in. The one subtracted
    // is the empty record 0.
    const auto text_count = static_cast<uint16_t>(file.records.size() - 1);
    for (auto& r : ff::names::build_chunks(pages, 2)) file.records.push_back(std::move(r));
    file.records.push_back(fixtures::closing_record());
    fixtures::Record0 r0;
    r0.text_length = static_cast<uint32_t>(text.size());
    r0.sections[0] = {1, text_count};
    // The count is fixed at one record, which relies on build_chunks fitting these two pages into
    // a single record.
    r0.sections[16] = {static_cast<uint16_t>(1 + text_count), 1};
    r0.closing[0] = r0.closing[1] = static_cast<uint16_t>(file.records.size() - 1);
    file.records[0] = fixtures::record0(r0);
    return *ff::pdb::write(file);
}

// Built documents come first, then the .pdb files lying directly in the two data folders. A
// missing folder is skipped, so the tests also run without sample files. The names serve as traces
// in failure messages.
std::vector<std::pair<std::string, Bytes>> fixture_files() {
    std::vector<std::pair<std::string, Bytes>> files{{"rich dIzev document", rich_document()},
                                                     {"Palm Doc LZ77", palmdoc_lz77()},
                                                     {"our writer's document", written_document()}};
    const auto data = std::filesystem::path(FOLVANE_TEST_DATA);
    for (const char* folder : {"read", "crashers"}) {
        if (!std::filesystem::is_directory(data / folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(data / folder)) {
            if (entry.path().extension() != ".pdb") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            files.emplace_back(entry.path().filename().string(),
                               Bytes(std::istreambuf_iterator<char>(in), {}));
        }
    }
    return files;
}

}  // namespace

// Checks that the built documents open undamaged. If they did not, the damaged copies below might
// be turned away early and exercise little of the reader.
TEST(Robustness, FixturesOpenWhole) {
    auto rich = fr::doc::open_bytes(rich_document());
    ASSERT_TRUE(rich) << rich.error().text();
    Bytes text;
    ASSERT_TRUE(fr::inflate::read_text_record(**rich, 0, (*rich)->header().text_length, text));
    EXPECT_EQ(std::string(text.begin(), text.begin() + 12), "Paragraph 0 ");
    // These are the keys given to record 2, which section 1 names; they come back whole from the
    // stored gaps.
    EXPECT_EQ(fr::page::page_starts(**rich)->get(), (fr::PageStarts{0, 4000, 9000, 15000}));
    auto written = fr::doc::open_bytes(written_document());
    ASSERT_TRUE(written) << written.error().text();
    auto doc = fr::doc::open_bytes(palmdoc_lz77());
    ASSERT_TRUE(doc) << doc.error().text();
    EXPECT_EQ((*doc)->palmdoc_text()->size(), 40u);
}

TEST(Robustness, TruncatedCopies) {
    for (const auto& [name, file] : fixture_files()) {
        SCOPED_TRACE(name);
        fixtures::exercise_truncated(file);
    }
}

TEST(Robustness, BitFlippedCopies) {
    // The fixed seed gives the same sequence in each run, so that a failure can be repeated.
    std::mt19937 random(20261214);
    for (const auto& [name, file] : fixture_files()) {
        SCOPED_TRACE(name);
        fixtures::exercise_bit_flipped(file, 1500, random);
    }
}
