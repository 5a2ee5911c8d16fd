/*
 * Carries each event of a run through the one emitter and on to its stream: JSON lines to standard
 * output, or text through the progress line. RunOutputCell hands an event to RunOutput, whose
 * filter may drop it before emit_event renders it. The timing lines take no part in this path:
 * they are built as one text from the phase counters and written to standard error.
 */
#include "cli/output_writer.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "base/errors.hpp"
#include "diag/codes.hpp"
#include "diag/text.hpp"
#include "lint/render.hpp"

namespace folvane::cli::session {

void emit_event(progress::Progress& progress, lint::Emitter& emitter, base::Console& console,
                const RunEvent& event) {
    std::vector<std::string> lines;
    // Each branch fills `lines` or only updates the emitter, as CodeCount does; an event type
    // without a branch leaves `lines` empty and matters only to the progress line.
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, progress::DocumentBegins>) {
                lines = lint::render::next_document(emitter, std::string(e.title));
            } else if constexpr (std::is_same_v<E, progress::ExternalsBegins>) {
                lines = lint::render::next_document(emitter, std::string(e.title));
                emitter.set_part("externals");
            } else if constexpr (std::is_same_v<E, progress::Message>) {
                // A message of the runs: its JSON line, or its text block, which the emitter does not count.
                if (!emitter.json()) {
                    lines.push_back(diag::text_block(e.message));
                } else if (auto line = lint::emit::emit(emitter, diag::diagnostic_of(e.message))) {
                    lines.push_back(std::move(*line));
                }
            } else if constexpr (std::is_same_v<E, progress::DiagnosticEvent>) {
                lines = lint::emit::emit_each(emitter, e.diagnostic);
            } else if constexpr (std::is_same_v<E, progress::CodeCount>) {
                emitter.count(e.code, e.count);
            }
        },
        event);

    // Returns before the progress is drawn, so in JSON form an event that yields no line leaves no
    // trace on the output.
    if (emitter.json()) {
        for (const std::string& line : lines) base::write_out_or_stop(console, line + "\n");
        return;
    }
    for (const std::string& line : lines) progress::draw(progress, progress::Line{line});
    // Diagnostics and messages were already drawn as lines above, and drawing the event too would
    // hand them over twice. Others, such as DocumentBegins, still go on to the progress after
    // their lines.
    if (!std::holds_alternative<progress::DiagnosticEvent>(event) &&
        !std::holds_alternative<progress::Message>(event))
        progress::draw(progress, event);
}

void print_timings(base::Console& console, std::string_view label,
                   std::optional<base::MonotonicClock::time_point> start) {
    if (start) base::write_err_or_stop(console, timing_lines(label, start));
}

std::string timing_lines(std::string_view label, std::optional<base::MonotonicClock::time_point> start) {
    // Leaves before the phase counters are taken, so a call without a start does not reset them.
    if (!start) return {};
    const auto elapsed = base::MonotonicClock::now() - *start;
    const auto total_ms =
        elapsed.count() <= 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    const auto phases = base::take_phase_nanoseconds();
    const std::string shown = diag::shown_text(label);  // a document's title
    std::string out;
    for (size_t k = 0; k < base::kPhaseCount; ++k) {
        // Whole milliseconds, rounded down: 1999999 ns shows as 1, so the phases can add up to
        // less than the total.
        fmt::format_to(std::back_inserter(out), "timing: {}: {} {} ms\n", shown, base::kPhaseNames[k],
                       phases[k] / 1000000);
    }
    fmt::format_to(std::back_inserter(out), "timing: {}: {} {} ms\n", shown, "total", total_ms);
    return out;
}

}  // namespace folvane::cli::session

namespace folvane::cli {

void RunOutputCell::send(const RunEvent& event) {
    // Thrown before the guard below exists, so the outer call's hold stays in place until that
    // call ends. The flag is a plain bool: it tells of a send within a send, not of calls from
    // several threads.
    if (m_taken) throw base::InternalDefect("the run's output writer was taken twice at once");
    m_taken = true;
    // Clears the flag on every way out, also when the output throws; otherwise each later send
    // would be taken for a nested one.
    struct Release {
        bool& taken;
        ~Release() { taken = false; }
    } release{m_taken};
    m_output(event);
}

void keep_css_html_diagnostics(RunOutputCell& cell, diag::Diagnostic diagnostic) {
    // A code turned down here never reaches the emitter, so it is neither written nor counted.
    if (diag::codes::page_check(diagnostic.code)) cell.send(progress::DiagnosticEvent{diagnostic});
}

}  // namespace folvane::cli
