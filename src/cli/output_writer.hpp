// The run's one output writer: every event of a run passes through it on the converting thread,
// to the progress line (text form, standard error) or as JSON lines (standard output), so that
// lines are never cut, mixed or written out of order.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/console.hpp"
#include "base/timing.hpp"
#include "lint/emit.hpp"
#include "progress/event.hpp"
#include "progress/progress.hpp"

namespace folvane::cli {

using progress::RunEvent;
// Whether FOLVANE_TIMINGS turned the timings on (read once per process).
using base::timings_enabled;

namespace session {

// Passes one event to the emitter and on to the progress line or standard output. A failed write
// on either stream stops the process (status 101).
void emit_event(progress::Progress& progress, lint::Emitter& emitter, base::Console& console,
                const RunEvent& event);

// The twelve timing lines of a written document: one per phase (taking its counter back to 0)
// and the total since `start`. Nothing when timings are off (no start).
void print_timings(base::Console& console, std::string_view label,
                   std::optional<base::MonotonicClock::time_point> start);
// The same lines as one text, each ended by a line break; empty when timings are off.
std::string timing_lines(std::string_view label, std::optional<base::MonotonicClock::time_point> start);

}  // namespace session

// The callable through which a run and its steps send their events.
class RunOutput {
  public:
    RunOutput(progress::Progress& progress, lint::Emitter& emitter, base::Console& console)
        : m_progress(progress), m_emitter(emitter), m_console(console) {}
    void operator()(const RunEvent& event) {
        if (keep && !keep(event)) return;
        session::emit_event(m_progress, m_emitter, m_console, event);
    }
    lint::Emitter& emitter() { return m_emitter; }

    // The events that pass, all when unset: `check -q` keeps its diagnostics and drops its progress.
    std::function<bool(const RunEvent&)> keep;

  private:
    progress::Progress& m_progress;
    lint::Emitter& m_emitter;
    base::Console& m_console;
};

// The run's output writer held for the legacy engine, whose conversion and lint session both send
// events through it: each takes it for the time of one event. A second taking while the first is
// still held is a defect of the program, never of the input.
class RunOutputCell {
  public:
    explicit RunOutputCell(RunOutput& output) : m_output(output) {}
    void send(const RunEvent& event);

  private:
    RunOutput& m_output;
    bool m_taken = false;
};

// The diagnostic sink of a legacy conversion's lint session: the CSS and HTML checks and a failure of
// the checks (the codes' column `Scope::PageChecks`) are written; the rest describe the css
// conversion, which did not happen, and are dropped.
void keep_css_html_diagnostics(RunOutputCell& cell, diag::Diagnostic diagnostic);

}  // namespace folvane::cli
