// The catalogue of diagnostic codes and their fixed severities. Also reachable as `lint::codes`
// (lint/codes.hpp), the name the checks and runs use.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "diag/diagnostic.hpp"

namespace folvane::diag::codes {

// Whether the emitter groups a finding of the code with the same defect on other pages (a template's
// defect), and caps its page's count of them with a cap line.
enum class Grouping : uint8_t { Alone, Grouped };

// What a css run does with the code's diagnostics until the engine accepts its document: a note on the
// conversion itself, or a verdict on a link, is held, and a refusal decides which of them still stand
// (cli::session::HeldKept). The verdicts on links are the last a document's checks give.
enum class Held : uint8_t {
    No,
    Conversion,            // stands when the legacy engine does not convert the document next
    LinkToMissingFile,     // the same: the legacy engine reports such a link itself
    LinkToFolderOrAnchor,  // judged against pages the conversion did reach: always stands
    LinkNotInDocument,     // stands when no legacy conversion follows and the pages were all read
};

// Which runs write the code: a check of a page's HTML or CSS, or their failure, stands when the legacy
// engine converts; the rest of what a document's checks say describes the css conversion.
enum class Scope : uint8_t { Run, PageChecks };

// What a finding of a style sheet says of the form it is about: nothing of the sort, or that the
// parser did not read it (one of its errors, a token that starts no rule, a declaration that does
// not read), which the capabilities' css topic counts as refused.
enum class Reading : uint8_t { Other, Unread };

struct Row {
    std::string_view code;
    Severity severity;
    Grouping grouping = Grouping::Alone;
    Held held = Held::No;
    Scope scope = Scope::Run;
    Reading reading = Reading::Other;
};

inline constexpr std::size_t COUNT = 163;

// E0000..E0022, E0035..E0041, E0044..E0054, the P codes from P0001, then the H, C, L and X codes in ascending
// order. A code is never renumbered nor given a second meaning; one that is no longer produced keeps its row.
extern const std::array<Row, COUNT> TABLE;

// The first row whose code equals `code`; null when no row holds it.
const Row* row(std::string_view code);

// The severity of the first row whose code equals `code`; nothing when no row holds it.
std::optional<Severity> find(std::string_view code);

// The columns of the code's row; a code that no row holds is alone, not held, and of the run.
bool grouped(std::string_view code);
Held held(std::string_view code);
bool page_check(std::string_view code);
bool unread_form(std::string_view code);

// As find(), a code that no row holds being taken as an error.
Severity severity_of(std::string_view code);

// The catalogue document docs/DIAGNOSTICS.md as built into the program (UTF-8, CR LF line ends).
std::string_view catalogue();

}  // namespace folvane::diag::codes
