#include "lint/collect.hpp"

#include <fmt/format.h>

#include <algorithm>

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
        (void)output.stream->send(std::move(diagnostic));
    else
        output.outbox.push_back(std::move(diagnostic));
}

void cap_lines(PageDiagnostics page, std::vector<diag::Diagnostic>& page_list) {
    std::stable_sort(page.entries.begin(), page.entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& entry : page.entries) page_list.push_back(std::move(entry.second));
    for (const PageCodeCount& c : page.counts) {
        if (c.count <= MAX_PER_PAGE) continue;
        const uint64_t hidden = c.count - MAX_PER_PAGE;
        diag::Diagnostic line =
            diag::Diagnostic::of(c.code, fmt::format("\u2026 and {} more {} in this page", hidden, c.code));
        line.location = diag::Location{page.file, std::nullopt};
        line.set_field("hidden", fmt::format("{}", hidden));
        page_list.push_back(std::move(line));
    }
}

}  // namespace folvane::lint::session
