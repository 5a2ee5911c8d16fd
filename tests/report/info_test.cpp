/*
 * Checks the text that info gives for a Palm database, mostly as whole strings, on files built in
 * memory and, in one test, by the txt2pdbdoc tool. The builders stack up: names go into chunks,
 * chunks into name records, and those join a text record and a closing record in a document. The
 * tests pass the bytes through info_of, which folds success and failure into one string. Other
 * documents come from the project's own writer and from assembly, so reading and writing are held
 * to one format. Damaged copies check which lines a fault removes and which stay.
 */
#include "report/info.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "document/messages.hpp"
#include "format/deflate.hpp"
#include "format/names.hpp"
#include "format/palmdoc.hpp"
#include "format/pdb.hpp"
#include "format/read/charset.hpp"
#include "format/read/cp1252.hpp"
#include "format/read/doc.hpp"
#include "format/read/fixtures.hpp"
#include "report/report.hpp"
#include "sdoc/documents.hpp"

using fixtures::Bytes;

namespace {

// Folds both outcomes into one string, so a test compares a refusal just as it compares a
// description. The prefix keeps an error text from passing for a description, which starts with
// "File:".
std::string info_of(const Bytes& file, std::string_view path = "doc.pdb") {
    auto text = folvane::report::info(path, file);
    return text ? *text : "failure: " + text.error();
}

// Writes a length byte, the name and a closing zero, so "top" takes 5 bytes. The length is
// narrowed to one byte, so names must stay within 255 bytes.
void put_name(Bytes& out, std::string_view name) {
    out.push_back(static_cast<uint8_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
}

// A stored name chunk of `kind` (12: wide, 8: narrow) holding `names`; one byte longer when its
// length would be a multiple of 4.
Bytes chunk(uint8_t kind, const std::vector<std::string>& names) {
    // The head is 12 bytes for kind 12 and 8 otherwise, followed by two zero bytes for each name
    // and then the names. "index.html" and "birds.html" as kind 12 give 12 + 4 + 24 = 40 bytes.
    Bytes c{kind, 0};
    folvane_format::put_be16(c, static_cast<uint16_t>(names.size()));
    c.insert(c.end(), kind == 12 ? 8 : 4, 0);
    for (size_t i = 0; i < names.size(); ++i) folvane_format::put_be16(c, 0);
    for (const auto& n : names) put_name(c, n);
    // The 40 bytes of that example become 41, and an empty narrow chunk grows from 8 to 9. The
    // message for an undecodable record names a multiple-of-4 length as a possible cause.
    if (c.size() % 4 == 0) c.push_back(0);
    return c;
}

// Builds a name record from chunks grouped by level: a fixed head, a chunk count for each level, a
// table of chunk lengths, then the chunks. Callers pass two levels for type 0x0f and three for
// 0x10, and the header arithmetic below fits just those numbers.
Bytes name_record(uint8_t type, const std::vector<std::vector<Bytes>>& levels) {
    Bytes r{0x04, type, 0, 0};
    r.resize(type == 0x0f ? 14 : 16, 0);
    // Equals the number of header bytes after the first four. Type 0x0f has 14 bytes and two level
    // counts, 16 = 4 + 12; type 0x10 has 16 bytes, three counts and a filler, 20 = 4 + 16. Another
    // number of levels would need another value.
    r[4] = type == 0x0f ? 12 : 16;
    for (const auto& l : levels) r.push_back(static_cast<uint8_t>(l.size()));
    if (type == 0x10) r.push_back(0);
    // Each level adds two zero bytes and then the length of each of its chunks. Lengths are stored
    // without padding while the chunks start on 4-byte boundaries, so the next chunk is found by
    // rounding up.
    for (const auto& l : levels) {
        folvane_format::put_be16(r, 0);
        for (const auto& c : l) folvane_format::put_be16(r, static_cast<uint16_t>(c.size()));
    }
    while (r.size() % 4) r.push_back(0);
    for (const auto& l : levels)
        for (const auto& c : l) {
            r.insert(r.end(), c.begin(), c.end());
            while (r.size() % 4) r.push_back(0);
        }
    return r;
}

// A dIzev document: record 0, one text record coded by zlib's deflate, the name records given,
// a closing record.
Bytes dizev(const std::string& text, std::vector<Bytes> name_records, uint16_t mib = 2252) {
    const Bytes t(text.begin(), text.end());
    auto [model, block] = fixtures::zlib_model_and_block(t);
    // Record 0 goes in empty and is filled last, because it holds the index of the closing record,
    // known once the name records are in. Reserving its slot keeps the text at index 1 and the
    // first name record at index 2.
    std::vector<Bytes> records{Bytes{}, fixtures::text_record({fixtures::Block{block, false}}, model, 4)};
    for (auto& r : name_records) records.push_back(std::move(r));
    records.push_back(fixtures::closing_record());
    fixtures::Record0 r0;
    r0.text_length = static_cast<uint32_t>(t.size());
    r0.mib = mib;
    r0.sections[0] = {1, 1};
    // The closing record is the last one: index 2 without name records, index 6 with four of them.
    r0.closing[0] = r0.closing[1] = static_cast<uint16_t>(records.size() - 1);
    records[0] = fixtures::record0(r0);
    return fixtures::pdb("SDocZazI", records, "Field Guide");
}

}  // namespace

TEST(Info, DizevDocument) {
    const std::string text = std::string("Say \x93hello\x94 to the field guide. ") + std::string(60, 'x');
    // Its chunk holds "a.html", which would count as a fourth exported page if this record were
    // read.
    Bytes damaged = name_record(0x0f, {{chunk(12, {"a.html"})}, {}});
    damaged[4] = 99;  // not a name record header
    // Record 0, the text, four name records and the closing record make 7, with the damaged one at
    // index 5. "birds.html" and "Other.pdb" each occur twice but count once, which leaves three
    // pages and two documents.
    const Bytes file = dizev(
        text, {name_record(0x0f, {{chunk(12, {"index.html", "birds.html"})}, {chunk(8, {})}}),
               name_record(0x0f, {{chunk(12, {"birds.html", "trees.html"})}, {chunk(8, {})}}),
               name_record(0x10, {{chunk(8, {"Other.pdb"}), chunk(8, {"Third.pdb", "Other.pdb"})}, {}, {}}),
               damaged});
    // The quotes take one byte each in the file and three in the UTF-8 output, but the count goes
    // by characters: 32 up to the space after the sentence, plus 60, is 92.
    const std::string shown = "Say \xE2\x80\x9Chello\xE2\x80\x9D to the field guide. " + std::string(60, 'x');
    EXPECT_EQ(info_of(file, "out\\doc.pdb"),
              "File:     out\\doc.pdb\n"
              "Title:    Field Guide\n"
              "Type:     SDoc  Creator: ZazI\n"
              "Records:  7\n"
              "Kind:     dIzev document\n"
              "record 5: undecodable (stored chunk of a multiple-of-4 length?)\n"
              "Links to: Other.pdb, Third.pdb (other documents)\n"
              "Exports:  3 page names (other documents can link to them)\n"
              "Text:     92 characters\n"
              "---\n" +
                  shown + "\n");
}

// Only the first level's names are listed, but a record whose later level is cut is no more
// listed than before.
TEST(Info, NameRecordsCheckedPastTheLevelListed) {
    // Whole, this record has 96 bytes: 20 of header, 12 of lengths, and chunks of 21, 21 and 15
    // bytes padded to 24, 24 and 16.
    Bytes cut =
        name_record(0x10, {{chunk(8, {"Other.pdb"})}, {chunk(8, {"page.html"})}, {chunk(8, {"top"})}});
    // Of the 92 bytes left, the last chunk, which starts at 80, keeps 12 of its 15. The first
    // level with "Other.pdb" is still complete.
    cut.resize(cut.size() - 4);
    const std::string shown = info_of(
        dizev("text", {name_record(0x10, {{chunk(8, {"Third.pdb"})}, {}, {chunk(8, {"top"})}}), cut}));
    // The two lines must be adjacent and the second must name "Third.pdb" alone, so a name taken
    // from the cut record would break the match.
    EXPECT_NE(shown.find("record 3: undecodable (stored chunk of a multiple-of-4 length?)\n"
                         "Links to: Third.pdb (other documents)\n"),
              std::string::npos)
        << shown;
}

TEST(Info, TextCharsetsAndLimits) {
    // No charset named: the text is read as Windows-1252, as the reader reads it (0x93 is U+201C,
    // not a C1 control); another single-byte MIB is Latin-1, whose C1 control is shown escaped.
    EXPECT_NE(info_of(dizev("a\x93", {}, 0)).find("Text:     2 characters\n---\na\xE2\x80\x9C\n"),
              std::string::npos);
    EXPECT_NE(info_of(dizev("a\x93", {}, 4)).find("Text:     2 characters\n---\na\\u0093\n"),
              std::string::npos);
    // MIB 106 is UTF-8, so these five bytes are four characters.
    EXPECT_NE(info_of(dizev("caf\xC3\xA9", {}, 106)).find("Text:     4 characters\n---\ncaf\xC3\xA9\n"),
              std::string::npos);
    const std::string thousand(1000, 'k');
    // The count covers the whole text although 400 characters are shown; the line feed straight
    // after the 400th "k" pins the cut.
    EXPECT_NE(
        info_of(dizev(thousand, {})).find("Text:     1000 characters\n---\n" + std::string(400, 'k') + "\n"),
        std::string::npos);
    // A damaged text record drops the text lines.
    Bytes file = dizev("some text to lose", {});
    // The record list starts at byte 78 with 8 bytes an entry, so byte 86 holds the offset of
    // record 1, the text record.
    const size_t rec1 = *folvane_format::get_be32(file, 86);
    file[rec1 + 50] ^= 0xFF;
    file[rec1 + 51] ^= 0xFF;
    EXPECT_EQ(info_of(file).find("Text:"), std::string::npos);
    EXPECT_NE(info_of(file).find("Kind:     dIzev document\n"), std::string::npos);
}

TEST(Info, OtherFiles) {
    // Fifty bytes fall short of the 78-byte header.
    EXPECT_EQ(info_of(Bytes(50, 0)), "failure: file too small to be a Palm database");
    Bytes cut = fixtures::pdb("DATAtest", {Bytes(4, 1), Bytes(4, 2)});
    // Two list entries need 78 + 16 = 94 bytes, so a cut at 90 falls in the middle of the second.
    cut.resize(90);
    EXPECT_EQ(info_of(cut), "failure: truncated record list");
    Bytes bad = fixtures::pdb("DATAtest", {Bytes(4, 1), Bytes(4, 2), Bytes(4, 3), Bytes(4, 4), Bytes(4, 5)});
    // Moves the start of record 3 two bytes past the start of record 4, so it would end before it
    // begins. Record 4 has 4 bytes, so the new offset still lies inside the file and the order of
    // the offsets is what gets refused.
    folvane_format::set_be32(bad, 78 + 8 * 3, *folvane_format::get_be32(bad, 78 + 8 * 4) + 2);
    EXPECT_EQ(info_of(bad), "failure: record 3 has bad bounds");
    EXPECT_EQ(info_of(fixtures::pdb("BOOKMOBI", {Bytes(4, 1)}, "Book")),
              "File:     doc.pdb\nTitle:    Book\nType:     BOOK  Creator: MOBI\nRecords:  1\nKind:     "
              "other Palm database\n");
    // A Palm Doc text of record 0 alone has no text lines.
    EXPECT_EQ(info_of(fixtures::pdb("TEXtREAd", {Bytes(16, 0)}, "Empty")),
              "File:     doc.pdb\nTitle:    Empty\nType:     TEXt  Creator: REAd\nRecords:  1\nKind:     "
              "Palm Doc text (opened by dIzev)\n");
    // Another creator is still read as a Palm Doc text, and a bad back-reference ends its record.
    EXPECT_EQ(info_of(fixtures::pdb("TEXtxxxx", {Bytes(16, 0), Bytes{'a', 'b', 0x80, 0x00, 'c'}, Bytes{0xC1}},
                                    "T")),
              "File:     doc.pdb\nTitle:    T\nType:     TEXt  Creator: xxxx\nRecords:  3\nKind:     other "
              "Palm database\n"
              "Text:     4 characters\n---\nab A\n");
}

// The text lines of a whole text: its character count and first 400 characters.
std::string text_lines(const std::string& text) {
    // Counts characters by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. The cut
    // starts out at the full size, so a text of up to 400 characters is shown whole.
    size_t characters = 0, cut = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<uint8_t>(text[i]) & 0xC0) == 0x80) continue;
        // True at the first byte of the 401st character, so the cut falls between two characters.
        // The loop goes on because the total is needed as well.
        if (characters++ == 400) cut = i;
    }
    return "Text:     " + std::to_string(characters) + " characters\n---\n" + text.substr(0, cut) + "\n";
}

