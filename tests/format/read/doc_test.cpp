/*
 * Builds small Palm databases in memory, opens them with the reader and compares the header, the
 * text or the exact error message. Most refusal tests pass through open_error, which turns a
 * result into a string so that one table can hold every outcome. The dIzev tests cover the record
 * list, the order of the checks and the header fields; the PalmDoc tests cover decompression,
 * length limits, page starts and dates. The last test reads files written by the external
 * txt2pdbdoc tool and is skipped when no such file can be made.
 */
#include "format/read/doc.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fixtures.hpp"
#include "format/read/inflate.hpp"
#include "format/read/page.hpp"

namespace fr = folvane_format::read;
using fixtures::Bytes;

namespace {

// Gives "opened" on success, so a file that opens unexpectedly fails the comparison with a
// readable text.
std::string open_error(const Bytes& file) {
    auto doc = fr::doc::open_bytes(file);
    return doc ? std::string("opened") : doc.error().text();
}

// Two records are enough: the default Record0 names record 1 as both of its closing records.
Bytes minimal_dizev() {
    return fixtures::pdb("SDocZazI", {fixtures::record0({}), fixtures::closing_record()});
}

}  // namespace

TEST(ReadError, TextsAsTheUserSeesThem) {
    EXPECT_EQ(fr::Error::truncated("PDB header").text(), "truncated file: PDB header");
    EXPECT_EQ(fr::Error::damaged("no record 0").text(), "damaged file: no record 0");
    EXPECT_EQ(fr::Error::unsupported("x").text(), "unsupported document format: x");
    // 64 MiB is 67108864 bytes, so 70000000 is over the limit.
    EXPECT_EQ(fr::Error::page_too_large(70000000).text(),
              "page too large: 70000000 bytes of text, at most 64 MiB per page");
    EXPECT_EQ(fr::Error::not_dizev({'B', 'O', 'O', 'K', 'M', 'O', 'B', 'I'}).text(),
              "not an dIzev document (type/creator BOOKMOBI)");
    EXPECT_EQ(fr::Error::not_dizev({}).text(),
              "not an dIzev document (type/creator \\0\\0\\0\\0\\0\\0\\0\\0)");
    EXPECT_EQ(fr::Error::not_dizev({'a', '"', '\\', '\t', 0x01, 0xFF, 'x', '\''}).text(),
              "not an dIzev document (type/creator a\\\"\\\\\\t\\u{1}\xEF\xBF\xBDx\\')");
    // A leading combining mark, an unassigned (U+0378) and a format character (U+0600), by
    // their Unicode general category; a mark after a letter stays.
    EXPECT_EQ(fr::Error::not_dizev({0xCC, 0x81, 0xCD, 0xB8, 0xD8, 0x80, 'a', 'b'}).text(),
              "not an dIzev document (type/creator \\u{301}\\u{378}\\u{600}ab)");
    EXPECT_EQ(fr::Error::not_dizev({'a', 0xCC, 0x81, 0xE2, 0x80, 0xA8, 'b', 'c'}).text(),
              "not an dIzev document (type/creator a\xCC\x81\\u{2028}bc)");
    EXPECT_EQ(fr::Error::damaged("a"), fr::Error::damaged("a"));
    // The same detail under another kind of error is a different error.
    EXPECT_NE(fr::Error::damaged("a"), fr::Error::truncated("a"));
}

