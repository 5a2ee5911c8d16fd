#include "lint/collect.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>
#include <variant>

namespace folvane::lint::session {

bool PageDiagnostics::count(std::string_view code) {
    for (PageCodeCount& c : counts) {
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

void push(SessionOutput& output, diag::Diagnostic diagnostic) {
    auto it = std::find_if(output.code_counts.begin(), output.code_counts.end(),
                           [&](const SessionCodeCount& c) { return c.code == diagnostic.code; });
    if (it == output.code_counts.end()) {
        output.code_counts.push_back(SessionCodeCount{diagnostic.code});
        it = output.code_counts.end() - 1;
    }
    if (output.limit && it->kept >= *output.limit) {
        ++it->hidden;
        return;
    }
    ++it->kept;
    if (output.stream != nullptr)
        (void)output.stream->send(Said(std::move(diagnostic)));
    else
        output.outbox.push_back(std::move(diagnostic));
}

InTurn InTurn::of(const progress::RunEvent& event) {
    InTurn held{event, {}, {}};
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
            } else if constexpr (std::is_same_v<E, progress::Step> || std::is_same_v<E, progress::Message>) {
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
            } else if constexpr (std::is_same_v<E, progress::Step> || std::is_same_v<E, progress::Message>) {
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
    line.set_field("hidden", fmt::format("{}", hidden));
    return line;
}

void cap_lines(PageDiagnostics page, std::vector<diag::Diagnostic>& page_list) {
    std::stable_sort(page.entries.begin(), page.entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& entry : page.entries) page_list.push_back(std::move(entry.second));
    for (const PageCodeCount& c : page.counts) {
        if (c.count <= MAX_PER_PAGE) continue;
        page_list.push_back(cap_line(c.code, c.count - MAX_PER_PAGE, page.file));
    }
}

}  // namespace folvane::lint::session
