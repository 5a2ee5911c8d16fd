// The css engine's first half over the HTML pages under /usr/share/doc: each page read, its
// sheets registered, its styles cascaded and its tree walked into the document text, all pages
// of one run in one document; beside the HTML reader alone on the same bytes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "css/engine/page.hpp"
#include "dom/reader.hpp"
#include "html_corpus.hpp"

namespace {

using folvane::bench::bytes_of;

const std::vector<std::string>& corpus() {
    return folvane::bench::fixture_and_doc_pages();
}
int64_t corpus_bytes() {
    return folvane::bench::total_bytes(corpus());
}

void BM_HtmlReaderAlone(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& page : corpus()) {
            auto tree = folvane::dom::parse_observed(bytes_of(page), nullptr);
            benchmark::DoNotOptimize(tree);
        }
    state.SetBytesProcessed(state.iterations() * corpus_bytes());
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(corpus().size()) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void BM_EngineFirstHalf(benchmark::State& state) {
    size_t refused = 0;
    for (auto _ : state) {
        folvane::css::Converter c = folvane::css::Converter::make({});
        refused = 0;
        size_t n = 0;
        for (const auto& page : corpus()) {
            const std::string url = "file:///bench/" + std::to_string(n++) + ".htm";
            c.builder.page_number = static_cast<uint32_t>(n);
            if (!folvane::conv::convert_html_page(c, bytes_of(page), url)) ++refused;
        }
        benchmark::DoNotOptimize(c.builder.text.data());
    }
    state.SetBytesProcessed(state.iterations() * corpus_bytes());
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(corpus().size()) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["pages"] = static_cast<double>(corpus().size());
    state.counters["refused"] = static_cast<double>(refused);
}

}  // namespace

BENCHMARK(BM_HtmlReaderAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineFirstHalf)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
