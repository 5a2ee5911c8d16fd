#include <gtest/gtest.h>

#include <array>
#include <span>
#include <vector>

#include "css_engine/builder.hpp"
#include "css_engine/codec.hpp"
#include "format/pdb.hpp"
#include "format/utf8.hpp"

namespace folvane::css_engine::builder {
namespace {

using Bytes = std::vector<uint8_t>;

struct ByteCase {
    uint32_t code_page;
    Bytes in;
    Bytes out;
    uint64_t not_kept = 0;  // characters written as others
};

TEST(Text, EightBitRunsInEachCodePage) {
    const Bytes cafe{0x63, 0x61, 0x66, 0xE9};
    const ByteCase cases[] = {
        {mib::utf8, cafe, {0x63, 0x61, 0x66, 0xC3, 0xA9}},
        {mib::utf16be, cafe, {0, 0x63, 0, 0x61, 0, 0x66, 0, 0xE9}},
        {mib::utf16le, {0x61}, {0x61, 0}},
        {mib::windows1252, cafe, cafe},
        // 0x80 to 0x9F are the Windows-1252 characters a page means by them, not C1 controls.
        {mib::windows1252, {0x93, 0x80, 0x94}, {0x93, 0x80, 0x94}},
        {mib::utf8, {0x93, 0x80}, {0xE2, 0x80, 0x9C, 0xE2, 0x82, 0xAC}},
        {mib::none, {0x80, 0x00}, {0x80, 0x00}},
        {mib::windows1252, {0x00}, {'?'}, 1},
        // The five bytes Windows-1252 leaves undefined are written as themselves, and read so.
        {mib::windows1252, {0x81, 0x9D}, {0x81, 0x9D}},
    };
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.code_page);
        NotKept lost;
        EXPECT_EQ(text(c.code_page, c.in, lost), c.out);
        EXPECT_EQ(lost.count, c.not_kept);
    }
    NotKept lost;
    EXPECT_EQ(text(2251, Bytes{0x41}, lost).error(), BuildError::NotEstablished);
    EXPECT_EQ(text(2251, Bytes{}, lost), Bytes{});
}

struct WideCase {
    uint32_t code_page;
    std::vector<uint16_t> in;
    Bytes out;
    uint64_t not_kept = 0;
    char32_t first_lost = 0;
};

TEST(Text, WideRunsInEachCodePage) {
    const WideCase cases[] = {
        // A best-fit byte ('A' for U+0100) and '?' both stand for another character.
        {mib::windows1252, {0x20AC, 0x0100, 0x2122, 0x4E2D}, {0x80, 'A', 0x99, '?'}, 2, 0x0100},
        {mib::windows1252, {0x2264, 0x2212, 0x2248}, {'=', '-', 0x98}, 3, 0x2264},
        {mib::none, {0x4E2D, 0x00E9}, {0xE9}, 1, 0x4E2D},
        {mib::utf8, {0xD83D, 0xDE00}, {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}},
        {mib::utf8, {0x2264, 0x25BA}, {0xE2, 0x89, 0xA4, 0xE2, 0x96, 0xBA}},
        {mib::windows1252, {0xD83D, 0xDE00}, {'?'}, 1, 0x1F600},
        {mib::windows1252, {0xDE00, 0xD83D, 0x41}, {'?', '?', 'A'}, 2, 0xDE00},
        {mib::utf16le, {0x20AC}, {0xAC, 0x20}},
        {mib::us_ascii, {0xE9}, {0xE9}},
    };
    for (const WideCase& c : cases) {
        SCOPED_TRACE(c.code_page);
        NotKept lost;
        EXPECT_EQ(wide_text(c.code_page, c.in, lost), c.out);
        EXPECT_EQ(lost.count, c.not_kept);
        EXPECT_EQ(lost.first, c.first_lost);
    }
    NotKept lost;
    EXPECT_EQ(wide_text(mib::utf16be, std::vector<uint16_t>{}, lost).error(), BuildError::NotEstablished);
    EXPECT_EQ(wide_text(mib::windows1252, std::vector<uint16_t>{0x41, 0xD83D}, lost).error(),
              BuildError::NotEstablished);
}

