// The css engine's first half over the HTML pages under /usr/share/doc: each page read, its
// sheets registered, its styles cascaded and its tree walked into the document text, all pages
// of one run in one document; beside the HTML reader alone on the same bytes; and one page of
// deeply nested lists.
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

// One page of lists nested `range(0)` deep (<ul><li> each level), whose every element the
// built-in sheet's nested-list rules ask about all its ancestors: the time per level stays flat
// when selector matching is linear in the page.
void BM_NestedLists(benchmark::State& state) {
    const auto levels = static_cast<size_t>(state.range(0));
    std::string page = "<html><body>";
    for (size_t i = 0; i < levels; ++i) page += "<ul><li>x";
    page += "</body></html>";
    for (auto _ : state) {
        folvane::css::Converter c = folvane::css::Converter::make({});
        c.builder.page_number = 1;
        auto done = folvane::conv::convert_html_page(c, bytes_of(page), "file:///bench/lists.htm");
        benchmark::DoNotOptimize(done);
    }
    state.counters["levels/s"] = benchmark::Counter(
        static_cast<double>(levels) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_HtmlReaderAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineFirstHalf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedLists)->Arg(2000)->Arg(8000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
