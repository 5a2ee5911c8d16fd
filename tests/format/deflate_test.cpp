/*
 * Exercises a deflate encoder from match search and code lengths up to whole records, inflating
 * coded blocks again and comparing the rest with fixed bytes or layouts. Coded records go through
 * split_text_record, which yields a model holding the Huffman code description and the blocks that
 * share it; inflates_to joins the two again and compares the result with the source text. Chunks
 * from compress_record take the same path once type0_record has wrapped them. Random inputs use
 * fixed seeds, so a failure repeats.
 */
#include "format/deflate.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <random>
#include <string>

#include "oracle.hpp"

namespace folvane_format::deflate {
namespace {

Bytes bytes_of(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// The pieces of a text record: the model and each block, word order undone and pad removed.
struct TextPieces {
    Bytes model;
    std::vector<Bytes> blocks;
    std::vector<bool> stored;
};

TextPieces split_text_record(const Bytes& r) {
    TextPieces out;
    // Nine big-endian ends start at byte 8, counted in four-byte words: the model's, then one per
    // block slot. For "abc" they are 0x0D and 0x0E, so the model ends at byte 52 and block 0 at
    // 56.
    std::array<uint32_t, 9> ends{};
    for (size_t j = 0; j < 9; ++j) ends[j] = uint32_t{*get_be16(r, 8 + 2 * j)} * 4;
    auto unpiece = [&](uint32_t from, uint32_t to, uint8_t pad, bool coded) {
        Bytes piece(r.begin() + from, r.begin() + to);
        // Reversal must come before the pad is cut, because the pad sits at the front of the last
        // word in the record. 08 07 DF 28 becomes 28 DF 07 08, and dropping three bytes leaves 28.
        if (coded) reverse_words(piece);
        piece.resize(piece.size() - pad);
        return piece;
    };
    out.model = unpiece(36, ends[0], r[26], true);
    // An unused slot repeats the end before it, so the first zero-length slot closes the list. The
    // bound of eight keeps i + 1 inside the array.
    for (size_t i = 0; i < 8 && ends[i + 1] != ends[i]; ++i) {
        // The low two bits are the pad, 0 to 3, and bit 2 marks a stored block, whose words stay
        // in order. A flag of 7 is stored with pad 3.
        const uint8_t flag = r[27 + i];
        out.blocks.push_back(unpiece(ends[i], ends[i + 1], flag & 3, (flag & 4) == 0));
        out.stored.push_back((flag & 4) != 0);
    }
    return out;
}

// The model's bit length is not stored: its last byte is filled with zero bits, and a model
// taken from a name record may still carry up to three pad bytes. Only the true length lets zlib
// decode the block to the text, so each candidate is tried.
bool inflates_to(const Bytes& model, const Bytes& block, ByteView text) {
    // The 32 candidates cover seven fill bits plus 24 bits of pad: a 13-byte model is tried from
    // 104 bits down to 73. Testing bits > 0 stops the unsigned counter before it wraps.
    for (size_t bits = model.size() * 8; bits + 32 > model.size() * 8 && bits > 0; --bits) {
        auto out = oracle::inflate_dynamic_block(model, bits, block, text.size() + 64);
        if (out && *out == Bytes(text.begin(), text.end())) return true;
    }
    return false;
}

TEST(TextRecord, AbcGivesTheKnownBytesWithItsPadBytesWordReversed) {
    const Bytes r = text_record(bytes_of("abc"));
    const Bytes expected = {0x04, 0x00, 0xAE, 0x21, 0x02, 0x00, 0x00, 0x09, 0x00, 0x0D, 0x00, 0x0E,
                            0x00, 0x0E, 0x00, 0x0E, 0x00, 0x0E, 0x00, 0x0E, 0x00, 0x0E, 0x00, 0x0E,
                            0x00, 0x0E, 0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x20, 0x38, 0x20, 0x08, 0x00, 0x00, 0x00, 0x3F, 0xFF, 0x15, 0xB4,
                            0x08, 0x07, 0xDF, 0x28, 0xCD, 0x54, 0x83, 0xD8};
    ASSERT_EQ(r.size(), 56u);
    // Everything but the block's three pad bytes (and so the check) is the known record.
    EXPECT_EQ(Bytes(r.begin() + 4, r.begin() + 52), Bytes(expected.begin() + 4, expected.begin() + 52));
    EXPECT_EQ(r[55], 0xD8);
    // The one-byte coded block is shorter than its three pad bytes: they are 36 18 DE, word-reversed.
    EXPECT_EQ(Bytes(r.begin() + 52, r.end()), (Bytes{0xDE, 0x18, 0x36, 0xD8}));
    // The check covers what follows the first four bytes, pad included, so it is recomputed here
    // instead of compared with the fixed AE 21.
    EXPECT_EQ(*get_be16(r, 2), record_check(ByteView(r).subspan(4)));

    const std::vector<std::vector<Token>> tokens{find_matches(bytes_of("abc"))};
    EXPECT_EQ(write_model(count_symbols(tokens)),
              (Bytes{0x20, 0x38, 0x20, 0x00, 0x00, 0x00, 0x00, 0x08, 0xB4, 0x15, 0xFF, 0x3F, 0x28}));
}

TEST(TextRecord, OneByteIsStored) {
    const Bytes r = text_record(bytes_of("x"));
    EXPECT_EQ(r[27], 7);  // pad 3, stored
    const TextPieces p = split_text_record(r);
    ASSERT_EQ(p.blocks.size(), 1u);
    EXPECT_TRUE(p.stored[0]);
    EXPECT_EQ(Bytes(r.end() - 4, r.end()), (Bytes{'x', 0x36, 0x18, 0xDE}));
    // HLIT 257 and HDIST 2: the first ten bits are 0 and 1.
    EXPECT_EQ(p.model[0] & 0x1F, 0);
    // HDIST straddles two bytes: three bits from the top of byte 0, two from the bottom of byte 1.
    // One means two distance codes, as code_lengths gives two symbols a length even when none is
    // used.
    EXPECT_EQ(((p.model[0] >> 5) | (p.model[1] << 3)) & 0x1F, 1);
}

TEST(TextRecord, PiecesOf32768AndBlocksOf4096) {
    std::mt19937 rng(3);
    Bytes text(32769);
    for (auto& b : text) b = static_cast<uint8_t>('a' + rng() % 26);
    const auto records = text_records(text);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(split_text_record(records[0]).blocks.size(), 8u);
    const Bytes& second = records[1];
    EXPECT_EQ(split_text_record(second).blocks.size(), 1u);
    // Offset 10 holds the end of block 0. The seven later slots must repeat it, which is how
    // split_text_record sees them as empty.
    for (size_t j = 2; j <= 8; ++j) EXPECT_EQ(*get_be16(second, 8 + 2 * j), *get_be16(second, 10));
    for (size_t i = 1; i < 8; ++i) EXPECT_EQ(second[27 + i], 0);
    EXPECT_TRUE(text_records({}).empty());
}

TEST(FindMatches, RunOfEqualBytes) {
    const Bytes block(4096, 'q');
    const auto tokens = find_matches(block);
    ASSERT_GE(tokens.size(), 2u);
    // A token of length 0 carries a literal in value; otherwise value is the distance back.
    EXPECT_EQ(tokens[0], (Token{0, 'q'}));
    size_t covered = 1;
    for (size_t i = 1; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].value, 1);
        // 258 is the longest match deflate can express. After the literal, fifteen of them cover
        // 3870 of 4095 bytes, and the last 225 are checked through the sum.
        if (4096 - covered >= 258) {
            EXPECT_EQ(tokens[i].length, 258);
        }
        covered += tokens[i].length;
    }
    EXPECT_EQ(covered, 4096u);
}

TEST(FindMatches, NearestOfEqualLengths) {
    const Bytes block = bytes_of("abcXabcYabcZ0123456789");
    // At offset 8, "abc" matches for three bytes at both 4 and 0. The nearer one wins, giving
    // distance 4 and not 8.
    EXPECT_EQ(longest_match(block, 8), (Token{3, 4}));
}

TEST(FindMatches, LookAheadOnlyWhileTheMatchIsAtMost128) {
    std::mt19937 rng(11);
    Bytes x(300);
    for (auto& b : x) b = static_cast<uint8_t>(rng());
    // At p, the start of the block matches for exactly this many bytes, while one byte later a
    // match of 251 is available. At 128 the encoder looks ahead and emits a literal to reach it;
    // at 129 it takes the match in hand.
    for (size_t first : {128u, 129u}) {
        SCOPED_TRACE(first);
        // 'A' + x[0..first-1] + a breaking byte, then x[0..250], then 'A' + x[0..250].
        Bytes block{0xA5};
        block.insert(block.end(), x.begin(), x.begin() + static_cast<ptrdiff_t>(first - 1));
        block.push_back(static_cast<uint8_t>(x[first - 1] ^ 0xFF));
        block.insert(block.end(), x.begin(), x.begin() + 251);
        const size_t p = block.size();
        block.push_back(0xA5);
        block.insert(block.end(), x.begin(), x.begin() + 251);
        const auto tokens = find_matches(block);
        size_t at = 0;
        Token t{};
        for (const Token& k : tokens) {
            if (at == p) {
                t = k;
                break;
            }
            at += k.length ? k.length : 1;
        }
        ASSERT_EQ(at, p);
        if (first == 128)
            EXPECT_EQ(t, (Token{0, 0xA5}));
        else
            EXPECT_EQ(t.length, 129);
    }
}

TEST(RunLengths, Cases) {
    struct Case {
        std::vector<uint8_t> lengths;
        std::vector<RunItem> items;
    };
    // Items pair a symbol with its extra value. Symbol 16 repeats the previous length 3 to 6
    // times, 17 stands for 3 to 10 zeros and 18 for 11 to 138. Ten threes become one literal, then
    // repeats of 6 and 3; 139 zeros become 138 and a single zero.
    const Case cases[] = {
        {{5, 5}, {{5, 0}, {5, 0}}},
        {{5, 5, 5, 5}, {{5, 0}, {16, 0}}},
        {std::vector<uint8_t>(8, 3), {{3, 0}, {16, 3}, {3, 0}}},
        {std::vector<uint8_t>(10, 3), {{3, 0}, {16, 3}, {16, 0}}},
        {{0, 0}, {{0, 0}, {0, 0}}},
        {std::vector<uint8_t>(10, 0), {{17, 7}}},
        {std::vector<uint8_t>(11, 0), {{18, 0}}},
        {std::vector<uint8_t>(139, 0), {{18, 127}, {0, 0}}},
        {std::vector<uint8_t>(141, 0), {{18, 127}, {17, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lengths.size());
        EXPECT_EQ(run_lengths(c.lengths), c.items);
    }
    const std::vector<uint8_t> one{1};
    try {
        (void)run_lengths(one);
        FAIL();
    } catch (const InternalDefect& e) {
        EXPECT_STREQ(e.what(), "FUN_1009b210 on 1 code length(s): not ported");
    }
}

TEST(CodeLengths, FewSymbols) {
    // Fewer than two used symbols still yield two codes of length 1, filled up from the lowest
    // unused symbol: with just 7 used, 0 and 7 get one. The lengths array is not cleared between
    // calls, so old results must be overwritten.
    std::array<uint16_t, 30> counts{};
    std::array<uint8_t, 30> lengths{};
    code_lengths(counts, 15, lengths);
    EXPECT_EQ(lengths[0], 1);
    EXPECT_EQ(lengths[1], 1);
    counts[0] = 5;
    code_lengths(counts, 15, lengths);
    EXPECT_EQ(lengths[0], 1);
    EXPECT_EQ(lengths[1], 1);
    counts = {};
    counts[7] = 5;
    code_lengths(counts, 15, lengths);
    EXPECT_EQ(lengths[0], 1);
    EXPECT_EQ(lengths[7], 1);
    EXPECT_EQ(lengths[1], 0);
}

TEST(CodeLengths, LimitKeepsAPrefixCode) {
    // Fibonacci counts give a tree deeper than 15 before the repair.
    std::array<uint16_t, 30> counts{};
    // With 22 such counts the unlimited tree is 21 levels deep. The largest sum computed, 46368,
    // still fits 16 bits.
    uint16_t a = 1, b = 1;
    for (size_t i = 0; i < 22; ++i) {
        counts[i] = a;
        const uint16_t c = static_cast<uint16_t>(a + b);
        a = b;
        b = c;
    }
    std::array<uint8_t, 30> lengths{};
    code_lengths(counts, 15, lengths);
    // A code of length n takes 2^-n of the code space. A sum above 1 cannot be a prefix code and
    // one below 1 leaves codes unused. These powers of two add up exactly in a double.
    double kraft = 0;
    for (size_t i = 0; i < 22; ++i) {
        ASSERT_GE(lengths[i], 1);
        ASSERT_LE(lengths[i], 15);
        kraft += 1.0 / double(1u << lengths[i]);
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0);
}

TEST(PadToWord, DependsOnTheOffset) {
    Bytes a = bytes_of("0123456789");
    Bytes b = a;
    EXPECT_EQ(pad_to_word(a, 36), 2);
    EXPECT_EQ(pad_to_word(b, 40), 2);
    // m = 36 mod 10 = 6: bytes 6,7 XOR bytes 0,1; m = 40 mod 10 = 0: bytes 0,1 XOR themselves.
    EXPECT_EQ(a[10], '6' ^ '0');
    EXPECT_EQ(a[11], '7' ^ '1');
    EXPECT_EQ(b[10], 0);
    EXPECT_EQ(b[11], 0);
    Bytes c = bytes_of("01234567");
    EXPECT_EQ(pad_to_word(c, 36), 0);
    EXPECT_EQ(c.size(), 8u);
    Bytes d = bytes_of("01234");
    EXPECT_EQ(pad_to_word(d, 36), 3);  // m = 1, 1 + 3 <= 5: d = 1
    EXPECT_EQ(d[5], '1' ^ '0');
    // Reading three bytes from 4 would pass the end of five, so the start falls back to 5 - 3 = 2.
    Bytes e = bytes_of("01234");
    EXPECT_EQ(pad_to_word(e, 44), 3);  // m = 4, 4 + 3 > 5: d = 2
    EXPECT_EQ(e[5], '2' ^ '0');
}

// Builds three texts for each of 95 sizes: mixed words, random bytes and a five-byte cycle. Sizes
// stay within 1 to 32768, the span of one record. The shared generator means that adding a size
// changes later texts.
std::vector<Bytes> sample_texts() {
    std::mt19937 rng(20260101);
    std::vector<Bytes> texts;
    const std::string words[] = {"the ",    "wren ", "sings ",  "in ",      "a ",
                                 "hedge, ", "and ",  "robin\n", "feathers "};
    std::vector<size_t> sizes;
    for (size_t n = 1; n <= 64; ++n) sizes.push_back(n);
    for (size_t n : {127u, 128u, 255u, 511u, 1000u, 4095u, 4096u, 4097u, 8192u, 12000u, 32768u})
        sizes.push_back(n);
    for (int i = 0; i < 20; ++i) sizes.push_back(1 + rng() % 32768);
    for (size_t n : sizes) {
        Bytes prose, noise, repeat;
        while (prose.size() < n) {
            const std::string& w = words[rng() % std::size(words)];
            prose.insert(prose.end(), w.begin(), w.end());
        }
        prose.resize(n);
        noise.resize(n);
        for (auto& b : noise) b = static_cast<uint8_t>(rng());
        for (size_t i = 0; i < n; ++i) repeat.push_back(static_cast<uint8_t>("abcab"[i % 5]));
        texts.push_back(std::move(prose));
        texts.push_back(std::move(noise));
        texts.push_back(std::move(repeat));
    }
    return texts;
}

TEST(TextRecord, EveryCodedBlockInflatesWithZlib) {
    for (const Bytes& text : sample_texts()) {
        SCOPED_TRACE(text.size());
        const Bytes r = text_record(text);
        const TextPieces p = split_text_record(r);
        ASSERT_EQ(p.blocks.size(), (text.size() + 4095) / 4096);
        for (size_t i = 0; i < p.blocks.size(); ++i) {
            const ByteView block =
                ByteView(text).subspan(i * 4096, std::min<size_t>(4096, text.size() - i * 4096));
            if (p.stored[i]) {
                EXPECT_EQ(p.blocks[i], Bytes(block.begin(), block.end()));
                continue;
            }
            // Coding must save space: a block that does not shrink has to be stored.
            EXPECT_LT(p.blocks[i].size(), block.size());
            EXPECT_TRUE(inflates_to(p.model, p.blocks[i], block)) << "block " << i;
        }
    }
}

TEST(TextRecord, TraceReplaysToTheSameRecord) {
    for (const Bytes& text : sample_texts()) {
        SCOPED_TRACE(text.size());
        Store store;
        ASSERT_TRUE(store::check_record0(store));
        StoreTrace trace;
        // Tracing must not alter the record, hence the comparison with an untraced run. The trace
        // is then replayed on a store and must yield these bytes.
        const Bytes r = text_record(text, &trace);
        EXPECT_EQ(r, text_record(text));
        const std::vector<Bytes> records{r};
        auto checked = store::check_trace(store, store::TEXT_RECORD_FUNCTION, trace, records, 1);
        EXPECT_TRUE(checked) << (checked ? "" : checked.error().text());
    }
}

TEST(TextRecord, TraceWritesCodedBytesInPiecesOf512) {
    std::mt19937 rng(5);
    Bytes text(4096);
    for (auto& b : text) b = static_cast<uint8_t>('a' + rng() % 8);
    StoreTrace trace;
    const Bytes r = text_record(text, &trace);
    const TextPieces p = split_text_record(r);
    ASSERT_FALSE(p.stored[0]);
    // The model's end is where block 0 begins. The window below stops at the block's unpadded
    // length, so writes that start in the pad are not counted.
    const uint32_t at = uint32_t{*get_be16(r, 8)} * 4;
    std::vector<size_t> sizes;
    for (const StoreOp& op : trace.ops)
        if (auto* w = std::get_if<trace::Write>(&op);
            w && w->position >= at && w->position < at + p.blocks[0].size())
            sizes.push_back(w->bytes.size());
    const size_t n = p.blocks[0].size();
    std::vector<size_t> expected;
    for (size_t j = 0; j < n; j += 512) expected.push_back(std::min<size_t>(512, n - j));
    ASSERT_GE(sizes.size(), expected.size());
    EXPECT_EQ(std::vector<size_t>(sizes.begin(), sizes.begin() + static_cast<ptrdiff_t>(expected.size())),
              expected);
}

TEST(CompressRecord, FramingAndAnEmptyList) {
    // The first chunk repeats itself and is coded; the second is too short to gain and is stored.
    // The empty list must still get a model.
    const std::vector<std::vector<Bytes>> lists = {{bytes_of("hello hello hello hello"), bytes_of("ab")}, {}};
    const Bytes r = compress_record(0x0F, bytes_of("HEAD5"), lists);
    EXPECT_EQ(r[0], 0x04);
    EXPECT_EQ(r[1], 0x0F);
    EXPECT_EQ(*get_be16(r, 2), record_check(ByteView(r).subspan(4)));
    const ByteView payload = ByteView(r).subspan(4);
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 5), bytes_of("HEAD5"));
    EXPECT_EQ(payload[5], 2);  // chunks of the first list
    EXPECT_EQ(payload[6], 0);  // the second list has none
    EXPECT_EQ(payload[7], 0);  // length 7 is odd
    // Lengths: model 1, chunk 1, chunk 2, model 2 at 8..15; then 16 is a multiple of 4.
    const uint16_t model1 = *get_be16(payload, 8);
    const uint16_t chunk1 = *get_be16(payload, 10);
    const uint16_t chunk2 = *get_be16(payload, 12);
    const uint16_t model2 = *get_be16(payload, 14);
    // Coded lengths include their pad, so they add up directly to the next offset. A stored chunk
    // records 2 although it occupies 4 bytes.
    EXPECT_EQ(model1 % 4, 0);
    EXPECT_EQ(chunk2, 2);  // stored: its own length
    EXPECT_GT(model2, 0);
    size_t at = size_t{16} + model1 + chunk1;
    EXPECT_EQ(
        Bytes(payload.begin() + static_cast<ptrdiff_t>(at), payload.begin() + static_cast<ptrdiff_t>(at + 2)),
        bytes_of("ab"));
    at += 4;  // the stored chunk, padded
    EXPECT_EQ(payload.size(), at + model2);

    // Each chunk decodes through a text record around it.
    const Bytes model_piece(payload.begin() + 16, payload.begin() + 16 + model1);
    const Bytes block_piece(payload.begin() + 16 + model1, payload.begin() + 16 + model1 + chunk1);
    // The pieces are already word-reversed and padded, and type0_record gives the model a pad
    // count of zero. Pad bytes may thus stay on it, which is why inflates_to tries shorter
    // lengths.
    const TextPieces p = split_text_record(type0_record(model_piece, block_piece));
    ASSERT_EQ(p.blocks.size(), 1u);
    EXPECT_TRUE(inflates_to(p.model, p.blocks[0], bytes_of("hello hello hello hello")));
}

TEST(Type0Record, Layout) {
    // The 36 fixed bytes plus 40 of model end at 76, which is word 0x13. Twelve block bytes move
    // that to 88, word 0x16, and the seven unused slots repeat it.
    const Bytes r = type0_record(Bytes(40, 1), Bytes(12, 2));
    ASSERT_EQ(r.size(), 88u);
    EXPECT_EQ(*get_be16(r, 8), 0x13);
    for (size_t j = 0; j < 8; ++j) EXPECT_EQ(*get_be16(r, 10 + 2 * j), 0x16);
    EXPECT_EQ(r[26], 0);
    const Bytes empty = type0_record(Bytes(40, 1), {});
    for (size_t j = 0; j < 8; ++j) EXPECT_EQ(*get_be16(empty, 10 + 2 * j), 0x13);
}

}  // namespace
}  // namespace folvane_format::deflate

