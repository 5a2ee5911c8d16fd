/*
 * Limits, groups and orders diagnostics at two levels, the page and the session. At page level a
 * tally decides what is still kept, and cap_lines later sorts the kept entries and turns the
 * surplus in the same tally into closing lines. At session level, push and push_counted first pass
 * the per-code limit in kept, then reach the stream or the outbox through hand_on. Counted
 * verdicts wait in SessionOutput::counted, so whatever else is handed on must flush them first to
 * keep the order. InTurn carries a conversion's event through the same sequence with its own copy
 * of the borrowed data.
 */
#include "lint/collect.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "lint/emit.hpp"

namespace folvane::lint::session {

bool PageDiagnostics::count(std::string_view code) {
    for (PageCodeCount& c : counts) {
        // The tally goes on rising past the limit because cap_lines subtracts from it: the 100th
        // call for a code returns true, the 101st returns false and leaves 101.
        if (c.code == code) return ++c.count <= MAX_PER_PAGE;
    }
    counts.push_back(PageCodeCount{std::string(code), 1});
    return true;
}

std::vector<diag::Diagnostic> single_diagnostic(std::string file, diag::Diagnostic diagnostic) {
    diagnostic.location = diag::Location{std::move(file), std::nullopt};
    std::vector<diag::Diagnostic> list;
    list.push_back(std::move(diagnostic));
    return list;
}

diag::Diagnostic panic_diagnostic(std::string file, std::string cause) {
    diag::Diagnostic d =
        diag::Diagnostic::of("P0008", "the diagnostics of the page stopped on an internal error");
    d.location = diag::Location{std::move(file), std::nullopt};
    d.cause = std::move(cause);
    return d;
}

namespace {

// Counts one diagnostic of `code`: whether it is kept (its code is under the limit) or only counted.
bool kept(SessionOutput& output, std::string_view code) {
    auto it = std::find_if(output.code_counts.begin(), output.code_counts.end(),
                           [&](const SessionCodeCount& c) { return c.code == code; });
    if (it == output.code_counts.end()) {
        output.code_counts.push_back(SessionCodeCount{std::string(code)});
        // push_back may reallocate the list, so the iterator is taken afresh.
        it = output.code_counts.end() - 1;
    }
    // Tested before the increment: with a limit of 2, two diagnostics are kept and the third only
    // raises hidden; a limit of 0 keeps none.
    if (output.limit && it->kept >= *output.limit) {
        ++it->hidden;
        return false;
    }
    ++it->kept;
    return true;
}

void hand_on(SessionOutput& output, diag::Diagnostic diagnostic) {
    if (output.stream != nullptr)
        (void)output.stream->send(Said(std::move(diagnostic)));
    else
        output.outbox.push_back(std::move(diagnostic));
}

// The view borrows from the diagnostic, so it must be used before that diagnostic is moved; no
// location gives an empty view.
std::string_view file_of(const diag::Diagnostic& d) {
    return d.location ? std::string_view(d.location->file) : std::string_view();
}

}  // namespace

void send_counted(SessionOutput& output) {
    CountedVerdicts& counted = output.counted;
    if (counted.kinds.empty()) return;
    std::vector<diag::Diagnostic> kinds = std::exchange(counted.kinds, {});
    // The map holds places in the list just emptied, so both must be reset together.
    counted.kind_of.clear();
    for (diag::Diagnostic& kind : kinds) hand_on(output, std::move(kind));
}

void push(SessionOutput& output, diag::Diagnostic diagnostic) {
    // A diagnostic over the limit returns here without flushing, so the waiting kinds can go on
    // gathering.
    if (!kept(output, diagnostic.code)) return;
    send_counted(output);
    hand_on(output, std::move(diagnostic));
}

void push_counted(SessionOutput& output, diag::Diagnostic verdict) {
    // Repeats of a kind pass through the limit too, so it bounds the number of verdicts, not of
    // kinds.
    if (!kept(output, verdict.code)) return;
    CountedVerdicts& counted = output.counted;
    // Comparing with the first kind is enough, since this flush keeps the gathered kinds on one
    // file.
    if (!counted.kinds.empty() && file_of(counted.kinds.front()) != file_of(verdict)) send_counted(output);
    std::string signature = emit::signature(verdict);
    if (const auto kind = counted.kind_of.find(signature); kind != counted.kind_of.end()) {
        ++counted.kinds[kind->second].times;
        return;
    }
    // Only a new kind can trigger this flush; afterwards size() is 0, so the place stored next is
    // still right.
    if (counted.kinds.size() == MAX_COUNTED_KINDS) send_counted(output);
    counted.kind_of.emplace(std::move(signature), counted.kinds.size());
    counted.kinds.push_back(std::move(verdict));
}

void pass_in_turn(SessionOutput& output, const InTurn& said) {
    // Flushes even without a stream, in which case the kinds go to the outbox and the event itself
    // is not stored.
    send_counted(output);
    if (output.stream != nullptr) (void)output.stream->send(Said(said));
}

InTurn InTurn::of(const progress::RunEvent& event) {
    // The copied event still refers to the caller's data; the visit below copies that data into
    // the held fields.
    InTurn held{event, {}, {}, {}};
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, progress::DiagnosticEvent>) {
                held.diagnostic = e.diagnostic;
            } else if constexpr (std::is_same_v<E, progress::DocumentBegins> ||
                                 std::is_same_v<E, progress::ExternalsBegins>) {
                held.text = e.title;
            } else if constexpr (std::is_same_v<E, progress::PageProgress>) {
                held.text = e.name;
            } else if constexpr (std::is_same_v<E, progress::Message>) {
                held.message = e.message;
            } else if constexpr (std::is_same_v<E, progress::Step> || std::is_same_v<E, progress::Line>) {
                held.text = e.text;
            } else if constexpr (std::is_same_v<E, progress::Done>) {
                held.text = e.path;
            } else if constexpr (std::is_same_v<E, progress::CodeCount>) {
                held.text = e.code;
            }
        },
        event);
    return held;
}

