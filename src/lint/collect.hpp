// The collections a page's diagnostics pass through before they leave the lint session: the page's
// own, which orders them by position and closes with one cap line per code said more than
// MAX_PER_PAGE times, and the session's output list, which may hold a code back past a limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "diag/diagnostic.hpp"
#include "progress/event.hpp"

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

// What a conversion says of its pages itself (the legacy engine's broken links, the line that
// counts them, its progress): it passes through the session with the pages, so that it leaves after
// the checks of the pages shown before it, in page order however the threads run. An event borrows
// its text or diagnostic for a call: the copy is held here, and the event shown from it.
struct InTurn {
    progress::RunEvent event;
    std::string text;
    std::optional<diag::Diagnostic> diagnostic;
    std::optional<diag::Message> message;

    static InTurn of(const progress::RunEvent& event);
    progress::RunEvent shown() const;
};

// What leaves a session, in order: its diagnostics, and what the conversion said in its turn.
using Said = std::variant<diag::Diagnostic, InTurn>;

// Kinds of counted verdicts gathered at most before they leave: what waits stays small however
// many kinds a page has.
inline constexpr std::size_t MAX_COUNTED_KINDS = 4096;

// The verdicts the run only counts (past what its text form shows, emit::PastCap), gathered by kind:
// the group the run counts a verdict in (emit::signature), on one page. Each kind leaves as its first
// verdict with their number (diag::Diagnostic::times), in the order the kinds first came, before
// anything else the session says: the run counts them as it would have counted each.
struct CountedVerdicts {
    std::vector<diag::Diagnostic> kinds{};
    std::unordered_map<std::string, std::size_t> kind_of{};  // signature -> place in `kinds`
};

// What a session (one document) hands on, in order.
struct SessionOutput {
    std::optional<uint64_t> limit{};  // diagnostics kept per code; none keeps all
    std::vector<diag::Diagnostic> outbox{};
    // Where kept diagnostics go as soon as they are made, in place of the outbox: a document of a
    // million broken links is judged one link at a time, not held whole.
    base::Sender<Said>* stream = nullptr;
    std::vector<SessionCodeCount> code_counts{};  // in the order each code first arrived
    CountedVerdicts counted{};

    // The run has stopped listening (it left on a failure): nothing said from now on is heard, and
    // the session stops judging.
    bool unheard() const { return stream != nullptr && stream->receiver_gone(); }
};

// A list of one diagnostic about a whole page: located at the file, any position dropped.
std::vector<diag::Diagnostic> single_diagnostic(std::string file, diag::Diagnostic diagnostic);

// The note P0008 for a page (or, with no file, a document) whose checks stopped on a failure.
diag::Diagnostic panic_diagnostic(std::string file, std::string cause);

// Adds a diagnostic to the session's output, or drops and counts it once its code reached the limit.
void push(SessionOutput& output, diag::Diagnostic diagnostic);

// The same for a verdict the run only counts, made without what only a reader sees: it joins its
// kind (CountedVerdicts), which leaves with the next thing said.
void push_counted(SessionOutput& output, diag::Diagnostic verdict);

// Hands on the counted verdicts gathered so far.
void send_counted(SessionOutput& output);

// Hands on what the conversion said in its turn, after what the session said before it.
void pass_in_turn(SessionOutput& output, const InTurn& said);

// The line that stands for the diagnostics of `code` a page said past MAX_PER_PAGE: "… and {n} more
// {code} in this page", located at the page without a position, the number its `page_cap_hidden`
// (written as its `hidden` field).
// Every check of a page words it so.
diag::Diagnostic cap_line(std::string_view code, uint64_t hidden, std::string file);

// Moves the page's diagnostics into `page_list` in order of position (stably: equal offsets keep the
// order they were found in), then one cap line per code counted more than MAX_PER_PAGE times, in the
// order the codes first occurred.
void cap_lines(PageDiagnostics page, std::vector<diag::Diagnostic>& page_list);

}  // namespace folvane::lint::session
