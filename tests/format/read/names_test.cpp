/*
 * These tests build name records byte by byte and check how they are taken apart, from one
 * length-prefixed name up to a scan over a document. A record holds levels, each with a model and
 * a list of chunks, and a chunk holds a count, values and names. In a 04 0f record the first level
 * lists pages with anchor counts and the second lists the anchors, which are dealt out to the
 * pages in order. The builders come first and each one feeds the next; the last test runs records
 * through the scanner, its budget and its list of work items.
 */
#include "format/read/names.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "format/names_list.hpp"

namespace fr = folvane_format::read;
namespace names = folvane_format::read::names;
using fixtures::Bytes;

namespace {

// Short names have one length byte; from 128 on there are two, the first with its top bit set and
// the high 7 bits of the length. 256 becomes 81 00. The zero byte at the end is not part of the
// length.
void put_name(Bytes& out, std::string_view name) {
    if (name.size() < 0x80) {
        out.push_back(static_cast<uint8_t>(name.size()));
    } else {
        out.push_back(static_cast<uint8_t>(0x80 | (name.size() >> 8)));
        out.push_back(static_cast<uint8_t>(name.size()));
    }
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
}

// A level-0 chunk of a 04 0f record: pages with their anchor counts.
Bytes page_chunk(const std::vector<std::pair<std::string, uint16_t>>& pages) {
    // The first byte, 12, is also the offset where the values start: 2 bytes of kind, 2 of count
    // and 8 zeros. The names follow the last value.
    Bytes c{12, 0};
    folvane_format::put_be16(c, static_cast<uint16_t>(pages.size()));
    c.insert(c.end(), 8, 0);
    for (const auto& p : pages) folvane_format::put_be16(c, p.second);
    for (const auto& p : pages) put_name(c, p.first);
    return c;
}

// A level-1 chunk of a 04 0f record: anchors with their values.
Bytes anchor_chunk(const std::vector<std::pair<std::string, uint32_t>>& anchors) {
    // Same plan as the page chunk but with values from offset 8, and these are 4 bytes wide
    // instead of 2.
    Bytes c{8, 0};
    folvane_format::put_be16(c, static_cast<uint16_t>(anchors.size()));
    c.insert(c.end(), 4, 0);
    for (const auto& a : anchors) folvane_format::put_be32(c, a.second);
    for (const auto& a : anchors) put_name(c, a.first);
    return c;
}

// A narrow chunk (04 10 levels): names with u16 values at 8.
Bytes narrow_chunk(const std::vector<std::string>& list) {
    Bytes c{8, 0};
    folvane_format::put_be16(c, static_cast<uint16_t>(list.size()));
    c.insert(c.end(), 4, 0);
    // The value of each name is its place in the list, so a test can tell that names and values
    // were paired correctly.
    for (size_t i = 0; i < list.size(); ++i) folvane_format::put_be16(c, static_cast<uint16_t>(i));
    for (const auto& n : list) put_name(c, n);
    return c;
}

// Chunk lengths that are multiples of 4 would be taken as coded: add a byte to make them stored.
Bytes stored(Bytes chunk) {
    // The count in the chunk says how many names to read, so the extra byte after the last name is
    // not taken for one.
    if (chunk.size() % 4 == 0) chunk.push_back(0);
    return chunk;
}

// An empty model is enough in these tests, since the chunks in them are stored or end up being
// read as stored.
struct Level {
    Bytes model;
    std::vector<Bytes> chunks;
};

Bytes name_record(uint8_t type, const std::vector<Level>& levels) {
    // Bytes 2 and 3 are the same in each record built here, whatever it contains, and the sound
    // ones still parse.
    Bytes r{0x04, type, 0xAB, 0xCD};
    r.resize(type == 0x0f ? 14 : 16, 0);
    // The two record types have different fixed parts, 14 and 16 bytes, and byte 4 must agree with
    // the type. Adding the chunk counts makes 16 bytes for two levels and, with one filler byte,
    // 20 for three, which is where the length tables start.
    r[4] = type == 0x0f ? 12 : 16;
    for (const auto& l : levels) r.push_back(static_cast<uint8_t>(l.chunks.size()));
    if (type == 0x10) r.push_back(0);
    for (const auto& l : levels) {
        folvane_format::put_be16(r, static_cast<uint16_t>(l.model.size()));
        // The table keeps the true length of each chunk, without the padding that is added when
        // the chunk itself is written. A reader has to round up to find the next chunk.
        for (const auto& c : l.chunks) folvane_format::put_be16(r, static_cast<uint16_t>(c.size()));
    }
    while (r.size() % 4) r.push_back(0);
    for (const auto& l : levels) {
        // No padding follows the model here, which makes no difference as long as it is empty.
        r.insert(r.end(), l.model.begin(), l.model.end());
        for (const auto& c : l.chunks) {
            r.insert(r.end(), c.begin(), c.end());
            while (r.size() % 4) r.push_back(0);
        }
    }
    return r;
}

std::string bytes_text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Writes each page as name[anchor=value ...], so one string comparison covers the grouping, the
// order and the values.
std::string groups_text(const std::expected<std::vector<names::NameGroup>, fr::Error>& groups) {
    if (!groups) return groups.error().text();
    std::string out;
    for (const auto& g : *groups) {
        out += bytes_text(g.page) + "[";
        for (const auto& a : g.anchors) out += bytes_text(a.name) + "=" + std::to_string(a.value) + " ";
        out += "] ";
    }
    return out;
}

}  // namespace

