/*
 * Checks the Palm Doc compressor and its decoders against separate implementations. Sample texts
 * go through `compress`, whose output must equal that of a slow search written here and must come
 * back through both the oracle's decoder and `decompress`. Damaged records pin down which error
 * ends decoding and how much text is kept, and reading in pieces must agree with `decompress` on
 * the same streams. The last test wraps compressed records in a database for an external program
 * to read, when it is installed. Random inputs come from fixed seeds, so a failure repeats.
 */
#include "format/palmdoc.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "format/pdb.hpp"
#include "oracle.hpp"

namespace folvane_format::palmdoc {
namespace {

Bytes bytes_of(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// The compression exactly as its rules read, trying every earlier start.
Bytes compress_by_the_rules(ByteView t) {
    Bytes out;
    size_t p = 0;
    const size_t n = t.size();
    while (p < n) {
        // A reference needs earlier text to point at and at least 3 bytes to replace, since its
        // 3-bit length field counts from 3 and so ends at 10.
        if (p > 0 && n - p >= 3) {
            const size_t limit = std::min<size_t>(10, n - p);
            size_t best = 0, best_d = 0;
            // The test runs before the decrement, so the starts are p-1 down to the bound itself:
            // at p = 3 they are 2, 1, 0, and at p = 3000 the last is 953, a distance of 2047, the
            // most 11 bits hold.
            for (size_t s = p; s-- > (p > 2047 ? p - 2047 : 0);) {
                size_t len = 0;
                while (len < limit && t[s + len] == t[p + len]) ++len;
                // Strictly longer, so among equal matches the nearest start wins, as it was tried
                // first.
                if (len > best) {
                    best = len;
                    best_d = p - s;
                    if (len == limit) break;
                }
            }
            if (best >= 3) {
                // In "abcabcabc" at p = 3 the distance is 3 and the length 6, the copy running
                // into its own output: 0x8000 | 3 << 3 | 3 = 0x801B.
                put_be16(out, static_cast<uint16_t>(0x8000u | (best_d << 3) | (best - 3)));
                p += best;
                continue;
            }
        }
        const uint8_t b = t[p];
        // These values mean something else to a decoder when they stand alone: 01..08 announce a
        // run, and 80 and up begin a reference or a space pair. They have to travel inside a run.
        auto run = [](uint8_t x) { return (x >= 1 && x <= 8) || x >= 0x80; };
        // The folded byte must land in C0..FF, which limits the second character to 40..7F: " A"
        // becomes C1, while " 1" would become B1, a reference, and stays two bytes.
        if (b == 0x20 && p + 1 < n && t[p + 1] >= 0x40 && t[p + 1] < 0x80) {
            out.push_back(static_cast<uint8_t>(t[p + 1] | 0x80));
            p += 2;
        } else if (run(b)) {
            // The run grows without looking for a match at its later bytes. Nine bytes of 0x80
            // give a run of 8, then a run of 1, because a single remaining byte is too short for a
            // reference.
            size_t c = 1;
            while (c < 8 && p + c < n && run(t[p + c])) ++c;
            out.push_back(static_cast<uint8_t>(c));
            out.insert(out.end(), t.begin() + static_cast<ptrdiff_t>(p),
                       t.begin() + static_cast<ptrdiff_t>(p + c));
            p += c;
        } else {
            out.push_back(b);
            ++p;
        }
    }
    return out;
}

TEST(PalmDoc, Vectors) {
    struct Case {
        Bytes in;
        Bytes out;
    };
    // The last two rows of 'a' show overlapping copies at distance 1: after one literal, 10 bytes
    // leave a length of 9 (0x800E) and 11 bytes leave 10 (0x800F), the longest there is.
    const Case cases[] = {
        {{}, {}},
        {bytes_of("aa"), bytes_of("aa")},
        {bytes_of("abcabcabc"), {0x61, 0x62, 0x63, 0x80, 0x1B}},
        {bytes_of(" A"), {0xC1}},
        {bytes_of(" 1"), {0x20, 0x31}},
        {{0xE9, 0xE8, 0x41}, {0x02, 0xE9, 0xE8, 0x41}},
        {Bytes(9, 0x80), {0x08, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x80}},
        {{0x78, 0x20, 0x41, 0x78, 0x20, 0x41}, {0x78, 0xC1, 0x80, 0x18}},
        {Bytes(10, 0x61), {0x61, 0x80, 0x0E}},
        {Bytes(11, 0x61), {0x61, 0x80, 0x0F}},
        {bytes_of("xyzQxyzRxyz"), {'x', 'y', 'z', 'Q', 0x80, 0x20, 'R', 0x80, 0x20}},  // nearer copy
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.in));
        EXPECT_EQ(compress(c.in), c.out);
    }
}

std::vector<Bytes> samples() {
    std::mt19937 rng(42);
    std::vector<Bytes> texts;
    const char* words[] = {"the ",    "Wren ", "sings ",  "in ",        "a ",
                           "hedge, ", "and ",  "robin\n", "\xE9t\xE9 ", "Zebra "};
    // Lengths 1 and 2 are too short for any reference, 2048 and 2049 let a start fall just outside
    // the 2047-byte reach, and 4096 is a full record.
    for (size_t n : {1u, 2u, 3u, 17u, 100u, 1000u, 2048u, 2049u, 4095u, 4096u}) {
        Bytes prose, noise, low;
        while (prose.size() < n) {
            const char* w = words[rng() % std::size(words)];
            prose.insert(prose.end(), w, w + std::strlen(w));
        }
        prose.resize(n);
        for (size_t i = 0; i < n; ++i) noise.push_back(static_cast<uint8_t>(rng()));
        // Only four different bytes occur, the space and 'A' twice as often as the others, so
        // runs, space pairs and short matches meet in many orders.
        for (size_t i = 0; i < n; ++i) low.push_back(static_cast<uint8_t>("\x01\x20\x41\x80 A"[rng() % 6]));
        texts.push_back(prose);
        texts.push_back(noise);
        texts.push_back(low);
    }
    return texts;
}

// Equality with the slow search fixes the exact bytes, not just that the text survives; the two
// decoders then guard against a mistake shared by both compressors.
TEST(PalmDoc, SameAsTryingEveryStartAndDecodesBack) {
    for (const Bytes& t : samples()) {
        SCOPED_TRACE(t.size());
        const Bytes c = compress(t);
        EXPECT_EQ(c, compress_by_the_rules(t));
        EXPECT_EQ(oracle::palmdoc_decode(c), t);
        Bytes ours;
        EXPECT_EQ(decompress(c, ours), Damage::None);
        EXPECT_EQ(ours, t);
    }
}

TEST(PalmDoc, DamageEndsTheRecordAndKeepsWhatItGave) {
    struct Case {
        Bytes record;
        size_t max_size;
        Damage damage;
        std::string_view kept;
    };
    // Text decoded before the damage is kept, including the part of a literal run that was there.
    // With a limit of 2 the third byte is still given before TooLong is reported.
    const Case cases[] = {
        {{'a', 0x03, 'b', 'c'}, SIZE_MAX, Damage::TruncatedLiteral, "abc"},
        {{'a', 'b', 0x80}, SIZE_MAX, Damage::TruncatedReference, "ab"},
        {{'a', 0x80, 0x10}, SIZE_MAX, Damage::ReferenceBeforeRecord, "a"},  // distance 2, one byte so far
        {{'a', 0x80, 0x00}, SIZE_MAX, Damage::ReferenceBeforeRecord, "a"},  // distance 0
        {{'a', 'b', 0x80, 0x12}, SIZE_MAX, Damage::None, "abababa"},        // distance 2, length 5
        {{'x', 0xC1}, SIZE_MAX, Damage::None, "x A"},
        {{'a', 'b', 'c'}, 2, Damage::TooLong, "abc"},
    };
    for (const Case& c : cases) {
        // The '<' shows that decoding appends, and that distances count from the record's own
        // text: for 'a' then distance 2, the '<' would otherwise be a valid source.
        Bytes out = bytes_of("<");
        EXPECT_EQ(decompress(c.record, out, c.max_size), c.damage);
        EXPECT_EQ(out, bytes_of("<" + std::string(c.kept)));
    }
}

// A record read in pieces of `size` bytes by a reader that keeps only the text a back-reference
// reaches: the text it gives, piece after piece, and the damage that ended it.
std::pair<Bytes, Damage> decompress_in_pieces(ByteView record, size_t size) {
    // `given` collects the whole text, `text` is the window that references read from, and `cut`
    // holds compressed bytes not used yet.
    Bytes given, text, cut;
    for (size_t at = 0; at < record.size();) {
        const ByteView piece = record.subspan(at, std::min(size, record.size() - at));
        at += piece.size();
        cut.insert(cut.end(), piece.begin(), piece.end());
        const size_t before = text.size();
        // The last argument is true only for the final piece. Before that, an item cut by the
        // piece's end is no damage: its bytes stay in `cut` and are tried again with the next
        // piece.
        const Piece part = decompress_piece(cut, text, at == record.size());
        // Copied before the damage check, so the text ahead of the damage is returned, and before
        // the trim below, which would make `before` meaningless.
        given.insert(given.end(), text.begin() + static_cast<std::ptrdiff_t>(before), text.end());
        if (part.damage != Damage::None) return {given, part.damage};
        cut.erase(cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(part.used));
        // Until the first trim `text` is the record's full text, so a distance reaching before the
        // record still shows. After it, MAX_DISTANCE bytes remain and an 11-bit distance cannot
        // reach further back.
        if (text.size() > MAX_DISTANCE) text.erase(text.begin(), text.end() - MAX_DISTANCE);
    }
    return {given, Damage::None};
}

// Pieces of any size, cut inside a literal run or a back-reference, give what the whole record
// gives, damage included, though the reader keeps only the text's last 2047 bytes.
TEST(PalmDoc, ARecordInPiecesGivesWhatTheWholeGives) {
    std::vector<Bytes> records{{'a', 0x03, 'b', 'c'},
                               {'a', 'b', 0x80},
                               {'a', 0x80, 0x10},
                               {'a', 'b', 0x80, 0x12},
                               {0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0x80, 0x0F}};
    Bytes joined;  // one record of every sample's stream: its text passes 2047 bytes many times
    for (const Bytes& t : samples()) {
        const Bytes c = compress(t);
        records.push_back(c);
        // Streams can be joined because a reference holds a distance back, not a position, and
        // each stream's references stay within its own text. The samples add up to 40233 bytes of
        // text.
        joined.insert(joined.end(), c.begin(), c.end());
    }
    records.push_back(joined);
    std::mt19937 rng(7);
    for (int k = 0; k < 20; ++k) {
        Bytes noise(static_cast<size_t>(rng() % 300));
        for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
        records.push_back(noise);
    }
    for (const Bytes& record : records) {
        SCOPED_TRACE(record.size());
        Bytes whole;
        const Damage damage = decompress(record, whole);
        for (const size_t size : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}}) {
            SCOPED_TRACE(size);
            const auto [given, piece_damage] = decompress_in_pieces(record, size);
            EXPECT_EQ(piece_damage, damage);
            EXPECT_EQ(given, whole);
        }
    }
}

