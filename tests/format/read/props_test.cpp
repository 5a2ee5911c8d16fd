// The directory and property records, the image table, the bookmarks, the link-target names and
// the table classes, read from hand-built records.
#include "format/read/props.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "fixtures.hpp"
#include "format/read/cells.hpp"
#include "format/read/exports.hpp"
#include "format/read/link_names.hpp"
#include "format/read/page.hpp"

namespace fr = folvane_format::read;
namespace props = folvane_format::read::props;
using fixtures::Bytes;

namespace {

// A dIzev document: record 0, then `records` numbered from 1, then the closing record, which is
// also the bookmark record unless `bookmarks` is given. `edit` adjusts record 0.
std::unique_ptr<fr::Document> document(std::vector<Bytes> records,
                                       const std::function<void(Bytes&)>& edit = {},
                                       std::optional<Bytes> bookmarks = std::nullopt,
                                       fixtures::Record0 r0 = {}) {
    // The empty record inserted here moves the caller's records to number 1 and up, so record
    // numbers in directories and sections count from 1. It is replaced once the closing numbers
    // are known.
    records.insert(records.begin(), Bytes{});
    records.push_back(fixtures::closing_record());
    if (bookmarks) records.push_back(*bookmarks);
    // With one caller record and a bookmark record, the closing record is 2 and the bookmarks are
    // 3, so the two fields hold 2 and 3. Without bookmarks both fields hold 2.
    r0.closing[0] = static_cast<uint16_t>(bookmarks ? records.size() - 2 : records.size() - 1);
    r0.closing[1] = static_cast<uint16_t>(records.size() - 1);
    records[0] = fixtures::record0(r0);
    // Runs after record 0 is built, because building it replaces the whole record and would lose
    // an earlier edit.
    if (edit) edit(records[0]);
    auto doc = fr::doc::open_bytes(fixtures::pdb("SDocZazI", records));
    EXPECT_TRUE(doc) << doc.error().text();
    return std::move(*doc);
}

// Stores the directory's record number as a big-endian 16-bit word at offset 0x82 of record 0.
// Tests pass this as the `edit` step of document().
void directory_at(Bytes& r0, uint16_t record) {
    folvane_format::set_be16(r0, 0x82, record);
}

// One directory entry. The first byte of `data` is the size of a fixed entry and the rest are the
// field widths, so `data` must not be empty. `first` and `count` give the run of property records.
struct Entry {
    uint8_t kind;
    Bytes data;
    uint16_t first, count;
};

// Builds the 04 06 record. A negative `announced` writes the true number of entries in byte 6;
// another value lets a test announce more entries than the record holds.
Bytes directory(const std::vector<Entry>& entries, int announced = -1) {
    Bytes r{
        0x04, 0x06, 0, 0, 0x04, 0, static_cast<uint8_t>(announced < 0 ? entries.size() : size_t(announced)),
        0x08};
    for (const auto& e : entries) {
        r.push_back(e.kind);
        // The number of field widths, which is one less than the data size because the data starts
        // with the entry size.
        r.push_back(static_cast<uint8_t>(e.data.size() - 1));
        folvane_format::put_be16(r, 0);
        folvane_format::put_be16(r, e.first);
        folvane_format::put_be16(r, e.count);
        r.insert(r.end(), e.data.begin(), e.data.end());
        // Entries start at even offsets. Three data bytes such as 8, 4, 4 make an entry of 8 + 3 =
        // 11 bytes, which is padded to 12.
        if (r.size() % 2) r.push_back(0);
    }
    return r;
}

// Takes the entry size and widths from the reader's own KIND_LAYOUTS, so tests that are not about
// widths announce the layout the reader knows.
Bytes data_of(props::Kind kind) {
    const auto& layout = props::KIND_LAYOUTS[static_cast<size_t>(kind)];
    Bytes d{layout.entry_size};
    for (size_t w = 0; w < layout.width_count; ++w) d.push_back(layout.widths[w]);
    return d;
}

// A 04 01 record of `kind` with entries numbered from `first`, field arrays given whole.
Bytes property_record(props::Kind kind, uint16_t first, const std::vector<Bytes>& entries,
                      const std::vector<Bytes>& fields = {}) {
    const auto& layout = props::KIND_LAYOUTS[static_cast<size_t>(kind)];
    Bytes r{0x04, 0x01, 0, 0, 6, static_cast<uint8_t>(kind)};
    folvane_format::put_be16(r, first);
    // The header holds the last entry number and not a count, so at least one entry is needed: two
    // entries from 0 are written as 0 and 1.
    folvane_format::put_be16(r, static_cast<uint16_t>(first + entries.size() - 1));
    Bytes body;
    for (const auto& e : entries) body.insert(body.end(), e.begin(), e.end());
    // Each width gets one offset word, counted from the start of the entries. The word is taken
    // before the array is appended, so it marks where that array begins. An array that was not
    // given has its offset written but adds no bytes.
    for (size_t w = 0; w < layout.width_count; ++w) {
        folvane_format::put_be16(r, static_cast<uint16_t>(body.size()));
        if (w < fields.size()) body.insert(body.end(), fields[w].begin(), fields[w].end());
    }
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

// Turns the outcome into one string, with "read" for success, so a fault that goes undetected
// shows up as a readable mismatch.
std::string error_text(const fr::Document& doc) {
    auto p = doc.properties();
    return p ? "read" : p.error().text();
}

TEST(Properties, DirectoryRecordFaults) {
    struct Case {
        const char* name;
        Bytes record;
        const char* text;
    };
    Bytes bad_header = directory({});
    bad_header[7] = 0x09;
    bad_header[5] = 0x77;
    Bytes bad_byte4 = directory({});
    bad_byte4[4] = 0x05;
    // The first record is one byte short of the eight-byte header. The second announces three
    // entries and holds two, so it runs out while entries are still due. A wrong header byte or
    // record type is reported as damage and not as truncation.
    const Case cases[] = {
        {"seven bytes", Bytes{0x04, 0x06, 0, 0, 4, 0, 0}, "truncated file: 04 06 directory"},
        {"room for two of three",
         directory({{0, data_of(props::Kind::font_family), 0, 0}, {1, data_of(props::Kind::colour), 0, 0}},
                   3),
         "truncated file: 04 06 directory"},
        {"byte 7", bad_header, "damaged file: 04 06 header"},
        {"byte 4", bad_byte4, "damaged file: 04 06 header"},
        {"type", Bytes{0x04, 0x07, 0, 0, 4, 0, 0, 8}, "damaged file: not a 04 06 record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = document({c.record}, [](Bytes& r0) { directory_at(r0, 1); });
        EXPECT_EQ(error_text(*doc), c.text);
    }
    // The file has just record 0 and the closing record, so a directory number of 40 is refused as
    // past the last record.
    auto past = document({}, [](Bytes& r0) { directory_at(r0, 40); });
    EXPECT_EQ(error_text(*past), "damaged file: 04 06 past the last record");
}

TEST(Properties, NoDirectoryHasOnlyDefaults) {
    auto doc = document({});
    const auto& p = doc->properties()->get();
    // Without a directory nothing is read for any kind, but the format lists still have one
    // element each. Index 0 is the default, and entries from the file are numbered from 1.
    for (const auto& values : p.values) EXPECT_TRUE(values.empty());
    ASSERT_EQ(p.block_formats.size(), 1u);
    EXPECT_EQ(p.block_formats[0], props::BlockFormat{});
    ASSERT_EQ(p.text_formats.size(), 1u);
    EXPECT_EQ(props::pair_colours(p, 0), props::ColourPair{});
    EXPECT_EQ(props::borders(p, 0), props::Borders{});
    EXPECT_EQ(props::margins(p.of(props::Kind::margins), 0), (std::array<uint8_t, 8>{}));
    EXPECT_EQ(props::padding(p.of(props::Kind::padding), 0), (std::array<uint8_t, 4>{}));
    // Index 1 would be the first borders entry of the file. There is none, so it is an error,
    // whereas index 0 gives the default.
    EXPECT_EQ(props::borders(p, 1).error().text(), "damaged file: kind-5 index past the last borders");
}

TEST(Properties, ValuesExpandedWithTheirItems) {
    using K = props::Kind;
    // Padding: one entry without items, one with field 0 only.
    const Bytes padding = property_record(K::padding, 0, {{0x00, 7}, {0x10, 3}}, {{9}});
    // Borders: one entry without items.
    const Bytes borders = property_record(K::borders, 0, {{0x00, 2, 5, 6}});
    // Colours 1 and 2, and a pair naming both.
    const Bytes colours = property_record(K::colour, 0, {{0, 1, 2, 3}, {0, 4, 5, 6}});
    // A pair's first reference is its entry's byte 1; the second comes from its items.
    const Bytes pairs = property_record(K::colour_pair, 0, {{0x00, 1}});
    // The last entry names padding again but points at the borders record. The directory lists it,
    // and padding still has the two values of the first entry. Kinds 9 and 12 have no records here
    // and do not disturb the others.
    auto doc = document({directory({{4, data_of(K::padding), 2, 1},
                                    {5, data_of(K::borders), 3, 1},
                                    {1, data_of(K::colour), 4, 1},
                                    {2, data_of(K::colour_pair), 5, 1},
                                    {9, {8, 4, 4}, 0, 0},
                                    {12, {1}, 0, 0},
                                    {4, data_of(K::padding), 3, 1}}),
                         padding, borders, colours, pairs},
                        [](Bytes& r0) { directory_at(r0, 1); });
    const auto& p = doc->properties()->get();
    EXPECT_EQ(p.directory.size(), 7u);
    // The flag byte comes out as 0 and the value is spread over four sides. The first entry has no
    // item, so 7 fills all of them. The second has flag 10 and takes 9 from field 0, which
    // alternates with its own 3.
    EXPECT_EQ(p.of(K::padding), (std::vector<Bytes>{{0, 7, 7, 7, 7}, {0, 3, 9, 3, 9}}));
    // Index 2 is the second entry, since index 0 stands for the default.
    EXPECT_EQ(*props::padding(p.of(K::padding), 2), (std::array<uint8_t, 4>{3, 9, 3, 9}));
    const auto sides = *props::borders(p, 1);
    // A borders entry without items describes all four sides at once, so each side has width 5 and
    // style 6.
    for (const auto& side : sides) EXPECT_EQ(side, sides[0]);
    EXPECT_EQ(sides[0].width, 5);
    EXPECT_EQ(sides[0].style, 6);
    const auto pair = *props::pair_colours(p, 1);
    // Reference 1 is the first colour in the file, whose bytes after the flag are 1, 2, 3. The
    // pair has flag byte 00 and so no item, which leaves its second colour unset.
    EXPECT_EQ(pair[0], (props::Colour{1, 2, 3}));
    EXPECT_FALSE(pair[1]);
}

TEST(Properties, RecordsContinueOneAnother) {
    using K = props::Kind;
    // This record holds entries 0 and 1, so the next one has to start at 2. The second record
    // starts again at 0, and its entry is left out while the two already read are kept, without an
    // error.
    const Bytes fonts_a = property_record(K::font_family, 0, {{0, 1}, {1, 2}});
    const Bytes fonts_b = property_record(K::font_family, 0, {{2, 3}});  // restarts at 0
    auto doc = document({directory({{0, data_of(K::font_family), 2, 2}}), fonts_a, fonts_b},
                        [](Bytes& r0) { directory_at(r0, 1); });
    EXPECT_EQ(doc->properties()->get().of(K::font_family), (std::vector<Bytes>{{0, 1}, {1, 2}}));
}

TEST(Properties, FormatsThatDoNotResolve) {
    using K = props::Kind;
    // Block formats: alignment 4 does not resolve, alignment 1 does.
    const Bytes blocks = property_record(K::block_format, 0, {{4, 0, 0, 0}, {1, 0, 0, 0}});
    // Text formats naming font 3 of two, font 0, and font 2 (family 1 with its flag).
    const Bytes texts = property_record(K::text_format, 0, {{0, 0, 3, 0}, {0, 0, 0, 0}, {0, 0, 2, 0}});
    const Bytes fonts = property_record(K::font_family, 0, {{0, 0}, {0x11, 9}});
    auto doc = document({directory({{6, data_of(K::block_format), 2, 1},
                                    {7, data_of(K::text_format), 3, 1},
                                    {0, data_of(K::font_family), 4, 1}}),
                         blocks, texts, fonts},
                        [](Bytes& r0) { directory_at(r0, 1); });
    const auto& p = doc->properties()->get();
    // A format that does not resolve keeps an empty slot, so the ones after it hold their numbers.
    // Two entries and the default make three, and alignment 1 is still found at index 2.
    ASSERT_EQ(p.block_formats.size(), 3u);
    EXPECT_FALSE(p.block_formats[1]);
    ASSERT_TRUE(p.block_formats[2]);
    EXPECT_EQ(p.block_formats[2]->alignment, 1);
    ASSERT_EQ(p.text_formats.size(), 4u);
    // Font reference 3 is past the two families and leaves the format empty. Reference 0 is the
    // default family. Reference 2 picks the second font, where 0x11 splits into family 1 and the
    // flag, and 9 is its other byte.
    EXPECT_FALSE(p.text_formats[1]);
    ASSERT_TRUE(p.text_formats[2]);
    EXPECT_EQ(p.text_formats[2]->font_family, 0);
    ASSERT_TRUE(p.text_formats[3]);
    EXPECT_EQ(p.text_formats[3]->font_family, 1);
    EXPECT_TRUE(p.text_formats[3]->font_flag);
    EXPECT_EQ(p.text_formats[3]->font_byte, 9);
}

TEST(CellFormats, ModesAndDefaults) {
    using K = props::Kind;
    // The flags byte and the format value's low byte come from field 0: flags 01; flags 00 with
    // value 5; flags 10.
    const Bytes cells = property_record(K::cell_format, 0, {{0x10, 0}, {0x10, 0}, {0x10, 0}},
                                        {{1, 0, 0, 0, 0, 0, 0, 5, 2, 0, 0, 0}});
    auto doc = document({directory({{8, data_of(K::cell_format), 2, 1}}), cells},
                        [](Bytes& r0) { directory_at(r0, 1); });
    const auto& p = doc->properties()->get();
    // Index 0, a missing property set and an index past the last entry all give the default format
    // and not an error.
    EXPECT_EQ(props::cell_format(&p, 0), props::CellFormat{});
    EXPECT_EQ(props::cell_format(nullptr, 1), props::CellFormat{});
    EXPECT_EQ(props::cell_format(&p, 4), props::CellFormat{});
    // All three entries have flag 10, so each takes the next four-byte item of field 0: 1,0,0,0
    // then 0,0,0,5 then 2,0,0,0. The flag values 1, 0 and 2 come out as modes 0, 1 and 2, so the
    // mode is not simply the stored number.
    EXPECT_EQ(props::cell_format(&p, 1).mode, 0);
    // Flag bits 00 with a format value: mode 1.
    EXPECT_EQ(props::cell_format(&p, 2).mode, 1);
    EXPECT_EQ(props::cell_format(&p, 2).value, 5);
    EXPECT_EQ(props::cell_format(&p, 3).mode, 2);
}

// ---- Image table --------------------------------------------------------------------------------

Bytes image_record(uint16_t first, uint16_t last, std::vector<Bytes> entries = {}, Bytes field0 = {}) {
    // Builds a 04 05 record with a 14-byte header. `first` and `last` are both inclusive, and when
    // no entries are given the range is filled with zeroed eight-byte ones.
    Bytes r{0x04, 0x05, 0, 0, 6, 0};
    folvane_format::put_be16(r, first);
    folvane_format::put_be16(r, last);
    if (entries.empty()) entries.assign(size_t{last} - first + 1, Bytes(8, 0));
    size_t size = 0;
    for (const auto& e : entries) size += e.size();
    // Two words follow the id range: where field array 0 starts and where it ends, counted from
    // the first entry. They have 16 bits, so 8192 entries of 8 bytes, 65536 in all, are written as
    // 0.
    folvane_format::put_be16(r, static_cast<uint16_t>(size));
    folvane_format::put_be16(r, static_cast<uint16_t>(size + field0.size()));
    for (const auto& e : entries) r.insert(r.end(), e.begin(), e.end());
    r.insert(r.end(), field0.begin(), field0.end());
    return r;
}

std::unique_ptr<fr::Document> with_images(const Bytes& data, std::vector<Bytes> records) {
    // The directory goes in front as record 1, so the image records start at 2. The count is taken
    // before the insertion and therefore covers the image records alone.
    records.insert(records.begin(), directory({{9, data, 2, static_cast<uint16_t>(records.size())}}));
    return document(std::move(records), [](Bytes& r0) { directory_at(r0, 1); });
}

TEST(ImageTable, RecordsInOrder) {
    auto doc = with_images({8, 4, 4}, {image_record(0, 9), image_record(10, 19)});
    // Ids 0 to 9 and 10 to 19 join up, which gives 20 entries.
    EXPECT_EQ(fr::page::image_table(*doc).entries.size(), 20u);
    EXPECT_FALSE(fr::page::image_table(*doc).failure);

    // The second record starts at 12 where 10 is due. The ten entries before the gap stay usable,
    // so id 9 reads, and a lookup of id 12 reports the recorded failure. The failing record is
    // number 3, after the directory and the first image record.
    auto out_of_order = with_images({8, 4, 4}, {image_record(0, 9), image_record(12, 19)});
    const auto& table = fr::page::image_table(*out_of_order);
    EXPECT_EQ(table.entries.size(), 10u);
    ASSERT_TRUE(table.failure);
    EXPECT_EQ(table.failure->record, 3u);
    EXPECT_EQ(fr::page::image_entry(*out_of_order, 12).error().text(),
              "damaged file: 04 05 image records out of order");
    EXPECT_TRUE(fr::page::image_entry(*out_of_order, 9));

    // The directory announces one field width where the image table needs two, so the layout is
    // refused as unsupported and not as damaged.
    auto widths = with_images({8, 4}, {image_record(0, 9)});
    EXPECT_EQ(fr::page::image_table(*widths).failure->error.text(),
              "unsupported document format: 04 06 field widths of the image table");

    Bytes short_record = image_record(0, 2);
    // The header announces three entries, but after its 14 bytes there is room for two.
    short_record.resize(14 + 8 * 2);
    auto cut = with_images({8, 4, 4}, {short_record});
    EXPECT_EQ(fr::page::image_table(*cut).failure->error.text(), "truncated file: 04 05 image table");

    auto none = document({});
    // A document without image records has an empty table and no failure of its own, so looking up
    // id 0 reports an id past the table.
    EXPECT_TRUE(fr::page::image_table(*none).entries.empty());
    EXPECT_EQ(fr::page::image_entry(*none, 0).error().text(), "damaged file: image id past the image table");
}

TEST(ImageTable, NumbersTakeTheirHighBytesFromField0) {
    auto doc =
        with_images({8, 4, 4}, {image_record(0, 0, {{0x10, 2, 0x20, 0x10, 0, 7, 0, 1}}, {1, 0, 7, 9})});
    const auto e = *fr::page::image_entry(*doc, 0);
    // Flag 10 makes the entry take an item from field 0. Its first byte, 1, goes above the low
    // byte 0x20 to give 0x120, and its second byte, 0, leaves the other number at 0x10. The first
    // record, 7, is the word at byte 4.
    EXPECT_EQ(e.number_a, 0x120);
    EXPECT_EQ(e.number_b, 0x10);
    EXPECT_EQ(e.first_record, 7);
    EXPECT_EQ(e.flags, 0x10);
    EXPECT_EQ(e.kind, 2);
}

// Bytes 12-13 are either the offset of field array 1 or the length of everything after the
// header; both read the same entries, and a record cut inside field array 1 is truncated.
TEST(ImageTable, ReadsBothFormsOfTheSecondFieldWord) {
    // A wide entry (field 0), a scaled one (field 1) and one with both.
    const std::vector<Bytes> entries = {
        {0x10, 0, 0x2C, 0x01, 0, 3, 0, 1}, {0x20, 0, 90, 60, 0, 4, 0, 1}, {0x30, 0, 0x40, 0x10, 0, 5, 0, 1}};
    const Bytes field0{1, 0, 0, 0, 2, 1, 0, 0};
    const Bytes field1{122, 0, 0, 0, 245, 0, 0, 0};
    // Overwrites bytes 12-13 with the word under test after the record is built, then removes
    // `cut` bytes from the end, so the word and the real length can disagree.
    const auto record = [&](uint16_t second_word, size_t cut) {
        Bytes r = image_record(0, 2, entries, field0);
        r.insert(r.end(), field1.begin(), field1.end());
        r[12] = static_cast<uint8_t>(second_word >> 8);
        r[13] = static_cast<uint8_t>(second_word);
        r.resize(r.size() - cut);
        return r;
    };
    struct Case {
        const char* what;
        uint16_t second_word;
        size_t cut;
        bool whole;
    };
    // Three entries take 24 bytes and each field array 8. So 32 is the start of array 1 and 40 the
    // length of everything, and both are accepted. A word of 28 ends inside array 0, and a cut of
    // 2 leaves array 1 short.
    const Case cases[] = {
        {"offset of field array 1", 24 + 8, 0, true},
        {"length of items and field arrays", 24 + 8 + 8, 0, true},
        {"a word short of field array 0", 24 + 4, 0, false},
        {"cut inside field array 1", 24 + 8 + 8, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = with_images({8, 4, 4}, {record(c.second_word, c.cut)});
        const auto& table = fr::page::image_table(*doc);
        if (!c.whole) {
            ASSERT_TRUE(table.failure);
            EXPECT_EQ(table.failure->error.text(), "truncated file: 04 05 image table");
            continue;
        }
        EXPECT_FALSE(table.failure);
        ASSERT_EQ(table.entries.size(), 3u);
        EXPECT_EQ(table.entries[0].number_a, 0x12C);
        EXPECT_EQ(table.entries[1].number_a, 90);
        // The second entry has flag 20 and uses field 1 alone, so it consumes no field 0 item. The
        // third therefore takes the second item, 2 and 1, which gives 0x240 and 0x110.
        EXPECT_EQ(table.entries[2].number_a, 0x240);
        EXPECT_EQ(table.entries[2].number_b, 0x110);
        EXPECT_EQ(table.entries[2].first_record, 5);
    }
}

TEST(ImageTable, Holds65536Entries) {
    // Ids are 16-bit, so 65536 entries are the most that records in order can announce.
    std::vector<Bytes> records;
    // Eight records of 8192 ids each, the last one ending at id 65535. A counter of 32 bits is
    // needed, because a 16-bit one would return to 0 and the loop would not end.
    for (uint32_t held = 0; held < 65536; held += 8192)
        records.push_back(image_record(static_cast<uint16_t>(held), static_cast<uint16_t>(held + 8191)));
    auto doc = with_images({8, 4, 4}, records);
    EXPECT_EQ(fr::page::image_table(*doc).entries.size(), 65536u);
    EXPECT_FALSE(fr::page::image_table(*doc).failure);
}

// ---- Bookmarks ----------------------------------------------------------------------------------

Bytes bookmark_record(uint16_t count, std::string_view names, const std::vector<uint32_t>& targets) {
    // The names length in the header leaves out the padding byte. Three bytes of names are
    // followed by one zero, so the targets start at 8 + 4 = 12.
    Bytes r{0x00, 0x08, 0, 0};
    folvane_format::put_be16(r, count);
    folvane_format::put_be16(r, static_cast<uint16_t>(names.size()));
    r.insert(r.end(), names.begin(), names.end());
    if (names.size() % 2) r.push_back(0);
    for (uint32_t t : targets) folvane_format::put_be32(r, t);
    return r;
}

// Gives either the error text or each bookmark as "[name]target", so one string comparison checks
// names, targets and order. The record is passed as the separate bookmark record of document().
std::string bookmarks_of(const Bytes& record, uint16_t mib = 2252) {
    fixtures::Record0 r0;
    r0.mib = mib;
    auto doc = document({}, {}, record, r0);
    auto marks = fr::page::read_bookmarks(*doc);
    if (!marks) return marks.error().text();
    std::string out;
    for (const auto& b : marks->get()) out += "[" + b.name + "]" + std::to_string(b.target);
    return out;
}

TEST(Bookmarks, Records) {
    using namespace std::string_view_literals;
    struct Case {
        const char* name;
        Bytes record;
        uint16_t mib;
        const char* shown;
    };
    // One bookmark may have an empty name, but two need a separator between them. A NUL after the
    // last name is optional. The sv suffix matters: a plain literal turned into a string_view
    // would stop at the first NUL.
    const Case cases[] = {
        {"empty", Bytes{0, 8, 0, 0, 0, 0, 0, 0}, 2252, ""},
        {"type", Bytes{0, 9, 0, 0, 0, 0, 0, 0}, 2252, "damaged file: bookmark record"},
        {"one unnamed", bookmark_record(1, "", {7}), 2252, "[]7"},
        {"two unnamed", bookmark_record(2, "", {7, 8}), 2252, "damaged file: bookmark record"},
        {"no final NUL", bookmark_record(2, "a\0b"sv, {1, 2}), 2252, "[a]1[b]2"},
        {"final NUL", bookmark_record(2, "a\0b\0"sv, {1, 2}), 2252, "[a]1[b]2"},
        {"targets cut", bookmark_record(2, "a\0b\0"sv, {1}), 2252, "truncated file: bookmark record"},
        {"utf-16le", bookmark_record(1, "a", {1}), 1015,
         "unsupported document format: bookmark names in this charset"},
        {"utf-16be", bookmark_record(1, "a", {1}), 1013,
         "unsupported document format: bookmark names of a UTF-16 document"},
        {"unknown mib", bookmark_record(1, "\xE9", {1}), 999, "[\xC3\xA9]1"},
        {"cp1252", bookmark_record(1, "\x80", {1}), 2252, "[\xE2\x82\xAC]1"},
        {"koi8-r nul", bookmark_record(1, "a\0"sv, {1}), 2084, "[a]1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bookmarks_of(c.record, c.mib), c.shown);
    }
}

TEST(Bookmarks, PalmDocHasNone) {
    Bytes rec0(16, 0);
    rec0[1] = 1;
    auto doc = fr::doc::open_bytes(fixtures::pdb("TEXtREAd", {rec0}));
    ASSERT_TRUE(doc);
    // The call succeeds with an empty list, so callers need no special case for Palm Doc files.
    EXPECT_TRUE(fr::page::read_bookmarks(**doc)->get().empty());
}

// ---- Link-target names --------------------------------------------------------------------------

void put_name(Bytes& out, std::string_view name) {
    // The length byte leaves out the closing NUL and limits a name to 255 bytes.
    out.push_back(static_cast<uint8_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
}

// A stored name chunk: kind, f, the counts from byte 8, the names; a leaf chunk (kind 4) has its
// names from byte 4.
Bytes counted_chunk(uint8_t kind, const std::vector<std::pair<std::string, uint16_t>>& names) {
    Bytes c{kind, 0};
    folvane_format::put_be16(c, static_cast<uint16_t>(names.size()));
    if (kind != 4) {
        c.insert(c.end(), 4, 0);
        for (const auto& n : names) folvane_format::put_be16(c, n.second);
    }
    for (const auto& n : names) put_name(c, n.first);
    // A chunk whose size is a multiple of four gets one extra zero, so padding is due after every
    // chunk. With the single name "page" it has 8 + 2 + 6 = 16 bytes, becomes 17 here, and is
    // padded to 20 inside the record.
    if (c.size() % 4 == 0) c.push_back(0);
    return c;
}

Bytes link_record(uint32_t first_id, const std::vector<Bytes>& chunks) {
    Bytes r{0x04, 0x10, 0, 0, 16, 0, 0, 0};
    folvane_format::put_be32(r, first_id);
    r.resize(16, 0);
    // One chunk for each of three levels, so callers pass exactly three chunks: documents, pages
    // and leaves.
    r.push_back(1), r.push_back(1), r.push_back(1), r.push_back(0);
    for (const auto& c : chunks) {
        folvane_format::put_be16(r, 0);
        // The stored size leaves out the padding that aligns the next chunk to four bytes.
        folvane_format::put_be16(r, static_cast<uint16_t>(c.size()));
    }
    while (r.size() % 4) r.push_back(0);
    for (const auto& c : chunks) {
        r.insert(r.end(), c.begin(), c.end());
        while (r.size() % 4) r.push_back(0);
    }
    return r;
}

Bytes bytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

TEST(LinkRecords, LeavesTiedToPagesAndDocuments) {
    auto leaves = counted_chunk(4, {{"x", 0}, {"y", 0}, {"z", 0}});
    auto rec = fr::names::parse_link_record(link_record(
        7, {counted_chunk(8, {{"a", 2}, {"b", 1}}), counted_chunk(8, {{"p", 2}, {"q", 1}}), leaves}));
    ASSERT_TRUE(rec) << rec.error().text();
    EXPECT_EQ(rec->first_id, 7u);
    EXPECT_EQ(rec->last_id, 9u);
    // The counts in both upper chunks are numbers of leaves. The first two leaves, x and y, belong
    // to entry 0 of each chunk, and z, the third, to entry 1. Ids run on from the first, so three
    // leaves from 7 end at 9.
    EXPECT_EQ(rec->anchors, (std::vector<fr::names::LinkAnchor>{
                                {bytes("x"), 0, 0}, {bytes("y"), 0, 0}, {bytes("z"), 1, 1}}));

    // The first chunk accounts for two leaves where there are three, which is damage even though
    // the second chunk adds up.
    auto wrong = fr::names::parse_link_record(
        link_record(0, {counted_chunk(8, {{"a", 2}}), counted_chunk(8, {{"p", 2}, {"q", 1}}), leaves}));
    EXPECT_EQ(wrong.error().text(), "damaged file: 04 10 leaf count");
    // The last chunk has to be of kind 4. Kind 8 is refused there, although it is right for the
    // two chunks above.
    auto narrow_leaves = fr::names::parse_link_record(link_record(
        0, {counted_chunk(8, {{"a", 1}}), counted_chunk(8, {{"p", 1}}), counted_chunk(8, {{"x", 0}})}));
    EXPECT_EQ(narrow_leaves.error().text(), "damaged file: name chunk header");
}

TEST(LinkRecords, NamesOfADocument) {
    auto record = [](uint32_t id, std::string leaf) {
        return link_record(id, {counted_chunk(8, {{"doc", 1}}), counted_chunk(8, {{"page", 1}}),
                                counted_chunk(4, {{leaf, 0}})});
    };
    fixtures::Record0 r0;
    // Section 16 covers records 1 to 4, the four passed to document() below.
    r0.sections[16] = {1, 4};
    // The document name claims two leaves and there is one, so this record fails without stopping
    // the records around it.
    const Bytes miscounted = link_record(
        2, {counted_chunk(8, {{"doc", 2}}), counted_chunk(8, {{"page", 1}}), counted_chunk(4, {{"w", 0}})});
    auto doc =
        document({record(10, "x"), record(10, "dropped"), miscounted, record(0, "y")}, {}, std::nullopt, r0);
    const auto& names = fr::names::link_names(*doc);
    // Of four records two remain, sorted by first id. The second record with id 10 is dropped
    // without a failure, and the miscounted one is listed under its record number, 3.
    ASSERT_EQ(names.records.size(), 2u);
    EXPECT_EQ(names.records[0].first_id, 0u);
    ASSERT_EQ(names.failures.size(), 1u);
    EXPECT_EQ(names.failures[0].first, 3u);
    EXPECT_EQ(names.failures[0].second.text(), "damaged file: 04 10 leaf count");
    const auto found = names.find(10);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found->document, bytes("doc"));
    EXPECT_EQ(*found->anchor, bytes("x"));
    // Each remaining record has a single leaf, so id 11 lies outside both.
    EXPECT_FALSE(names.find(11));
    // Link values with bit 30 resolve through these names; without a match they are kind 2.
    EXPECT_EQ(fr::page::link_target(*doc, 0x40000000u + 10).kind, fr::page::TextLink::Kind::other_document);
    EXPECT_EQ(fr::page::link_target(*doc, 0x40000000u + 5).kind, fr::page::TextLink::Kind::other);
}

// A 04 0f record: one wide chunk of page names with their anchor counts, one chunk of anchors.
Bytes export_record(const std::vector<std::pair<std::string, std::vector<std::string>>>& pages) {
    Bytes level0{12, 0};
    folvane_format::put_be16(level0, static_cast<uint16_t>(pages.size()));
    // In this wide chunk the counts begin at byte 12, while the kind 8 chunk below has its numbers
    // from byte 8.
    level0.insert(level0.end(), 8, 0);
    for (const auto& p : pages) folvane_format::put_be16(level0, static_cast<uint16_t>(p.second.size()));
    for (const auto& p : pages) put_name(level0, p.first);
    if (level0.size() % 4 == 0) level0.push_back(0);
    std::vector<std::string> anchors;
    // Anchors are flattened in page order, and the counts in the first chunk say how many belong
    // to each page. The order must therefore match the order of the page names.
    for (const auto& p : pages) anchors.insert(anchors.end(), p.second.begin(), p.second.end());
    Bytes level1{8, 0};
    folvane_format::put_be16(level1, static_cast<uint16_t>(anchors.size()));
    level1.insert(level1.end(), 4, 0);
    for (size_t i = 0; i < anchors.size(); ++i) folvane_format::put_be32(level1, static_cast<uint32_t>(i));
    for (const auto& a : anchors) put_name(level1, a);
    if (level1.size() % 4 == 0) level1.push_back(0);
    Bytes r{0x04, 0x0f, 0, 0, 12};
    r.resize(14, 0);
    r.push_back(1), r.push_back(1);
    for (const Bytes* c : {&level0, &level1}) {
        folvane_format::put_be16(r, 0);
        folvane_format::put_be16(r, static_cast<uint16_t>(c->size()));
    }
    while (r.size() % 4) r.push_back(0);
    for (const Bytes* c : {&level0, &level1}) {
        r.insert(r.end(), c->begin(), c->end());
        while (r.size() % 4) r.push_back(0);
    }
    return r;
}

// Puts the given records in section 16 from record 1 on and returns the raw file, since
// lowercase_set takes bytes and not an opened document.
fixtures::Bytes file_with_names(std::vector<Bytes> records) {
    fixtures::Record0 r0;
    r0.sections[16] = {1, static_cast<uint16_t>(records.size())};
    records.insert(records.begin(), Bytes{});
    records.push_back(fixtures::closing_record());
    r0.closing[0] = r0.closing[1] = static_cast<uint16_t>(records.size() - 1);
    records[0] = fixtures::record0(r0);
    return fixtures::pdb("SDocZazI", records);
}

TEST(ExportedNames, LowerCasedPagesWithTheirAnchors) {
    using fr::names::ExportMap;
    const auto links_only = file_with_names({link_record(
        0, {counted_chunk(8, {{"d", 1}}), counted_chunk(8, {{"p", 1}}), counted_chunk(4, {{"x", 0}})})});
    // A file with link records but no export record gives a different result from one whose export
    // record has no pages: the first has nothing to say, the second gives an empty map.
    EXPECT_TRUE(std::holds_alternative<fr::names::NoExportRecord>(fr::names::lowercase_set(links_only)));
    EXPECT_EQ(fr::names::lowercase_set(file_with_names({export_record({})})),
              fr::names::ExportedNames(ExportMap{}));

    const auto two = file_with_names(
        {export_record({{"Birds.html", {"wren"}}}), export_record({{"BIRDS.html", {"Heron", "wren"}}})});
    // Two spellings of one page meet under the lower-cased key and their anchors are joined.
    // Anchors keep their case, and "wren", present in both records, is held once.
    EXPECT_EQ(fr::names::lowercase_set(two),
              fr::names::ExportedNames(ExportMap{{"birds.html", {"wren", "Heron"}}}));

    Bytes damaged = export_record({{"b.html", {"x"}}});
    // Spoils one header byte of the second record. The first record reads, yet the whole file is
    // reported as unreadable, so a partial map is not mistaken for a full one.
    damaged[4] = 99;
    const auto bad = fr::names::lowercase_set(file_with_names({export_record({{"a.html", {}}}), damaged}));
    ASSERT_TRUE(std::holds_alternative<fr::names::Unreadable>(bad));
    EXPECT_EQ(std::get<fr::names::Unreadable>(bad).message,
              "04 0f record 2: damaged file: name record header");
    EXPECT_EQ(std::get<fr::names::Unreadable>(fr::names::lowercase_set(Bytes(10, 0))).message,
              "truncated file: PDB header");
}

TEST(ExportedNames, BookKeepsOnePathOnce) {
    fr::names::ExportBook book;
    const auto first = file_with_names({export_record({{"a.html", {}}})});
    const auto second = file_with_names({export_record({{"b.html", {}}})});
    fr::names::book_exports(book, "out\\docs\\.\\one.pdb", first);
    fr::names::book_exports(book, "two.pdb", first);
    // Books the first path again with another spelling and other contents. It replaces the earlier
    // entry and moves behind two.pdb, so the lookup finds b.html.
    fr::names::book_exports(book, "out/docs/one.pdb", second);
    EXPECT_EQ(book.order(), (std::vector<std::string>{"two.pdb", "out/docs/one.pdb"}));
    const auto* one = book.find("out\\docs\\one.pdb");
    ASSERT_TRUE(one);
    EXPECT_TRUE(std::get<fr::names::ExportMap>(*one).contains("b.html"));
    // A leading "./" is kept as part of the key, while "." and doubled separators inside a path
    // are dropped and both slash directions count as equal.
    EXPECT_NE(fr::names::path_key("./a.pdb"), fr::names::path_key("a.pdb"));
    EXPECT_EQ(fr::names::path_key("a//b/./c"), fr::names::path_key("a\\b\\c"));
}

// ---- Table classes ------------------------------------------------------------------------------

TEST(IndexLists, FormsAndRuns) {
    using fr::cells::IndexCursor;
    // A run count of 3, then value and length pairs: 5 twice, 7 zero times, 9 once. The lengths
    // add up to the three items asked for, and the empty run is passed over.
    Bytes runs{0, 3, 5, 2, 7, 0, 9, 1};
    fr::cells::Reader reader{runs, 0, "class entry"};
    auto list = fr::cells::read_index_list(reader, 0, 3);
    ASSERT_TRUE(list);
    IndexCursor cursor(*list);
    std::vector<int> got;
    while (auto v = cursor.next()) got.push_back(*v);
    EXPECT_EQ(got, (std::vector<int>{5, 5, 9}));

    Bytes single{0, 4};
    fr::cells::Reader r2{single, 0, "class entry"};
    auto one = fr::cells::read_index_list(r2, 0x02, 1000);
    ASSERT_TRUE(one);
    IndexCursor c2(*one);
    // This form stores one value for all items, so the test asks for a fixed five values and does
    // not wait for the cursor to run out.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c2.next(), 4);

    // A run count that the bytes cannot hold is refused before anything is reserved for it.
    Bytes huge{0xFF, 0xFF, 1, 2};
    fr::cells::Reader r3{huge, 0, "class entry"};
    EXPECT_EQ(fr::cells::read_index_list(r3, 0x08, 10).error().text(), "truncated file: class entry");
}

}  // namespace
