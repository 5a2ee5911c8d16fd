/*
 * Feeds small hand-built files to the Palm database parser and to the plain text record decoder,
 * and checks the results and the error texts. Fixtures build a valid file or record, and a test
 * then shortens it or overwrites a field to break one rule. The parser runs both on whole files
 * and on their first bytes plus a length, and the two must agree. The deflate tests go from whole
 * records down to word swapping, bit reading and the code map on their own.
 */
#include "format/pdb_parse.hpp"

#include <gtest/gtest.h>

#include "format/deflate_read.hpp"
#include "format/read/fixtures.hpp"

using fixtures::Bytes;
namespace fd = folvane_format::deflate;

TEST(PdbParse, Databases) {
    // The header takes 78 bytes, so 77 is one short. 78 zero bytes are a valid database, its
    // record count being zero, even without the two bytes a writer puts after the list.
    EXPECT_EQ(folvane_format::pdb::parse(Bytes(77, 0)).error(), "file too small to be a Palm database");
    auto empty = folvane_format::pdb::parse(Bytes(78, 0));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->records.empty());
    EXPECT_EQ(empty->title, "");

    // All 32 bytes of the name are used, with no closing zero. Byte 0x80 is the euro sign in
    // Windows-1252 and becomes three bytes of UTF-8, between 5 and 26 plain letters.
    Bytes name(32, 'n');
    name[5] = 0x80;
    const Bytes file = fixtures::pdb("DATAtest", {Bytes{1, 2}, Bytes{}, Bytes{3}},
                                     std::string_view(reinterpret_cast<const char*>(name.data()), 32));
    auto db = folvane_format::pdb::parse(file);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->title, "nnnnn\xE2\x82\xAC" + std::string(26, 'n'));
    EXPECT_EQ(std::string(db->type_creator.begin(), db->type_creator.end()), "DATAtest");
    std::vector<Bytes> records;
    // The records are views into `file`, which has to outlive them; they are copied here only to
    // be compared.
    for (const folvane_format::ByteView r : db->records) records.emplace_back(r.begin(), r.end());
    EXPECT_EQ(records, (std::vector<Bytes>{{1, 2}, {}, {3}}));

    Bytes cut = fixtures::pdb("DATAtest", {Bytes{1}, Bytes{2}});
    // Two 8-byte entries after the header end at 78 + 16 = 94, so 93 cuts the last entry by one
    // byte.
    cut.resize(93);
    EXPECT_EQ(folvane_format::pdb::parse(cut).error(), "truncated record list");
    Bytes bad = fixtures::pdb("DATAtest", {Bytes(4, 0), Bytes(4, 0), Bytes(4, 0), Bytes(4, 0), Bytes(4, 0)});
    // Record 3 now starts one byte after record 4 does, which would give it a negative length. The
    // error names the record whose end comes too early.
    folvane_format::set_be32(bad, 78 + 8 * 3, *folvane_format::get_be32(bad, 78 + 8 * 4) + 1);
    EXPECT_EQ(folvane_format::pdb::parse(bad).error(), "record 3 has bad bounds");
    Bytes past = fixtures::pdb("DATAtest", {Bytes(4, 0)});
    // A lone record has no next offset to be checked against, so here it is the end of the file
    // that 5000 exceeds.
    folvane_format::set_be32(past, 78, 5000);
    EXPECT_EQ(folvane_format::pdb::parse(past).error(), "record 0 has bad bounds");
}

// The layout read from the file's first bytes alone, knowing its length, is what `parse` reads of
// the whole file: the same places, the same failures.
TEST(PdbParse, LayoutFromTheHeadAlone) {
    namespace pdb = folvane_format::pdb;
    Bytes cut = fixtures::pdb("DATAtest", {Bytes{1}, Bytes{2}});
    cut.resize(93);
    Bytes bad = fixtures::pdb("DATAtest", {Bytes(4, 0), Bytes(4, 0), Bytes(4, 0)});
    folvane_format::set_be32(bad, 78 + 8 * 1, *folvane_format::get_be32(bad, 78 + 8 * 2) + 1);
    const Bytes files[] = {Bytes(77, 0), Bytes(78, 0),
                           fixtures::pdb("DATAtest", {Bytes{1, 2}, Bytes{}, Bytes{3}}), cut, bad};
    for (const Bytes& file : files) {
        SCOPED_TRACE(file.size());
        const auto whole = pdb::parse(file);
        // `first` must not be asked for more bytes than the file has, and some of these files are
        // cut short on purpose.
        const size_t head = std::min(file.size(), pdb::layout_size(file));
        // The full length is passed separately because the last record ends where the file ends,
        // which the head alone cannot tell.
        const auto layout = pdb::parse_layout(folvane_format::ByteView(file).first(head), file.size());
        ASSERT_EQ(whole.has_value(), layout.has_value());
        if (!whole) {
            EXPECT_EQ(layout.error(), whole.error());
            continue;
        }
        EXPECT_EQ(layout->title, whole->title);
        EXPECT_EQ(layout->type_creator, whole->type_creator);
        ASSERT_EQ(layout->records.size(), whole->records.size());
        for (size_t r = 0; r < whole->records.size(); ++r) {
            // The layout gives an offset where `parse` gives a view, so the view's place is
            // measured from the file's first byte.
            EXPECT_EQ(layout->records[r].offset,
                      static_cast<uint64_t>(whole->records[r].data() - file.data()));
            EXPECT_EQ(layout->records[r].length, whole->records[r].size());
        }
    }
}

