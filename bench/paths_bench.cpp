// Names found in another letter case: every file of a large folder asked for in lower case, as
// the links of a generated index or a site written on Windows ask for them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace folvane;

// A folder of `count` files named "Page{i}.HTML", made once per size.
fs::path folder_of(size_t count) {
    const fs::path root = fs::temp_directory_path() /
                          ("folvane-bench-paths-" + std::to_string(::getpid()) + "-" + std::to_string(count));
    if (!fs::exists(root)) {
        fs::create_directories(root);
        for (size_t i = 0; i < count; ++i)
            std::ofstream(root / ("Page" + std::to_string(i) + ".HTML")) << "p";
    }
    return root;
}

// The folder is listed by the first lookup of the first round; each round then asks for every
// name in lower case.
void FoundInAnotherCase(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    const fs::path root = folder_of(count);
    for (auto _ : state) {
        for (size_t i = 0; i < count; ++i) {
            const auto id =
                base::paths::found_file_id((root / ("page" + std::to_string(i) + ".html")).string());
            if (!id) state.SkipWithError("a file was not found");
            benchmark::DoNotOptimize(id);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    fs::remove_all(root);
}
BENCHMARK(FoundInAnotherCase)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
