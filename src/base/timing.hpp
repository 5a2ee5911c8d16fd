// Timings of the phases of a conversion, on when FOLVANE_TIMINGS is exactly "1". A TimingSpan
// adds the time of its step to its phase's global counter, less the time of the spans that ended
// inside it on the same thread, so that each phase counts only its own time. With timings off a
// span costs one test of a flag read once per process, and no clock is read.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace folvane::base {

enum class Phase : uint8_t {
    Read,
    Dom,
    Css,
    Builder,
    Deflate,
    Names,
    Assemble,
    Serialize,
    Write,
    Lint,
    LintWait,
    Walk,  // following the links of --follow: reading each page once to find the next ones
};

inline constexpr size_t kPhaseCount = 12;
inline constexpr std::array<std::string_view, kPhaseCount> kPhaseNames = {
    "read",     "dom",       "css",   "builder", "deflate",   "names",
    "assemble", "serialize", "write", "lint",    "lint-wait", "walk",
};

using MonotonicClock = std::chrono::steady_clock;

// Whether FOLVANE_TIMINGS was exactly "1" on first call; later calls give the same answer.
bool timings_enabled();
// The rule itself, for a value of the variable (absent when unset).
bool timings_value_enables(const char* value);

class TimingSpan {
  public:
    explicit TimingSpan(Phase phase);
    ~TimingSpan();
    TimingSpan(const TimingSpan&) = delete;
    TimingSpan& operator=(const TimingSpan&) = delete;

  private:
    Phase m_phase;
    std::optional<MonotonicClock::time_point> m_start;
    uint64_t m_saved_nested = 0;
};

// Takes each phase's nanoseconds and sets the counter back to 0, in the order of the phases.
std::array<uint64_t, kPhaseCount> take_phase_nanoseconds();

// Adds to a phase's counter directly (what a span does when it ends).
void add_phase_nanoseconds(Phase phase, uint64_t nanoseconds);

}  // namespace folvane::base
