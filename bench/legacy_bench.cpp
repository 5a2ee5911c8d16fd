// Throughput of the legacy engine on every HTML page under /usr/share/doc: the reader alone,
// and the reader with the Palm Doc text or the dIzev document of each page.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "html_corpus.hpp"
#include "legacy/document.hpp"
#include "legacy/pages.hpp"
#include "legacy/reader.hpp"

namespace {

using namespace folvane::legacy;

// The pages, decoded as the page-set conversion decodes them.
const std::vector<std::string>& corpus() {
    static const std::vector<std::string> pages = [] {
        std::vector<std::string> out = folvane::bench::read_html_pages({"/usr/share/doc"});
        for (std::string& page : out) page = charset_auto(folvane::bench::bytes_of(page)).text;
        return out;
    }();
    return pages;
}

int64_t corpus_bytes() {
    return folvane::bench::total_bytes(corpus());
}

void BM_LegacyRead(benchmark::State& state) {
    corpus();  // read from disk before the timing starts
    for (auto _ : state)
        for (const auto& page : corpus()) benchmark::DoNotOptimize(read_page(page));
    state.SetBytesProcessed(state.iterations() * corpus_bytes());
    state.counters["pages"] = static_cast<double>(corpus().size());
}

void BM_LegacyPalmDoc(benchmark::State& state) {
    BuildOptions options;
    options.format_doc = true;
    for (auto _ : state)
        for (const auto& page : corpus())
            benchmark::DoNotOptimize(build_document_legacy(read_page(page), "bench", 1, {}, options));
    state.SetBytesProcessed(state.iterations() * corpus_bytes());
}

void BM_LegacyDizev(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& page : corpus())
            benchmark::DoNotOptimize(build_document_legacy(read_page(page), "bench", 1, {}, BuildOptions{}));
    state.SetBytesProcessed(state.iterations() * corpus_bytes());
}

}  // namespace

BENCHMARK(BM_LegacyRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LegacyPalmDoc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LegacyDizev)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
