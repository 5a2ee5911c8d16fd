/*
 * These tests run hand-built text records through the decoder, from single blocks up to ranges of
 * a whole document. A record yields slots, and each slot holds either its text or its own error,
 * so one bad block leaves its neighbours readable, while a bad header or bad offsets fail the
 * whole record. The helpers turn both kinds of outcome into strings that a test compares with the
 * exact message. The later tests wrap records in a document and read byte ranges, which brings in
 * the mapping from text position to block and record, and the block cache that readers of one
 * document share.
 */
#include "format/read/inflate.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fixtures.hpp"
#include "format/deflate_read.hpp"

namespace fr = folvane_format::read;
namespace finf = folvane_format::read::inflate;
using fixtures::Block;
using fixtures::Bytes;

namespace {

// The prefix keeps a failed block apart from a block that decoded to some text, and an empty slot
// comes out as an empty string.
std::string slot_text(const finf::Slot& slot) {
    return slot ? std::string(slot->begin(), slot->end()) : "error: " + slot.error().text();
}

// This sees only failures of the whole record. A fault inside one block still gives "decoded"
// here, so block faults are checked through slot_text.
std::string record_error(const Bytes& record) {
    auto slots = finf::decode_record(record);
    return slots ? "decoded" : slots.error().text();
}

// The words repeat with a cycle of 97, about 670 bytes, and the full stops with a cycle of 7, so
// longer texts give a compressor both literals and long matches. The last word is cut so that the
// size is exactly n, which the tests at the 4096-byte limit depend on.
Bytes some_text(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) s += "word" + std::to_string(i % 97) + (i % 7 ? " " : ".\n");
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

// A coded block of the plain model, from its symbols.
Bytes coded(const std::function<void(fixtures::PlainBlock&)>& write) {
    // The callback writes only literals and matches; end() adds the end-of-block code and returns
    // the bytes, so a block built here is properly closed.
    fixtures::PlainBlock b;
    write(b);
    return b.end();
}

}  // namespace

TEST(TextRecord, HeaderAndOffsets) {
    // One byte short of the 8 that hold the fixed fields, the last of which is the header length
    // at offset 6.
    EXPECT_EQ(record_error(Bytes(7, 0)), "truncated file: text record header");
    Bytes e2 = fixtures::text_record({}, {}, 3);
    // The header length e counts 4-byte words. The tests here decode records with 3, 4 and 5,
    // while 2 and 10 are refused before any offset is looked at.
    folvane_format::set_be16(e2, 6, 2);
    EXPECT_EQ(record_error(e2), "damaged file: text record header");
    folvane_format::set_be16(e2, 6, 10);
    EXPECT_EQ(record_error(e2), "damaged file: text record header");
    Bytes wrong_type = fixtures::text_record({}, {}, 3);
    wrong_type[1] = 0x02;
    EXPECT_EQ(record_error(wrong_type), "damaged file: text record header");

    // e = 9 needs 35 bytes of offsets and flags.
    Bytes short_flags = fixtures::text_record({}, {}, 9);
    // The 35 bytes are 8 of fixed fields, nine 2-byte offsets, one more byte and eight flags.
    // Cutting to 34 loses just the last flag.
    short_flags.resize(34);
    EXPECT_EQ(record_error(short_flags), "truncated file: text record header");

    Bytes past_end = fixtures::text_record({Block{fixtures::bytes_of("abcd")}}, {}, 4);
    // The offset at 8 is where the first block starts and the one at 10 is where it ends, both in
    // words. Word 100 is byte 400, far beyond this short record.
    folvane_format::set_be16(past_end, 10, 100);
    EXPECT_EQ(record_error(past_end), "truncated file: text record");

    Bytes decreasing = fixtures::text_record({Block{fixtures::bytes_of("abcdefgh")}}, {}, 5);
    folvane_format::set_be16(decreasing, 8, 4);  // inside the header of 5 words
    EXPECT_EQ(record_error(decreasing), "damaged file: text record segment offsets");
    Bytes down = fixtures::text_record(
        {Block{fixtures::bytes_of("abcdefgh")}, Block{fixtures::bytes_of("ijkl")}}, {}, 5);
    folvane_format::set_be16(down, 10, 4);
    folvane_format::set_be16(down, 8, 5);
    folvane_format::set_be16(down, 10, 7);
    // The offsets now read 5, 7, 6. The first is valid, since it equals the header length, so the
    // error comes from the step down from 7 to 6 alone.
    folvane_format::set_be16(down, 12, 6);
    EXPECT_EQ(record_error(down), "damaged file: text record segment offsets");

    // e = 3 holds no block: eight empty slots.
    auto none = finf::decode_record(fixtures::text_record({}, {}, 3));
    ASSERT_TRUE(none);
    for (const auto& slot : *none) EXPECT_EQ(slot_text(slot), "");
}

