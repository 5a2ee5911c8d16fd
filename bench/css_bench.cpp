// Style sheets: parse and compile throughput over the CSS files shipped on this machine, and
// selector matching of a large sheet against a large page.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "css/match.hpp"
#include "css/rules.hpp"
#include "dom/names.hpp"
#include "dom/reader.hpp"
#include "lint/css_checks.hpp"

namespace {

using namespace folvane;

// About 1 MB of real style sheets: the .css files under /usr/share, in name order, repeated;
// each file is one sheet.
const std::vector<std::string>& corpus() {
    static const std::vector<std::string> sheets = [] {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 "/usr/share", std::filesystem::directory_options::skip_permission_denied, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) break;
            if (it->is_regular_file(ec) && it->path().extension() == ".css") files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        std::vector<std::string> all;
        size_t total = 0;
        while (!files.empty() && total < 1000000) {
            for (const auto& f : files) {
                std::ifstream in(f, std::ios::binary);
                all.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                total += all.back().size();
                if (total >= 1000000) break;
            }
        }
        return all;
    }();
    return sheets;
}

// A sheet is read up to its end or up to an error that ends it (a bad selector ends a sheet):
// the rate counts the bytes read; "offered" is the size of the corpus.
void BM_ParseAndCompile(benchmark::State& state) {
    const std::vector<std::string>& sheets = corpus();
    if (sheets.empty()) {
        state.SkipWithError("no .css files under /usr/share");
        return;
    }
    int64_t read = 0;
    int64_t offered = 0;
    for (auto _ : state) {
        read = 0;
        offered = 0;
        css::RuleEngine engine;
        for (size_t i = 0; i < sheets.size(); ++i) {
            const uint32_t s = engine.find_or_add_sheet("sheet" + std::to_string(i), false, css::kNoIndex);
            engine.open_sheet(s);
            css::RuleCompiler compiler(engine);
            css::Parser parser;
            parser.open(sheets[i], compiler);
            css::lex::stylesheet(parser);
            engine.close_sheet(s);
            read += std::min<int64_t>(parser.base + parser.position, static_cast<int64_t>(sheets[i].size()));
            offered += static_cast<int64_t>(sheets[i].size());
        }
        benchmark::DoNotOptimize(engine.selectors.size());
    }
    state.counters["offered_bytes"] = static_cast<double>(offered);
    state.counters["read_bytes"] = static_cast<double>(read);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * read);
}
BENCHMARK(BM_ParseAndCompile)->Unit(benchmark::kMillisecond);

// 1,000 rules against 10,000 elements, each element offered only the selectors of the chain of
// its element name and of the universal chain, as the cascade does.
void BM_MatchSelectors(benchmark::State& state) {
    static const char* const kElements[] = {"p", "div", "span", "em", "a", "li", "td", "h2"};
    std::string sheet;
    for (int i = 0; i < 1000; ++i) {
        const char* e = kElements[i % 8];
        const char* outer = kElements[(i / 8) % 8];
        sheet += std::string(outer) + " " + e + ".c" + std::to_string(i % 50) +
                 " { color: red; margin: " + std::to_string(i % 7) + "px }\n";
    }
    std::string page = "<html><body>";
    for (int i = 0; i < 1430; ++i) {
        page += "<div class='c" + std::to_string(i % 50) + "'><p class='c" + std::to_string(i % 37) +
                "'>text <em>x</em> <a href='#'>y</a></p><ul><li>z</li></ul><span>w</span></div>";
    }
    page += "</body></html>";
    auto tree =
        dom::read_page(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(page.data()), page.size()),
                       {.reading = dom::Reading::Root});
    if (!tree) {
        state.SkipWithError("page not read");
        return;
    }
    css::RuleEngine engine;
    const uint32_t s = css::rules::compile_sheet(engine, "big.css", sheet);
    const css::SheetEntry& entry = engine.sheets[s];
    int64_t elements = 0;
    for (auto _ : state) {
        css::rules::PageMatcher matcher(engine);
        elements = 0;
        for (dom::NodeIndex n = 0; n < tree->nodes.size(); ++n) {
            const dom::Node& node = tree->nodes[n];
            if (!node.is_element()) continue;
            ++elements;
            engine.style = css::CurrentStyle{};
            const auto index = matcher.element_index(node.element);
            uint32_t head = entry.universal_head;
            if (index && *index < entry.head_count) head = engine.chain_heads[entry.head_base + *index];
            for (uint32_t sel = head; sel != css::kNoIndex; sel = engine.selectors[sel].next) {
                benchmark::DoNotOptimize(matcher.match(engine, sel, tree->nodes, n));
            }
        }
    }
    state.counters["elements"] = static_cast<double>(elements);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * elements);
}
BENCHMARK(BM_MatchSelectors)->Unit(benchmark::kMillisecond);

// The page checks' judge over the same sheets: the parse and compile above, plus the placing of
// every finding by a forward search from a cursor.
void BM_JudgeCss(benchmark::State& state) {
    const std::vector<std::string>& sheets = corpus();
    if (sheets.empty()) {
        state.SkipWithError("no .css files under /usr/share");
        return;
    }
    int64_t bytes = 0;
    int64_t findings = 0;
    for (auto _ : state) {
        bytes = 0;
        findings = 0;
        for (const std::string& sheet : sheets) {
            findings += static_cast<int64_t>(lint::css::judge_css(sheet, false).size());
            bytes += static_cast<int64_t>(sheet.size());
        }
    }
    state.counters["findings"] = static_cast<double>(findings);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_JudgeCss)->Unit(benchmark::kMillisecond);

// A sheet of 200 KB whose selector names are all escaped: no name is found in the text, and the
// searches stop at their budget.
void BM_JudgeCssUnfoundNames(benchmark::State& state) {
    std::string sheet;
    for (int k = 0; k < 20000; ++k) sheet += "a\\" + std::to_string(4000 + k) + " {}\n";
    for (auto _ : state) benchmark::DoNotOptimize(lint::css::judge_css(sheet, false).size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sheet.size()));
}
BENCHMARK(BM_JudgeCssUnfoundNames)->Unit(benchmark::kMillisecond);

}  // namespace
