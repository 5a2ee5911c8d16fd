// The init command: reads its options, sets a site up for conversion (lists its pages, settles
// the list's values, finds or generates a table of contents, estimates the records and splits
// the site into parts, writes the generated pages and the list) and prints its report.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.hpp"
#include "base/output.hpp"
#include "cli/help.hpp"
#include "cli/list_run.hpp"
#include "init/options.hpp"
#include "progress/progress.hpp"

namespace folvane::init {

enum class Parsed : uint8_t { Run, Help };
std::expected<Parsed, diag::Message> parse_options(std::span<const std::string> args, InitOptions& options);

// Its notes go to `said` as they are made; what it writes is noted in `journal`, which takes it
// back when the run fails or is stopped.
std::expected<InitOutcome, diag::Message> run(const InitOptions& options, const Asker* asker,
                                              progress::Progress& progress,
                                              const std::function<void(const diag::Message&)>& said,
                                              base::output::Journal& journal);

// The whole command, as `main` calls it with the arguments after "init" and the run's journal.
int command(std::span<const std::string> args, base::Console& console, base::output::Journal& journal);

using cli::kInitHelp;

}  // namespace folvane::init