TEST(TextRecord, StoredBlocks) {
    // A first segment offset equal to e: an empty model, fine when every block is stored.
    Bytes rec = fixtures::text_record({Block{fixtures::bytes_of("hello")}, Block{fixtures::bytes_of("")},
                                       Block{fixtures::bytes_of("world!!!")}},
                                      {}, 5);
    auto slots = finf::decode_record(rec);
    // The checks below index the slots, so the record itself has to have decoded first.
    ASSERT_TRUE(slots);
    EXPECT_EQ(slot_text((*slots)[0]), "hello");
    EXPECT_EQ(slot_text((*slots)[1]), "");
    EXPECT_EQ(slot_text((*slots)[2]), "world!!!");
    // The record was built with three blocks; a slot without a block reads as empty text and not
    // as an error.
    EXPECT_EQ(slot_text((*slots)[3]), "");

    // Flag 0x06 over 12 bytes: 10 bytes. 4097 bytes without pad: too long.
    Bytes twelve = fixtures::text_record({Block{fixtures::bytes_of("0123456789ab")}}, {}, 4);
    // The flag byte of the first block is at 13 when e is 4. Its low two bits count the pad bytes
    // to drop, so 0x06 gives 12 - 2 = 10, and the 0x04 bit is the one set in all the stored flags
    // here.
    twelve[13] = 0x06;
    EXPECT_EQ(slot_text((*finf::decode_record(twelve))[0]), "0123456789");
    // Blocks fill whole words, so 4100 is the smallest block size above the limit of 4096.
    Bytes big = fixtures::text_record({Block{Bytes(4100, 'x')}}, {}, 4);
    big[13] = 0x04;
    EXPECT_EQ(slot_text((*finf::decode_record(big))[0]), "error: damaged file: text record stored block");
    big[13] = 0x07;  // 4100 bytes less 3 pad bytes is 4097: still too long
    EXPECT_EQ(slot_text((*finf::decode_record(big))[0]), "error: damaged file: text record stored block");
    // Exactly 4096 bytes is still allowed, so the limit is inclusive.
    Bytes exact = fixtures::text_record({Block{Bytes(4096, 'y')}}, {}, 4);
    EXPECT_EQ(slot_text((*finf::decode_record(exact))[0]), std::string(4096, 'y'));
}

