// The fuzz targets' own entry points on their seed corpora and on every input that once crashed
// one: a fault found by fuzzing stays found by the ordinary tests (and their sanitizers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define FUZZ_ENTRY(name) extern "C" int folvane_fuzz_entry_##name(const uint8_t* data, size_t size);
#include "fuzz_entries.inc"
#undef FUZZ_ENTRY

namespace folvane::fuzz {
namespace {

struct Target {
    const char* name;
    int (*entry)(const uint8_t*, size_t);
};

constexpr Target TARGETS[] = {
#define FUZZ_ENTRY(name) {#name, folvane_fuzz_entry_##name},
#include "fuzz_entries.inc"
#undef FUZZ_ENTRY
};

// The files of a folder in name order; none when it does not exist.
std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    if (!std::filesystem::is_directory(folder)) return out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file()) out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

const std::filesystem::path CORPORA = std::filesystem::path(FOLVANE_SOURCE_DIR) / "fuzz" / "corpus";
const std::filesystem::path CRASHERS = std::filesystem::path(FOLVANE_TEST_DATA) / "crashers";

TEST(FuzzReplay, EveryTargetHasASeedCorpus) {
    for (const Target& t : TARGETS) {
        SCOPED_TRACE(t.name);
        EXPECT_FALSE(files_in(CORPORA / t.name).empty());
    }
    // Every folder of seeds or crashers names a target that exists.
    for (const auto& folder : {CORPORA, CRASHERS}) {
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (!entry.is_directory()) continue;
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(std::any_of(std::begin(TARGETS), std::end(TARGETS), [&](const Target& t) {
                return name == t.name;
            })) << entry.path();
        }
    }
}

// A target that fails traps or aborts: the test program ends there, and the file named last on
// the error stream is the input.
TEST(FuzzReplay, SeedsAndCrashersRunClean) {
    for (const Target& t : TARGETS) {
        for (const auto& folder : {CORPORA / t.name, CRASHERS / t.name}) {
            for (const auto& path : files_in(folder)) {
                std::fprintf(stderr, "replaying %s\n", path.string().c_str());
                const std::vector<uint8_t> bytes = read_file(path);
                EXPECT_EQ(t.entry(bytes.data(), bytes.size()), 0) << path;
            }
        }
    }
}

}  // namespace
}  // namespace folvane::fuzz
