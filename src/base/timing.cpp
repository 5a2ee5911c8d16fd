/*
 * Keeps one process-wide nanosecond counter per phase and charges a span only for time its nested
 * spans did not take. The constructor saves and clears the thread's nested total; the destructor
 * subtracts what gathered there since, then restores the saved total plus its own whole duration.
 * Spans on one thread must therefore end in the reverse order of their start.
 */
#include "base/timing.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace folvane::base {
namespace {

std::array<std::atomic<uint64_t>, kPhaseCount> g_phase_ns{};

// Time of the spans that ended inside the span now open on this thread.
thread_local uint64_t t_nested_ns = 0;

uint64_t saturating_add(uint64_t a, uint64_t b) {
    uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

uint64_t nanoseconds_since(MonotonicClock::time_point start) {
    const auto elapsed = MonotonicClock::now() - start;
    if (elapsed.count() <= 0) return 0;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    return ns <= 0 ? 0 : static_cast<uint64_t>(ns);
}

}  // namespace

bool timings_value_enables(const char* value) {
    return value != nullptr && std::strcmp(value, "1") == 0;
}

bool timings_enabled() {
    static const bool enabled = timings_value_enables(std::getenv("FOLVANE_TIMINGS"));
    return enabled;
}

TimingSpan::TimingSpan(Phase phase) : m_phase(phase) {
    if (!timings_enabled()) return;
    m_start = MonotonicClock::now();
    m_saved_nested = t_nested_ns;
    t_nested_ns = 0;
}

TimingSpan::~TimingSpan() {
    if (!m_start) return;
    const uint64_t elapsed = nanoseconds_since(*m_start);
    const uint64_t own = elapsed > t_nested_ns ? elapsed - t_nested_ns : 0;
    add_phase_nanoseconds(m_phase, own);
    // The enclosing span is told the full elapsed time, not the own time: spans of 100, 40 and 10
    // ns, each inside the one before, record 60, 30 and 10.
    t_nested_ns = saturating_add(m_saved_nested, elapsed);
}

void add_phase_nanoseconds(Phase phase, uint64_t nanoseconds) {
    g_phase_ns[static_cast<size_t>(phase)].fetch_add(nanoseconds, std::memory_order_relaxed);
}

std::array<uint64_t, kPhaseCount> take_phase_nanoseconds() {
    std::array<uint64_t, kPhaseCount> out{};
    // Reading and clearing are one atomic step, so an add made meanwhile by another thread lands
    // in this take or the next.
    for (size_t k = 0; k < kPhaseCount; ++k) out[k] = g_phase_ns[k].exchange(0, std::memory_order_relaxed);
    return out;
}

}  // namespace folvane::base
