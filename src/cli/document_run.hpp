// The run of one document from the command line's pages, which the runs of the pages, of a list
// and of crawl share: its inputs checked, its pages gathered by the link walk, and its conversion.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "base/console.hpp"
#include "cli/engine.hpp"
#include "cli/options.hpp"
#include "cli/output_writer.hpp"
#include "cli/run_context.hpp"
#include "crawl/walk.hpp"
#include "lint/emit.hpp"

namespace folvane::cli {

namespace session {
// The pages of one document: the inputs, or with --follow, under crawl, and with --depth after a
// css refusal, what the link walk finds from them (a bad exclude pattern is the failure). With
// `keep_links`, the walk keeps what it found of each page's links.
std::expected<crawl::WalkResult, diag::Message> gather_pages(const Options& options, RunOutput& run_output,
                                                             base::Console& console,
                                                             bool after_refusal = false,
                                                             bool keep_links = false);
// The filters of the link walk of one document: its depth, exclude patterns and external prefixes.
std::expected<crawl::PageFilters, diag::Message> walk_filters(const Options& options);
// The link walk's events, sent to the run's output writer.
crawl::WalkProgress walk_events(RunOutput& run_output);
// Converts the pages of the command line into one document and writes it: with the css engine when
// it is chosen (and not under crawl), else, or after its refusal when the run may fall back, with the
// legacy engine the run was given (`legacy_engine`).
std::expected<void, diag::Message> run_document(const Options& options, const RunContext& context,
                                                lint::Emitter& emitter, base::Console& console);
}  // namespace session

// Each input must be an existing file, as written or as the disk holds it in another case; else the
// E0001 message for the first that is not.
std::expected<void, diag::Message> check_inputs(const Options& options);

}  // namespace folvane::cli