TEST(RecordOffsets, Cases) {
    EXPECT_EQ(fr::doc::record_offsets(Bytes(77, 0)).error(), fr::Error::truncated("PDB header"));
    // With a record count of 0 the list holds just the end of the file, 78. That closing entry
    // lets record i be taken as the bytes from offset i to offset i + 1.
    EXPECT_EQ(*fr::doc::record_offsets(Bytes(78, 0)), (std::vector<uint64_t>{78}));

    Bytes two = fixtures::pdb("DATAtest", {Bytes(4, 1), Bytes(4, 2)});
    // 78 header bytes, two 8-byte entries and 2 pad bytes put the first record at 96; the last
    // value is the file size.
    EXPECT_EQ(*fr::doc::record_offsets(two), (std::vector<uint64_t>{96, 100, 104}));
    // Two entries end at byte 94, so 90 bytes cut the second one short.
    Bytes cut(two.begin(), two.begin() + 90);
    EXPECT_EQ(fr::doc::record_offsets(cut).error(), fr::Error::truncated("record list"));

    Bytes disorder = two;
    // The second entry's offset is at 78 + 8 = 86. The value 95 lies one below the first record's
    // 96.
    folvane_format::set_be32(disorder, 86, 95);
    EXPECT_EQ(fr::doc::record_offsets(disorder).error(), fr::Error::damaged("record offsets out of order"));
    Bytes past = two;
    // 200 is in order after 96 but beyond the 104 bytes of the file.
    folvane_format::set_be32(past, 86, 200);
    EXPECT_EQ(fr::doc::record_offsets(past).error(), fr::Error::truncated("record data"));
    // Both below the one before and past the end: the order is tested first.
    Bytes both = two;
    folvane_format::set_be32(both, 78, 500);
    folvane_format::set_be32(both, 86, 400);
    EXPECT_EQ(fr::doc::record_offsets(both).error(), fr::Error::truncated("record data"));

    // Without the 2 pad bytes the data starts right after the list, at 78 + 8 = 86, so the offsets
    // must be read from the entries and not computed.
    Bytes unpadded = fixtures::pdb("DATAtest", {Bytes(4, 1)}, "x", 0, 0, false);
    EXPECT_EQ(*fr::doc::record_offsets(unpadded), (std::vector<uint64_t>{86, 90}));
}

