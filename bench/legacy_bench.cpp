// Throughput of the legacy engine on every HTML page under /usr/share/doc: the reader alone,
// and the reader with the Palm Doc text or the dIzev document of each page.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "legacy/document.hpp"
#include "legacy/pages.hpp"
#include "legacy/reader.hpp"

namespace {

using namespace folvane::legacy;

// The pages, decoded as the page-set conversion decodes them.
const std::vector<std::string>& corpus() {
    static const std::vector<std::string> pages = [] {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/doc", ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            const auto ext = it->path().extension();
            if (!it->is_regular_file(ec) || (ext != ".html" && ext != ".htm")) continue;
            std::ifstream in(it->path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            out.push_back(
                charset_auto(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())).text);
        }
        return out;
    }();
    return pages;
}

int64_t corpus_bytes() {
    int64_t n = 0;
    for (const auto& p : corpus()) n += static_cast<int64_t>(p.size());
    return n;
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
