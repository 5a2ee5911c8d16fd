// `crawl` on pages: follows their local links and writes the list of the pages found.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "base/console.hpp"
#include "cli/options.hpp"
#include "cli/output_writer.hpp"
#include "lint/emit.hpp"

namespace folvane::cli::session {

// The pages a written list can name. A list is XML, which holds text only: a path that is not
// UTF-8 would be written with U+FFFD in place of its bytes and read back as another file, or
// none. Such a page is left out, with a warning naming it.
std::vector<std::string> listable_pages(std::vector<std::string> pages, const Options& options,
                                        RunOutput& run_output);

std::expected<void, diag::Message> run_crawl(const Options& options, lint::Emitter& emitter,
                                             base::Console& console);

}  // namespace folvane::cli::session
