// The link steps every href and src of a page goes through: an href read against its page (clean,
// split, resolve, the same-page test), the key of the page it names, and the kind of that file.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "link/kind.hpp"
#include "link/url.hpp"

namespace {

constexpr std::string_view kPage = "file:///c%3a/site/reference/api/functions.html";

const std::vector<std::string> kHrefs = {
    "../index.html",
    "functions.html#xsltApplyStylesheet",
    "#top",
    "sub/dir/./../page.htm",
    "../../images/logo.png",
    "http://xmlsoft.org/XSLT/",
    "  tutorial\\part 2.html\r\n",
};

void BM_HrefWith(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& href : kHrefs) {
            auto h = folvane::link::href_with(href, kPage, kPage);
            benchmark::DoNotOptimize(h);
            bytes += href.size();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kHrefs.size()));
}
BENCHMARK(BM_HrefWith);

void BM_KeyAndKind(benchmark::State& state) {
    std::vector<std::string> urls;
    for (const std::string& href : kHrefs) {
        if (auto r = folvane::link::resolve(kPage, folvane::link::clean(href))) urls.push_back(r->url);
    }
    for (auto _ : state) {
        for (const std::string& url : urls) {
            auto key = folvane::link::normalise_file_name(url);
            benchmark::DoNotOptimize(key);
            auto kind = folvane::link::kind::mime_of(url);
            benchmark::DoNotOptimize(kind);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * urls.size()));
}
BENCHMARK(BM_KeyAndKind);

}  // namespace

BENCHMARK_MAIN();
