// The html topic's probes: the element table (eight control conversions, then eight page readings
// and at most two conversions per element) and the attribute answers of a whole topic, each pair
// read once; and the memoised topic that a later request in the same process builds.
#include <benchmark/benchmark.h>

#include "capabilities/html_topic.hpp"

namespace {

using namespace folvane::capabilities;

void BM_ElementTable(benchmark::State& state) {
    for (auto _ : state) {
        const probe::ControlResults controls = probe::control_results();
        for (uint32_t code = 0; code <= folvane::dom::ELEMENT_COUNT; ++code)
            benchmark::DoNotOptimize(probe::classify_elements(code, controls));
    }
}
BENCHMARK(BM_ElementTable)->Unit(benchmark::kMillisecond);

void BM_AttributeProbes(benchmark::State& state) {
    const probe::ElementTable& table = probe::probe_elements();
    for (auto _ : state) {
        probe::AttributeMemo memo;
        const HtmlForm form = html_form(table, [&](std::string_view e, std::string_view a, uint32_t code) {
            return memo.answer(e, a, code,
                               [&] { return size_t{table.probes[code].first_node_context.value_or(0)}; });
        });
        benchmark::DoNotOptimize(form.elements.size());
        state.counters["pairs"] = static_cast<double>(memo.probes());
    }
}
BENCHMARK(BM_AttributeProbes)->Unit(benchmark::kMillisecond);

void BM_MemoisedTopic(benchmark::State& state) {
    benchmark::DoNotOptimize(html_topic());
    for (auto _ : state) benchmark::DoNotOptimize(html_topic());
}
BENCHMARK(BM_MemoisedTopic)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