TEST(Text, APairAcrossThePieceBoundaryIsOneCharacter) {
    std::vector<uint16_t> run(63, 'a');
    run.push_back(0xD83D);
    run.push_back(0xDE00);
    Bytes expected(63, 'a');
    expected.push_back('?');
    NotKept lost;
    EXPECT_EQ(wide_text(mib::windows1252, run, lost), expected);
    EXPECT_EQ(lost.count, 1U);
}

TEST(Text, ACharacterTheCodePageCannotHoldPutsAnAsciiTextInUtf8) {
    Builder b = make_builder();
    b.code_page = mib::windows1252;
    b.text = {'a', ' '};
    const std::vector<uint16_t> le{0x2264, 0xE9};
    ASSERT_TRUE(append_wide_text(b, le));
    EXPECT_EQ(b.code_page, mib::utf8);
    EXPECT_EQ(b.text, (Bytes{'a', ' ', 0xE2, 0x89, 0xA4, 0xC3, 0xA9}));
    ASSERT_TRUE(b.left_code_page);
    EXPECT_EQ(b.left_code_page->character, U'\u2264');
    EXPECT_EQ(b.left_code_page->code_page, mib::windows1252);
    EXPECT_EQ(b.not_kept.count, 0U);
}

TEST(Text, PastAsciiTheCodePageStaysAndTheCharactersAreCounted) {
    Builder b = make_builder();
    b.code_page = mib::windows1252;
    b.text = {0xE9};
    const std::vector<uint16_t> run{0x2264, 'x', 0x25BA};
    ASSERT_TRUE(append_wide_text(b, run));
    ASSERT_TRUE(append_wide_text(b, run));
    EXPECT_EQ(b.code_page, mib::windows1252);
    EXPECT_EQ(b.text, (Bytes{0xE9, '=', 'x', '?', '=', 'x', '?'}));
    EXPECT_FALSE(b.left_code_page);
    EXPECT_EQ(b.not_kept.count, 4U);
    EXPECT_EQ(b.not_kept.first, U'\u2264');
    // Characters of 8-bit text are those of its bytes, which the code page holds.
    const Bytes bytes{0x93, 0xE9, 0x81};
    ASSERT_TRUE(append_text(b, bytes));
    EXPECT_EQ(b.not_kept.count, 4U);
}

TEST(Codec, TheMapKeepsTheCharactersWindows1252Holds) {
    uint32_t kept = 0;
    std::vector<uint8_t> out;
    for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
        const std::array<uint16_t, 2> pair = {static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)),
                                              static_cast<uint16_t>(0xDC00 + (c & 0x3FF))};
        const uint16_t unit = static_cast<uint16_t>(c);
        const std::span<const uint16_t> units = c <= 0xFFFF ? std::span(&unit, 1) : std::span(pair);
        out.clear();
        const codec::Encoded e = codec::encode_run(units, false, out);
        ASSERT_EQ(out.size(), 1u) << c;
        if (c == 0xFFFD) {
            // Written '?', a single-byte code page's U+FFFD: never a cause to leave the code page.
            EXPECT_EQ(e.not_kept, 0u);
            EXPECT_EQ(out[0], '?');
            continue;
        }
        const bool keeps = e.not_kept == 0;
        kept += keeps ? 1U : 0U;
        if (keeps) {
            EXPECT_EQ(folvane_format::pdb::windows_1252_byte(c), out[0]) << c;
        } else if (c != 0 && folvane_format::pdb::windows_1252_byte(c)) {
            ADD_FAILURE() << "U+" << std::hex << c << " has a byte of its own but is not kept";
        } else {
            EXPECT_EQ(e.first_lost, c);
        }
    }
    // 0x01 to 0xFF but U+0000: the ASCII and Latin-1 characters, the 27 of 0x80 to 0x9F and the five
    // undefined bytes, which read back as themselves.
    EXPECT_EQ(kept, 255U);
}

