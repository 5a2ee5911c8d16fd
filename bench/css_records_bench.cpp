// The css engine's record writing over a large synthetic document: many small tables (most of
// them alike, so the cell-key maps intern and order them), long run lists and many links.
#include <benchmark/benchmark.h>

#include "css_engine/write_tables.hpp"

namespace {

using namespace folvane::css_engine::cells;
using folvane::css_engine::kinds::Bytes;

void put32(Bytes& b, size_t at, uint32_t v) {
    // Lowest byte first, whatever the host's order: 0x01020304 is stored as 04 03 02 01. The four
    // bytes must already exist, since nothing here grows the buffer.
    for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// `tables` tables of two rows of three cells, with 1 of every 16 different; a run pair and a link
// per 20 bytes of text.
BuilderTables document(uint32_t tables) {
    BuilderTables b;
    const uint32_t length = tables * 60;
    b.text.assign(length, 'x');
    b.paragraph_formats = {Bytes(60, 0), Bytes(60, 0)};
    // Each format list holds two entries that differ in one byte, so the alternating runs below
    // refer to formats that are really distinct.
    b.paragraph_formats[1][16] = 4;
    Bytes chars(56, 0);
    chars[4] = 10;
    b.character_formats = {chars, chars};
    b.character_formats[1][1] = 0x02;
    b.cell_styles = {Bytes(44, 0), Bytes(44, 0)};
    b.cell_styles[1][35] = 0x21;
    b.tables_opened = tables;
    uint32_t previous = 0xFFFFFFFF;
    for (uint32_t t = 0; t < tables; ++t) {
        const uint32_t start = t * 60;
        // Records are named by their offset in the area, taken before the resize that appends
        // them. Offsets stay valid when the vector reallocates, where pointers would not.
        const auto o = static_cast<uint32_t>(b.table_area.size());
        b.table_area.resize(o + area::kTableSize, 0);
        put32(b.table_area, o + area::kTableNext, 0xFFFFFFFF);
        put32(b.table_area, o + area::kTableStart, start);
        put32(b.table_area, o + area::kTableEnd, start + 40);
        put16(b.table_area, o + area::kTableColumns, 3);
        put32(b.table_area, o + area::kTableRows, 2);
        // The next field was written as 0xFFFFFFFF, the end of the list, and is patched once the
        // following table has an offset. The last table keeps the end mark.
        if (previous != 0xFFFFFFFF) put32(b.table_area, previous + area::kTableNext, o);
        previous = o;
        // Holds the offset of the field that must receive the next row: first the table's
        // first-row field, then the next field of the row just added. Cells are chained the same
        // way through cell_link.
        uint32_t link = o + area::kTableFirstRow;
        for (uint32_t r = 0; r < 2; ++r) {
            const auto row = static_cast<uint32_t>(b.table_area.size());
            b.table_area.resize(row + area::kRowSize, 0);
            put32(b.table_area, link, row);
            put32(b.table_area, row + area::kRowNext, 0xFFFFFFFF);
            uint32_t cell_link = row + area::kRowFirstCell;
            for (uint16_t c = 0; c < 3; ++c) {
                const auto cell = static_cast<uint32_t>(b.table_area.size());
                b.table_area.resize(cell + area::kCellSize, 0);
                put32(b.table_area, cell_link, cell);
                put32(b.table_area, cell + area::kCellNext, 0xFFFFFFFF);
                // Style 1 goes to the first cell of both rows in tables 0, 16, 32 and so on: with
                // 1000 tables, 126 cells in 63 tables.
                put32(b.table_area, cell + area::kCellStyle, (t % 16 == 0 && c == 0) ? 1 : 0);
                put16(b.table_area, cell + area::kCellColumn, c);
                put16(b.table_area, cell + area::kCellColumnSpan, 1);
                put16(b.table_area, cell + area::kCellRowSpan, 1);
                // Table 1 spans 60 to 100: its first row's cells start at 60, 66 and 72, its
                // second row's at 80, 86 and 92. The 20 bytes up to the next table lie outside
                // both.
                put32(b.table_area, cell + area::kCellStart, start + 20 * r + 6 * c);
                cell_link = cell + area::kCellNext;
            }
            link = row + area::kRowNext;
        }
    }
    for (uint32_t at = 0; at < length; at += 20) {
        // Formats alternate 0, 1, 0 over a table's three steps, so the next table begins with the
        // opposite one.
        b.paragraph_runs.push_back({at, (at / 20) % 2});
        b.character_runs.push_back({at, (at / 20) % 2});
        b.links.push_back({1, 0, 0xFFFFFFFF, 0, at, at + 5, at});
    }
    b.pages = {{0, 0, length, 2}};
    return b;
}

void BM_WriteTables(benchmark::State& state) {
    const BuilderTables b = document(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        auto out = write_tables(b, 0, 0);
        if (!out) state.SkipWithError("refused");
        benchmark::DoNotOptimize(out);
    }
    // The rate counts input text, 60 bytes a table, not the bytes of the records written.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.text.size()));
}
BENCHMARK(BM_WriteTables)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
