/*
 * Checks the bytes the database writer puts at given offsets, then the conversions of names,
 * Windows-1252 text and dates on their own. `sdoc` builds the input of the writer tests, and a
 * test that needs clock dates or another type changes fields before calling `write`. The expected
 * offsets follow from one layout: 78 bytes of header, 8 for each record, 2 more bytes, the app
 * info if there is one, then the records' data. The conversion tests are tables that mix plain
 * values with the limits where a result is cut, clamped or refused.
 */
#include "format/pdb.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "format/clock.hpp"

namespace folvane_format::pdb {
namespace {

// Leaves `fixed_dates` at its default, which the tests below rely on: the date fields then hold 1
// and two writes of the same input are identical.
PdbFile sdoc(std::string title, std::vector<Bytes> records) {
    PdbFile f;
    f.title = std::move(title);
    f.records = std::move(records);
    f.type = SDOC_TYPE;
    f.creator = SDOC_CREATOR;
    return f;
}

TEST(PdbWrite, EmptyDatabaseIs80Bytes) {
    auto bytes = write(sdoc("T", {}));
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 80u);
    EXPECT_EQ((*bytes)[0], 'T');
    EXPECT_EQ(*get_be32(*bytes, 36), 1u);
    EXPECT_EQ(*get_be32(*bytes, 40), 1u);
    EXPECT_EQ(std::string(bytes->begin() + 60, bytes->begin() + 68), "SDocZazI");
    EXPECT_EQ(*get_be16(*bytes, 76), 0);
}

TEST(PdbWrite, FixedDatesLayout) {
    const PdbFile f = sdoc("Field guide", {{1, 2, 3}, {}, {4}});
    auto a = write(f);
    auto b = write(f);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    const Bytes& d = *a;
    // Three entries of 8 bytes and 4 bytes of data. The data begins at 78 + 24 + 2 = 104, the
    // 3-byte record ends at 107, and the file at 108.
    ASSERT_EQ(d.size(), 80u + 24 + 4);
    EXPECT_EQ(*get_be32(d, 52), 0u);  // no appInfo
    EXPECT_EQ(*get_be32(d, 68), 0u);  // seed
    EXPECT_EQ(*get_be32(d, 78), 104u);
    EXPECT_EQ(*get_be32(d, 86), 107u);  // the empty record shares the next one's offset
    EXPECT_EQ(*get_be32(d, 94), 107u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(*get_be32(d, 82 + 8 * i), i);  // attributes 0, id i
    EXPECT_EQ(*get_be16(d, 102), 0);
    EXPECT_EQ((Bytes(d.begin() + 104, d.end())), (Bytes{1, 2, 3, 4}));
}

TEST(PdbWrite, ClockDatesAndAppInfo) {
    PdbFile f = sdoc("x", {{9}, {8}, {7}});
    f.type = TEXT_TYPE;
    f.creator = TEXT_CREATOR;
    f.fixed_dates = false;
    f.app_info = Bytes{0xAA, 0xBB};
    auto bytes = write(f, 0x12345678);
    ASSERT_TRUE(bytes);
    const Bytes& d = *bytes;
    EXPECT_EQ(*get_be32(d, 36), 0x12345678u);
    EXPECT_EQ(*get_be32(d, 40), 0x12345678u);
    // With clock dates the record ids are the odd numbers 1, 3, 5, and the seed is the next of the
    // series, 7. With fixed dates the ids count from 0 and the seed stays 0.
    EXPECT_EQ(*get_be32(d, 68), 7u);
    // The app info sits between the list and the first record, so its 2 bytes move the records
    // from 104 to 106.
    EXPECT_EQ(*get_be32(d, 52), 104u);
    EXPECT_EQ(*get_be32(d, 78), 106u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(*get_be32(d, 82 + 8 * i), 2 * i + 1);
    EXPECT_EQ(std::string(d.begin() + 60, d.begin() + 68), "TEXtREAd");
    EXPECT_EQ((Bytes(d.begin() + 104, d.end())), (Bytes{0xAA, 0xBB, 9, 8, 7}));
}

TEST(PdbWrite, RecordLimitIsAnErrorWithItsReason) {
    // The count is a 16-bit field, so 65535 is the last value that fits. Empty records are enough
    // to reach it; one more must give an error that carries the count asked for.
    PdbFile f = sdoc("t", std::vector<Bytes>(65535));
    ASSERT_TRUE(write(f));
    f.records.emplace_back();
    auto r = write(f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (WriteError{WriteError::Reason::TooManyRecords, 65536}));
    EXPECT_EQ(r.error().message(), "a Palm database holds at most 65535 records, this one has 65536");
}

TEST(PdbWrite, NameField) {
    // The characters the name does not hold as themselves are counted among those it keeps: the
    // cut takes the others whole.
    struct Case {
        const char* title;
        Bytes name;
        uint64_t not_held = 0;
        char32_t first = 0;
    };
    // The field is 32 bytes with a closing zero, so 31 remain for the name. After 30 digits an
    // arrow becomes "<-", of which only '<' fits, and it still counts as not held; after 31 digits
    // the omega is cut whole and does not count. The euro sign has a byte of its own, 0x80, and is
    // not counted either.
    const Case cases[] = {
        {"a\u2192b", {0x61, 0x2D, 0x3E, 0x62}, 1, U'\u2192'},
        {"x\u2260y", {0x78, 0x21, 0x3D, 0x79}, 1, U'\u2260'},
        {"\u200B\u200B", {}, 2, U'\u200B'},
        {"\u03A9mega \u20AC", {'?', 'm', 'e', 'g', 'a', ' ', 0x80}, 1, U'\u03A9'},
        {"0123456789012345678901234567890",
         Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4', '5',
               '6', '7', '8', '9', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0'}},
        {"012345678901234567890123456789\u2190",
         Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4', '5',
               '6', '7', '8', '9', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '<'},
         1, U'\u2190'},
        {"0123456789012345678901234567890\u03A9",
         Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4', '5',
               '6', '7', '8', '9', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        auto d = write(sdoc(c.title, {}));
        ASSERT_TRUE(d);
        Bytes expected = c.name;
        expected.resize(32, 0);
        EXPECT_EQ(Bytes(d->begin(), d->begin() + 32), expected);
        // `write` and `database_name` must give the same field, or a warning based on one would
        // not match the file made by the other.
        const DatabaseName name = database_name(c.title);
        EXPECT_EQ(Bytes(name.field.begin(), name.field.end()), expected);
        EXPECT_EQ(name.not_held, c.not_held);
        EXPECT_EQ(name.first_not_held, c.not_held == 0 ? std::nullopt : std::optional(c.first));
    }
}

TEST(Windows1252, MappingInPlaceShrinksTheTextItself) {
    // Each piece where the text shrinks under its own bytes, at every place of an 8-byte word and
    // twice, so that the second is written further back than it was read.
    struct Case {
        std::string_view utf8;
        std::string_view cp1252;
    };
    // A whole character without a counterpart gives a single '?', even one of four UTF-8 bytes,
    // while the broken "\xE2\x82" gives one for each byte. The zero-width characters give nothing
    // at all.
    constexpr Case kCases[] = {
        {"\u20AC", "\x80"}, {"\u00E9", "\xE9"}, {"\u2190", "<-"}, {"\u2260", "!="},
        {"\u200B", ""},     {"\uFEFF", ""},     {"\u4E2D", "?"},  {"\xF0\x9F\x98\x80", "?"},
        {"\xC3", "?"},      {"\xE2\x82", "??"}, {"\x80", "?"},    {"\u2212", "-"},
    };
    for (const Case& c : kCases) {
        for (size_t lead = 0; lead < 17; ++lead) {
            SCOPED_TRACE(testing::Message() << c.cp1252 << " after " << lead);
            const std::string pad(lead, 'a');
            // With the euro sign, 3 bytes shrink to 1: the digits move back by 2 places and the
            // closing padding by 4, over bytes that have already been read.
            std::string text = pad + std::string(c.utf8) + "0123456789" + std::string(c.utf8) + pad + "z";
            const std::string expected =
                pad + std::string(c.cp1252) + "0123456789" + std::string(c.cp1252) + pad + "z";
            EXPECT_EQ(to_windows_1252(text), Bytes(expected.begin(), expected.end()));
            // Told or not that the padding before the character is ASCII, the mapping is the same.
            for (const size_t ascii_end : {size_t{0}, lead}) {
                // A fresh copy each time, since the mapping overwrites its input. `ascii_end` must
                // not go past the padding: it is either 0, promising nothing, or exactly `lead`.
                std::string in_place = text;
                to_windows_1252_in_place(in_place, ascii_end);
                EXPECT_EQ(in_place, expected);
            }
        }
    }
}

TEST(Windows1252, Mapping) {
    EXPECT_EQ(to_windows_1252("\u2026\u2013\u20AC"), (Bytes{0x85, 0x96, 0x80}));
    // U+0080 and U+0099 are control characters whose byte values Windows-1252 gives to the euro
    // and trade mark signs, so they cannot keep them. Byte 0x81 is unassigned and passes through.
    EXPECT_EQ(to_windows_1252("\u0080\u0099\u0081"), (Bytes{'?', '?', 0x81}));
    EXPECT_EQ(to_windows_1252("\u2010\u2011\u2012\u2212\u2032\u2033\u2264\u2265\uFEFF\u4E2D"),
              (Bytes{'-', '-', '-', '-', '\'', '"', '<', '=', '>', '=', '?'}));
    EXPECT_EQ(to_windows_1252("\xC3"), (Bytes{'?'}));  // ill-formed
    EXPECT_EQ(windows_1252_byte(0xE9), 0xE9);
    // 0x9D is unassigned like 0x81 and stands for itself, while 0x9C belongs to another character,
    // so U+009C has no byte.
    EXPECT_EQ(windows_1252_byte(0x9D), 0x9D);
    EXPECT_EQ(windows_1252_byte(0x9C), std::nullopt);
    EXPECT_EQ(windows_1252_byte(0x0178), 0x9F);
    EXPECT_EQ(windows_1252_byte(0x0100), std::nullopt);
    // Every byte maps back to itself through the table.
    for (unsigned b = 0; b < 256; ++b) {
        // Only 80..9F differ from Unicode, so the table covers those 32 bytes and the others are
        // their own code points.
        const char32_t c = b >= 0x80 && b < 0xA0 ? WINDOWS_1252_HIGH[b - 0x80] : b;
        EXPECT_EQ(windows_1252_byte(c), static_cast<uint8_t>(b)) << b;
    }
}

TEST(Clock, SourceDateEpochValues) {
    using clock::DocumentDate;
    struct Case {
        const char* value;
        std::optional<DocumentDate> date;
    };
    // Spaces around the number, U+3000 included, and a leading plus are accepted. A date past the
    // end of year 65535 is clamped to its last second, up to the largest 64-bit value; one more
    // overflows and is refused like any malformed text.
    const Case cases[] = {
        {"0", DocumentDate{1970, 1, 1, 0, 0, 0}},
        {" 86400 ", DocumentDate{1970, 1, 2, 0, 0, 0}},
        {"\u3000+1\t", DocumentDate{1970, 1, 1, 0, 0, 1}},
        {"951782400", DocumentDate{2000, 2, 29, 0, 0, 0}},
        {"1700000000", DocumentDate{2023, 11, 14, 22, 13, 20}},
        {"2005949145599", DocumentDate{65535, 12, 31, 23, 59, 59}},
        {"2005949145600", DocumentDate{65535, 12, 31, 23, 59, 59}},
        {"18446744073709551615", DocumentDate{65535, 12, 31, 23, 59, 59}},
        {"18446744073709551616", std::nullopt},
        {"-1", std::nullopt},
        {"1.5", std::nullopt},
        {"1e9", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"1 2", std::nullopt},
        {"1\xFF", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        auto seconds = clock::parse_epoch(c.value);
        ASSERT_EQ(seconds.has_value(), c.date.has_value());
        if (seconds) {
            EXPECT_EQ(clock::date_of_epoch(*seconds), *c.date);
        }
    }
}

TEST(Clock, DocumentDateIsTheRunsDateElseTheClock) {
    EXPECT_EQ(clock::document_date(clock::parse_epoch("1700000000")),
              (clock::DocumentDate{2023, 11, 14, 22, 13, 20}));
    EXPECT_EQ(clock::document_date(clock::parse_epoch("951782400")).year, 2000);
    // Read as a number, 1e9 would be a date in 2001, so a year of 2024 or later shows that the
    // refused value fell back to the clock.
    EXPECT_GE(clock::document_date(clock::parse_epoch("1e9")).year, 2024);  // the clock
}

TEST(Clock, PalmSeconds) {
    using namespace std::chrono;
    // Palm time counts from the start of 1904, and 2082844800 is the seconds from there to 1970. A
    // time before 1970 is raised to that value, and a part of a second is dropped.
    EXPECT_EQ(clock::palm_seconds(system_clock::time_point{}), 2082844800u);
    EXPECT_EQ(clock::palm_seconds(system_clock::time_point{} - seconds(5)), 2082844800u);
    EXPECT_EQ(clock::palm_seconds(system_clock::time_point{} + milliseconds(1999)), 2082844801u);
    // 2082844800 + 2212122494 is one below the largest 32-bit value, and the next second reaches
    // it. Later times stay there instead of wrapping round to 1904.
    EXPECT_EQ(clock::palm_seconds(system_clock::time_point{} + seconds(2212122494)), 0xFFFFFFFFu - 1);
    EXPECT_EQ(clock::palm_seconds(system_clock::time_point{} + seconds(2212122495)), 0xFFFFFFFFu);
    EXPECT_EQ(clock::palm_seconds_of_epoch(UINT64_MAX), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace folvane_format::pdb
