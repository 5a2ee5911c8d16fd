// The collections a page's diagnostics pass through before they leave the lint session: the page's
// own, which orders them by position and closes with one cap line per code said more than
// MAX_PER_PAGE times, and the session's output list, which may hold a code back past a limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "diag/diagnostic.hpp"

namespace folvane::lint::session {

// Diagnostics of one code kept per page; the rest are counted and named by the page's cap line.
inline constexpr uint64_t MAX_PER_PAGE = 100;

struct PageCodeCount {
    std::string code;
    uint64_t count = 0;  // every diagnostic of the code the page's checks said, kept or not
};

// One judged page's diagnostics, each keyed by the byte offset of its defect in the page's text.
struct PageDiagnostics {
    std::string file{};  // the page as displayed
    std::vector<std::pair<uint64_t, diag::Diagnostic>> entries{};
    std::vector<PageCodeCount> counts{};  // in the order each code first occurred in the page

    // Counts one diagnostic of `code`; true while it is to be kept (its count is at most MAX_PER_PAGE).
    bool count(std::string_view code);
};

struct SessionCodeCount {
    std::string code;
    uint64_t kept = 0;
    uint64_t hidden = 0;
};

// What a session (one document) hands on, in order.
struct SessionOutput {
    std::optional<uint64_t> limit{};  // diagnostics kept per code; none keeps all
    std::vector<diag::Diagnostic> outbox{};
    // Where kept diagnostics go as soon as they are made, in place of the outbox: a document of a
    // million broken links is judged one link at a time, not held whole.
    base::Sender<diag::Diagnostic>* stream = nullptr;
    std::vector<SessionCodeCount> code_counts{};  // in the order each code first arrived
};

// A list of one diagnostic about a whole page: located at the file, any position dropped.
std::vector<diag::Diagnostic> single_diagnostic(std::string file, diag::Diagnostic diagnostic);

// Adds a diagnostic to the session's output, or drops and counts it once its code reached the limit.
void push(SessionOutput& output, diag::Diagnostic diagnostic);

// Moves the page's diagnostics into `page_list` in order of position (stably: equal offsets keep the
// order they were found in), then one cap line per code counted more than MAX_PER_PAGE times, in the
// order the codes first occurred.
void cap_lines(PageDiagnostics page, std::vector<diag::Diagnostic>& page_list);

}  // namespace folvane::lint::session
