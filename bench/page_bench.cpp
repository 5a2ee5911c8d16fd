// The page reader over a document of 1,000 pages, and the whole-document name scan on one and on
// eight threads. Each iteration opens the document anew, so every index is built inside it.
#include <benchmark/benchmark.h>

#include "format/deflate.hpp"
#include "format/pdb.hpp"
#include "format/read/doc.hpp"
#include "format/read/name_scan.hpp"
#include "format/read/page.hpp"

namespace {

namespace ff = folvane_format;

// Together these give a text of 4,096,000 bytes with 64 links on each page, 64,000 links in all.
constexpr uint32_t kPages = 1000;
constexpr uint32_t kPageBytes = 4096;
constexpr uint32_t kLinkEvery = 64;
constexpr uint32_t kKeysPerRecord = 4096;

// A 04 02 record of two u16 columns; keys as given (gaps below 65536).
ff::Bytes table_record(const std::vector<uint32_t>& keys, uint16_t code, uint16_t value_step) {
    ff::Bytes r{0x04, 0x02, 0, 0, 16, 2, static_cast<uint8_t>(2 | 2 << 2), 2};
    // Holds the place of the offset at byte 8, which is known only once the keys are written.
    ff::put_be16(r, 0);
    ff::put_be16(r, static_cast<uint16_t>(keys.size()));
    ff::put_be32(r, keys[0]);
    ff::put_be32(r, 0);
    // Each later key is stored as its distance from the one before, less one, so a step of 64 is
    // written as 63. Keys must rise strictly: two equal keys would wrap to 65535.
    for (size_t i = 1; i < keys.size(); ++i)
        ff::put_be16(r, static_cast<uint16_t>(keys[i] - keys[i - 1] - 1));
    // The columns start where the keys end: 20 bytes of head and first key, then two for each
    // further key, so 4096 keys give 8210.
    ff::set_be16(r, 8, static_cast<uint16_t>(r.size()));
    r.push_back(0x04);
    r.push_back(0x00);
    // The distance from the 04 00 to the second column: four bytes of head and one two-byte code
    // for each key.
    ff::put_be16(r, static_cast<uint16_t>(4 + 2 * keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) ff::put_be16(r, code);
    // The values restart at 0 in each record and wrap at 65536: with a step of 61, row 1074 holds
    // 65514 and row 1075 holds 39.
    for (size_t i = 0; i < keys.size(); ++i) ff::put_be16(r, static_cast<uint16_t>(i * value_step));
    return r;
}

std::vector<ff::Bytes> table_records(uint32_t step, uint32_t end, uint16_t code, uint16_t value_step) {
    std::vector<ff::Bytes> out;
    std::vector<uint32_t> keys;
    for (uint32_t k = 0; k < end; k += step) {
        keys.push_back(k);
        if (keys.size() == kKeysPerRecord) out.push_back(table_record(keys, code, value_step)), keys.clear();
    }
    // The last, partly filled record. 64,000 links make 15 full records and one of 2560 keys. The
    // test also keeps an empty list from table_record, which reads keys[0].
    if (!keys.empty()) out.push_back(table_record(keys, code, value_step));
    return out;
}

const ff::Bytes& document() {
    // Built on the first call and then shared by both benchmarks.
    static const ff::Bytes bytes = [] {
        const uint32_t length = kPages * kPageBytes;
        std::string text;
        for (size_t i = 0; text.size() < length; ++i)
            text += "Line " + std::to_string(i * 31 % 977) + " of the guide, with a few more words.\n";
        text.resize(length);
        ff::PdbFile file;
        file.title = "Bench";
        file.type = ff::pdb::SDOC_TYPE;
        file.creator = ff::pdb::SDOC_CREATOR;
        // Record 0 is reserved first so that the data records number from 1; its fields are filled
        // in below, once the numbers and counts are known.
        file.records.emplace_back(212, 0);
        auto& records = file.records;
        // Appends a run of records and returns the number of its first one and their count, the
        // pair that record 0 keeps for a section.
        auto add = [&](std::vector<ff::Bytes> more) {
            const auto first = static_cast<uint16_t>(records.size());
            for (auto& r : more) records.push_back(std::move(r));
            return std::pair(first, static_cast<uint16_t>(records.size() - first));
        };
        const auto text_pair = add(ff::deflate::text_records(ff::Bytes(text.begin(), text.end())));
        const auto pages = add(table_records(kPageBytes, length, 0, 0));
        const auto links = add(table_records(kLinkEvery, length, 10, 61));
        records.push_back(ff::Bytes{0, 8, 0, 0, 0, 0, 0, 0});
        // This reference is taken after the last push_back, since growing the vector could move
        // record 0 and leave it dangling.
        auto& r0 = records[0];
        r0[1] = 0x80;
        r0[2] = 0x03;
        ff::set_be32(r0, 0x14, length);
        ff::set_be16(r0, 0x20, static_cast<uint16_t>(records.size() - 1));
        ff::set_be16(r0, 0x22, static_cast<uint16_t>(records.size() - 1));
        ff::set_be16(r0, 0x3A, 2252);
        // Section n keeps its first record number at 0x8C + 2n and its record count at 0xB0 + 2n,
        // so section 5 uses 0x96 and 0xBA.
        for (auto [section, pair] : {std::pair(0, text_pair), std::pair(1, pages), std::pair(5, links)}) {
            ff::set_be16(r0, 0x8C + 2 * static_cast<size_t>(section), pair.first);
            ff::set_be16(r0, 0xB0 + 2 * static_cast<size_t>(section), pair.second);
        }
        return *ff::pdb::write(file);
    }();
    return bytes;
}

void BM_ReadAllPages(benchmark::State& state) {
    for (auto _ : state) {
        auto doc = ff::read::doc::open_bytes(document());
        size_t links = 0;
        for (uint32_t i = 0; i < kPages; ++i) {
            auto page = ff::read::page::read_page(**doc, i);
            if (!page) state.SkipWithError(page.error().text().c_str());
            links += page->links.size();
        }
        benchmark::DoNotOptimize(links);
    }
    state.counters["pages/s"] =
        benchmark::Counter(double(kPages) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadAllPages)->Unit(benchmark::kMillisecond);

void BM_NameScan(benchmark::State& state) {
    for (auto _ : state) {
        auto doc = ff::read::doc::open_bytes(document());
        auto scan = ff::read::names::scan_names(**doc, static_cast<unsigned>(state.range(0)));
        benchmark::DoNotOptimize(scan.positions.data());
    }
}
// Measured by wall clock, because the CPU time of the calling thread would leave out work done on
// other threads.
BENCHMARK(BM_NameScan)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