TEST(TextRecord, ZlibDeflateRepacked) {
    for (size_t n : {size_t{300}, size_t{4096}}) {
        SCOPED_TRACE(n);
        const Bytes text = some_text(n);
        // The tables and the data of a zlib stream are wanted apart, because a text record keeps
        // one model for all its coded blocks.
        auto [model, block] = fixtures::zlib_model_and_block(text);
        // The false marks the block as coded; Block values built without it are stored as they
        // are.
        Bytes rec = fixtures::text_record({Block{block, false}}, model, 4);
        auto slots = finf::decode_record(rec);
        ASSERT_TRUE(slots) << slots.error().text();
        ASSERT_TRUE((*slots)[0]) << (*slots)[0].error().text();
        // The larger size fills a block to its last byte, so this also shows that coded text may
        // reach 4096.
        EXPECT_EQ(*(*slots)[0], text);
        // The plain decoder of single records agrees.
        auto plain = folvane_format::deflate::read_text_record(rec, 4096);
        ASSERT_TRUE(plain);
        EXPECT_EQ(*plain, text);
    }
    // 4097 bytes do not fit a block.
    const Bytes text = some_text(4097);
    auto [model, block] = fixtures::zlib_model_and_block(text);
    Bytes rec = fixtures::text_record({Block{block, false}}, model, 4);
    EXPECT_EQ(slot_text((*finf::decode_record(rec))[0]),
              "error: damaged file: text record block longer than 4 KB");
    EXPECT_FALSE(folvane_format::deflate::read_text_record(rec, 4096));
    // The same record passes with a higher limit, which proves that the failure above is about the
    // size and not about damaged data.
    EXPECT_TRUE(folvane_format::deflate::read_text_record(rec, 33024));
}

TEST(TextRecord, CodedBlockFaults) {
    const Bytes model = fixtures::plain_model();
    // Puts a single block behind a sound model, so whatever comes back in slot 0 is due to that
    // block.
    auto one = [&](const Bytes& block) {
        return slot_text((*finf::decode_record(fixtures::text_record({Block{block, false}}, model, 4)))[0]);
    };
    // match takes a length and then a distance. Five bytes from distance 1 copy output that the
    // match itself is still writing, so one 'a' becomes six before the 'b'.
    EXPECT_EQ(one(coded([](auto& b) { b.literal('a'), b.match(5, 1), b.literal('b'); })), "aaaaaab");
    // Nothing has been written yet, so even distance 1 reaches before the start of the block.
    EXPECT_EQ(one(coded([](auto& b) { b.match(3, 1); })), "error: damaged file: text record match distance");
    // One byte is out and the distance is 2: the check has to use the output so far, not just
    // reject matches at the very start.
    EXPECT_EQ(one(coded([](auto& b) { b.literal('a'), b.match(3, 2); })),
              "error: damaged file: text record match distance");
    EXPECT_EQ(one(coded([](auto& b) {
                  for (int i = 0; i < 4097; ++i) b.literal('z');
              })),
              "error: damaged file: text record block longer than 4 KB");
    // 1 + 409 * 10 = 4091 bytes fit, and the last match of 6 would end at 4097. The limit must
    // hold in the middle of a match as well as for single literals.
    EXPECT_EQ(one(coded([](auto& b) {
                  b.literal('q');
                  for (int i = 0; i < 409; ++i) b.match(10, 1);
                  b.match(6, 1);
              })),
              "error: damaged file: text record block longer than 4 KB");
    // Symbol 286 has a code in the plain model but no meaning.
    fixtures::PlainBlock bad;
    // The code goes in through the raw bit writer, 9 bits wide like the literals of the plain
    // model.
    bad.w.code(286, 9);
    EXPECT_EQ(one(bad.end()), "error: damaged file: text record Huffman code");

    // The end of block inside the last word decodes; without it the block runs past its words.
    fixtures::PlainBlock full;
    for (int i = 0; i < 3; ++i) full.literal('x');  // 27 bits, then 9 of end: 36 bits in 2 words
    const Bytes two_words = full.end();
    // Makes sure the end code really straddles the first and second word, or the next check would
    // prove nothing about the last word.
    ASSERT_EQ(two_words.size(), 8u);
    EXPECT_EQ(one(two_words), "xxx");
    // Up to three trailing bytes are not read: 4n + 3 bytes decode as 4n.
    Bytes plus3 = two_words;
    // 11 bytes round down to two whole words. The 0xFF bytes would add to the text or fail if they
    // were read as codes.
    plus3.insert(plus3.end(), {0xFF, 0xFF, 0xFF});
    const auto tables = finf::dynamic_tables(model);
    ASSERT_TRUE(tables);
    // Called directly, without a record around it, because offsets in a record count words and
    // could not describe an 11-byte block.
    auto decoded = finf::decode_block(*tables, plus3, 4096, finf::kBlockOverflow);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), "xxx");
    fixtures::PlainBlock open;
    for (int i = 0; i < 3; ++i) open.literal('x');
    // The three literals take 27 of the 32 bits in the word. The 5 left over are too few for
    // another 9-bit code, so the decoder runs out of input.
    Bytes no_end = open.w.words();
    EXPECT_EQ(one(no_end), "error: truncated file: text record block");
}

