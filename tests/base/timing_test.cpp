#include "base/timing.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace folvane::base {
namespace {

using namespace std::chrono_literals;

TEST(Timings, OnlyTheExactValueOneTurnsThemOn) {
    EXPECT_TRUE(timings_value_enables("1"));
    for (const char* v : {"0", "01", "1 ", "true", "", "\xFF"}) EXPECT_FALSE(timings_value_enables(v)) << v;
    EXPECT_FALSE(timings_value_enables(nullptr));
    EXPECT_EQ(kPhaseNames.size(), kPhaseCount);
    EXPECT_EQ(kPhaseNames[static_cast<size_t>(Phase::LintWait)], "lint-wait");
}

TEST(Timings, NestedSpansCountOnlyTheirOwnTime) {
    // ctest runs each test in a process of its own, so the flag is read here first.
    ::setenv("FOLVANE_TIMINGS", "1", 1);
    if (!timings_enabled()) GTEST_SKIP() << "the timings flag was read before this test set it";
    (void)take_phase_nanoseconds();
    const auto start = std::chrono::steady_clock::now();
    {
        TimingSpan builder(Phase::Builder);
        std::this_thread::sleep_for(20ms);
        {
            TimingSpan dom(Phase::Dom);
            std::this_thread::sleep_for(30ms);
        }
    }
    const auto wall = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
            .count());
    const auto ns = take_phase_nanoseconds();
    const uint64_t dom = ns[static_cast<size_t>(Phase::Dom)];
    const uint64_t builder = ns[static_cast<size_t>(Phase::Builder)];
    EXPECT_GE(dom, 30'000'000u);
    EXPECT_GE(builder, 20'000'000u);
    // The builder's own time excludes the nested span: together they fit in the time that passed,
    // however long a loaded machine makes each sleep.
    EXPECT_LE(builder + dom, wall);
    EXPECT_EQ(take_phase_nanoseconds()[static_cast<size_t>(Phase::Dom)], 0u);
}

TEST(Timings, OffMeansNothingIsCounted) {
    ::unsetenv("FOLVANE_TIMINGS");
    if (timings_enabled()) GTEST_SKIP() << "the timings flag was read as on earlier in this process";
    (void)take_phase_nanoseconds();
    { TimingSpan span(Phase::Read); }
    EXPECT_EQ(take_phase_nanoseconds()[0], 0u);
}

}  // namespace
}  // namespace folvane::base