// A text is read record after record, never whole: a character cut between two records, the two
// halves of one past U+FFFF in two records, and a record longer than what is read at once (a
// Palm Doc record of over 64 KiB, compressed or stored) read as the whole text reads.
TEST(Info, TextsReadRecordByRecordReadAsWhole) {
    std::string utf8;
    // The three pieces take 6, 10 and 5 bytes, 21 in all, so cuts every 7 bytes hit the same
    // places in each round: after the first byte of the euro sign, after two bytes of the second
    // surrogate half, and between rounds. That spreads the surrogate pair over two records.
    for (int i = 0; utf8.size() < 3000; ++i)
        utf8 += i % 3 == 0   ? "caf\xC3\xA9 "
                : i % 3 == 1 ? "\xE2\x82\xAC\xED\xA0\xBD\xED\xB8\x80 "
                             : "\xF0\x9F\x98\x80x";
    utf8 += "\xE2\x82";  // cut short at the end
    const Bytes all(utf8.begin(), utf8.end());
    std::vector<Bytes> records{Bytes{}};
    for (size_t at = 0; at < all.size(); at += 7)
        records.push_back(fixtures::text_record(
            {fixtures::Block{Bytes(all.begin() + static_cast<std::ptrdiff_t>(at),
                                   all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + 7)))}},
            fixtures::plain_model(), 4));
    fixtures::Record0 r0;
    r0.mib = 106;
    // Set before the closing record is added, while size() - 1 is still the index of the last text
    // record.
    r0.sections[0] = {1, static_cast<uint16_t>(records.size() - 1)};
    records.push_back(fixtures::closing_record());
    r0.closing[0] = r0.closing[1] = static_cast<uint16_t>(records.size() - 1);
    records[0] = fixtures::record0(r0);
    const std::string described = info_of(fixtures::pdb("SDocZazI", records, "Cut"));
    // The expected value decodes all the bytes in one go, so a mismatch points at the joins
    // between records or at the unfinished character at the end.
    EXPECT_TRUE(described.ends_with(text_lines(folvane_format::read::decode_utf8(all)))) << described;

    // A compressed record of every stream below (its text passes a piece and 2047 bytes many
    // times), ended by a back-reference cut short; a stored record as long.
    Bytes compressed, text;
    // Parts of at least 4096 bytes are compressed separately and joined until they reach 204800
    // bytes. The result decodes as one stream because back-references count their distance
    // backwards from the current position, wherever the part begins.
    for (int i = 0; compressed.size() < (size_t{200} << 10); ++i) {
        std::string words;
        for (int w = 0; words.size() < 4096; ++w) words += fmt::format("{} \x93{}\x94 ", i * w, w % 17);
        const Bytes part = folvane_format::palmdoc::compress(Bytes(words.begin(), words.end()));
        compressed.insert(compressed.end(), part.begin(), part.end());
        text.insert(text.end(), words.begin(), words.end());
    }
    // The first byte of a two-byte back-reference with nothing after it. It must add no text, so
    // the compressed and the stored round share one expected value.
    compressed.push_back(0x80);
    const Bytes whole_text = text;
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored);
        Bytes rec0;
        // The compression field is 1 for stored text and 2 for compressed text.
        folvane_format::put_be16(rec0, stored ? 1 : 2);
        rec0.resize(16, 0);
        // The letters of "end" are plain literals in Palm Doc coding, so the last record reads
        // alike in both rounds. It shows that reading goes on after the long record.
        const Bytes file =
            fixtures::pdb("TEXtREAd", {rec0, stored ? whole_text : compressed, Bytes{'e', 'n', 'd'}}, "P");
        std::string expected(whole_text.begin(), whole_text.end());
        expected += "end";
        EXPECT_TRUE(info_of(file).ends_with(
            text_lines(folvane_format::read::decode_windows_1252(Bytes(expected.begin(), expected.end())))));
    }
}