TEST(OpenBytes, RefusalsInOrder) {
    struct Case {
        const char* what;
        Bytes file;
        const char* error;
    };
    // Puts the given record 0 in front of the other records, by default one sound closing record,
    // so that a case differs from a good file in one place.
    auto with_rec0 = [](Bytes rec0, std::vector<Bytes> more = {fixtures::closing_record()}) {
        more.insert(more.begin(), std::move(rec0));
        return fixtures::pdb("SDocZazI", more);
    };
    Bytes v2 = fixtures::record0({});
    v2[2] = 0x02;
    // The file has records 0 and 1, so closing record 2 equals the count and is the first number
    // out of range.
    fixtures::Record0 past_closing;
    past_closing.closing[1] = 2;
    // A bare header with the right type and creator passes the type check and fails on its record
    // count of 0. The ToGo and SDocXXXX files below have no records either, yet report their type:
    // the type is judged first.
    Bytes header_only(78, 0);
    std::memcpy(header_only.data() + 60, "SDocZazI", 8);
    const Case cases[] = {
        {"77 bytes", Bytes(77, 0), "truncated file: PDB header"},
        {"no record", header_only, "damaged file: no record 0"},
        {"record 0 of 211 bytes", with_rec0(Bytes(211, 0)), "truncated file: record 0"},
        {"version 2", with_rec0(v2),
         "unsupported document format: record 0 other than version 3 (00 80 03 00)"},
        {"closing record = count", with_rec0(fixtures::record0(past_closing)),
         "truncated file: closing record"},
        {"closing record of 7 bytes", with_rec0(fixtures::record0({}), {Bytes(7, 0)}),
         "truncated file: closing record"},
        {"ToGo", fixtures::pdb("ToGoAnyx", {}),
         "unsupported document format: dIzev 1.x/2.x document (ToGo), not supported"},
        {"SDoc, other creator", fixtures::pdb("SDocXXXX", {}),
         "not an dIzev document (type/creator SDocXXXX)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(open_error(c.file), c.error);
    }
    EXPECT_EQ(open_error(minimal_dizev()), "opened");
    // Eight zero bytes are accepted as a closing record where seven are refused, so opening checks
    // its length and not its content.
    EXPECT_EQ(open_error(with_rec0(fixtures::record0({}), {Bytes(8, 0)})), "opened");
}

TEST(OpenBytes, FillsTheHeader) {
    fixtures::Record0 r;
    r.text_length = 1234;
    r.encoding = 0x08;
    r.mib = 106;
    // These pairs name records that the two-record file does not have; opening still succeeds and
    // passes them on as they are.
    r.sections[0] = {2, 3};
    r.sections[17] = {9, 1};
    // The name fills all 32 bytes with no NUL, so the reader must stop at the field's end. Its
    // first and last bytes also show that the title is decoded from Windows-1252: 0x93 becomes
    // U+201C.
    Bytes name(32, 'A');
    name[31] = 0x81;
    name[0] = 0x93;
    auto file = fixtures::pdb("SDocZazI", {fixtures::record0(r), fixtures::closing_record()},
                              std::string_view(reinterpret_cast<const char*>(name.data()), 32), 7, 8);
    auto doc = fr::doc::open_bytes(file);
    ASSERT_TRUE(doc);
    const auto& h = (*doc)->header();
    EXPECT_EQ(h.title, "\xE2\x80\x9C" + std::string(30, 'A') + "\xC2\x81");  // 32 bytes, no NUL
    EXPECT_EQ(h.text_length, 1234u);
    EXPECT_EQ(h.encoding_flags, 0x08);
    EXPECT_EQ(h.charset_mib, 106);
    EXPECT_EQ(h.sections[0], (fr::SectionPair{2, 3}));
    EXPECT_EQ(h.sections[17], (fr::SectionPair{9, 1}));
    EXPECT_EQ(h.created, 7u);
    EXPECT_EQ(h.modified, 8u);
    EXPECT_EQ(h.record_count, 2u);
    // The date comes from record 0, where the fixture writes it, and not from the creation time of
    // 7 seconds in the database header.
    EXPECT_EQ(h.date, (fr::Date{2024, 5, 6, 7, 8, 9}));
    EXPECT_EQ((*doc)->palmdoc_text(), nullptr);
}

namespace {

// Fills the 16-byte PalmDoc header: compression at 0, text length at 4, count of text records at
// 8, maximum record size at 10. A size of 0 does not forbid text: the Decoding test opens 15 bytes
// with it.
Bytes palmdoc_record0(uint16_t compression, uint32_t length, uint16_t count, uint16_t size) {
    Bytes r(16, 0);
    folvane_format::set_be16(r, 0, compression);
    folvane_format::set_be32(r, 4, length);
    folvane_format::set_be16(r, 8, count);
    folvane_format::set_be16(r, 10, size);
    return r;
}

std::string palmdoc_error(std::vector<Bytes> records) {
    return open_error(fixtures::pdb("TEXtREAd", records));
}

}  // namespace

TEST(PalmDoc, Decoding) {
    // Literal run, plain bytes, a back-reference longer than its distance, a space pair.
    const Bytes rec = {0x02, 'a', 'b', 'c', 0x80, 0x0F, 0xC1};
    auto doc = fr::doc::open_bytes(fixtures::pdb("TEXtOTHR", {palmdoc_record0(2, 15, 1, 0), rec}));
    ASSERT_TRUE(doc) << doc.error().text();
    const Bytes* text = (*doc)->palmdoc_text();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text->begin(), text->end()), "abc" + std::string(10, 'c') + " A");
    EXPECT_EQ((*doc)->header().charset_mib, 2252);
    EXPECT_EQ((*doc)->header().sections[0], (fr::SectionPair{0, 0}));
    // The range is half open: offsets 2, 3 and 4 are read, the plain c and the first two copied
    // ones.
    Bytes range;
    ASSERT_TRUE(fr::inflate::read_text_record(**doc, 2, 5, range));
    EXPECT_EQ(std::string(range.begin(), range.end()), "ccc");
}