// Rebuilds the event from the held copies, so this object must outlive the use of the result. Its
// branches must match those of InTurn::of: the optionals are dereferenced unchecked because the
// same alternative filled them there.
progress::RunEvent InTurn::shown() const {
    return std::visit(
        [&](const auto& e) -> progress::RunEvent {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, progress::DiagnosticEvent>) {
                return progress::DiagnosticEvent{*diagnostic};
            } else if constexpr (std::is_same_v<E, progress::DocumentBegins> ||
                                 std::is_same_v<E, progress::ExternalsBegins>) {
                return E{e.number, e.count, text};
            } else if constexpr (std::is_same_v<E, progress::PageProgress>) {
                return E{e.number, e.count, text};
            } else if constexpr (std::is_same_v<E, progress::Message>) {
                return progress::Message{*message};
            } else if constexpr (std::is_same_v<E, progress::Step> || std::is_same_v<E, progress::Line>) {
                return E{text};
            } else if constexpr (std::is_same_v<E, progress::Done>) {
                return E{e.bytes, text};
            } else if constexpr (std::is_same_v<E, progress::CodeCount>) {
                return E{e.count, text};
            } else {
                return e;
            }
        },
        event);
}

diag::Diagnostic cap_line(std::string_view code, uint64_t hidden, std::string file) {
    diag::Diagnostic line =
        diag::Diagnostic::of(code, fmt::format("\u2026 and {} more {} in this page", hidden, code));
    line.location = diag::Location{std::move(file), std::nullopt};
    line.page_cap_hidden = hidden;
    return line;
}

void cap_lines(PageDiagnostics page, std::vector<diag::Diagnostic>& page_list) {
    // Compares offsets alone, leaving ties to the stable sort.
    std::stable_sort(page.entries.begin(), page.entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& entry : page.entries) page_list.push_back(std::move(entry.second));
    for (const PageCodeCount& c : page.counts) {
        if (c.count <= MAX_PER_PAGE) continue;
        // A tally of 130 gives a line for 30 hidden; exactly 100 gives none.
        page_list.push_back(cap_line(c.code, c.count - MAX_PER_PAGE, page.file));
    }
}

}  // namespace folvane::lint::session