TEST(TextRecord, ModelFaults) {
    auto model_error = [](const Bytes& model) {
        auto m = finf::dynamic_tables(model);
        return m ? std::string("read") : m.error().text();
    };
    EXPECT_EQ(model_error(fixtures::plain_model()), "read");
    // All code-length lengths zero: the first symbol has no code.
    fixtures::BitWriter zero;
    // A model opens like a dynamic deflate block: two 5-bit counts, then a 4-bit count that is 4
    // less than the number of code-length lengths. Here 15 + 4 = 19, the number the loop writes.
    zero.put(0, 5), zero.put(0, 5), zero.put(15, 4);
    for (int i = 0; i < 19; ++i) zero.put(0, 3);
    EXPECT_EQ(model_error(zero.words()), "damaged file: text record Huffman code");
    // A first code-length symbol of 16 repeats nothing.
    fixtures::BitWriter rep16;
    rep16.put(0, 5), rep16.put(0, 5), rep16.put(0, 4);
    // Deflate lists these lengths in the order 16, 17, 18, 0. So symbols 16 and 0 get one bit
    // each, and 17 and 18 get no code.
    rep16.put(1, 3), rep16.put(0, 3), rep16.put(0, 3), rep16.put(1, 3);
    rep16.code(1, 1);  // symbol 16 (code 1: symbols take codes in symbol order, 0 first)
    // The two extra bits of symbol 16 ask for 3 copies of the previous length, and there is no
    // previous length.
    rep16.put(0, 2);
    EXPECT_EQ(model_error(rep16.words()), "damaged file: text record model");
    // Over-subscribed code-length code: three codes of length 1.
    fixtures::BitWriter over;
    over.put(0, 5), over.put(0, 5), over.put(0, 4);
    // A prefix code has room for only two codes of one bit, so the third, for symbol 18, makes the
    // table impossible.
    over.put(1, 3), over.put(1, 3), over.put(1, 3), over.put(0, 3);
    EXPECT_EQ(model_error(over.words()), "damaged file: text record Huffman code");
    // A model cut short uses its padding words.
    Bytes cut = fixtures::plain_model();
    cut.resize(cut.size() / 2);
    // Only the start of the message is compared, which leaves open what follows it.
    EXPECT_EQ(model_error(cut).rfind("truncated file: text record", 0), 0u);

    // A damaged model spoils the coded blocks, not the stored ones.
    Bytes rec = fixtures::text_record(
        {Block{fixtures::bytes_of("stored"), true}, Block{coded([](auto& b) { b.literal('c'); }), false}},
        zero.words(), 4 + 1);
    auto slots = finf::decode_record(rec);
    // The record succeeds although its model is unusable; the model's error turns up in the slot
    // of the coded block.
    ASSERT_TRUE(slots);
    EXPECT_EQ(slot_text((*slots)[0]), "stored");
    EXPECT_EQ(slot_text((*slots)[1]), "error: damaged file: text record Huffman code");
}

