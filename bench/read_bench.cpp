// Reading a document's text back: whole-text reads through the block cache, and one page-sized
// range at a time on a document read for the first time.
#include <benchmark/benchmark.h>

#include "format/deflate.hpp"
#include "format/pdb.hpp"
#include "format/read/doc.hpp"
#include "format/read/inflate.hpp"

namespace {

namespace ff = folvane_format;

ff::Bytes document(size_t length) {
    std::string text;
    for (size_t i = 0; text.size() < length; ++i)
        text += "Sentence " + std::to_string(i * 31 % 977) + " of the guide. ";
    // The last sentence usually runs past the end, so the text is cut to the exact length that
    // record 0 states below.
    text.resize(length);
    ff::PdbFile file;
    file.title = "Bench";
    file.type = ff::pdb::SDOC_TYPE;
    file.creator = ff::pdb::SDOC_CREATOR;
    file.records.emplace_back(212, 0);
    for (auto& r : ff::deflate::text_records(ff::Bytes(text.begin(), text.end())))
        file.records.push_back(std::move(r));
    // Counted before the closing record is added, and less record 0, so it is the number of text
    // records alone. They are records 1 to count, and the closing record is count + 1.
    const auto count = static_cast<uint16_t>(file.records.size() - 1);
    file.records.push_back(ff::Bytes{0, 8, 0, 0, 0, 0, 0, 0});
    // Taken only after the last push_back, which could move the records and invalidate the
    // reference.
    auto& r0 = file.records[0];
    r0[1] = 0x80;
    r0[2] = 0x03;
    ff::set_be32(r0, 0x14, static_cast<uint32_t>(length));
    ff::set_be16(r0, 0x20, static_cast<uint16_t>(count + 1));
    ff::set_be16(r0, 0x22, static_cast<uint16_t>(count + 1));
    // The text section: its first record is number 1, and the field at 0xB0 holds how many follow
    // on from there.
    ff::set_be16(r0, 0x8C, 1);
    ff::set_be16(r0, 0xB0, count);
    return *ff::pdb::write(file);
}

void BM_ReadWholeText(benchmark::State& state) {
    const auto bytes = document(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto doc = ff::read::doc::open_bytes(bytes);
        ff::Bytes out;
        auto ok = ff::read::inflate::read_text_record(**doc, 0, static_cast<uint32_t>(state.range(0)), out);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReadWholeText)->Arg(1 << 20);

void BM_ReadPagesInOrder(benchmark::State& state) {
    const auto bytes = document(1 << 20);
    for (auto _ : state) {
        // One opened document serves all the reads of an iteration, so later ranges can use what
        // earlier ones left in its cache.
        auto doc = ff::read::doc::open_bytes(bytes);
        for (uint32_t at = 0; at < (1u << 20); at += 3000) {
            ff::Bytes out;
            // The end is clamped to the text: the 350th and last read starts at 1,047,000 and
            // takes the remaining 1576 bytes.
            auto ok = ff::read::inflate::read_text_record(**doc, at, std::min(at + 3000, 1u << 20), out);
            benchmark::DoNotOptimize(ok);
        }
    }
    // The shift multiplies the iterations by the 1,048,576 bytes that each one reads.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) << 20);
}
BENCHMARK(BM_ReadPagesInOrder);

}  // namespace

BENCHMARK_MAIN();