namespace folvane_format::deflate {
namespace {

TEST(CountSymbols, ACountThatWrapsToZeroKeepsACode) {
    // 65536 occurrences wrap a 16-bit count to 0, the count of an unused symbol. 'a' must still
    // get a length, or its literals could not be written.
    std::vector<Token> tokens(65536, Token{0, 'a'});
    tokens.push_back({0, 'b'});
    const std::vector<std::vector<Token>> blocks{tokens};
    const Code code = count_symbols(blocks);
    EXPECT_GT(code.litlen_lengths['a'], 0);
    Bytes expected(65536, 'a');
    expected.push_back('b');
    EXPECT_EQ(oracle::inflate_piece(write_model(code), write_block(tokens, code)), expected);
}

TEST(CompressRecord, AChunkPastTheDeflateWindowNeverRefersFurtherBack) {
    std::mt19937 rng(1);
    Bytes chunk(33000);
    for (auto& b : chunk) b = static_cast<uint8_t>('a' + rng() % 8);
    // The repeated 50 bytes lie 33000 back, beyond the 32768 a deflate distance can express, so a
    // match at that distance would break decoding.
    chunk.insert(chunk.end(), chunk.begin(), chunk.begin() + 50);
    const std::vector<std::vector<Bytes>> lists{{chunk}};
    const Bytes r = compress_record(0x0F, Bytes{1, 2}, lists);
    auto rec = oracle::read_name_record(r, 2, 1);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->lists[0], std::vector<Bytes>{chunk});
}

}  // namespace
}  // namespace folvane_format::deflate