TEST(NameRecords, ExportedNames) {
    // The anchors are dealt out across chunk borders: index.html takes "top" and the nameless one,
    // b.html takes none, and c.html gets "x" from the second anchor chunk.
    const Bytes rec = name_record(
        0x0f,
        {{{}, {stored(page_chunk({{"index.html", 2}, {"b.html", 0}})), stored(page_chunk({{"c.html", 1}}))}},
         {{}, {stored(anchor_chunk({{"top", 0}, {"", 17}})), stored(anchor_chunk({{"x", 99}}))}}});
    EXPECT_EQ(groups_text(names::parse_export_names(rec)), "index.html[top=0 =17 ] b.html[] c.html[x=99 ] ");

    // The page counts must use up the anchors exactly. Here one is claimed and two exist; below,
    // three are claimed and one exists, and both give the same error.
    const Bytes one_too_many = name_record(
        0x0f, {{{}, {stored(page_chunk({{"a", 1}}))}}, {{}, {stored(anchor_chunk({{"p", 1}, {"q", 2}}))}}});
    EXPECT_EQ(groups_text(names::parse_export_names(one_too_many)), "damaged file: 04 0f leaf count");
    const Bytes too_few =
        name_record(0x0f, {{{}, {stored(page_chunk({{"a", 3}}))}}, {{}, {stored(anchor_chunk({{"p", 1}}))}}});
    EXPECT_EQ(groups_text(names::parse_export_names(too_few)), "damaged file: 04 0f leaf count");
    // A page chunk with a count of zero and no anchor chunks is a valid record with no groups.
    const Bytes no_pages = name_record(0x0f, {{{}, {stored(page_chunk({}))}}, {{}, {}}});
    EXPECT_EQ(groups_text(names::parse_export_names(no_pages)), "");
}

