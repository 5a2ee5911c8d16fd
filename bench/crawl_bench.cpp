// The link walk over a real site: the HTML documentation of libxslt (Debian libxslt1-dev).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/console.hpp"
#include "crawl/walk.hpp"

namespace {

const std::string kSite = "/usr/share/doc/libxslt1-dev/html/index.html";

void BM_FollowLinksLibxslt(benchmark::State& state) {
    // The check runs before the walk, so a machine without the package reports an error instead of
    // timing a walk that has no start page.
    if (!std::filesystem::exists(kSite)) {
        state.SkipWithError("libxslt1-dev is not installed");
        return;
    }
    // Filters, start list and console are made once, ahead of the loop, so that only the walk is
    // timed.
    const auto filters = folvane::crawl::page_filters(99, {}, {});
    const std::vector<std::string> starts = {kSite};
    folvane::base::CapturedConsole console;
    size_t pages = 0;
    for (auto _ : state) {
        const auto result = folvane::crawl::follow_links(starts, *filters, true, {}, console);
        // Overwritten on each pass, so the counter reports the pages of the last walk, not a sum.
        pages = result.pages.size();
        benchmark::DoNotOptimize(pages);
    }
    state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_FollowLinksLibxslt)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
