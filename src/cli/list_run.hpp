// The list run: converts every document of an zAdozA list in turn with its own sources, title,
// destination and options, or under `crawl` gathers the pages of each and writes one new list.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/console.hpp"
#include "cli/legacy_failure.hpp"
#include "cli/options.hpp"
#include "cli/output_writer.hpp"
#include "cli/run_context.hpp"
#include "crawl/walk.hpp"
#include "diag/sources.hpp"
#include "ixl/read.hpp"
#include "legacy/document.hpp"
#include "lint/emit.hpp"

namespace folvane::cli::session {

// Converts every document of the list in turn, with the legacy engine the run was given where that
// engine converts, and writes each; after the last, judges the links between them.
std::expected<void, diag::Message> run_list(const Options& options, const RunContext& context,
                                            std::string_view list_path, lint::Emitter& emitter,
                                            base::Console& console);

// `crawl` of a list: gathers the pages of every document and writes the copy of the list that
// names them; converts nothing.
std::expected<void, diag::Message> crawl_list(const Options& options, const RunContext& context,
                                              std::string_view list_path, lint::Emitter& emitter,
                                              base::Console& console);

// What `run_list` would write of one document: its pages and records, as its "Wrote" line and its
// report give them, and whether the css engine converted it.
struct DocumentFigures {
    uint64_t pages = 0;
    uint64_t records = 0;
    bool css = false;
    // Of each of the document's ExternalDocuments specifications: whether the conversion applied it
    // (`ConvertedFile::externals_applied`).
    std::vector<bool> externals_applied;
    // The page names the document exports, read back from its bytes (ASCII lower case); none when
    // it exports none.
    std::optional<std::vector<std::string>> exported;
};
// A document that `run_list` would fail on for a value too wide for the legacy engine's fields:
// which, what that value was, the css engine's refusal the engine took over from, and the pages the
// document gathered, with the other paths by which its link walk reached their files. The run's
// failure is `ListTrial::failure` when it is the first.
struct ListFieldStop {
    size_t document = 0;
    legacy::FieldStop stop;
    std::optional<diag::CssRefusal> refusal;
    std::vector<std::string> pages;
    crawl::OtherNames other_names;
};
// The list converted as `run_list` converts it under these options, in memory: nothing is written
// or printed. A document the legacy engine stops on for a value too wide for its fields is noted,
// and the trial goes on with the next, so that one trial finds every such document; any other
// failure ends it, and a document converted that a .pdb cannot hold (`fits_a_pdb`) is the last
// converted. The failures are kept, not said.
struct ListTrial {
    // Of each document up to where the trial ended, in list order: what it converted, none for a
    // document that stopped.
    std::vector<std::optional<DocumentFigures>> converted;
    std::vector<ListFieldStop> field_stops;  // in list order, before any other failure
    std::optional<diag::Message> failure;    // the first `run_list` would fail with, when it would
};
// `shown`, when given, receives the events of the conversions as they go (their documents, pages
// and steps, and with the timings on each document's timing lines as a message): nothing else of
// the trial is shown. `before`: what an earlier trial of the list converted of the documents whose
// list entry has not changed since; they are kept, not converted again. `context`: what the trial is
// given (no journal: it writes nothing).
ListTrial try_list(const Options& options, std::string_view list_path,
                   const std::function<void(const RunEvent&)>& shown = {},
                   std::vector<std::optional<DocumentFigures>> before = {}, const RunContext& context = {});

// How a page fares converted alone, as document `document` of the list converts its pages, on the
// road the command takes: the css engine converts it; or it refuses it and the legacy engine's
// verdict is the page's (`cli::fail_alone`): it converts it, or it fails, on a value too wide for its
// fields or for another reason, and no document on that road can hold the page.
struct CssConvertsAlone {};
using PageAlone = std::variant<CssConvertsAlone, LegacyConvertsAlone, FieldStopAlone, OtherFailureAlone>;
// Of each of `pages`, its road alone, the legacy engine being the one `context` gives. `shown`
// receives the progress of each page as it is tried.
std::expected<std::vector<PageAlone>, diag::Message> pages_alone(
    const Options& options, std::string_view list_path, size_t document, std::span<const std::string> pages,
    const std::function<void(const RunEvent&)>& shown = {}, const RunContext& context = {});

// The document's exclude prefixes of the link walk: its ExternalDocuments, then --external.
std::vector<ExternalDocument> specifications(const ixl::ListDocument& document, const Options& options);
// The first source named index.html or index.htm, else the last source.
std::optional<std::string> start_page(const ixl::ListDocument& document);
// The options of one document's conversion: the list's values joined to the command line's.
Options document_options(const ixl::ListDocument& document, const Options& options);

// The link depth of a document: --depth when given, else the list's MaximumDepth.
uint32_t list_depth(const ixl::ListDocument& document, const Options& options);

// A source that is a document (.pdb) is refused as the command line refuses it (E0046), on every
// road of a list: its conversion by either engine, its link walk and its check.
std::expected<void, diag::Message> refuse_documents(const ixl::ListDocument& document,
                                                    std::string_view list_path, const diag::ListLines& list);

// A missing source is a warning when the document follows links and keeps another source;
// otherwise the run's failure.
std::expected<void, diag::Message> check_list_sources(const ixl::ListDocument& document,
                                                      std::string_view list_path, const diag::ListLines& list,
                                                      const Options& options, RunOutput& run_output);

// The document's pages: its sources at depth 0, else the pages the link walk reaches from them.
std::expected<crawl::WalkResult, diag::Message> gather_list_pages(const ixl::ListDocument& document,
                                                                  const Options& options,
                                                                  RunOutput& run_output,
                                                                  base::Console& console);

// Where a document is written, and whether its file name is made from its title.
struct ListOutput {
    std::string path;
    bool named_by_title = false;
};
std::expected<ListOutput, diag::Message> list_output_path(const ixl::ListDocument& document,
                                                          const Options& options, std::string_view list_path,
                                                          size_t documents);

}  // namespace folvane::cli::session
