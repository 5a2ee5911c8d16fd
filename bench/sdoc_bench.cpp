// Legacy layout and assembly of a generated document: paragraphs, lists, links and tables over
// many pages.
#include <benchmark/benchmark.h>

#include <string>

#include "legacy/layout.hpp"
#include "sdoc/assemble.hpp"

namespace {

using namespace folvane::sdoc;
using namespace folvane::legacy::model;
using namespace folvane::legacy::layout;

Run plain(std::string t) {
    return Run{std::move(t), {}, std::nullopt, 0};
}

Document document(size_t pages) {
    Document d;
    for (size_t p = 0; p < pages; ++p) {
        // Noted before the heading is added, so the page starts at its heading. A page has 22
        // blocks, which puts page 1 at block 22.
        d.page_starts.push_back(d.blocks.size());
        TextBlock h;
        h.kind = BlockKind::Heading;
        h.heading_level = 2;
        h.lines = {{plain("Page " + std::to_string(p))}};
        d.blocks.push_back(Block{h});
        for (int i = 0; i < 20; ++i) {
            TextBlock b;
            // The anchor is unique in the document because i stays below 100: paragraph 7 of page
            // 3 is a307. The link of that paragraph is #a7, an anchor on page 0, so links from
            // later pages reach back across the document.
            b.lines = {{Run{"A paragraph of ordinary text with a ",
                            {"a" + std::to_string(p * 100 + i)},
                            std::nullopt,
                            0},
                        Run{"link", {}, "#a" + std::to_string(i), 0}, plain(" and more words after it.")}};
            d.blocks.push_back(Block{b});
        }
        TableBlock t;
        for (int r = 0; r < 10; ++r) {
            // The row is added before its four cells, which are numbered 0 to 39 through the
            // table.
            t.add_row();
            for (int c = 0; c < 4; ++c) t.add_cell(Cell{}, {plain("cell " + std::to_string(r * 4 + c))});
        }
        d.blocks.push_back(Block{t});
    }
    return d;
}

void BM_LegacyLayoutAndAssembly(benchmark::State& state) {
    const Document doc = document(static_cast<size_t>(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        auto model = layout_legacy(doc, DocCharset::Windows1252);
        AssemblyOptions options;
        options.engine = Engine::Legacy;
        options.charset = DocCharset::Windows1252;
        auto result = assemble(*model, options, 0);
        // Set anew rather than summed, as each iteration lays out the same document; the
        // multiplication by the iterations comes after the loop.
        bytes = model->text.size();
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}
// 10 pages make 220 blocks and 200 pages make 4400, which shows how the cost grows with length.
BENCHMARK(BM_LegacyLayoutAndAssembly)->Arg(10)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
