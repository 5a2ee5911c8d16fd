// The messages record: the texts laid out in blocks behind their addresses, compressed, read back
// by our reader and by zlib.
#include "document/messages.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "document/convert.hpp"
#include "format/check.hpp"
#include "format/deflate.hpp"
#include "format/oracle.hpp"
#include "format/read/doc.hpp"
#include "format/read/messages.hpp"

namespace folvane::document::out {
namespace {

namespace ff = folvane_format;
namespace fm = folvane_format::messages;

using Texts = std::vector<std::optional<std::string>>;

// Spreads a sparse map over the full row of slots. A slot not named stays nullopt, which differs
// from an empty text: the empty one still gets an address. The slots must be below SLOT_COUNT, as
// the index is not checked.
Texts texts_of(const std::map<size_t, std::string>& by_slot) {
    Texts out(fm::SLOT_COUNT);
    for (const auto& [slot, text] : by_slot) out[slot] = text;
    return out;
}

// Texts of a given length whose bytes tell where they are from.
std::string filler(size_t length, char letter) {
    // From 'a' this gives abcdefgabc and so on. The run of seven makes a shifted text show, and no
    // byte is zero, so stored_text does not stop early.
    std::string s;
    for (size_t i = 0; i < length; ++i) s += static_cast<char>(letter + static_cast<char>(i % 7));
    return s;
}

// The text at a slot's address, up to its zero byte.
std::string stored_text(const MessageBlocks& m, size_t slot) {
    // An address is the block number times BLOCK_SIZE plus the offset in the block: 0x800 is
    // offset 0 of block 1. Address 0 means no text, and reading there gives an empty string from
    // the zero byte that opens block 0.
    const ff::Bytes& block = m.blocks.at(m.addresses[slot] / fm::BLOCK_SIZE);
    const auto begin = block.begin() + m.addresses[slot] % fm::BLOCK_SIZE;
    return std::string(begin, std::find(begin, block.end(), uint8_t{0}));
}

// Block 0 opens with a zero byte, so its first text is at 1 and address 0 is free to mean "no
// text". Later blocks have no such byte and start their first text at offset 0.
TEST(MessagesLayout, BlocksAndAddresses) {
    struct Case {
        const char* what;
        std::map<size_t, std::string> texts;
        std::map<size_t, uint16_t> addresses;  // every other slot 0
        std::vector<size_t> block_sizes;
        std::map<size_t, size_t> kept;  // the bytes kept of a text cut short
    };
    // Sizes count the opening zero of block 0 and the zero after each text: "Field Press" takes 1
    // + 11 + 1 = 13. "Guide" at 1 puts the next text at 1 + 5 + 1 = 7. After "A" the block holds 3
    // bytes: 3 + 0x7FC = 0x7FF is below 0x800 and the text joins, while 3 + 0x7FD = 0x800 opens a
    // new block. A text cut short leaves room for its zero: 0x800 - 2 = 0x7FE bytes in block 0,
    // 0x7FF in a later one.
    const Case cases[] = {
        {"only PublisherNotes", {{9, "Field Press"}}, {{9, 1}}, {13}, {}},
        {"two texts of 0x500: the second opens block 1",
         {{0, filler(0x500, 'a')}, {1, filler(0x500, 'b')}},
         {{0, 1}, {1, 0x800}},
         {0x502, 0x501},
         {}},
        {"short texts share block 0",
         {{0, "Guide"}, {2, "(c) 2026"}, {4, "Ann"}},
         {{0, 1}, {2, 7}, {4, 16}},
         {20},
         {}},
        {"a text of 0x900 in block 0 keeps 0x7FE bytes",
         {{3, filler(0x900, 'n')}},
         {{3, 1}},
         {0x800},
         {{3, 0x7FE}}},
        {"a text of 0x900 in a later block keeps 0x7FF bytes",
         {{0, "A"}, {3, filler(0x900, 'n')}},
         {{0, 1}, {3, 0x800}},
         {3, 0x800},
         {{3, 0x7FF}}},
        // The whole length plus the block's must stay below 0x800 for the text to join it.
        {"a text that just fits joins the block",
         {{0, "A"}, {1, filler(0x7FC, 'v')}},
         {{0, 1}, {1, 3}},
         {0x800},
         {}},
        {"one byte more opens the next block",
         {{0, "A"}, {1, filler(0x7FD, 'v')}},
         {{0, 1}, {1, 0x800}},
         {3, 0x7FE},
         {}},
        {"an empty text still has its place", {{5, ""}, {6, "x"}}, {{5, 1}, {6, 2}}, {4}, {}},
        {"no text, no block", {}, {}, {}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const MessageBlocks m = lay_out_messages(texts_of(k.texts));
        // Goes over every slot, not just those in the case, so an address given to a slot without
        // a text is caught as well.
        for (size_t slot = 0; slot < fm::SLOT_COUNT; ++slot) {
            const auto want = k.addresses.find(slot);
            EXPECT_EQ(m.addresses[slot], want == k.addresses.end() ? 0 : want->second) << "slot " << slot;
        }
        std::vector<size_t> sizes;
        for (const auto& b : m.blocks) sizes.push_back(b.size());
        EXPECT_EQ(sizes, k.block_sizes);
        for (const auto& [slot, text] : k.texts) {
            const auto cut = k.kept.find(slot);
            EXPECT_EQ(stored_text(m, slot), text.substr(0, cut == k.kept.end() ? text.size() : cut->second))
                << "slot " << slot;
        }
        if (!m.blocks.empty()) {
            EXPECT_EQ(m.blocks[0][0], 0);
        }
        // Without blocks there is no record at all, rather than an empty one.
        EXPECT_EQ(messages_record(m).has_value(), !m.blocks.empty());
    }
}

// The record split by its framing alone: the head, the lengths in words, the pieces unpadded
// only by zlib, which stops at each piece's end-of-block code.
struct Framed {
    // The first piece is the model the others are inflated with, the second the table of
    // addresses, and then comes one piece for each block.
    size_t blocks = 0;
    std::vector<ff::Bytes> pieces;  // as stored
};

Framed frame(const ff::Bytes& record) {
    Framed f;
    // Skips the four bytes of the head: two fixed bytes and the 16-bit check.
    const ff::ByteView p = ff::ByteView(record).subspan(4);
    EXPECT_EQ(p[0], 0x04);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[3], 0);
    f.blocks = p[1];
    // The lengths start at offset 4, two bytes for each piece, and the pieces start at the next
    // multiple of 4. With one block that is 4 + 2 * 3 = 10, rounded up to 12; with two blocks it
    // is 12 already.
    size_t at = (4 + 2 * (2 + f.blocks) + 3) / 4 * 4;
    for (size_t i = 0; i < 2 + f.blocks; ++i) {
        // Lengths are stored in units of four bytes, so a piece still carries its padding here.
        const size_t n = size_t{*ff::get_be16(p, 4 + 2 * i)} * 4;
        f.pieces.emplace_back(p.begin() + static_cast<ptrdiff_t>(at),
                              p.begin() + static_cast<ptrdiff_t>(at + n));
        at += n;
    }
    // The pieces must fill the record to its last byte: a wrong length or a stray tail shows here.
    EXPECT_EQ(at, p.size());
    return f;
}

// Two independent decoders must agree with the laid-out blocks, so a mistake shared by our writer
// and our reader is still caught by zlib. The last input fills four blocks: two texts of 0x500,
// one cut short, and "last", which no longer fits behind it.
TEST(MessagesRecord, DecodesWithZlibAndWithOurReader) {
    const Texts cases[] = {
        texts_of({{9, "Field Press"}}),
        texts_of({{0, "Birds of the Marsh"},
                  {1, "2.1"},
                  {2, "(c) 2026 Ann Wren"},
                  {3, "Two lines,\nthe second caf\xC3\xA9."},
                  {7, "Field Press"}}),
        texts_of(
            {{0, filler(0x500, 'a')}, {1, filler(0x500, 'b')}, {2, std::string(0x900, 'z')}, {16, "last"}}),
    };
    for (const Texts& texts : cases) {
        const MessageBlocks m = lay_out_messages(texts);
        const auto record = messages_record(m);
        ASSERT_TRUE(record);
        ASSERT_EQ((*record)[0], 0x04);
        ASSERT_EQ((*record)[1], 0x0B);
        // The check covers what follows the head and is stored big-endian at offset 2.
        EXPECT_EQ(*ff::get_be16(*record, 2), ff::record_check(ff::ByteView(*record).subspan(4)));
        EXPECT_EQ(record->size() % 4, 0u);

        const Framed f = frame(*record);
        ASSERT_EQ(f.blocks, m.blocks.size());
        const ff::Bytes model = ff::oracle::unreversed(f.pieces[0]);
        ff::Bytes slot_table;
        // The table is the addresses in slot order, two big-endian bytes each, zeros for empty
        // slots included.
        for (uint16_t a : m.addresses) ff::put_be16(slot_table, a);
        EXPECT_EQ(ff::oracle::inflate_piece(model, ff::oracle::unreversed(f.pieces[1])), slot_table);
        for (size_t b = 0; b < m.blocks.size(); ++b)
            EXPECT_EQ(ff::oracle::inflate_piece(model, ff::oracle::unreversed(f.pieces[2 + b])), m.blocks[b])
                << "block " << b;

        auto read = ff::read::messages::parse_messages_record(*record);
        ASSERT_TRUE(read) << read.error().text();
        for (size_t slot = 0; slot < fm::SLOT_COUNT; ++slot) {
            SCOPED_TRACE(slot);
            // A slot without a text must come back as missing, not as an empty text.
            if (!texts[slot]) {
                EXPECT_FALSE(read->texts[slot]);
                continue;
            }
            ASSERT_TRUE(read->texts[slot]);
            // Compared with the stored text and not with the input, because a text of 0x900 bytes
            // is cut when it is laid out.
            EXPECT_EQ(std::string(read->texts[slot]->begin(), read->texts[slot]->end()),
                      stored_text(m, slot));
        }
    }
}

TEST(MessagesRecord, DamageIsAnErrorNotACrash) {
    const auto record = *messages_record(lay_out_messages(texts_of({{0, "Guide"}, {3, "Notes here"}})));
    namespace rm = ff::read::messages;
    // Every cut of the record, and bytes changed with the check made good again.
    for (size_t n = 0; n < record.size(); ++n)
        EXPECT_FALSE(rm::parse_messages_record(ff::ByteView(record).first(n))) << "cut at " << n;
    // Starts behind the head and seals the record again after the change; otherwise the check
    // would refuse it and the decoding would not be reached. The result is ignored, as some
    // changes may still decode: what counts is that the call returns.
    for (size_t i = 4; i < record.size(); ++i) {
        ff::Bytes damaged = record;
        damaged[i] ^= 0x5A;
        ff::seal_in_place(damaged, 0x0B);
        (void)rm::parse_messages_record(damaged);
    }
    // A fixed seed gives the same 3000 rounds on each run, so a failure can be repeated.
    std::mt19937 random(18);
    for (int round = 0; round < 3000; ++round) {
        ff::Bytes damaged = record;
        for (int k = 0; k < 3; ++k)
            damaged[4 + random() % (damaged.size() - 4)] = static_cast<uint8_t>(random());
        ff::seal_in_place(damaged, 0x0B);
        const auto read = rm::parse_messages_record(damaged);
        if (!read) continue;
        // Damage that still decodes must not produce a text longer than a block.
        for (const auto& text : read->texts) EXPECT_LE(text ? text->size() : 0, fm::BLOCK_SIZE);
    }
    ff::Bytes wrong_check = record;
    // Flips a bit in the low byte of the stored check and does not seal again, so this time the
    // check itself must refuse the record.
    wrong_check[3] ^= 1;
    const auto refused = rm::parse_messages_record(wrong_check);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "damaged file: messages record check");
}

// A small document whose messages come from texts, which must have at least as many entries as the
// list has slots, since they are read without a range check. An entry of nullopt leaves its slot
// unset.
RunOptions with_messages(const Texts& texts) {
    RunOptions o;
    o.title = "Marsh";
    o.sources = {"site/a.htm"};
    o.provided_pages.push_back({"site/a.htm", "<p>Herons wade."});
    for (size_t i = 0; i < o.list.messages.size(); ++i) o.list.messages[i] = texts[i];
    return o;
}

// These runs are judged by their bytes alone. As it keeps nothing, one sink can serve both
// conversions below.
struct NoSink final : image::PageSink {
    void page(const image::Page&) override {}
    void image_unloaded(std::string_view, image::ImageCode) override {}
};

TEST(MessagesRecord, ConvertedDocumentCarriesItBeforeTheClosingRecords) {
    const Texts texts = texts_of({{0, "Birds of the Marsh"}, {4, "Ann Wren"}, {9, std::string(0x900, 'p')}});
    ConversionState state;
    NoSink sink;
    auto converted = convert(with_messages(texts), 1700000000, state, sink);
    ASSERT_TRUE(converted);
    EXPECT_TRUE(converted->warnings.empty());

    auto opened = ff::read::doc::open_bytes(converted->bytes);
    ASSERT_TRUE(opened) << opened.error().text();
    const ff::read::Document& doc = **opened;
    ASSERT_GE(doc.record_count(), 4u);
    // Two records follow the messages record, so it is the third from the end. The count was
    // checked first, as the subtraction would wrap round on a smaller unsigned number.
    const size_t at = doc.record_count() - 3;
    EXPECT_TRUE(ff::read::messages::is_messages_record(*doc.record(at)));
    // The header's first closing record must be the one right behind it, so adding the messages
    // record has to move that number too.
    EXPECT_EQ(doc.header().closing_records[0], at + 1);
    auto read = ff::read::messages::read_messages(doc);
    // Two levels to test: the outer one says the reading worked, the inner one that the document
    // has such a record. The plain document below succeeds at the first and is empty at the
    // second.
    ASSERT_TRUE(read && *read);
    const auto& got = (*read)->texts;
    EXPECT_EQ(std::string(got[0]->begin(), got[0]->end()), "Birds of the Marsh");
    EXPECT_EQ(std::string(got[4]->begin(), got[4]->end()), "Ann Wren");
    EXPECT_EQ(got[9]->size(), 0x7FFu);  // in block 1, after the two short texts
    EXPECT_FALSE(got[1]);

    // Without texts there is no such record.
    ConversionState plain_state;
    auto plain = convert(with_messages(Texts(fm::SLOT_COUNT)), 1700000000, plain_state, sink);
    ASSERT_TRUE(plain);
    auto plain_doc = ff::read::doc::open_bytes(plain->bytes);
    ASSERT_TRUE(plain_doc);
    const auto none = ff::read::messages::read_messages(**plain_doc);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    // The two documents differ in their messages alone, so the difference of one shows that three
    // texts in two blocks still take a single record.
    EXPECT_EQ(plain_doc.value()->record_count() + 1, doc.record_count());
}

}  // namespace
}  // namespace folvane::document::out