// The encoder writes a character of its own byte without asking the map: over runs that mix such
// characters with every other unit of the plane, it writes and counts what the map, asked of each
// character, gives.
TEST(Codec, RunsWriteWhatTheMapGivesEachCharacter) {
    std::vector<uint16_t> run;
    uint32_t seed = 1;
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;  // the halves of pairs: their own test above
        run.push_back(static_cast<uint16_t>(c));
        // Between two units, a few of ASCII or Latin-1 (zero among them), as text has them.
        seed = seed * 1103515245u + 12345u;
        for (uint32_t k = 0; k < (seed >> 28); ++k)
            run.push_back(static_cast<uint16_t>((seed >> (k + 8)) & 0xFF));
    }
    std::vector<uint8_t> expected;
    size_t not_kept = 0;
    char32_t first_lost = 0;
    for (const uint16_t u : run) {
        const uint8_t b = codec::encode_char(u);
        expected.push_back(b != 0 ? b : static_cast<uint8_t>('?'));
        // U+FFFD is '?' in a single-byte code page: what the reading found no character for.
        if (u != folvane_format::utf8::REPLACEMENT && (b == 0 || codec::byte_character(b) != u)) {
            if (not_kept++ == 0) first_lost = u;
        }
    }
    std::vector<uint8_t> out{'x'};
    const codec::Encoded e = codec::encode_run(run, false, out);
    expected.insert(expected.begin(), 'x');
    EXPECT_EQ(e.used, run.size());
    EXPECT_EQ(out, expected);
    EXPECT_EQ(e.not_kept, not_kept);
    EXPECT_EQ(e.first_lost, first_lost);
}

TEST(Codec, TheMapHolds696Characters) {
    uint32_t mapped = 0;
    for (uint32_t c = 0; c <= 0x10FFFF; ++c) mapped += codec::encode_char(c) != 0 ? 1U : 0U;
    EXPECT_EQ(mapped, 696U);
    struct Pair {
        uint32_t scalar;
        uint8_t byte;
    };
    for (const Pair p : {Pair{0x0111, 0x64}, Pair{0x0110, 0xD0}, Pair{0x2248, 0x98}, Pair{0xFF1E, 0x3E},
                         Pair{0xFF1F, 0}, Pair{0xFF5E, 0x7E}, Pair{0x256C, 0x2B}, Pair{0x0178, 0x9F},
                         Pair{0x008D, 0x8D}, Pair{0x0080, 0}, Pair{0xFFFF, 0}, Pair{0x1F600, 0}}) {
        SCOPED_TRACE(p.scalar);
        EXPECT_EQ(codec::encode_char(p.scalar), p.byte);
    }
}

TEST(Text, DropTrailingBlankTakesOneBlank) {
    Builder b = make_builder();
    b.code_page = mib::windows1252;
    b.text = {'a', ' ', ' '};
    drop_trailing_blank(b);
    EXPECT_EQ(b.text, (Bytes{'a', ' '}));
    b.code_page = mib::utf16le;
    b.text = {0x61, 0, 0x20, 0};
    drop_trailing_blank(b);
    EXPECT_EQ(b.text, (Bytes{0x61, 0}));
    b.code_page = mib::utf16be;
    b.text = {0x20, 0};  // U+2000 read big-endian is no blank
    drop_trailing_blank(b);
    EXPECT_EQ(b.text.size(), 2U);
}

TEST(Text, ClosingAPageWritesItsLinkAndRecord) {
    Builder b = make_builder();
    b.open_page_record = 0;
    b.current_page = b.opened_page = 3;
    b.open_link_position = 0;
    b.open_link.name = 3;
    b.open_link.text_flag = 7;
    b.text = {'x', 'y'};
    close_page(b);
    ASSERT_EQ(b.links.size(), 1U);
    EXPECT_EQ(b.links[0].end, 2U);
    EXPECT_EQ(b.open_link.text_flag, 7U);
    EXPECT_EQ(b.open_link.name, kNone);
    ASSERT_EQ(b.pages.size(), 1U);
    EXPECT_EQ(b.pages[0].links, 1U);
    EXPECT_EQ(b.pages[0].end, 2U);
    EXPECT_EQ(b.link_start, kLinkRecordSize);
    close_page(b);  // nothing open: nothing written
    EXPECT_EQ(b.pages.size(), 1U);
}

}  // namespace
}  // namespace folvane::css_engine::builder