// A Palm Doc text: record 0 (version 2, text length, record count, record size 4096), then the
// compressed records of 4096 bytes.
Bytes palm_doc(const Bytes& text) {
    PdbFile f;
    f.title = "Oracle";
    f.type = pdb::TEXT_TYPE;
    f.creator = pdb::TEXT_CREATOR;
    f.fixed_dates = false;
    Bytes r0;
    put_be16(r0, 2);
    put_be16(r0, 0);
    put_be32(r0, static_cast<uint32_t>(text.size()));
    // Rounded up: 9000 bytes make (9000 + 4095) / 4096 = 3 records, the last of 808 bytes.
    put_be16(r0, static_cast<uint16_t>((text.size() + RECORD_SIZE - 1) / RECORD_SIZE));
    put_be16(r0, RECORD_SIZE);
    put_be32(r0, 0);
    f.records.push_back(r0);
    // Each record is compressed alone, so no reference crosses into the one before.
    for (size_t at = 0; at < text.size(); at += RECORD_SIZE)
        f.records.push_back(compress(ByteView(text).subspan(at, std::min(RECORD_SIZE, text.size() - at))));
    return *pdb::write(f);
}

TEST(PalmDoc, Txt2pdbdocReadsItBack) {
    if (std::system("command -v txt2pdbdoc >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "txt2pdbdoc is not installed";
    // The process id keeps test runs going on at the same time out of each other's files.
    const auto dir =
        std::filesystem::temp_directory_path() / ("folvane-palmdoc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::mt19937 rng(9);
    Bytes book;
    const char* words[] = {"The ",    "wren ", "sings ",   "in ",      "a ",
                           "hedge; ", "and ",  "robin.\n", "caf\xE9 ", "\x93quoted\x94 "};
    while (book.size() < 50000) {
        const char* w = words[rng() % std::size(words)];
        book.insert(book.end(), w, w + std::strlen(w));
    }
    for (const Bytes& text : {book, Bytes(bytes_of("short text")), Bytes(9000, 'z')}) {
        SCOPED_TRACE(text.size());
        const auto pdb_path = dir / "doc.pdb";
        const auto txt_path = dir / "doc.txt";
        {
            const Bytes db = palm_doc(text);
            // The stream is a temporary, destroyed at the end of this statement, so the file is
            // flushed and closed before the program opens it.
            std::ofstream(pdb_path, std::ios::binary)
                .write(reinterpret_cast<const char*>(db.data()), static_cast<std::streamsize>(db.size()));
        }
        // Output left from the previous text must not be mistaken for this one's.
        std::filesystem::remove(txt_path);
        const std::string cmd =
            "txt2pdbdoc -d '" + pdb_path.string() + "' '" + txt_path.string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::ifstream in(txt_path, std::ios::binary);
        const Bytes back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(back, text);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace folvane_format::palmdoc
