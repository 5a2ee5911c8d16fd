// `crawl` on pages: follows their local links and writes the list of the pages found.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "base/console.hpp"
#include "cli/options.hpp"
#include "cli/output_writer.hpp"
#include "cli/run_context.hpp"
#include "lint/emit.hpp"

namespace folvane::cli::session {

// The pages a written list can name so that it reads back to the same files (`ixl::unnameable`):
// a list is XML, which holds no path that is not UTF-8 nor a control character, and its reader
// trims the ends of its texts. Such a page is left out, with a warning naming it, and the list
// holds the others.
std::vector<std::string> listable_pages(std::vector<std::string> pages, const Options& options,
                                        RunOutput& run_output);

// Writes the list of the pages the link walk finds, noted in the run's journal.
std::expected<void, diag::Message> run_crawl(const Options& options, const RunContext& context,
                                             lint::Emitter& emitter, base::Console& console);

}  // namespace folvane::cli::session
