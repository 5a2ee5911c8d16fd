/*
 * Checks how a charset is picked from a record's flags and MIB number, and how bytes in that
 * charset become UTF-8 text. Small hand-written vectors fix the edge cases: unmapped bytes,
 * sequences cut short, lone surrogates. The single-byte and multi-byte tables are compared line by
 * line with a dump that a Python script prints; the script runs once per process, the tests share
 * its output, and they skip when it is absent. The last tests cover surrogate halves in UTF-8 and
 * text fed to the decoder in pieces, where unread bytes must be carried from one piece to the
 * next.
 */
#include "format/read/charset.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "format/read/mbcs.hpp"

namespace fr = folvane_format::read;
namespace mbcs = folvane_format::read::mbcs;
using K = fr::TextCharset::Kind;

namespace {

std::vector<uint8_t> b(std::initializer_list<int> bytes) {
    std::vector<uint8_t> out;
    for (int v : bytes) out.push_back(static_cast<uint8_t>(v));
    return out;
}

std::string decode(fr::TextCharset c, std::initializer_list<int> bytes) {
    return fr::decode_text(c, b(bytes));
}

// The expected decodings that the table generator derives from Python's codecs and the
// deviations, by table; empty when python3 is missing.
const std::map<std::string, std::string>& generator_dump() {
    // A function-local static, so the script runs at the first lookup and its tables serve all
    // later ones. Every failure path returns the map empty, which callers see as a missing table.
    static const std::map<std::string, std::string> tables = [] {
        std::map<std::string, std::string> out;
        FILE* pipe =
            popen("python3 '" FOLVANE_SOURCE_DIR "/scripts/gen-charsets.py' --dump all 2>/dev/null", "r");
        if (!pipe) return out;
        std::string all;
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) all.append(buffer, n);
        // popen succeeds even without python3, because it is the shell that fails to find it; that
        // case shows up here as a nonzero exit status. A script that stops halfway is dropped here
        // too, so a partial dump is never compared.
        if (pclose(pipe) != 0) return out;
        std::istringstream lines(all);
        std::string line, current;
        while (std::getline(lines, line)) {
            // A line such as "# big5" makes big5 the current table, and the lines after it are
            // gathered under that name until the next "# " line.
            if (line.rfind("# ", 0) == 0)
                current = line.substr(2);
            else
                out[current] += line + "\n";
        }
        return out;
    }();
    return tables;
}

// Nothing is returned both when the script gave no output and when its dump has no table of this
// name; callers skip their test in either case.
std::optional<std::string> generator_dump(const std::string& table) {
    const auto& all = generator_dump();
    auto it = all.find(table);
    if (it == all.end()) return std::nullopt;
    return it->second;
}

// Two digits make a byte, so "8140" gives 81 40. An odd last digit is ignored, and stoul throws on
// text that does not start as a number.
std::vector<uint8_t> from_hex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