TEST(PalmDoc, Refusals) {
    // The size cases separate two limits. A length of 9 exceeds one record of 8 and is refused as
    // a total; a length of 8 fits two records of 8, but the first holds 9 bytes and is refused by
    // itself. Likewise for LZ77, 4 exceeds 1 * 3, while 4 fits 2 * 3 and the first record then
    // decodes to 4 bytes.
    const struct {
        const char* what;
        std::vector<Bytes> records;
        const char* error;
    } cases[] = {
        {"no record", {}, "damaged file: no PalmDoc record 0"},
        {"short record 0", {Bytes(15, 0)}, "truncated file: PalmDoc record 0"},
        {"compression 3",
         {palmdoc_record0(3, 0, 0, 0)},
         "unsupported document format: PalmDoc compression other than 1 (none) and 2 (LZ77)"},
        {"missing text record", {palmdoc_record0(1, 1, 1, 0)}, "truncated file: PalmDoc text records"},
        {"length over m*g",
         {palmdoc_record0(1, 9, 1, 8), Bytes(9, 'x')},
         "damaged file: PalmDoc text length larger than its records"},
        {"stored record over m",
         {palmdoc_record0(1, 8, 2, 8), Bytes(9, 'x'), Bytes(1, 'x')},
         "damaged file: PalmDoc record longer than its maximum size"},
        {"literal run cut",
         {palmdoc_record0(2, 3, 1, 0), Bytes{0x03, 'a'}},
         "truncated file: PalmDoc literal run"},
        {"back-reference cut",
         {palmdoc_record0(2, 3, 1, 0), Bytes{'a', 0x80}},
         "truncated file: PalmDoc back-reference"},
        {"distance 0",
         {palmdoc_record0(2, 3, 1, 0), Bytes{'a', 0x80, 0x00}},
         "damaged file: PalmDoc back-reference before its record"},
        // A back-reference never reaches into the record before.
        {"into the record before",
         {palmdoc_record0(2, 6, 2, 0), Bytes{'a', 'b', 'c'}, Bytes{0x80, 0x08}},
         "damaged file: PalmDoc back-reference before its record"},
        {"text too short",
         {palmdoc_record0(1, 5, 1, 0), Bytes{'a'}},
         "truncated file: PalmDoc text shorter than record 0 says"},
        {"LZ77 record over m",
         {palmdoc_record0(2, 4, 1, 3), Bytes{0x04, 'a', 'b', 'c', 'd'}},
         "damaged file: PalmDoc text length larger than its records"},
        {"LZ77 decodes past m",
         {palmdoc_record0(2, 4, 2, 3), Bytes{0x04, 'a', 'b', 'c', 'd'}, Bytes{'e'}},
         "damaged file: PalmDoc record longer than its maximum size"},
    };
    // In the back-reference cases 0x80 0x00 means distance 0, and 0x80 0x08 means distance 1 at
    // the very start of record 2, where nothing has been decoded yet.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(palmdoc_error(c.records), c.error);
    }
}

TEST(PalmDoc, CutsToTheLengthAndSkipsLaterRecords) {
    // Record 2 would fail (a literal run cut short), but record 1 already reaches the length.
    auto doc = fr::doc::open_bytes(
        fixtures::pdb("TEXtREAd", {palmdoc_record0(2, 2, 2, 0), Bytes{'a', 'b', 'c'}, Bytes{0x05}}));
    ASSERT_TRUE(doc) << doc.error().text();
    // Record 1 decodes to three bytes; the length of 2 in record 0 decides where the text ends.
    EXPECT_EQ(*(*doc)->palmdoc_text(), (Bytes{'a', 'b'}));
}

