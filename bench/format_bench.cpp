// Throughput of the document-format writers: the text-record compressor beside zlib level 6 on
// the same bytes, the record check, and the Palm Doc compressor.
//
// The book text is FOLVANE_BENCH_TEXT when set, else the first readable of a few large plain-text
// files of a Debian system, else a synthesized text.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "format/check.hpp"
#include "format/deflate.hpp"
#include "format/names.hpp"
#include "format/palmdoc.hpp"

using namespace folvane_format;

namespace {

Bytes read_file(const std::string& path) {
    // A path that cannot be opened gives empty bytes, which the size test in book() turns down
    // like any short file.
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const Bytes& book() {
    static const Bytes text = [] {
        std::vector<std::string> paths;
        // Tried first, but held to the same size test: a named file of 100000 bytes or fewer is
        // passed over for the next path.
        if (const char* env = std::getenv("FOLVANE_BENCH_TEXT")) paths.emplace_back(env);
        paths.emplace_back("/usr/share/vim/vim90/doc/version8.txt");
        paths.emplace_back("/usr/share/common-licenses/GPL-3");
        for (const auto& p : paths) {
            Bytes b = read_file(p);
            if (b.size() > 100000) return b;
        }
        // The fixed seed and the plain modulo give the same text on every run and platform, so
        // rates stay comparable. A standard distribution could differ between libraries.
        std::mt19937 rng(1);
        const char* words[] = {"the ",    "wren ", "sings ",   "in ",      "a ",
                               "hedge, ", "and ",  "robin.\n", "feathers "};
        Bytes b;
        // Words are added whole, so the text may pass the limit by up to 8 bytes, the longest word
        // having 9.
        while (b.size() < 1500000) {
            const char* w = words[rng() % std::size(words)];
            b.insert(b.end(), w, w + std::char_traits<char>::length(w));
        }
        return b;
    }();
    return text;
}

const Bytes& repetitive() {
    static const Bytes text = [] {
        const std::string line = "<p>Blackbird, robin, wren: the birds of the field guide.</p>\n";
        // The line has 61 bytes, so 16394 copies are laid down, 1000034 bytes in all.
        Bytes b;
        while (b.size() < 1000000) b.insert(b.end(), line.begin(), line.end());
        return b;
    }();
    return text;
}

void text_records(benchmark::State& state, const Bytes& text) {
    for (auto _ : state) benchmark::DoNotOptimize(deflate::text_records(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// zlib level 6 over the same text, in the same pieces of 32768 bytes as the text records.
void zlib6(benchmark::State& state, const Bytes& text) {
    // Sized once for a full piece, which also covers the shorter last one, and kept out of the
    // timing.
    Bytes out(compressBound(deflate::TEXT_RECORD_SPAN));
    for (auto _ : state) {
        for (size_t at = 0; at < text.size(); at += deflate::TEXT_RECORD_SPAN) {
            // compress2 reads n as the room in the buffer and overwrites it with the compressed
            // size, so it is set again for each piece. Otherwise the second piece would be offered
            // only the room the first one used.
            uLongf n = out.size();
            // The last piece is what remains: the 1000034 bytes of repetitive() make 30 full
            // pieces and one of 16994.
            compress2(out.data(), &n, text.data() + at, std::min(deflate::TEXT_RECORD_SPAN, text.size() - at),
                      6);
            benchmark::DoNotOptimize(n);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void palmdoc_book(benchmark::State& state) {
    const Bytes& text = book();
    for (auto _ : state)
        for (size_t at = 0; at < text.size(); at += palmdoc::RECORD_SIZE)
            benchmark::DoNotOptimize(palmdoc::compress(
                ByteView(text).subspan(at, std::min(palmdoc::RECORD_SIZE, text.size() - at))));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void record_check_1mib(benchmark::State& state) {
    // The megabyte is filled before the loop, from a fixed seed, so only the check is timed and
    // its input is the same each run.
    Bytes b(1 << 20);
    std::mt19937 rng(2);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    for (auto _ : state) benchmark::DoNotOptimize(record_check(b));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
}

// The exported names of one page with N anchors (as `--export` writes them); sizes in anchors.
void export_chunks(benchmark::State& state) {
    NameGroup page{"index.html", 1, {}};
    // The page has number 1 and the anchors follow from 2, so all the numbers differ.
    for (int64_t i = 0; i < state.range(0); ++i)
        page.anchors.emplace_back("anchor-" + std::to_string(i), static_cast<uint32_t>(i + 2));
    for (auto _ : state) benchmark::DoNotOptimize(names::build_chunks(std::span(&page, 1), 0));
    state.SetComplexityN(state.range(0));
}

}  // namespace

// Range takes both ends and the powers of two between them: 25000, 32768, 65536, 131072 and 200000
// anchors. Complexity fits its curve to the sizes given by SetComplexityN.
BENCHMARK(export_chunks)
    ->RangeMultiplier(2)
    ->Range(25000, 200000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
// The captured call to book() is evaluated when the benchmark runs, before its timed loop. The
// text is built on the first call and shared by the later ones.
BENCHMARK_CAPTURE(text_records, book, book())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(zlib6, book, book())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(text_records, repetitive, repetitive())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(zlib6, repetitive, repetitive())->Unit(benchmark::kMillisecond);
BENCHMARK(palmdoc_book)->Unit(benchmark::kMillisecond);
BENCHMARK(record_check_1mib)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
