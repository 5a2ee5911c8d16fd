// The events of a run, as the run's output writer and the progress line receive them. Texts and
// the diagnostic are borrowed for the call.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "diag/diagnostic.hpp"

namespace folvane::progress {

struct DocumentBegins {
    uint64_t number = 0;  // counted from 1
    uint64_t count = 0;
    std::string_view title;
};
struct ExternalsBegins {
    uint64_t number = 0;
    uint64_t count = 0;
    std::string_view title;
};
struct WalkProgress {
    uint64_t pages_read = 0;
    uint64_t pages_waiting = 0;
};
struct WalkFinished {
    uint64_t pages_found = 0;
};
struct PageProgress {
    uint64_t number = 0;
    uint64_t count = 0;
    std::string_view name;
};
struct Step {
    std::string_view text;
};
struct Done {
    uint64_t bytes = 0;
    std::string_view path;
};
// A message of the runs (an error, warning or note, diag::Message).
struct Message {
    const diag::Message& message;
};
// A line already in its shown form (a count that ends a list of diagnostics), written as it is.
struct Line {
    std::string_view text;
};
struct DiagnosticEvent {
    const diag::Diagnostic& diagnostic;
};
struct CodeCount {
    uint64_t count = 0;
    std::string_view code;
};

using RunEvent = std::variant<DocumentBegins, ExternalsBegins, WalkProgress, WalkFinished, PageProgress, Step,
                              Done, Message, Line, DiagnosticEvent, CodeCount>;

}  // namespace folvane::progress