TEST(NameRecords, RecordFaults) {
    const Bytes good = name_record(0x0f, {{{}, {stored(page_chunk({{"a", 0}}))}}, {{}, {}}});
    // A well-formed 04 10 record with three empty levels. It gets a message of its own, different
    // from the one for a type that is not a name record at all.
    Bytes link = name_record(0x10, {{{}, {}}, {{}, {}}, {{}, {}}});
    Bytes other = good;
    other[1] = 0x11;
    Bytes five = good;
    five[0] = 0x05;
    Bytes header = good;
    // 16 is what byte 4 holds in a 04 10 record, so it contradicts the 04 0f type.
    header[4] = 16;
    Bytes empty_chunk = good;
    // Level 0 has its model length at 16 and its only chunk length at 18.
    folvane_format::set_be16(empty_chunk, 18, 0);
    Bytes cut = good;
    // 20 bytes end right after that chunk length, before the model length of level 1 and before
    // the chunk data.
    cut.resize(20);
    const struct {
        const char* what;
        Bytes record;
        const char* error;
    } cases[] = {
        {"3 bytes", Bytes{4, 0x0f, 0}, "truncated file: name record"},
        {"04 10", link, "damaged file: not a 04 0f record"},
        {"04 11", other, "damaged file: not a 04 0f or 04 10 record"},
        {"05", five, "damaged file: not a 04 0f or 04 10 record"},
        {"byte 4", header, "damaged file: name record header"},
        {"13 bytes", Bytes(good.begin(), good.begin() + 13), "truncated file: name record"},
        {"chunk length 0", empty_chunk, "damaged file: empty name chunk"},
        {"chunk past the end", cut, "truncated file: name record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(groups_text(names::parse_export_names(c.record)), c.error);
    }
    // A chunk length of 6 is a stored chunk that takes 8 bytes of the record.
    Bytes six{12, 0, 0, 0, 0, 0};
    // Neither 6 nor 3 is a multiple of 4, so both chunks are taken as stored. The second one comes
    // out right only if the reader skipped the 2 padding bytes after the first.
    auto parsed = names::parse_name_record(name_record(0x0f, {{{}, {six, Bytes{1, 2, 3}}}, {{}, {}}}));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->levels[0][0], six);
    EXPECT_EQ(parsed->levels[0][1], (Bytes{1, 2, 3}));
    // For a 04 0f record these are bytes 4 to 13, the fixed part without the type and the two
    // bytes after it.
    EXPECT_EQ(parsed->header.size(), 10u);
}

// The longest a 04 10 record's tables can make it: three levels of 255 stored chunks, models and
// chunks of 65535 bytes. It reads to its last byte, and not one byte further.
TEST(NameRecords, NothingIsReadPastTheReach) {
    Bytes longest{0x04, 0x10, 0, 0, 16};
    longest.resize(16, 0);
    // Three chunk counts at their maximum and the filler byte bring the tables to offset 20.
    longest.insert(longest.end(), {255, 255, 255, 0});
    for (int level = 0; level < 3; ++level)
        for (int length = 0; length < 256; ++length) folvane_format::put_be16(longest, 0xFFFF);
    // Each level has 256 lengths of 65535, one model and 255 chunks, so the record is about 50
    // million bytes. 65535 is not a multiple of 4, so the chunks count as stored and need no
    // usable model.
    longest.resize(names::NAME_RECORD_REACH, 'n');
    const auto read = names::parse_name_record(longest);
    ASSERT_TRUE(read) << read.error().text();
    ASSERT_EQ(read->levels.size(), 3u);
    for (const auto& level : read->levels) {
        ASSERT_EQ(level.size(), 255u);
        // Checks the length as well as the content, so the last chunk was read in full.
        EXPECT_EQ(level.back(), Bytes(0xFFFF, 'n'));
    }
    Bytes past = longest;
    past.resize(past.size() + 4096, 'p');
    // If any of the 4096 added bytes had been read, a 'p' would show up in the levels.
    EXPECT_EQ(names::parse_name_record(past)->levels, read->levels);
    // One byte less already fails, so the constant is the exact upper bound and not a generous
    // estimate.
    longest.pop_back();
    EXPECT_EQ(names::parse_name_record(longest).error().text(), "truncated file: name record");
}

