// The end of a document's conversion: the final flush over many links, the names of many pages
// and anchors, and their exported-name and link-target records.
#include <benchmark/benchmark.h>

#include <string>

#include "document/export_names.hpp"
#include "document/link_names.hpp"
#include "document/names.hpp"

namespace {

using namespace folvane;

// A converter of `pages` pages with `anchors` anchors each, and a link to every anchor.
css_engine::Converter site(size_t pages, size_t anchors) {
    css_engine::Converter c = css_engine::Converter::make({});
    css_engine::builder::Builder& b = c.builder;
    for (size_t p = 0; p < pages; ++p) {
        const std::string url =
            "file:///c:/site/part" + std::to_string(p % 7) + "/page" + std::to_string(p) + ".htm";
        // Every page address goes through name_key before the first page is opened, so a link may
        // name a page that is opened later.
        css_engine::builder::name_key(b, url, {});
    }
    for (size_t p = 0; p < pages; ++p) {
        const std::string url =
            "file:///c:/site/part" + std::to_string(p % 7) + "/page" + std::to_string(p) + ".htm";
        c.open_page(url, 0);
        for (size_t a = 0; a < anchors; ++a) {
            css_engine::builder::add_anchor_name(b, "section-" + std::to_string(a));
            b.text.insert(b.text.end(), 40, 'x');
            const std::string target = "file:///c:/site/part" + std::to_string((p + 1) % 7) + "/page" +
                                       std::to_string((p + 1) % pages) + ".htm";
            css_engine::builder::link(b, target, false, "section-" + std::to_string(a), std::nullopt);
            // The link covers the 40 bytes just added, its end exclusive: with 80 bytes already in
            // the text it runs from 80 to 120.
            b.open_link.start = static_cast<uint32_t>(b.text.size() - 40);
            b.open_link.end = static_cast<uint32_t>(b.text.size());
            // The link is closed by hand: its record is stored, the byte and page counts move with
            // it, and the open link and its position are reset so that the next anchor begins with
            // no link open.
            b.links.push_back(b.open_link);
            b.link_bytes += css_engine::builder::kLinkRecordSize;
            b.links_on_page += 1;
            b.open_link = {};
            b.open_link_position = css_engine::builder::kNone;
        }
    }
    return c;
}

void FinishAndNames(benchmark::State& state) {
    const css_engine::Converter base =
        site(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1)));
    for (auto _ : state) {
        // finish works on the converter itself, so each iteration needs a fresh copy of the base.
        // The copy is made inside the timed loop and counts towards the result.
        css_engine::Converter c = base;
        if (!c.finish(std::string_view("Unresolved links:\n"))) state.SkipWithError("refused");
        auto names = document::out::write_names(c);
        if (!names) state.SkipWithError("names refused");
        auto records = document::export_names::write(*names);
        benchmark::DoNotOptimize(records);
    }
    // An item is one anchor with its link: 2000 pages of 20 anchors make 40,000 items an
    // iteration.
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(FinishAndNames)->Args({2000, 20})->Args({1, 100000})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
