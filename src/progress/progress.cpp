/*
 * Turns the events of a run into text on standard error, all of it passing through one writer. The
 * draw function picks the branch for an event's type; on a console it redraws one line in place,
 * elsewhere it writes whole lines and skips repeats. The Progress state ties the calls together: a
 * document's beginning sets the header that later lines start with, so it must come before them,
 * and the recorded width tells the next write how much old text to cover.
 */
#include "progress/progress.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "diag/text.hpp"

namespace folvane::progress {
namespace {

namespace utf8 = base::utf8;

// A console line is kept to 79 characters so that it never wraps on an 80-column console.
constexpr size_t kLineLimit = 79;

void write(Progress& p, std::string_view text) {
    base::write_err_or_stop(*p.writer, text);
}

// Returns to the line's start and pads with spaces over what a longer earlier line left: 25
// characters after 40 get 15 spaces. Widths count Unicode scalars, not bytes.
void draw_line(Progress& p, std::string_view line) {
    const size_t chars = utf8::count_scalars(line);
    std::string out = "\r";
    out += line;
    if (p.width > chars) out.append(p.width - chars, ' ');
    write(p, out);
    // An empty line still counts as 1, since a width of 0 means that no line is open.
    p.width = chars == 0 ? 1 : chars;
}

void finish_line(Progress& p, std::string_view line) {
    if (p.console_mode) {
        draw_line(p, line);
        write(p, "\n");
        p.width = 0;
    } else {
        std::string out(line);
        out += '\n';
        write(p, out);
    }
}

// On a console the open progress line is blanked first, and the text takes its place. Forgetting
// the last drawing lets the next progress event redraw at once, without waiting for the interval.
void message(Progress& p, std::string_view text) {
    if (p.console_mode && p.width != 0) {
        std::string clear = "\r";
        clear.append(p.width, ' ');
        clear += '\r';
        write(p, clear);
        p.width = 0;
        p.last_drawing.reset();
    }
    std::string out(text);
    out += '\n';
    write(p, out);
}

bool too_soon(const Progress& p, Clock::time_point now) {
    return p.last_drawing && now - *p.last_drawing < p.refresh_interval;
}

// Rounds down, so 2 of 3 gives 66. A product past 64 bits is held at the maximum, and a count of 0
// divides as 1.
uint64_t percentage(uint64_t number, uint64_t count) {
    uint64_t times100 = 0;
    if (__builtin_mul_overflow(number, uint64_t{100}, &times100)) times100 = UINT64_MAX;
    return times100 / (count == 0 ? 1 : count);
}

std::string prefix_of(std::string_view header, uint64_t number, uint64_t count) {
    return fmt::format("{}  {:>3} %  page {}/{}  ", header, percentage(number, count), number, count);
}

void begin_document(Progress& p, uint64_t number, uint64_t count, std::string_view title) {
    // A title is shown as the diagnostics show it: cut when long (a list's <Title> may be of
    // megabytes, and every line repeats it) and its control characters escaped.
    p.header = fmt::format("[doc {}/{} {}]", number, count, diag::shown_text(title));
    // Without these resets, a new document starting at the percentage the last one ended on would
    // lose its first line.
    p.shown = false;
    p.last_percentage.reset();
    p.last_drawing.reset();
    if (p.console_mode) draw_line(p, fmt::format("{}  starting", p.header));
}

}  // namespace

std::string page_line(std::string_view header, uint64_t number, uint64_t count, std::string_view name) {
    std::string line = prefix_of(header, number, count);
    const size_t prefix_chars = utf8::count_scalars(line);
    const size_t room = prefix_chars >= kLineLimit ? 0 : kLineLimit - prefix_chars;
    const size_t name_chars = utf8::count_scalars(name);
    if (name_chars <= room) {
        line += name;
    } else if (room > 3) {
        // A third of the space goes to the name's start and the rest to its end. With room for 40,
        // head is 12 and tail 25, which with the three dots fill all 40.
        const size_t head = (room - 3) / 3;
        const size_t tail = room - 3 - head;
        line += utf8::first_scalars(name, head);
        line += "...";
        line += utf8::last_scalars(name, tail);
    }
    return line;
}

void draw(Progress& p, const RunEvent& event) {
    if (!p.show) return;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, DocumentBegins> || std::is_same_v<E, ExternalsBegins>) {
                begin_document(p, e.number, e.count, e.title);
            } else if constexpr (std::is_same_v<E, WalkProgress>) {
                const std::string line = fmt::format("{}  exploring links... {} pages read, {} waiting",
                                                     p.header, e.pages_read, e.pages_waiting);
                if (p.console_mode) {
                    const auto now = p.now();
                    if (too_soon(p, now)) return;
                    p.last_drawing = now;
                    draw_line(p, line);
                } else if (e.pages_read != 0 && e.pages_read % 1000 == 0) {
                    finish_line(p, line);
                }
            } else if constexpr (std::is_same_v<E, WalkFinished>) {
                finish_line(p, fmt::format("{}  exploring links... {} pages found", p.header, e.pages_found));
            } else if constexpr (std::is_same_v<E, PageProgress>) {
                if (p.console_mode) {
                    const auto now = p.now();
                    const bool soon = too_soon(p, now);
                    // The last page is drawn even within the interval, so the line doesn't stop
                    // short of the full count.
                    if (soon && e.number != e.count) return;
                    if (!soon) p.last_drawing = now;
                    draw_line(p, page_line(p.header, e.number, e.count, diag::shown_text(e.name)));
                } else {
                    const uint64_t pct = percentage(e.number, e.count);
                    // One line per whole percentage: of 1000 pages, page 1 is written at 0 %, 2 to
                    // 9 are skipped, and 10 is next.
                    if (p.shown && p.last_percentage == pct) return;
                    std::string line = prefix_of(p.header, e.number, e.count);
                    line += diag::shown_text(e.name);
                    finish_line(p, line);
                    p.shown = true;
                    p.last_percentage = pct;
                }
            } else if constexpr (std::is_same_v<E, Step>) {
                const std::string line = fmt::format("{}  {}...", p.header, diag::shown_text(e.text));
                if (p.console_mode) {
                    draw_line(p, line);
                } else {
                    finish_line(p, line);
                }
            } else if constexpr (std::is_same_v<E, Done>) {
                finish_line(
                    p, fmt::format("{}  done, {} bytes  {}", p.header, e.bytes, diag::shown_text(e.path)));
            } else if constexpr (std::is_same_v<E, Message>) {
                message(p, diag::text_block(e.message));
            } else if constexpr (std::is_same_v<E, Line>) {
                message(p, e.text);
            } else if constexpr (std::is_same_v<E, DiagnosticEvent>) {
                message(p, diag::text_block(e.diagnostic));
            } else {
                // Code counts write nothing here; the assertion makes a newly added event type
                // fail to compile until it gets a branch.
                static_assert(std::is_same_v<E, CodeCount>);
            }
        },
        event);
}

}  // namespace folvane::progress
