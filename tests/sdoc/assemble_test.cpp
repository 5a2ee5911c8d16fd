/*
 * Checks assembled documents by reading their records back and comparing them with the model they
 * came from. A model comes from the legacy layout or is built by hand, goes through assemble, and
 * the tests then find the records through record 0, which gives a first record number and a count
 * for each section. Helpers undo the key lists and the text pieces on the way. Other tests pass
 * models or options that have to be refused and compare the error, whose type depends on the
 * engine.
 */
#include "sdoc/assemble.hpp"

#include <gtest/gtest.h>

#include <set>

#include "documents.hpp"
#include "format/deflate.hpp"
#include "format/mib.hpp"
#include "format/oracle.hpp"
#include "format/pdb.hpp"
#include "legacy/layout.hpp"

namespace folvane::sdoc {
namespace {

namespace mib = folvane_format::mib;

namespace ff = folvane_format;
using ff::get_be16;
using ff::get_be32;
using namespace test;

// What record 0 says about a document.
struct Head {
    std::array<uint16_t, 18> first{}, count{};
    uint16_t directory = 0, paragraph_groups = 0, table_groups = 0, first_closing = 0, name_chunks = 0,
             link_targets = 0;
};

Head head_of(const Bytes& r0) {
    Head h;
    // The two arrays lie back to back: 0x8C + 36 = 0xB0, and 0xB0 + 36 = 212, the full size of
    // record 0. r0 must be that long, since the reads are dereferenced directly.
    for (size_t s = 0; s < 18; ++s) {
        h.first[s] = *get_be16(r0, 0x8C + 2 * s);
        h.count[s] = *get_be16(r0, 0xB0 + 2 * s);
    }
    h.directory = *get_be16(r0, 0x82);
    h.paragraph_groups = *get_be16(r0, 0x84);
    h.table_groups = *get_be16(r0, 0x86);
    h.first_closing = *get_be16(r0, 0x20);
    h.name_chunks = *get_be16(r0, 0x3C);
    h.link_targets = *get_be16(r0, 0x40);
    return h;
}

// Gives 0xFF without a leading 04, so record 0 and the closing records cannot pass for a typed
// record.
uint8_t type_of(const Bytes& r) {
    return r.size() >= 2 && r[0] == 0x04 ? r[1] : 0xFF;
}

// Reads a list back as a reader of the format does.
std::vector<uint32_t> read_list(uint8_t code, ByteView b, size_t n, size_t& used) {
    std::vector<uint32_t> out;
    // Codes 0 and 1 store one byte per value, codes 2 and 3 two. In the odd codes a set top bit
    // says that the higher bits follow in an extension area after all n units.
    const size_t unit = code < 2 ? 1 : 2;
    size_t ext = n * unit;
    for (size_t i = 0; i < n; ++i) {
        uint32_t v = unit == 1 ? b[i] : uint32_t(*get_be16(b, 2 * i));
        // Byte 0x81 with extension byte 0x02 gives 1 + (2 << 7) = 257.
        if (code == 1 && (v & 0x80)) v = (v & 0x7F) | uint32_t(b[ext++]) << 7;
        if (code == 3 && (v & 0x8000)) {
            v = (v & 0x7FFF) | uint32_t(*get_be16(b, ext)) << 15;
            ext += 2;
        }
        out.push_back(v);
    }
    used = ext;
    return out;
}

// The keys of a 04 02 record, failing the test when they do not grow (a reader adds the
// differences up and refuses a key past 2^32).
std::vector<uint32_t> keys_of(const Bytes& r) {
    EXPECT_EQ(type_of(r), 0x02);
    const size_t n = *get_be16(r, 10);
    size_t used = 0;
    // The first key is stored outright at 12, so n keys need n - 1 list values; the test for 0
    // keeps the subtraction from wrapping around.
    const auto diffs = read_list(r[6] & 3, ByteView(r).subspan(20), n ? n - 1 : 0, used);
    std::vector<uint32_t> keys{*get_be32(r, 12)};
    for (uint32_t d : diffs) {
        // Differences are stored less one, because two keys are never equal: the list 0, 2 after
        // key 5 gives 6 and 9. The 64-bit sum lets a key past 2^32 show instead of wrapping to a
        // small one.
        const uint64_t k = uint64_t{keys.back()} + d + 1;
        EXPECT_LT(k, uint64_t{1} << 32) << "keys that do not grow";
        keys.push_back(static_cast<uint32_t>(k));
    }
    return keys;
}

Bytes decode_text(const Bytes& r) {
    Bytes text;
    std::array<uint32_t, 9> ends{};
    // Nine bounds in units of four bytes enclose up to eight pieces, and two equal bounds end them
    // early. The first bound also ends the model, which begins at 36.
    for (size_t j = 0; j < 9; ++j) ends[j] = uint32_t{*get_be16(r, 8 + 2 * j)} * 4;
    const Bytes model = ff::oracle::unreversed(ByteView(r).subspan(36, ends[0] - 36));
    for (size_t i = 0; i < 8 && ends[i + 1] != ends[i]; ++i) {
        const uint8_t flag = r[27 + i];
        ByteView piece = ByteView(r).subspan(ends[i], ends[i + 1] - ends[i]);
        if (flag & 4) {
            // A stored piece is filled up to a four-byte bound, and the low two flag bits count
            // the filler: five bytes of text take eight, with flag 4 + 3 = 7.
            text.insert(text.end(), piece.begin(), piece.end() - (flag & 3));
        } else {
            auto block = ff::oracle::inflate_piece(model, ff::oracle::unreversed(piece));
            EXPECT_TRUE(block);
            if (block) text.insert(text.end(), block->begin(), block->end());
        }
    }
    return text;
}

TEST(Assemble, LegacyDocumentWithTablesListsAndLinks) {
    auto model = layout_legacy(sample_document(), DocCharset::Windows1252);
    ASSERT_TRUE(model) << model.error().text();
    auto result = assemble(*model, sample_options(), kSampleDate);
    ASSERT_TRUE(result);
    const std::vector<Bytes>& records = result->records;
    EXPECT_EQ(result->link_entries, 2u);  // "#end" and the ext: target; "#nowhere" is left out

    // Written as a Palm database and read back record by record.
    const Bytes pdb = written_file(records, "Field notes");
    const size_t n = *get_be16(pdb, 76);
    ASSERT_EQ(n, records.size());
    for (size_t i = 0; i < n; ++i) {
        // The database stores no record lengths, just eight bytes per record from 78 on that begin
        // with its file offset. A record ends where the next one begins, the last at the end of
        // the file.
        const uint32_t from = *get_be32(pdb, 78 + 8 * i);
        const uint32_t to = i + 1 < n ? *get_be32(pdb, 78 + 8 * (i + 1)) : static_cast<uint32_t>(pdb.size());
        EXPECT_EQ(Bytes(pdb.begin() + from, pdb.begin() + to), records[i]) << "record " << i;
    }

    const Bytes& r0 = records[0];
    ASSERT_EQ(r0.size(), 212u);
    EXPECT_EQ(Bytes(r0.begin(), r0.begin() + 12),
              (Bytes{0x00, 0x80, 0x03, 0x00, 0x03, 0x00, 'z', 'a', 'D', 'a', 'r', 'a'}));
    EXPECT_EQ(*get_be16(r0, 0x0C), 2026);
    EXPECT_EQ(*get_be32(r0, 0x14), model->text.size());
    EXPECT_EQ(*get_be16(r0, 0x1E), 2);
    EXPECT_EQ(*get_be16(r0, 0x3A), mib::windows1252);
    const Head h = head_of(r0);

    // Record numbers, in the order of the steps.
    std::set<size_t> seen{0};
    // Claims a run of records: checks their type and enters their numbers in seen, where a second
    // entry of one number fails. With the size comparison near the end, this shows that no record
    // is claimed twice or left out. The closing records are entered by hand, as they have no type.
    auto take = [&](size_t first, size_t count, uint8_t type) {
        for (size_t i = first; i < first + count; ++i) {
            EXPECT_EQ(type_of(records.at(i)), type) << "record " << i;
            EXPECT_TRUE(seen.insert(i).second) << "record " << i << " twice";
        }
    };
    EXPECT_EQ(h.first[0], 1);
    EXPECT_EQ(h.count[0], 1);
    take(1, 1, 0x00);
    EXPECT_EQ(decode_text(records[1]), model->text);
    EXPECT_EQ(h.first[13], 2);
    EXPECT_EQ(h.count[13], 2);
    take(2, 1, 0x07);
    take(3, 1, 0x08);
    EXPECT_EQ(h.first[1], 4);
    take(4, h.count[1], 0x02);
    EXPECT_EQ(keys_of(records[4]), (std::vector<uint32_t>{0, model->page_starts[1].position}));
    EXPECT_EQ(h.first[2], 5);
    EXPECT_EQ(h.first[3], 6);
    take(5, 2, 0x02);
    EXPECT_EQ(h.paragraph_groups, 7);
    take(7, 1, 0x03);
    EXPECT_EQ(records[7][5], 0x00);  // group kind 0
    // The 16-bit value at 10 of a group record counts the table records that directly follow it.
    take(8, *get_be16(records[7], 10), 0x02);
    // 6 + 3 + 9 = 18: the three are section 3's record 6, the group record 7 and its one table
    // record 8, and the property records fill 9 to 17.
    EXPECT_EQ(h.first[4], h.first[3] + 3 + 9 /* property records: 7 of the layout, 2 for the links */);
    take(h.first[4], h.count[4], 0x02);
    take(h.first[5], h.count[5], 0x02);
    EXPECT_EQ(h.first[11], h.first[5] + 1);
    take(h.first[11], 1, 0x07);
    take(h.first[11] + 1, 1, 0x08);
    take(h.first[12], 1, 0x07);
    take(h.first[12] + 1, 1, 0x08);
    const size_t cell_layout = h.first[12] + 2u;
    take(cell_layout, 1, 0x09);
    EXPECT_EQ(h.table_groups, cell_layout + 1);
    take(h.table_groups, 1, 0x03);
    EXPECT_EQ(records[h.table_groups][5], 0x01);
    take(h.table_groups + 1u, 1, 0x02);
    take(h.first[6], h.count[6], 0x02);
    const size_t instances = h.first[6] + 1u;
    take(instances, 1, 0x05);
    EXPECT_EQ(h.directory, instances + 1);
    take(h.directory, 1, 0x06);
    take(h.first[16], h.name_chunks, 0x0F);
    // Section 16 holds the name chunks first and the link targets after them; its own count is the
    // sum of both, here 2.
    take(h.first[16] + h.name_chunks, h.link_targets, 0x10);
    EXPECT_EQ(h.count[16], h.name_chunks + h.link_targets);
    EXPECT_EQ(h.name_chunks, 1);
    EXPECT_EQ(h.link_targets, 1);
    EXPECT_EQ(h.first_closing, records.size() - 2);
    for (size_t i : {records.size() - 2, records.size() - 1}) {
        EXPECT_EQ(records[i], (Bytes{0x00, 0x08, 0, 0, 0, 0, 0, 0}));
        seen.insert(i);
    }
    for (size_t s : {7u, 8u, 9u, 10u, 14u, 15u, 17u}) EXPECT_EQ(h.count[s], 0) << "section " << s;

    // The directory lists every property record and the table instances.
    const Bytes& dir = records[h.directory];
    size_t at = 8;
    std::vector<uint8_t> kinds;
    for (size_t e = 0; e < dir[6]; ++e) {
        const uint8_t kind = dir[at];
        kinds.push_back(kind);
        const uint16_t first = *get_be16(dir, at + 4);
        const uint16_t count = *get_be16(dir, at + 6);
        // The instance record was already claimed above, so taking it again would fail as a
        // duplicate.
        if (kind == kDirectoryTableInstances)
            EXPECT_EQ(first, instances);
        else
            take(first, count, 0x01);
        // An entry has eight fixed bytes, then one byte more than its byte 1 says, filled up to an
        // even length: with 2 there it is 8 + 3 + 1 = 12 bytes.
        at += size_t{8} + dir[at + 1] + 1u + (dir[at + 1] % 2 == 0 ? 1u : 0u);
    }
    EXPECT_TRUE(std::is_sorted(kinds.begin(), kinds.end()));
    EXPECT_EQ(seen.size(), records.size()) << "every record is reached from record 0";

    // Every table record has growing keys, the nested tables' ranges included.
    for (size_t i = 0; i < records.size(); ++i)
        if (type_of(records[i]) == 0x02) keys_of(records[i]);

    // Section 5 holds the anchor's position and the external leaf.
    const Bytes& links = records[h.first[5]];
    EXPECT_EQ(*get_be16(links, 10), 2);
}

// Without blocks there is no text record, so the class list moves up from record 2 to 1, while the
// two closing records stay.
TEST(Assemble, EmptyDocument) {
    auto model = layout_legacy({}, DocCharset::Utf8);
    ASSERT_TRUE(model);
    AssemblyOptions options;
    options.engine = Engine::Legacy;
    auto r = assemble(*model, options, 0);
    ASSERT_TRUE(r);
    const Head h = head_of(r->records[0]);
    EXPECT_EQ(h.count[0], 0);
    EXPECT_EQ(h.first[13], 1);  // the class list follows record 0
    EXPECT_EQ(h.count[16], 0);
    EXPECT_EQ(*get_be32(r->records[0], 0x14), 0u);
    EXPECT_EQ(h.first_closing, r->records.size() - 2);
}

// Eight bits would keep just 1 of the count 257. The model goes through both engines because they
// report differently: css with a Refusal that names the function, legacy with a FieldError that
// describes the field.
TEST(Assemble, TooManyGroupsAreNeverWrapped) {
    AssemblyModel m;
    m.text = Bytes(10, 'a');
    m.page_starts = {{0, 0}};
    m.paragraph_groups.resize(257, Group{{0, 1, 0}});
    AssemblyOptions css;
    auto r = assemble(m, css, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(std::get<base::Refusal>(r.error()).function().function, fun::kParagraphGroups);
    AssemblyOptions legacy_options;
    legacy_options.engine = Engine::Legacy;
    auto l = assemble(m, legacy_options, 0);
    ASSERT_FALSE(l);
    EXPECT_EQ(field_error_reason(std::get<FieldError>(l.error()).overflow),
              "the group count of a 04 03 record is 257, over the 256 its 8-bit field holds");
}

TEST(Assemble, CssModelIsCheckedAgainstTheWritersStore) {
    auto r = assemble(css_model(), AssemblyOptions{}, 0);
    ASSERT_TRUE(r) << std::get<base::Refusal>(r.error()).text();
    const std::vector<Bytes>& records = r->records;
    const Head h = head_of(records[0]);
    // The six bytes of text fill record 1, which puts the image at 2 and the class list at 3.
    EXPECT_EQ(type_of(records[2]), 0x04);  // the image right after the text record
    EXPECT_EQ(h.first[13], 3);
    const size_t cell_layout = h.first[12] + h.count[12];
    EXPECT_EQ(type_of(records[cell_layout]), 0x09);
    EXPECT_EQ(h.table_groups, cell_layout + 1);
    EXPECT_EQ(records[h.table_groups][5], 0x01);
    EXPECT_EQ(type_of(records[h.directory - 1]), 0x05);  // the kind-11 group, last before the directory
}

// Each block starts from a fresh css model, which assembles as it stands, and spoils one thing.
// The function in the refusal tells which step noticed it.
TEST(Assemble, ATraceThatDiffersByOneOperationIsRefused) {
    using ff::store::TRACE_MISMATCH;
    {
        AssemblyModel m = css_model();
        auto& ops = m.writer_tables->trace.ops;
        auto seal = std::find_if(ops.begin(), ops.end(), [](const ff::StoreOp& op) {
            return std::holds_alternative<ff::trace::Seal>(op);
        });
        ASSERT_NE(seal, ops.end());
        // Alters the trace alone; the class records in writer_tables stay as they were, so the two
        // no longer agree.
        std::get<ff::trace::Seal>(*seal).type = 9;
        auto r = assemble(m, AssemblyOptions{}, 0);
        ASSERT_FALSE(r);
        EXPECT_EQ(std::get<base::Refusal>(r.error()), base::Refusal(fun::kClassRecords, TRACE_MISMATCH));
    }
    {
        AssemblyModel m = css_model();
        // With a single text record the image really lands at 2.
        m.images->first_number = 3;
        auto r = assemble(m, AssemblyOptions{}, 0);
        ASSERT_FALSE(r);
        EXPECT_EQ(std::get<base::Refusal>(r.error()), base::Refusal(fun::kImageNumber, kImageNumberReason));
    }
    {
        AssemblyOptions o;
        o.writer_code_page = mib::utf16;
        auto r = assemble(css_model(), o, 0);
        ASSERT_FALSE(r);
        EXPECT_EQ(std::get<base::Refusal>(r.error()), base::Refusal(fun::kCodePage, kCodePageReason));
    }
    {
        // A property item without entries: the writer stores FF FF as its count.
        AssemblyModel m = css_model();
        m.property_lists[0].push_back(PropertyItem{{}, 7, {}});
        auto r = assemble(m, AssemblyOptions{}, 0);
        ASSERT_FALSE(r);
        EXPECT_EQ(std::get<base::Refusal>(r.error()), base::Refusal(fun::kProperties, TRACE_MISMATCH));
    }
}

}  // namespace
}  // namespace folvane::sdoc

namespace folvane::sdoc {
namespace {

TEST(Assemble, LongTextAndPageClassesWithAndWithoutAStore) {
    // 32769 bytes need two text records, so the image moves to 3, the class index to 4 and the
    // class items to 5. The helper derives the image number from the text length, because assembly
    // refuses a number that does not match.
    const AssemblyModel m = css_model_with_text(32769, {{0, 1}, {100, 0}, {200, 1}, {300, 0}});
    auto with_store = assemble(m, AssemblyOptions{}, 0);
    ASSERT_TRUE(with_store) << std::get<base::Refusal>(with_store.error()).text();
    const auto& records = with_store->records;
    EXPECT_EQ(*ff::get_be16(records[0], 0x8C), 1);
    EXPECT_EQ(*ff::get_be16(records[0], 0xB0), 2);
    Bytes text = decode_text(records[1]);
    const Bytes second = decode_text(records[2]);
    text.insert(text.end(), second.begin(), second.end());
    EXPECT_EQ(text, m.text);
    // Equal counts: the flag of the first page start, 1, gets class 0 and its item comes first.
    const Bytes& items = records[5];
    EXPECT_EQ(type_of(items), 0x08);
    // An item is six bytes long; its second byte is 02 for flag 1 and 00 for flag 0.
    EXPECT_EQ(Bytes(items.end() - 12, items.end()), (Bytes{0x06, 0x02, 0, 0, 0, 0, 0x06, 0x00, 0, 0, 0, 0}));

    // Without images and writer tables there is no store, and the records before them are the same.
    AssemblyModel plain = m;
    plain.images.reset();
    plain.writer_tables.reset();
    auto without = assemble(plain, AssemblyOptions{}, 0);
    ASSERT_TRUE(without);
    EXPECT_EQ(without->records[1], records[1]);
    EXPECT_EQ(without->records[2], records[2]);
    EXPECT_EQ(without->records[3], records[4]);  // the class list, one record earlier without the image
}

}  // namespace
}  // namespace folvane::sdoc