namespace {

// A dIzev document whose text is `blocks` 4096-byte blocks of stored text, 8 to a record.
struct TextDoc {
    // Kept beside the document as the expected result for every range read from it.
    Bytes text;
    std::unique_ptr<fr::Document> doc;
};

TextDoc text_document(size_t length) {
    TextDoc t;
    // The extra i / 4096 moves the alphabet on at each block: block k starts at letter 15k mod 26,
    // so block 0 starts with 'a' and block 1 with 'p'. A read from the wrong neighbouring block
    // therefore shows up.
    for (size_t i = 0; i < length; ++i) t.text.push_back(static_cast<uint8_t>('a' + (i / 4096 + i) % 26));
    // The first place is held for record 0, which can be written only when the number of text
    // records is known.
    std::vector<Bytes> records{Bytes{}};
    // Rounded up so that a short last block counts: 9 * 4096 + 100 bytes make 10 blocks, which the
    // loop splits into records of 8 and 2.
    const size_t blocks = (length + 4095) / 4096;
    for (size_t r = 0; r * 8 < blocks; ++r) {
        std::vector<Block> slot_blocks;
        for (size_t k = r * 8; k < std::min(blocks, r * 8 + 8); ++k) {
            const size_t from = k * 4096, to = std::min(length, from + 4096);
            slot_blocks.push_back(Block{Bytes(t.text.begin() + static_cast<std::ptrdiff_t>(from),
                                              t.text.begin() + static_cast<std::ptrdiff_t>(to))});
        }
        records.push_back(fixtures::text_record(slot_blocks));
    }
    // Taken before the closing record is added, so it counts text records only.
    const auto count = static_cast<uint16_t>(records.size() - 1);
    records.push_back(fixtures::closing_record());
    fixtures::Record0 r0;
    r0.text_length = static_cast<uint32_t>(length);
    r0.sections[0] = {1, count};
    r0.closing[0] = r0.closing[1] = static_cast<uint16_t>(records.size() - 1);
    records[0] = fixtures::record0(r0);
    t.doc = std::move(*fr::doc::open_bytes(fixtures::pdb("SDocZazI", records)));
    return t;
}

// The range is half open: from is included, to is not.
std::string range_result(const fr::Document& doc, uint32_t from, uint32_t to) {
    Bytes out;
    auto ok = finf::read_text_record(doc, from, to, out);
    return ok ? std::string(out.begin(), out.end()) : "error: " + ok.error().text();
}

}  // namespace

TEST(TextRanges, ReadAcrossBlocksAndRecords) {
    TextDoc t = text_document(9 * 4096 + 100);
    const std::string all(t.text.begin(), t.text.end());
    // The third range takes 6 bytes from block 0 and 4 from block 1. The fourth takes all of block
    // 7 with 3 bytes on each side, and its last 3 come from the second record. Empty ranges are
    // valid at the start and at the very end.
    const struct {
        uint32_t from, to;
    } ranges[] = {{0, 0},
                  {5, 17},
                  {4090, 4100},
                  {7 * 4096 - 3, 8 * 4096 + 3},
                  {0, static_cast<uint32_t>(all.size())},
                  {static_cast<uint32_t>(all.size()), static_cast<uint32_t>(all.size())}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(testing::Message() << r.from << ".." << r.to);
        EXPECT_EQ(range_result(*t.doc, r.from, r.to), all.substr(r.from, r.to - r.from));
    }
    const auto end = static_cast<uint32_t>(all.size());
    EXPECT_EQ(range_result(*t.doc, 0, end + 1), "error: damaged file: text range past the end of the text");
    // A range that runs backwards gets the same error, even though both ends lie inside the text.
    EXPECT_EQ(range_result(*t.doc, 10, 9), "error: damaged file: text range past the end of the text");
}

