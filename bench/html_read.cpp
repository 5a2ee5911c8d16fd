// Reading throughput of the HTML reader and of the light scanner, beside libxml2's HTML parser
// (htmlReadMemory) on the same bytes: the fixture pages and every HTML page under /usr/share/doc.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <string>
#include <vector>

#include "base/ascii.hpp"
#include "dom/charset/page.hpp"
#include "dom/reader.hpp"
#include "html/scan.hpp"
#include "html_corpus.hpp"

namespace {

using folvane::bench::bytes_of;

const std::vector<std::string>& corpus() {
    return folvane::bench::fixture_and_doc_pages();
}
int64_t corpus_bytes() {
    return folvane::bench::total_bytes(corpus());
}

void BM_DomParseObserved(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& page : corpus()) {
            auto tree = folvane::dom::read_page(bytes_of(page));
            benchmark::DoNotOptimize(tree);
        }
    state.SetBytesProcessed(state.iterations() * corpus_bytes());
    state.counters["pages"] = static_cast<double>(corpus().size());
}

void BM_DomParseWithRoot(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& page : corpus()) {
            auto tree = folvane::dom::read_page(bytes_of(page), {.reading = folvane::dom::Reading::Root});
            benchmark::DoNotOptimize(tree);
        }
    state.SetBytesProcessed(state.iterations() * corpus_bytes());
}

void BM_HtmlScan(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& page : corpus()) {
            auto items = folvane::html::scan(folvane::dom::charset::decode_page(bytes_of(page)).text);
            benchmark::DoNotOptimize(items);
        }
    state.SetBytesProcessed(state.iterations() * corpus_bytes());
}

// The charset rule on the whole corpus joined into one page (about 30 MB with every page under
// /usr/share/doc) whose <body> and <meta> tags are renamed: a page with neither is read to its end
// for a declaration, the dearest case of the rule.
void BM_PageCharsetWithoutBodyOrMeta(benchmark::State& state) {
    static const std::string page = [] {
        std::string joined;
        for (const auto& p : corpus()) joined += p;
        for (size_t at = joined.find('<'); at != std::string::npos; at = joined.find('<', at + 1)) {
            const std::string_view rest = std::string_view(joined).substr(at + 1, 4);
            if (rest.size() == 4 &&
                (folvane::base::ascii::iequal(rest, "body") || folvane::base::ascii::iequal(rest, "meta")))
                joined[at + 4] = 'x';
        }
        return joined;
    }();
    for (auto _ : state) {
        auto charset = folvane::dom::charset::page_charset(bytes_of(page));
        benchmark::DoNotOptimize(charset);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}

void BM_Libxml2HtmlReadMemory(benchmark::State& state) {
    xmlInitParser();
    for (auto _ : state)
        for (const auto& page : corpus()) {
            htmlDocPtr doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, nullptr,
                                            HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
            benchmark::DoNotOptimize(doc);
            xmlFreeDoc(doc);
        }
    state.SetBytesProcessed(state.iterations() * corpus_bytes());
}

// 50,000 nested inline elements then 50,000 end tags that match none of them: each end tag
// would walk the whole depth up to the body if the walks were not remembered.
void BM_DomDeepUnmatchedEndTags(benchmark::State& state) {
    std::string page;
    for (int i = 0; i < 50000; ++i) page += "<b>";
    for (int i = 0; i < 50000; ++i) page += "</i>";
    for (auto _ : state) {
        auto tree = folvane::dom::read_page(bytes_of(page), {.reading = folvane::dom::Reading::Root});
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}

// N nested <b> then N paragraphs that each close one of them: every closing copies the text
// under a new <b> and every paragraph looks up its block through the whole depth. Sizes in
// paragraphs; the page of 1 MB is 100,000 of them.
void BM_DomMisnestedParagraphs(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    std::string page;
    for (size_t i = 0; i < n; ++i) page += "<b>";
    for (size_t i = 0; i < n; ++i) page += "<p>x</b>";
    for (auto _ : state) {
        auto tree = folvane::dom::read_page(bytes_of(page), {.reading = folvane::dom::Reading::Root});
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_DomDeepUnmatchedEndTags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DomMisnestedParagraphs)
    ->RangeMultiplier(2)
    ->Range(12500, 100000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DomParseObserved)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DomParseWithRoot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageCharsetWithoutBodyOrMeta)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2HtmlReadMemory)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
