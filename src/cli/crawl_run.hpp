// `crawl` on pages: follows their local links and writes the list of the pages found.
#pragma once

#include <expected>
#include <string>

#include "base/console.hpp"
#include "cli/options.hpp"
#include "lint/emit.hpp"

namespace folvane::cli::session {

std::expected<void, std::string> run_crawl(const Options& options, lint::Emitter& emitter,
                                           base::Console& console);

}  // namespace folvane::cli::session