TEST(PalmDoc, PageStarts) {
    auto starts_of = [](const Bytes& text) {
        // The count of text records is written as 0 here and set once the text has been split into
        // records of at most 4096 bytes.
        std::vector<Bytes> records{palmdoc_record0(1, static_cast<uint32_t>(text.size()), 0, 4096)};
        for (size_t at = 0; at < text.size(); at += 4096)
            records.emplace_back(
                text.begin() + static_cast<std::ptrdiff_t>(at),
                text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), at + 4096)));
        folvane_format::set_be16(records[0], 8, static_cast<uint16_t>(records.size() - 1));
        auto doc = fr::doc::open_bytes(fixtures::pdb("TEXtREAd", records));
        // An empty list marks a failure; it cannot pass for a right answer, since each expected
        // list begins with 0.
        if (!doc) return fr::PageStarts{};
        auto starts = fr::page::page_starts(**doc);
        return starts ? starts->get() : fr::PageStarts{};
    };
    // A newline at 40000 ends the first page, and the next begins just after it, at 40001. A
    // newline at 10 is too early to be used, so the page is cut at 65536. A text of exactly 65536
    // bytes stays one page, with no empty one after it.
    Bytes text(70000, 'x');
    text[40000] = '\n';
    EXPECT_EQ(starts_of(text), (fr::PageStarts{0, 40001}));
    text[40000] = 'x';
    text[10] = '\n';
    EXPECT_EQ(starts_of(text), (fr::PageStarts{0, 65536}));
    EXPECT_EQ(starts_of(Bytes(65536, 'y')), (fr::PageStarts{0}));
}

TEST(PalmDoc, Dates) {
    // Zero means that no date is set and gives an empty Date, not the first moment of 1904.
    EXPECT_EQ(fr::doc::palm_date(0), (fr::Date{}));
    EXPECT_EQ(fr::doc::palm_date(1), (fr::Date{1904, 1, 1, 0, 0, 1}));
    // 2000-02-29 12:34:56 is 3034672496 seconds after 1904-01-01.
    EXPECT_EQ(fr::doc::palm_date(3034672496u), (fr::Date{2000, 2, 29, 12, 34, 56}));
    auto doc =
        fr::doc::open_bytes(fixtures::pdb("TEXtREAd", {palmdoc_record0(1, 1, 1, 0), Bytes{'a'}}, "t", 1, 0));
    ASSERT_TRUE(doc);
    // A PalmDoc record 0 has no date of its own, so the creation time in the database header, 1
    // second, is used.
    EXPECT_EQ((*doc)->header().date, (fr::Date{1904, 1, 1, 0, 0, 1}));
}

namespace {

// Runs txt2pdbdoc on `text`; empty when the tool is missing.
std::optional<Bytes> txt2pdbdoc(const std::string& text, bool compress) {
    if (std::system("command -v txt2pdbdoc >/dev/null 2>&1") != 0) return std::nullopt;
    const auto dir = std::filesystem::path(FOLVANE_BINARY_DIR) / "tmp-doc-test";
    std::filesystem::create_directories(dir);
    // Each mode has its own file names, so the two runs do not overwrite each other.
    const auto txt = dir / (compress ? "c.txt" : "u.txt");
    const auto out = dir / (compress ? "c.pdb" : "u.pdb");
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before the tool reads it.
    std::ofstream(txt, std::ios::binary) << text;
    // Without this, output left by an earlier run could be read as if the tool had just written
    // it.
    std::filesystem::remove(out);
    // The tool compresses unless -c is given. The quotes keep the title, and paths with spaces, as
    // single arguments.
    const std::string cmd = "txt2pdbdoc " + std::string(compress ? "" : "-c ") + "'Doc Title' '" +
                            txt.string() + "' '" + out.string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return std::nullopt;
    std::ifstream in(out, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(PalmDoc, ReadsWhatTxt2pdbdocWrites) {
    // 900 lines come to well over 4096 bytes, so the text spans several records, and its
    // repetition gives the compressor back-references to write.
    std::string text;
    for (int i = 0; i < 900; ++i)
        text += "Line " + std::to_string(i) + " of a text that repeats itself, more or less.\n";
    for (bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "compressed" : "uncompressed (-c)");
        auto file = txt2pdbdoc(text, compress);
        // The skip leaves the whole test, so the second mode is not tried after the first has
        // failed to give a file.
        if (!file) GTEST_SKIP() << "txt2pdbdoc is not installed";
        auto doc = fr::doc::open_bytes(*file);
        ASSERT_TRUE(doc) << doc.error().text();
        EXPECT_EQ((*doc)->header().title, "Doc Title");
        EXPECT_EQ(std::string((*doc)->palmdoc_text()->begin(), (*doc)->palmdoc_text()->end()), text);
    }
}