TEST(PlainTextRecord, Cases) {
    const Bytes model = fixtures::plain_model();
    // e = 3: no block; the model must still be valid.
    EXPECT_EQ(fd::read_text_record(fixtures::text_record({}, model, 3), 4096), Bytes{});
    EXPECT_FALSE(fd::read_text_record(fixtures::text_record({}, {}, 3), 4096));
    // Stored: 8 bytes with pad 3 give 5.
    Bytes eight = fixtures::text_record({fixtures::Block{fixtures::bytes_of("abcdefgh")}}, model, 4);
    eight[13] = 0x07;
    EXPECT_EQ(fd::read_text_record(eight, 4096), fixtures::bytes_of("abcde"));
    // 4100 stored bytes less 3 of padding leave 4097: one too many for the first limit and exactly
    // the second. The limit applies to the text given, not to the bytes stored.
    Bytes big = fixtures::text_record({fixtures::Block{Bytes(4100, 'x')}}, model, 4);
    big[13] = 0x07;
    EXPECT_FALSE(fd::read_text_record(big, 4096));
    EXPECT_EQ(fd::read_text_record(big, 4097)->size(), 4097u);
    // A coded block, and one that runs out of bits without its end.
    fixtures::PlainBlock block;
    // The match copies 4 bytes from 2 back, reading bytes it has just written: "hi" grows to
    // "hihihi".
    block.literal('h'), block.literal('i'), block.match(4, 2);
    EXPECT_EQ(fd::read_text_record(fixtures::text_record({{block.end(), false}}, model, 4), 4096),
              fixtures::bytes_of("hihihi"));
    fixtures::PlainBlock open;
    open.literal('h');
    EXPECT_FALSE(fd::read_text_record(fixtures::text_record({{open.w.words(), false}}, model, 4), 4096));
    EXPECT_FALSE(fd::read_text_record(Bytes{0x04, 0x00, 0, 0, 0, 0, 0, 2, 0, 0}, 4096));
}

// No offset of a record reaches past its first 4 x 65535 bytes: a longer record decodes as they do.
TEST(PlainTextRecord, ReadsNothingPastItsReach) {
    const Bytes model = fixtures::plain_model();
    fixtures::PlainBlock block;
    block.literal('h'), block.literal('i'), block.match(4, 2);
    const Bytes plain = fixtures::text_record({{block.end(), false}}, model, 4);
    Bytes stored = fixtures::text_record({fixtures::Block{fixtures::bytes_of("abcdefgh")}}, model, 4);
    stored[13] = 0x07;
    for (Bytes record : {plain, stored, Bytes{0x04, 0x00, 0, 0, 0, 0, 0, 3, 0xFF, 0xFF}}) {
        SCOPED_TRACE(record.size());
        // The filler is not zero, so reading it would be likely to change the result. It starts
        // where the short record ends and goes on 4096 bytes past the reach.
        record.resize(fd::TEXT_RECORD_REACH + 4096, 0x5A);
        const auto long_one = fd::read_text_record(record, 4096);
        const auto reach =
            fd::read_text_record(folvane_format::ByteView(record).first(fd::TEXT_RECORD_REACH), 4096);
        // Two failures also count as equal; what matters is that the bytes past the reach make no
        // difference.
        EXPECT_EQ(long_one, reach);
    }
}

TEST(PlainTextRecord, Helpers) {
    // The last group has only two bytes and is reversed by itself.
    EXPECT_EQ(fd::swap_words(Bytes{1, 2, 3, 4, 5, 6}), (Bytes{4, 3, 2, 1, 6, 5}));
    const Bytes bits{0b10110010};
    fd::BitStream in{bits};
    // Bits come lowest first: 010, then the remaining 10110 with three zeros above it.
    EXPECT_EQ(fd::read_bits(in, 3), 0b010u);
    EXPECT_EQ(fd::read_bits(in, 8), 0b10110u);  // past the end: zero bits
    // Lengths 2, 1, 3, 3 give codes 10, 0, 110, 111 (RFC 1951, section 3.2.2).
    auto map = fd::decoding_map({2, 1, 3, 3});
    ASSERT_TRUE(map);
    const Bytes stream{0b00111011};  // bits 1,1,0,1,1,1,0,0: code 110, then 111, then 0
    fd::BitStream s{stream};
    // A code's top bit comes first in the stream, unlike a plain number's. Among equal lengths the
    // lower symbol has the lower code, so 110 is symbol 2 and 111 symbol 3.
    EXPECT_EQ(fd::read_symbol(*map, s), 2);
    EXPECT_EQ(fd::read_symbol(*map, s), 3);
    EXPECT_EQ(fd::read_symbol(*map, s), 1);
    // Only two codes of one bit exist, so three cannot be told apart. Below, 16 is over deflate's
    // limit of 15 bits, while lengths that are all zero give an empty map and no failure.
    EXPECT_FALSE(fd::decoding_map({1, 1, 1}));
    EXPECT_FALSE(fd::decoding_map({16}));
    EXPECT_TRUE(fd::decoding_map({0, 0})->empty());
}