// A file that no longer holds what its record list says: the reader's failure is the command's.
TEST(Info, AFailedReadIsTheFailure) {
    // size() gives the full length while read() refuses whatever ends past the middle, so info
    // meets a file that is shorter than it was told.
    struct Shrunk final : folvane::report::Source {
        explicit Shrunk(Bytes bytes) : file(std::move(bytes)) {}
        uint64_t size() const override { return file.size(); }
        std::expected<void, std::string> read(uint64_t at, std::span<uint8_t> into) override {
            // Refuses before copying, so a failed read leaves the caller's buffer untouched; a
            // read that ends exactly at the middle still succeeds.
            if (at + into.size() > file.size() / 2) return std::unexpected(std::string("it changed"));
            std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), into.size(), into.begin());
            return {};
        }
        Bytes file;
    };
    Shrunk shrunk(dizev(std::string(5000, 'w'), {}));
    EXPECT_EQ(folvane::report::info("doc.pdb", shrunk).error(), "it changed");
}

// Compressed and stored (-c) alike: record 0 says which.
TEST(Info, ShowsWhatTxt2pdbdocDecodes) {
    // The shell looks the tool up; a machine without it skips the test and does not fail it.
    if (std::system("command -v txt2pdbdoc >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "txt2pdbdoc is not installed";
    const auto dir = std::filesystem::path(FOLVANE_BINARY_DIR) / "tmp-info-test";
    std::filesystem::create_directories(dir);
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "Entry " + std::to_string(i) + ": caf\xE9 and na\xEFve words, \x93quoted\x94.\n";
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the tool opens the file.
    std::ofstream(dir / "in.txt", std::ios::binary) << text;
    for (const std::string flag : {"", "-c "}) {
        SCOPED_TRACE(flag);
        // Without the removal, a file left by the other round or by an earlier run could stand in
        // for one the tool did not write.
        std::filesystem::remove(dir / "in.pdb");
        std::filesystem::remove(dir / "back.txt");
        const std::string d = dir.string();
        ASSERT_EQ(std::system(
                      ("txt2pdbdoc " + flag + "'Guide' '" + d + "/in.txt' '" + d + "/in.pdb' >/dev/null 2>&1")
                          .c_str()),
                  0);
        // The tool decodes its own file again, and that output, not the input text, is what info
        // is compared with.
        ASSERT_EQ(
            std::system(("txt2pdbdoc -d '" + d + "/in.pdb' '" + d + "/back.txt' >/dev/null 2>&1").c_str()),
            0);
        std::ifstream pdb_in(dir / "in.pdb", std::ios::binary), back_in(dir / "back.txt", std::ios::binary);
        const Bytes file(std::istreambuf_iterator<char>(pdb_in), {});
        const Bytes back(std::istreambuf_iterator<char>(back_in), {});
        ASSERT_FALSE(back.empty());
        const std::string shown = info_of(file, "in.pdb");
        // The text that txt2pdbdoc decodes, as Windows-1252 characters.
        std::string expected_text;
        size_t characters = 0;
        for (uint8_t c : back) {
            ++characters;
            // Past 400 characters the loop keeps counting but adds nothing to the excerpt.
            if (characters > 400) continue;
            if (c < 0x80) {
                expected_text += static_cast<char>(c);
            } else if (c == 0x93 || c == 0x94) {
                expected_text += c == 0x93 ? "\xE2\x80\x9C" : "\xE2\x80\x9D";
            } else {
                // The bytes left here are 0xE9 and 0xEF, where Windows-1252 agrees with Latin-1,
                // so the byte is the code point. 0xE9 becomes 0xC0 | 3 = 0xC3 and 0x80 | 0x29 =
                // 0xA9.
                expected_text += static_cast<char>(0xC0 | (c >> 6));
                expected_text += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        // The record count is the big-endian 16-bit number at byte 76 of the header, so the test
        // does not depend on how the tool splits the text.
        EXPECT_EQ(shown, "File:     in.pdb\nTitle:    Guide\nType:     TEXt  Creator: REAd\nRecords:  " +
                             std::to_string(*folvane_format::get_be16(file, 76)) +
                             "\nKind:     Palm Doc text (opened by dIzev)\nText:     " +
                             std::to_string(characters) + " characters\n---\n" + expected_text + "\n");
    }
}

TEST(Info, DocumentOfOurWriter) {
    namespace ff = folvane_format;
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "Sentence " + std::to_string(i) + " of the written guide. ";
    std::vector<ff::NameGroup> pages;
    // Each page also carries an anchor "top"; the expected 30 counts the pages and leaves the
    // anchors out.
    for (int p = 0; p < 30; ++p) pages.push_back({"page" + std::to_string(p) + ".html", 0, {{"top", 7}}});
    std::vector<ff::ExtTarget> targets;
    // i % 2 spreads four targets over two documents, and each document is listed once.
    for (int i = 0; i < 4; ++i)
        targets.push_back({fixtures::bytes_of("p.html"),
                           fixtures::bytes_of("a" + std::to_string(i)),
                           {ff::TargetDocument::Indexed{static_cast<uint64_t>(i % 2)}}});
    const std::vector<std::string> documents{"Birds.pdb", "Trees.pdb"};

    ff::PdbFile file;
    file.title = "Written Guide";
    file.type = ff::pdb::SDOC_TYPE;
    file.creator = ff::pdb::SDOC_CREATOR;
    file.records.push_back({});
    const Bytes t(text.begin(), text.end());
    for (auto& r : ff::deflate::text_records(t)) file.records.push_back(std::move(r));
    // Must be taken here, while the list holds just the empty record 0 and the text records; after
    // the name records are added it would be too large.
    const auto text_count = static_cast<uint16_t>(file.records.size() - 1);
    for (auto& r : ff::names::build_chunks(pages, static_cast<uint8_t>(ff::DocCharset::Utf8)))
        file.records.push_back(std::move(r));
    for (auto& r :
         ff::names::build_records(documents, targets, static_cast<uint8_t>(ff::DocCharset::Utf8)).records)
        file.records.push_back(std::move(r));
    file.records.push_back(fixtures::closing_record());
    fixtures::Record0 r0;
    r0.text_length = static_cast<uint32_t>(t.size());
    r0.encoding = 0x08;
    r0.sections[0] = {1, text_count};
    r0.closing[0] = r0.closing[1] = static_cast<uint16_t>(file.records.size() - 1);
    file.records[0] = fixtures::record0(r0);
    const Bytes bytes = *ff::pdb::write(file);

    // The text is ASCII, so its size and its first 400 bytes are also its character count and its
    // first 400 characters.
    EXPECT_EQ(info_of(bytes, "guide.pdb"),
              "File:     guide.pdb\n"
              "Title:    Written Guide\n"
              "Type:     SDoc  Creator: ZazI\n"
              "Records:  " +
                  std::to_string(file.records.size()) +
                  "\n"
                  "Kind:     dIzev document\n"
                  "Links to: Birds.pdb, Trees.pdb (other documents)\n"
                  "Exports:  30 page names (other documents can link to them)\n"
                  "Text:     " +
                  std::to_string(text.size()) + " characters\n---\n" + text.substr(0, 400) + "\n");
}

namespace {

size_t characters_of(const std::string& utf8) {
    return static_cast<size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
}

}  // namespace

// Documents assembled from the models of the assembly tests: the legacy one links to another
// document and exports its two pages, the css ones have neither.
TEST(Info, AssembledDocuments) {
    using namespace folvane::sdoc;
    namespace fr = folvane_format::read;
    auto described = [](const std::vector<Bytes>& records, const std::string& title) {
        return info_of(test::written_file(records, title), title + ".pdb");
    };
    // The record count comes from the assembled list, so these checks do not fix how many records
    // assembly makes.
    auto head = [](const std::vector<Bytes>& records, const std::string& title) {
        return "File:     " + title + ".pdb\nTitle:    " + title +
               "\nType:     SDoc  Creator: ZazI\nRecords:  " + std::to_string(records.size()) +
               "\nKind:     dIzev document\n";
    };
    // Hides the function of the same name. It takes the count and the excerpt from the caller and
    // checks that count against the UTF-8 text.
    auto text_lines = [](const std::string& text, size_t characters, const std::string& shown) {
        EXPECT_EQ(characters_of(text), characters);
        return "Text:     " + std::to_string(characters) + " characters\n---\n" + shown + "\n";
    };

    auto model = folvane::legacy::layout::layout_legacy(test::sample_document(), DocCharset::Windows1252);
    ASSERT_TRUE(model) << model.error().text();
    auto legacy = assemble(*model, test::sample_options(), test::kSampleDate);
    ASSERT_TRUE(legacy);
    // The model's text is Windows-1252 with one byte a character, which is why its size serves as
    // the expected character count below.
    const std::string text = fr::decode_windows_1252(model->text);
    // The sample needs a character beyond ASCII: without one, a count of UTF-8 bytes would pass
    // for a count of characters.
    ASSERT_NE(text.find("caf\xC3\xA9"), std::string::npos);
    EXPECT_EQ(described(legacy->records, "Field notes"),
              head(legacy->records, "Field notes") +
                  "Links to: Other guide (other documents)\n"
                  "Exports:  2 page names (other documents can link to them)\n" +
                  text_lines(text, model->text.size(), text));

    auto css = assemble(test::css_model(), AssemblyOptions{}, 0);
    ASSERT_TRUE(css);
    EXPECT_EQ(described(css->records, "Styled"),
              head(css->records, "Styled") + text_lines("abcdef", 6, "abcdef"));

    // Two text records, of which only the first 400 characters are shown.
    const AssemblyModel long_text = test::css_model_with_text(40000, {{0, 0}});
    auto written = assemble(long_text, AssemblyOptions{}, 0);
    ASSERT_TRUE(written);
    const std::string all(long_text.text.begin(), long_text.text.end());
    EXPECT_EQ(described(written->records, "Long"),
              head(written->records, "Long") + text_lines(all, 40000, all.substr(0, 400)));

    // Cut short anywhere, the legacy document is described or refused as no Palm database.
    const Bytes file = test::written_file(legacy->records, "Field notes");
    // Tries each length from 0 to one byte short of the whole, so the cuts pass through the
    // header, the record list and the records. The length is printed when a check fails.
    for (size_t length = 0; length < file.size(); ++length) {
        const std::string shown =
            info_of(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
        EXPECT_TRUE(shown.starts_with("File:     doc.pdb\n") || shown.starts_with("failure: ")) << length;
    }
}

namespace {

// A css document whose list gave <Messages> texts, as the conversion hands them to assembly.
Bytes document_with_messages(const std::vector<std::optional<std::string>>& texts) {
    // The texts are laid out, encoded as a messages record and given to assembly through its
    // options. An empty optional is a slot without a text.
    folvane::sdoc::AssemblyOptions options;
    options.messages_record =
        folvane::document::out::messages_record(folvane::document::out::lay_out_messages(texts));
    auto assembled = folvane::sdoc::assemble(folvane::sdoc::test::css_model(), options, 0);
    // ASSERT_TRUE needs a function that returns void, so a failure is recorded with EXPECT_TRUE.
    EXPECT_TRUE(assembled);
    return folvane::sdoc::test::written_file(assembled->records, "Marsh");
}

}  // namespace

TEST(Info, ShowsTheMessagesOfTheList) {
    // The index decides the label: 0 is Title, 3 is Notes and 9 is PublisherNotes. The other 14
    // slots stay empty and must print nothing.
    std::vector<std::optional<std::string>> texts(17);
    texts[0] = "Birds of the Marsh";
    texts[3] = "Two lines,\nthe second caf\xC3\xA9.";
    texts[9] = "Field Press";
    const Bytes file = document_with_messages(texts);
    const std::string described = info_of(file, "Marsh.pdb");
    // Labels are indented by two spaces and a continued line by four, so the second line of the
    // notes cannot be taken for a new label.
    EXPECT_NE(described.find("Kind:     dIzev document\n"
                             "Messages:\n"
                             "  Title: Birds of the Marsh\n"
                             "  Notes: Two lines,\n"
                             "    the second caf\xC3\xA9.\n"
                             "  PublisherNotes: Field Press\n"
                             "Text:     6 characters\n"),
              std::string::npos)
        << described;
    // The JSON line writes the line break as an escape but keeps the accented letter as UTF-8
    // bytes.
    const std::string line = folvane::report::json_line("Marsh", folvane::base::ByteView(file), {});
    // The key came after the first set of keys, before the count of characters replaced.
    EXPECT_TRUE(line.ends_with(R"("pages_unopened":null,"messages":{"Title":"Birds of the Marsh",)"
                               R"("Notes":"Two lines,\nthe second caf)"
                               "\xC3\xA9"
                               R"(.","PublisherNotes":"Field Press"},"characters_replaced":null})"))
        << line;
    // With all 17 slots empty the key is still written, with an empty object as its value.
    const Bytes without = document_with_messages(std::vector<std::optional<std::string>>(17));
    EXPECT_TRUE(folvane::report::json_line("Marsh", folvane::base::ByteView(without), {})
                    .ends_with(R"("messages":{},"characters_replaced":null})"));

    // A messages record that does not decode is named, and the rest is still described.
    Bytes damaged = file;
    const auto opened = folvane_format::read::doc::open_bytes(file);
    ASSERT_TRUE(opened);
    // In this assembled document the messages record is the third from the end.
    const size_t record = (*opened)->record_count() - 3;
    // One flipped bit is enough for the record's check to fail, while the record list and the text
    // stay as they were.
    damaged[(*opened)->offsets()[record] + 3] ^= 1;
    EXPECT_NE(info_of(damaged, "Marsh.pdb")
                  .find("record " + std::to_string(record) +
                        ": messages: damaged file: messages record check\nText:     6 characters\n"),
              std::string::npos)
        << info_of(damaged, "Marsh.pdb");
    // The JSON line lists the same error without the record number that info puts in front.
    EXPECT_NE(folvane::report::json_line("Marsh", folvane::base::ByteView(damaged), {})
                  .find(R"("read_errors":["messages: damaged file: messages record check"])"),
              std::string::npos);
}
