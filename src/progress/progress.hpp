// The progress line of a run on standard error: redrawn in place on a console, kept to finished
// lines (and fewer of them) when standard error is a file or a pipe. Every text line of the run
// in the text form is written through it too, above the progress line, so that the two never mix.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/console.hpp"
#include "progress/event.hpp"

namespace folvane::progress {

using Clock = std::chrono::steady_clock;

struct Progress {
    Progress(base::Console& console, bool show_lines)
        : writer(&console), show(show_lines), console_mode(console.err_is_terminal()) {}

    bool shown = false;  // a percentage was written for this document
    std::optional<uint64_t> last_percentage;
    std::string header;  // "[doc {}/{} {}]"
    std::chrono::milliseconds refresh_interval{100};
    std::optional<Clock::time_point> last_drawing;
    base::Console* writer;
    size_t width = 0;   // characters of the line now on the console
    bool show;          // off with -q or --diagnostics json
    bool console_mode;  // standard error is a console
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

// The progress line for a run: shown unless quiet or the JSON form is set.
inline Progress for_run(base::Console& console, bool quiet, bool json) {
    return Progress(console, !quiet && !json);
}

// Does what the event asks: draws, finishes or writes a line. A failed write throws
// base::StandardStreamLost.
void draw(Progress& progress, const RunEvent& event);

// The line of a page event on a console: the prefix, and the page name cut in its middle so
// that the line holds at most 79 characters.
std::string page_line(std::string_view header, uint64_t number, uint64_t count, std::string_view name);

}  // namespace folvane::progress
