// The css engine's conversion of one document inside a run: the options it cannot take, the
// conversion under the run's page sinks and lint session, the texts of each way it can fail, and
// the diagnostics it holds back until the run knows whether the document is kept.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/engine.hpp"
#include "cli/finish.hpp"
#include "cli/options.hpp"
#include "cli/output_writer.hpp"
#include "cli/run_context.hpp"
#include "cli/sinks.hpp"
#include "diag/codes.hpp"
#include "diag/diagnostic.hpp"
#include "diag/refusal.hpp"
#include "document/convert.hpp"
#include "image/page.hpp"
#include "ixl/read.hpp"
#include "lint/externals.hpp"
#include "report/report.hpp"

namespace folvane::cli {

// The four counts of the PageCounter put on top of a css conversion's sinks.
using report::PageCounts;

struct CssOutcome {
    std::expected<ConvertedFile, CssFailure> document;
    PageCounts counts;
    bool pages_done = false;  // the page loop reached its end before any refusal
};

// Where a css conversion stood when it was refused, as item lines: "file", the page with the line
// and column of the element refused at when they are known (for a page over http, the page whose
// link leads there, then "link"), and "element", that element's name and code.
std::vector<FailureItem> refusal_place(const document::out::ConversionState& state);

// What the run writes and prints of a document the css engine converted.
ConvertedFile converted_file(document::out::ConvertedBytes&& document);

// The css conversion of one document under `sink`: the options the engine does not port fail
// first (no page read); a refusal becomes a failure that may fall back to the legacy engine, or not.
// `place_shown`: whether a message will show where a refused element stands (finding it reads the
// page again).
CssOutcome engine_limits(const RunOptions& run, const Options& options, image::PageSink& sink,
                         bool place_shown = true);

// Whether the css engine converts `page` alone as it converts the pages of `like` (the page read at
// depth 0 under the same options): the one way every road asks it.
bool css_converts_alone(const RunOptions& like, const Options& options, const std::string& page);

// The run options of a list document: its sources, title, patterns and option values, with what
// the command line adds or replaces.
RunOptions list_run_options(const ixl::ListDocument& document, const Options& options);

// What a css attempt leaves to its run.
struct CssAttempt {
    CssOutcome outcome;
    std::vector<diag::Diagnostic> held;       // diagnostics that describe the conversion, in order
    SeenPages seen;                           // the pages judged, for a fall back of the same document
    lint::externals::CapturedLinks captured;  // the links the list's ExternalDocuments matched
};

namespace session {

// The css attempt of one document under a lint session (none when quiet in the text form); a list
// document gives its ExternalDocuments specifications to the session, which captures the links
// they match. `meanwhile` is given the outcome while the session finishes judging the pages.
CssAttempt run_css(const RunOptions& run, const Options& options, const RunContext& context,
                   RunOutput& run_output, std::vector<ExternalDocument> specifications = {},
                   bool legacy_may_follow = true,
                   const std::function<void(const CssOutcome&)>& meanwhile = {});

// Writes a document the css engine converted: its held diagnostics and warnings, the file (noted in
// `journal`), and the report line.
std::expected<void, diag::Message> finish_css(CssAttempt& attempt, std::string_view output,
                                              const Options& options, base::output::Journal& journal,
                                              const std::optional<std::string>& start_page,
                                              RunOutput& run_output, base::Console& console);

// After a css refusal: drops what the conversion held back, and gives the refusal to fall
// back from, or the failure that ends the run.
std::expected<diag::CssRefusal, diag::Message> fall_back(CssAttempt& attempt, const Options& options,
                                                         RunOutput& run_output);

// Which held diagnostics a document keeps: all of an accepted one; of a refused one, those that
// keep_refused_link_judgements keeps.
struct HeldKept {
    bool refused = false;
    bool pages_done = false;
    bool legacy_follows = false;
    bool keeps(const diag::Diagnostic& diagnostic) const;
    bool keeps(diag::codes::Held held) const;
};

// What the run keeps of the held diagnostics after `outcome`; the legacy engine follows a refusal
// when it may (not in `check`) and the options let it.
HeldKept held_kept(const CssOutcome& outcome, const Options& options, bool legacy_may_follow);

// What a refused document keeps of its held diagnostics: the judgements of its links that the
// refusal cannot have made false. A missing file, a folder and a missing anchor were judged
// against pages the loop did reach; "not in this document" only stands when the loop reached its
// end. When the legacy engine converts the document next, it reports the links to missing files
// itself, and its pages may differ: only the folders and anchors stay, and nothing else the css
// attempt held.
void keep_refused_link_judgements(std::vector<diag::Diagnostic>& held, bool pages_done, bool legacy_follows);

// Sends the held diagnostics, in order, and empties the list.
void release_held(std::vector<diag::Diagnostic>& held, RunOutput& run_output);

}  // namespace session
}  // namespace folvane::cli