TEST(TextRanges, BlockFaults) {
    // Record 0 says the text is longer than its blocks hold.
    TextDoc t = text_document(100);
    const Bytes& file = Bytes(t.doc->bytes().begin(), t.doc->bytes().end());
    Bytes longer = file;
    // The file has three records, so record 0 starts after the 78-byte header, three 8-byte list
    // entries and 2 filler bytes, at 104. The text length is at 0x14 inside it.
    folvane_format::set_be32(longer, 78 + 8 * 3 + 2 + 0x14, 5000);
    auto doc = fr::doc::open_bytes(longer);
    ASSERT_TRUE(doc);
    // Block 0 holds bytes 90 to 99 of this range but not the rest. A partly available range is an
    // error, not a short answer.
    EXPECT_EQ(range_result(**doc, 90, 110), "error: truncated file: text block");
    EXPECT_EQ(range_result(**doc, 4096, 4100), "error: truncated file: text block");
    // Twice: the second answer comes from the cache.
    EXPECT_EQ(range_result(**doc, 4096, 4100), "error: truncated file: text block");
    Bytes far = file;
    // Block 8 now lies inside the stated length, but 8 blocks go to a record, so it would need a
    // second text record and the section has one.
    folvane_format::set_be32(far, 78 + 8 * 3 + 2 + 0x14, 9 * 4096);
    doc = fr::doc::open_bytes(far);
    EXPECT_EQ(range_result(**doc, 8 * 4096, 8 * 4096 + 1),
              "error: damaged file: text block past the records of section 0");
    Bytes missing = far;
    // Built on the copy with the longer text, so the range check still passes. The two changed
    // fields of record 0 send block 8 to a record number that a file with records 0 to 2 does not
    // have.
    folvane_format::set_be16(missing, 78 + 8 * 3 + 2 + 0x8C, 2);
    folvane_format::set_be16(missing, 78 + 8 * 3 + 2 + 0xB0, 5);
    doc = fr::doc::open_bytes(missing);
    EXPECT_EQ(range_result(**doc, 8 * 4096, 8 * 4096 + 1),
              "error: damaged file: text record past the last record");
    // A record with header length 3 holds no block.
    TextDoc empty = text_document(10);
    Bytes e3(empty.doc->bytes().begin(), empty.doc->bytes().end());
    // The record list starts at 78 with 8 bytes an entry, so 86 is the entry of record 1 and holds
    // its place in the file. The header length is 6 bytes into the record.
    const size_t rec1 = *folvane_format::get_be32(e3, 86);
    folvane_format::set_be16(e3, rec1 + 6, 3);
    doc = fr::doc::open_bytes(e3);
    EXPECT_EQ(range_result(**doc, 0, 5), "error: truncated file: text block");
}

TEST(TextRanges, CacheKeepsTheMostRecent512Blocks) {
    TextDoc t = text_document(520 * 4096);
    // One byte is enough to have a whole record decoded. Reads of blocks 0 to 511 bring in exactly
    // 512 blocks, and the read of block 512 opens the last record, whose 8 blocks need room.
    for (uint32_t k = 0; k < 513; ++k) ASSERT_EQ(range_result(*t.doc, k * 4096, k * 4096 + 1).size(), 1u);
    auto& cache = t.doc->text_cache();
    EXPECT_EQ(cache.entries.size(), 512u);
    // Decoding record 64 (blocks 512-519) put in blocks 513-519 too; the least recently used
    // blocks made room for them.
    EXPECT_TRUE(cache.by_block.contains(512));
    // Nobody asked for this block; it is there because its record was decoded for block 512.
    EXPECT_TRUE(cache.by_block.contains(519));
    EXPECT_FALSE(cache.by_block.contains(0));
    // Block 1 was stamped when its record was decoded, block 0 when it was read: 0 went first.
    EXPECT_TRUE(cache.by_block.contains(511));
}

TEST(TextRanges, SeveralThreadsReadOneDocument) {
    // 64 blocks are far below the cache limit of 512, so the threads share entries without pushing
    // any out.
    TextDoc t = text_document(64 * 4096);
    const std::string all(t.text.begin(), t.text.end());
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int th = 0; th < 6; ++th)
        threads.emplace_back([&, th] {
            for (uint32_t i = 0; i < 200; ++i) {
                // The modulus keeps from + 9000 inside the text. Each range touches three or four
                // blocks, and the different starts make the threads ask for the same records in
                // different orders.
                const uint32_t from = (i * 7919u + static_cast<uint32_t>(th) * 104729u) % (64 * 4096 - 9000);
                // Threads only count mismatches in an atomic; the one check is made after all of
                // them have ended.
                if (range_result(*t.doc, from, from + 9000) != all.substr(from, 9000)) ++wrong;
            }
        });
    // The threads hold references to the document, the text and the counter, so they must end
    // before these go out of scope.
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}