// A reader that keeps only the first level gets that level as it stands in the whole, and the
// same failure wherever a later level fails.
TEST(NameRecords, LevelsPastTheKeptOnesAreCheckedNotKept) {
    const Bytes whole = name_record(0x10, {{{}, {stored(narrow_chunk({"Other.pdb", "Third.pdb"}))}},
                                           {{}, {stored(narrow_chunk({"index.html"}))}},
                                           {{}, {stored(narrow_chunk({"top"}))}}});
    Bytes cut = whole;
    // The last chunk is 8 + 2 + 5 = 15 bytes and is padded to 16, so the byte removed is padding.
    // The record must hold the padded length even for its final chunk.
    cut.pop_back();
    Bytes empty_chunk = whole;
    // The tables from 20: level 0's model and chunk lengths, then level 1's.
    folvane_format::set_be16(empty_chunk, 26, 0);
    const struct {
        const char* what;
        Bytes record;
        const char* error;
    } cases[] = {
        {"sound", whole, ""},
        {"last level cut", cut, "truncated file: name record"},
        {"empty chunk in level 1", empty_chunk, "damaged file: empty name chunk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto all = names::parse_name_record(c.record);
        // The second argument is the number of levels to keep. The later ones are still walked, or
        // the cut in level 2 would go unnoticed.
        const auto first = names::parse_name_record(c.record, 1);
        // An empty string marks the case that must parse. The others stop here, because they have
        // no levels to compare.
        if (*c.error != 0) {
            EXPECT_EQ(all.error().text(), c.error);
            EXPECT_EQ(first.error().text(), c.error);
            continue;
        }
        ASSERT_TRUE(all && first);
        ASSERT_EQ(all->levels.size(), 3u);
        ASSERT_EQ(first->levels.size(), 1u);
        EXPECT_EQ(first->levels[0], all->levels[0]);
        EXPECT_EQ(first->header, all->header);
    }
}

TEST(NameRecords, StoredChunkOfAMultipleOf4IsReadAsStored) {
    // Page chunk of 24 bytes: taken for a coded one, it does not decode (there is no model), so
    // it is read as it stands.
    Bytes chunk = page_chunk({{"abcdefgh", 0}});
    // The page chunk takes 12 + 2 + 10 = 24 bytes. The check guards the test: with any other
    // length class the fallback would not be used.
    ASSERT_EQ(chunk.size() % 4, 0u);
    // The chunk goes in without stored(), which would add a byte and avoid the very case under
    // test.
    const Bytes rec = name_record(0x0f, {{{}, {chunk}}, {{}, {}}});
    EXPECT_EQ(groups_text(names::parse_export_names(rec)), "abcdefgh[] ");
}

TEST(NameRecords, ChunkNames) {
    Bytes c;
    put_name(c, std::string(256, 'n'));
    EXPECT_EQ(c[0], 0x81);
    EXPECT_EQ(c[1], 0x00);
    // The arguments are the offset of the first name and the number of names.
    auto long_name = names::chunk_names(c, 0, 1);
    ASSERT_TRUE(long_name);
    EXPECT_EQ(long_name->names[0].size(), 256u);
    // The end lies behind the closing zero: 2 + 256 + 1 = 259.
    EXPECT_EQ(long_name->end, c.size());
    // An 'x' stands where the closing zero should be, so a wrong byte there is an error and is not
    // skipped.
    Bytes no_nul{3, 'a', 'b', 'c', 'x'};
    EXPECT_EQ(names::chunk_names(no_nul, 0, 1).error(), fr::Error::damaged("name chunk name"));
    // Here the bytes run out where that zero should be, which gives a more general message than a
    // wrong byte.
    EXPECT_EQ(names::chunk_names(Bytes{1, 'a'}, 0, 2).error(), fr::Error::damaged("name chunk"));
    EXPECT_TRUE(names::chunk_names(Bytes{}, 0, 0)->names.empty());
    // Three bytes cannot hold the kind and the count, which take 4.
    EXPECT_EQ(names::parse_chunk(Bytes{8, 0, 0}, 8, false).error(), fr::Error::damaged("name chunk header"));
    // The second argument is the kind the caller expects; 9 is refused where 8 is wanted.
    EXPECT_EQ(names::parse_chunk(Bytes{9, 0, 0, 0}, 8, false).error(),
              fr::Error::damaged("name chunk header"));
    Bytes narrow = narrow_chunk({"doc.pdb", "other"});
    auto pairs = names::parse_chunk(narrow, 8, false);
    ASSERT_TRUE(pairs);
    EXPECT_EQ(pairs->size(), 2u);
    EXPECT_EQ(bytes_text((*pairs)[1].name), "other");
    EXPECT_EQ((*pairs)[1].value, 1u);
}

TEST(NameRecords, ListChunkNamesForInfo) {
    // Kind 12 starts its names 4 bytes later than other kinds.
    EXPECT_EQ(folvane_format::names::list_chunk_names(page_chunk({{"a.html", 0}, {"b.html", 0}})),
              (std::vector<std::string>{"a.html", "b.html"}));
    // Names come out as UTF-8: 0x93 is an opening double quote in Windows-1252 and turns into
    // three bytes.
    EXPECT_EQ(folvane_format::names::list_chunk_names(narrow_chunk({"x", "\x93y"})),
              (std::vector<std::string>{"x", "\xE2\x80\x9Cy"}));
    Bytes cut = narrow_chunk({"first", "second"});
    // The chunk of 27 bytes shrinks to 23. "first" ends at 19, and the 4 bytes after it are the
    // length and "sec". This listing keeps the complete names and stops, where chunk_names reports
    // an error.
    cut.resize(cut.size() - 4);
    EXPECT_EQ(folvane_format::names::list_chunk_names(cut), (std::vector<std::string>{"first"}));
    EXPECT_TRUE(folvane_format::names::list_chunk_names(Bytes{8, 0, 0}).empty());
    Bytes long_name;
    long_name = narrow_chunk({std::string(258, 'z')});
    // 258 is stored as 81 02. Taking only the low byte would give a name of 2 characters.
    EXPECT_EQ(folvane_format::names::list_chunk_names(long_name)[0].size(), 258u);
}

TEST(NameScan, Items) {
    // The page claims both anchors, so the record is consistent, and the second anchor has an
    // empty name on purpose.
    const Bytes exported = name_record(
        0x0f, {{{}, {stored(page_chunk({{"p", 2}}))}}, {{}, {stored(anchor_chunk({{"a1", 5}, {"", 6}}))}}});
    const Bytes link = name_record(0x10, {{{}, {}}, {{}, {}}, {{}, {}}});
    fixtures::Record0 r0;
    r0.closing[0] = r0.closing[1] = 3;
    r0.sections[16] = {1, 2};
    auto doc = fr::doc::open_bytes(
        fixtures::pdb("SDocZazI", {fixtures::record0(r0), exported, link, fixtures::closing_record()}));
    ASSERT_TRUE(doc);
    names::Budget budget;
    budget.limit = 1000;
    auto result = names::scan_item(**doc, budget, {names::WorkItem::Kind::Record, 1});
    ASSERT_TRUE(std::holds_alternative<names::ScanNames>(result));
    const auto& found = std::get<names::ScanNames>(result);
    EXPECT_EQ(bytes_text(found.text), "a1");
    // An entry is the value, then the offset and length of the name in the joined text. The anchor
    // with the empty name leaves no entry, although its value is 6.
    EXPECT_EQ(found.entries, (std::vector<names::NameEntry>{{5, 0, 2}}));
    EXPECT_TRUE(std::holds_alternative<names::Nothing>(
        names::scan_item(**doc, budget, {names::WorkItem::Kind::Record, 2})));
    // The document has records 0 to 3. A number past them is answered with nothing to report, not
    // with a failure.
    EXPECT_TRUE(std::holds_alternative<names::Nothing>(
        names::scan_item(**doc, budget, {names::WorkItem::Kind::Record, 9})));

    names::Budget small;
    small.limit = 1;
    EXPECT_TRUE(std::holds_alternative<names::OverBudget>(
        names::scan_item(**doc, small, {names::WorkItem::Kind::Record, 1})));
    // Going over is remembered in the budget itself, so everyone who shares it can see it.
    EXPECT_TRUE(small.over);
    // Once over, records give over budget without being parsed.
    small.limit = 1000;
    EXPECT_TRUE(std::holds_alternative<names::OverBudget>(
        names::scan_item(**doc, small, {names::WorkItem::Kind::Record, 1})));

    // The worker takes its place in the list from this counter, which is atomic so that several
    // workers could share one list.
    std::atomic<size_t> next{0};
    const std::vector<names::WorkItem> items{{names::WorkItem::Kind::Record, 1},
                                             {names::WorkItem::Kind::Record, 2},
                                             {names::WorkItem::Kind::TextRange, 0, 0, 10}};
    // A single worker on an unused counter goes through the whole list, so there is one result for
    // each of the three items.
    auto results = names::scan_worker(**doc, budget, items, next);
    ASSERT_EQ(results.size(), 3u);
    // The first half of each pair is the item's index in the list, so a result can be matched to
    // its item whichever worker produced it.
    EXPECT_EQ(results[2].first, 2u);
    ASSERT_TRUE(std::holds_alternative<names::Positions>(results[2].second));
    // A text range item answers with positions and not with names, and in this document without
    // text records the list is empty.
    EXPECT_TRUE(std::get<names::Positions>(results[2].second)->empty());
}
