// The css engine's first half over the HTML pages under /usr/share/doc: each page read as the page
// loop reads it, its sheets registered, its styles cascaded and its tree walked into the document text, all
// pages of one run in one document; beside the HTML reader alone on the same bytes; and one page of deeply
// nested lists.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "css_engine/page.hpp"
#include "document/pages.hpp"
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
// The pages as the page loop holds them, made once so that no copy is timed.
const std::vector<std::shared_ptr<const std::vector<uint8_t>>>& shared_corpus() {
    static const auto pages = [] {
        std::vector<std::shared_ptr<const std::vector<uint8_t>>> out;
        for (const auto& page : corpus())
            out.push_back(std::make_shared<const std::vector<uint8_t>>(page.begin(), page.end()));
        return out;
    }();
    return pages;
}
// A page named as a run names a source.
uint32_t name_source(folvane::css_engine::Converter& c, std::string_view url) {
    folvane::css_engine::builder::NameEntry source;
    source.referrer = folvane::css_engine::builder::kNone;
    return folvane::css_engine::builder::name_key(c.builder, url, source).index;
}

void BM_HtmlReaderAlone(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& page : corpus()) {
            auto tree = folvane::dom::read_page(bytes_of(page));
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
        folvane::css_engine::Converter c = folvane::css_engine::Converter::make({});
        refused = 0;
        size_t n = 0;
        for (const auto& page : shared_corpus()) {
            const std::string url = "file:///bench/" + std::to_string(n++) + ".htm";
            if (!folvane::document::convert_html(c, page, url, name_source(c, url))) ++refused;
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
    const auto bytes = std::make_shared<const std::vector<uint8_t>>(page.begin(), page.end());
    constexpr std::string_view url = "file:///bench/lists.htm";
    for (auto _ : state) {
        folvane::css_engine::Converter c = folvane::css_engine::Converter::make({});
        auto done = folvane::document::convert_html(c, bytes, url, name_source(c, url));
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