// The flags are weighed before the MIB number: 17 alone means shift_jis, but with 0x0008 it reads
// as utf-8 and with 0x0018 as utf-16be. Different numbers may share one table, as 12 and 2254 both
// give single-byte table 7.
TEST(Charsets, ChosenFromRecord0) {
    const struct {
        uint16_t flags, mib;
        fr::TextCharset expected;
        const char* name;
    } cases[] = {
        {0x0018, 17, {K::Utf16Be, 0}, "utf-16be"},
        {0x0008, 17, {K::Utf8, 0}, "utf-8"},
        {0, 12, {K::SingleByte, 7}, "windows-1254"},
        {0, 2254, {K::SingleByte, 7}, "windows-1254"},
        {0, 1, {K::Windows1252, 0}, "cp1252"},
        {0, 2252, {K::Windows1252, 0}, "cp1252"},
        {0, 106, {K::Utf8, 0}, "utf-8"},
        {0, 1013, {K::Utf16Be, 0}, "utf-16be"},
        {0, 1015, {K::Utf16Le, 0}, "utf-16le"},
        {0, 17, {K::MultiByte, 0}, "shift_jis"},
        {0, 2025, {K::MultiByte, 3}, "gb18030"},
        {0, 2101, {K::MultiByte, 4}, "big5"},
        {0, 2084, {K::SingleByte, 9}, "koi8-r"},
        {0, 8000, {K::SingleByte, 18}, "mib-8000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << "/" << c.mib);
        EXPECT_EQ(fr::charset_of(c.flags, c.mib), c.expected);
        EXPECT_EQ(fr::charset_of(c.flags, c.mib).name(), c.name);
    }
    EXPECT_EQ(fr::charset_of(0x10, 0).unit_size(), 2u);
    EXPECT_EQ(fr::charset_of(0, 17).unit_size(), 1u);
    // Accepted and refused numbers are neighbours (2 and 3, 12 and 13, 1015 and 1016, 2258 and
    // 2259, 7999 and 8000), so a range bound off by one fails here.
    for (uint16_t mib : std::initializer_list<uint16_t>{3, 12, 17, 106, 1015, 2026, 2250, 2258, 8000})
        EXPECT_TRUE(fr::dizev_decodes_mib(mib)) << mib;
    for (uint16_t mib : std::initializer_list<uint16_t>{0, 2, 13, 39, 1016, 2259, 7999})
        EXPECT_FALSE(fr::dizev_decodes_mib(mib)) << mib;
    EXPECT_EQ(fr::single_byte_index(11), 6);
    EXPECT_EQ(fr::single_byte_index(2088), 10);
    // 106 is a decodable number, but as UTF-8, so it has no single-byte table.
    EXPECT_EQ(fr::single_byte_index(106), std::nullopt);
}

TEST(Charsets, Vectors) {
    const fr::TextCharset iso2{K::SingleByte, 0}, sjis{K::MultiByte, 0}, eucjp{K::MultiByte, 1},
        gb{K::MultiByte, 3}, be{K::Utf16Be, 0}, le{K::Utf16Le, 0}, u8{K::Utf8, 0};
    EXPECT_EQ(decode(iso2, {0x80, 0x81, 0x9F, 0x41, 0xA1}), "???A\xC4\x84");
    EXPECT_EQ(decode(sjis, {0x81, 0x60}), "\xEF\xBD\x9E");  // U+FF5E
    EXPECT_EQ(decode(sjis, {0x87, 0x40}), "\xE2\x91\xA0");  // U+2460
    // The lead byte F0 has no character with 40, so it alone becomes '?' and 40 is read again as
    // '@'. In EUC-JP below, 8E E0 is consumed whole and gives one '?'.
    EXPECT_EQ(decode(sjis, {0xF0, 0x40}), "?@");
    EXPECT_EQ(decode(sjis, {0xB1, 0x80}), "\xEF\xBD\xB1\xC2\x80");  // half-width katakana, then 0x80
    EXPECT_EQ(decode(eucjp, {0x8E, 0xE0}), "?");
    // A three-byte sequence cut off by the end of the input is dropped without a replacement.
    EXPECT_EQ(decode(eucjp, {0x41, 0x8F, 0xA2}), "A");
    EXPECT_EQ(decode(eucjp, {0x8F, 0xA2, 0xB7}), "\xEF\xBD\x9E");
    EXPECT_EQ(decode(gb, {0x81, 0x30, 0x81, 0x30}), "\xC2\x80");
    EXPECT_EQ(decode(gb, {0x90, 0x30, 0x81, 0x30}), "\xF0\x90\x80\x80");
    EXPECT_EQ(decode(gb, {0x80}), "\xE2\x82\xAC");
    // GB18030 assigns this sequence to U+FFFF, a noncharacter; it gives one '?' for its four
    // bytes.
    EXPECT_EQ(decode(gb, {0x84, 0x31, 0xA4, 0x39}), "?");
    EXPECT_EQ(decode({K::MultiByte, 2}, {0xA1, 0xA9}), "&");
    EXPECT_EQ(decode({K::MultiByte, 4}, {0x80, 0xFF, 0xA4, 0x40}), "\xE2\x82\xAC?\xE4\xB8\x80");
    // A high surrogate with no low one after it becomes U+FFFD, and the unit that follows is still
    // read by itself. The expected literal is split because 'A' is a hex digit and would otherwise
    // join the escape before it.
    EXPECT_EQ(decode(be, {0xD8, 0x00, 0x00, 0x41}),
              "\xEF\xBF\xBD"
              "A");
    EXPECT_EQ(decode(le, {0x00, 0xD8, 0x41, 0x00}),
              "\xEF\xBF\xBD"
              "A");
    EXPECT_EQ(decode(le, {0x00, 0x00}), "?");
    EXPECT_EQ(decode(le, {0x41, 0x00, 0x00, 0xD8}), "A");  // a high surrogate last is dropped
    EXPECT_EQ(decode(be, {0xD8, 0x3D, 0xDE, 0x00}), "\xF0\x9F\x98\x80");
    // An odd byte at the end gives U+FFFD in big-endian text but is dropped in little-endian text,
    // as the next line shows.
    EXPECT_EQ(decode(be, {0, 0x41, 0, 0x42, 0}), "AB\xEF\xBF\xBD");
    EXPECT_EQ(decode(le, {0x41, 0, 0x42, 0, 0x43}), "AB");
    // E2 82 is a valid start of a sequence, so both bytes share one U+FFFD. 80 cannot follow F0,
    // so F0, 80 and 80 get one each.
    EXPECT_EQ(decode(u8, {0x41, 0xE2, 0x82, 0x42, 0xF0, 0x80, 0x80, 0xC3, 0xA9}),
              "A\xEF\xBF\xBD"
              "B\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xC3\xA9");
    // The zero byte is kept here, unlike the zero unit of UTF-16LE above, so the expected string
    // needs its length, 6, to include it.
    EXPECT_EQ(decode({K::Windows1252, 0}, {0x93, 0x81, 0x00}), std::string("\xE2\x80\x9C\xC2\x81\0", 6));
    EXPECT_EQ(decode({K::SingleByte, 9}, {0x41, 0xC1}), "A\xD0\xB0");
}

TEST(Charsets, LengthMismatches) {
    const std::vector<uint8_t> sjis = b({0x41, 0x81, 0x20, 0x82, 0xA0});
    EXPECT_TRUE(mbcs::length_mismatches(mbcs::Charset::ShiftJis, sjis, 0).empty());
    const std::vector<uint8_t> euc = b({0x41, 0x8E, 0xE0, 0x42});
    EXPECT_EQ(mbcs::length_mismatches(mbcs::Charset::EucJp, euc, 100),
              (std::vector<mbcs::Mismatch>{{101, 2}}));
    // The pair 8E E0 starts at index 1, so the reported position is the base plus 1. This base
    // puts it on the largest 32-bit value, the last one before a wrap.
    EXPECT_EQ(mbcs::length_mismatches(mbcs::Charset::EucJp, euc, 0xFFFFFFFEu),
              (std::vector<mbcs::Mismatch>{{0xFFFFFFFFu, 2}}));
    // GB18030: U+0080 has no shorter form; a four-byte ASCII letter does.
    EXPECT_TRUE(mbcs::length_mismatches(mbcs::Charset::Gb18030, b({0x81, 0x30, 0x81, 0x30}), 0).empty());
    EXPECT_TRUE(mbcs::length_mismatches(mbcs::Charset::Gb18030, b({0x90, 0x30, 0x81, 0x30}), 0).empty());
}

TEST(Charsets, SingleByteTablesAgreeWithPythonCodecs) {
    // The nineteen of a document's text, then the two of a page's reading.
    for (uint8_t table = 0; table < 21; ++table) {
        // The table number is widened to int because a uint8_t would be streamed as a character.
        SCOPED_TRACE(
            (testing::Message() << fr::TextCharset{K::SingleByte, table}.name() << " " << int{table}));
        auto dump = generator_dump(std::to_string(table));
        if (!dump) GTEST_SKIP() << "python3 is not available";
        std::istringstream lines(*dump);
        std::string hex, code;
        int checked = 0;
        while (lines >> hex >> code) {
            const auto byte = static_cast<uint8_t>(std::stoul(hex, nullptr, 16));
            ASSERT_EQ(mbcs::single_byte(table, byte), std::stoul(code, nullptr, 16)) << "byte " << hex;
            ++checked;
        }
        // The loop above would pass on an empty or shortened dump, so the count of compared lines
        // is checked as well.
        EXPECT_EQ(checked, 255);
    }
}

TEST(Charsets, MultiByteTablesAgreeWithPythonCodecs) {
    using R = mbcs::Reading;
    // EUC-KR is checked under both readings, each against its own dump. EUC-JP has two dumps for
    // the same charset and reading.
    const struct {
        const char* table;
        mbcs::Charset charset;
        R reading;
    } tables[] = {{"shift_jis", mbcs::Charset::ShiftJis, R::Page},
                  {"euc_jp_0208", mbcs::Charset::EucJp, R::Document},
                  {"euc_jp_0212", mbcs::Charset::EucJp, R::Document},
                  {"euc_kr", mbcs::Charset::EucKr, R::Page},
                  {"euc_kr_document", mbcs::Charset::EucKr, R::Document},
                  {"gb18030_two", mbcs::Charset::Gb18030, R::Document},
                  {"gb18030_four", mbcs::Charset::Gb18030, R::Document},
                  {"big5", mbcs::Charset::Big5, R::Document}};
    for (const auto& t : tables) {
        SCOPED_TRACE(t.table);
        auto dump = generator_dump(t.table);
        if (!dump) GTEST_SKIP() << "python3 is not available";
        std::istringstream lines(*dump);
        std::string hex, code;
        size_t checked = 0, mapped = 0;
        while (lines >> hex >> code) {
            const auto seq = from_hex(hex);
            const auto step = mbcs::decode(t.charset, seq, t.reading);
            // Code 0 marks a sequence with no character. For F0 40 with code 0, a Page reading
            // must take 1 byte and a Document reading 2. seq[1] is touched only for such a
            // sequence under Page, so those lines need at least two bytes.
            const auto want = static_cast<char32_t>(std::stoul(code, nullptr, 16));
            // A page's reading reads the ASCII byte of a pair that is no character again.
            ASSERT_EQ(step.taken, want == 0 && t.reading == R::Page && seq[1] < 0x80 ? 1 : seq.size()) << hex;
            ASSERT_EQ(step.code, want) << hex;
            ++checked;
            mapped += want != 0;
        }
        // Guards against a dump that is empty or maps almost nothing, which the loop would accept.
        EXPECT_GT(mapped, 1000u) << checked;
    }
}

// The css engine writes a character past U+FFFF as its two UTF-16 halves, three bytes each: a high
// half followed by a low one reads as that character, and a lone half of either kind stays invalid,
// one U+FFFD for each byte of it as for any other ill-formed bytes.
TEST(Charsets, Utf8HalvesOfOneCharacterReadAsIt) {
    const std::string replaced = "\xEF\xBF\xBD";
    const std::string lone = replaced + replaced + replaced;
    // In the first case ED A0 BD is D83D and ED B8 80 is DE00, which combine as 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600. With two high halves in a row, the first is replaced and the second
    // must still pair with the low half.
    const struct {
        std::vector<uint8_t> bytes;
        std::string text;
    } kCases[] = {
        {b({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), "\xF0\x9F\x98\x80"},  // U+1F600
        {b({0xED, 0xA0, 0xB4, 0xED, 0xB4, 0x9E}), "\xF0\x9D\x84\x9E"},  // U+1D11E
        {b({0xED, 0xAF, 0xBF, 0xED, 0xBF, 0xBF}), "\xF4\x8F\xBF\xBF"},  // U+10FFFF
        {b({0x41, 0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80, 0x42}),
         "A\xF0\x90\x80\x80"
         "B"},
        {b({0xED, 0xA0, 0xBD, 0x41}), lone + "A"},               // a lone high half
        {b({0xED, 0xB8, 0x80, 0x41}), lone + "A"},               // a lone low half
        {b({0xED, 0xA0, 0xBD}), lone},                           // a high half at the end
        {b({0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD}), lone + lone},  // low before high
        {b({0xED, 0xA0, 0xBD, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), lone + "\xF0\x9F\x98\x80"},
        {b({0xED, 0xA0, 0xBD, 0xED, 0xB8}), lone + replaced + replaced},  // the low half cut short
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(fr::decode_utf8(c.bytes), c.text);
        EXPECT_EQ(fr::decode_text({K::Utf8, 0}, c.bytes), c.text);
    }
}

namespace {

// The code points of `bytes` read in pieces of `size` bytes, each piece's unread end put before
// the next.
std::vector<char32_t> utf8_in_pieces(const std::vector<uint8_t>& bytes, size_t size) {
    // `size` must be above zero or the loop never advances. With pieces of 2, the text 41 C3 A9
    // first yields U+0041 and leaves C3 pending; the next piece completes C3 A9 as U+00E9.
    std::vector<char32_t> out;
    std::vector<uint8_t> pending;
    for (size_t at = 0; at < bytes.size(); at += size) {
        pending.insert(pending.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + size)));
        // True says that more bytes may follow, so an unfinished sequence is left unread instead
        // of replaced. The return value counts the bytes consumed, and just those are erased.
        const size_t used = fr::decode_utf8_code_points(pending, out, true);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
    }
    // False ends the text: whatever is still pending must now be consumed in full, with ill-formed
    // remains replaced.
    EXPECT_EQ(fr::decode_utf8_code_points(pending, out, false), pending.size());
    return out;
}

}  // namespace

// A text read in pieces, each cut anywhere (inside a sequence, between the two halves of a
// character past U+FFFF, inside an ill-formed run), reads as the whole text.
TEST(Charsets, Utf8InPiecesReadsAsTheWholeText) {
    // The text ends in the cut sequence E2 82, so the closing call always has to settle something
    // that no later piece completes.
    const std::vector<uint8_t> text =
        b({0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0xED, 0xA0,
           0xBD, 0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD, 0x41, 0xE0, 0x80, 0xAF, 0xF4,
           0x90, 0x80, 0x80, 0xC3, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0xFF, 0xE2, 0x82});
    const std::vector<char32_t> whole = fr::decode_utf8_code_points(text);
    // Sizes run from single bytes, which cut at every position, up to the full length, where one
    // piece holds the whole text.
    for (size_t size = 1; size <= text.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_EQ(utf8_in_pieces(text, size), whole);
    }
}
