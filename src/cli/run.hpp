// The runs of the default command.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "base/console.hpp"
#include "cli/options.hpp"
#include "cli/output_writer.hpp"
#include "cli/run_context.hpp"
#include "lint/emit.hpp"

namespace folvane::cli {

// Convert, crawl or info, as the options ask, with what the run was given; gives success or the
// message of its failure.
std::expected<void, diag::Message> run(Options options, const RunContext& context, lint::Emitter& emitter,
                                       base::Console& console);

// The check command: converts in memory and writes only diagnostics.
std::expected<void, diag::Message> run_check(Options options, const RunContext& context,
                                             lint::Emitter& emitter, base::Console& console);

}  // namespace folvane::cli
