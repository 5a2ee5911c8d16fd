// The runs of the default command.
#pragma once

#include <expected>
#include <string>

#include "base/console.hpp"
#include "cli/options.hpp"
#include "lint/emit.hpp"

namespace folvane::cli {

// Convert, crawl or info; gives success or a failure text in the historic form.
std::expected<void, std::string> run(Options options, lint::Emitter& emitter, base::Console& console);

// The check command: converts in memory and writes only diagnostics.
std::expected<void, std::string> run_check(Options options, lint::Emitter& emitter, base::Console& console);

// The failure of a command or run that this build does not carry yet.
std::string not_built(std::string_view what);

}  // namespace folvane::cli
