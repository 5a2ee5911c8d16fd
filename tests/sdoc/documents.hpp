// The documents that the assembly tests build, shared by the tests that write them and read
// them back (tests/sdoc) and the tests of `info` (tests/report).
#pragma once

#include <string>
#include <vector>

#include "format/cell_layout.hpp"
#include "format/deflate.hpp"
#include "format/pdb.hpp"
#include "format/store.hpp"
#include "legacy/layout.hpp"
#include "legacy_builders.hpp"
#include "sdoc/assemble.hpp"

namespace folvane::sdoc::test {

using namespace folvane::legacy::layout;

// A legacy document of two pages: a heading, a paragraph with an anchor and links, both list
// kinds, a 2 x 2 table with a row span, a nested table, and a link into another document.
inline model::Document sample_document() {
    model::Document d;
    d.blocks.push_back(heading(1, "Field notes"));
    d.blocks.push_back(
        paragraph({anchor("intro"), text("Hello "), link("world", "#end"), text(" caf\xC3\xA9")}));
    d.blocks.push_back(block(BlockKind::Bulleted, {{text("robin")}, {text("wren")}}));
    d.blocks.push_back(block(BlockKind::Numbered, {{text("one")}, {text("two")}}));
    d.page_starts.push_back(0);
    d.page_starts.push_back(d.blocks.size());
    d.blocks.push_back(table({{cell({text("a")}, 1, 2), cell({text("b")})}, {cell({text("c")})}}, 1));
    d.blocks.push_back(table({{cell_of_blocks({paragraph({text("outer")}), table({{cell({text("inner")})}})}),
                               cell({text("z")})}}));
    d.blocks.push_back(
        paragraph({anchor("end"), text("bye "), link("elsewhere", "ext:s0\x01other.htm\x01top"),
                   link("lost", "#nowhere")}));
    return d;
}

// What the legacy engine passes with the sample: one other document, two pages, exported names.
inline AssemblyOptions sample_options() {
    AssemblyOptions options;
    options.external_documents = {"Other guide"};
    options.page_names = {"index.htm", "tables.htm"};
    options.build_name_chunks = true;
    options.charset = DocCharset::Windows1252;
    options.engine = Engine::Legacy;
    return options;
}

inline constexpr PackedDate kSampleDate = 2026u | uint64_t{12} << 16 | uint64_t{14} << 24;

// A css model with an image, class records, a cell layout and kind-1 groups: assembly works with
// a store and checks every step.
inline AssemblyModel css_model() {
    namespace ff = folvane_format;
    AssemblyModel m;
    m.text = Bytes{'a', 'b', 'c', 'd', 'e', 'f'};
    m.page_starts = {{0, 0}};
    m.run_lists[0] = {{0, 0}};
    m.run_lists[1] = {{0, 1}};
    m.paragraph_groups = {{{0, 3, 1}, {3, 3, 2}}};
    m.property_lists[0] = {PropertyItem{{Bytes{0, 12}}, 0, {}}};

    ImageBlock images;
    const Bytes payload{1, 2, 3, 4, 5};
    images.records = {ff::seal_record(0x04, payload)};
    images.first_number = 2;
    m.images = images;

    WriterTables w;
    const std::vector<Bytes> items0{Bytes{0x0E, 2, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0}};
    const std::vector<Bytes> items1{Bytes{0x04, 0x12, 1, 1, 0, 1}};
    w.first11 = ff::seal_record(0x07, Bytes{0x02, 0x00, 0x00, 0x00, 0x00, 0x01});
    w.more11 = {
        ff::seal_record(0x08, Bytes{0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x0E, 2, 0,
                                    0,    0,    0,    0,    1,    0,    1,    0,    1,    0,    1,    0, 0})};
    w.first12 = ff::seal_record(0x07, Bytes{0x02, 0x01, 0x00, 0x00, 0x00, 0x01});
    w.more12 = {ff::seal_record(
        0x08, Bytes{0x06, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x04, 0x12, 1, 1, 0, 1})};
    const uint16_t zero[] = {0};
    w.trace = ff::store::u16_record_trace(0, zero, items0, 1);
    const ff::StoreTrace t1 = ff::store::u16_record_trace(1, zero, items1, 1);
    w.trace.ops.insert(w.trace.ops.end(), t1.ops.begin(), t1.ops.end());
    ff::TableLayoutEntry table;
    table.row_groups = 1;
    table.cells = 1;
    table.start_bound = 100;
    table.mark_b = 1;
    Bytes stream;
    ff::put_le16(stream, 1);
    ff::put_le32(stream, 0);
    w.cell_layout = ff::RecordWriter({table}, stream);
    w.kind1_groups = {{{0, 6, 0}}};
    m.writer_tables = std::move(w);
    return m;
}

// The css model with a generated text of `length` bytes and the given pages; its image record
// follows the text records.
inline AssemblyModel css_model_with_text(size_t length, std::vector<PageStart> pages) {
    AssemblyModel m = css_model();
    m.text.clear();
    for (size_t i = 0; i < length; ++i) m.text.push_back(static_cast<uint8_t>('a' + (i * 7 + i / 13) % 26));
    m.page_starts = std::move(pages);
    const size_t span = folvane_format::deflate::TEXT_RECORD_SPAN;
    m.images->first_number = static_cast<uint32_t>(1 + (length + span - 1) / span);
    return m;
}

// The records as a dIzev Palm database.
inline Bytes written_file(const std::vector<Bytes>& records, std::string title) {
    folvane_format::PdbFile file;
    file.title = std::move(title);
    file.records = records;
    file.type = folvane_format::pdb::SDOC_TYPE;
    file.creator = folvane_format::pdb::SDOC_CREATOR;
    return *folvane_format::pdb::write(file);
}

}  // namespace folvane::sdoc::test
