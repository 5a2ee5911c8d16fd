// The program's entry and its one table of commands: the first word chooses `capabilities`,
// `check`, `dir` or `init`; any other first word (`info`, `crawl`, a page) is the conversion
// command of the command line, which `check` shares.
#pragma once

#include <span>
#include <string>

#include "base/console.hpp"
#include "cli/run_hooks.hpp"

namespace folvane::program {

// Takes the arguments after the program's name, as the system gives them (bytes), writes on
// `console`, and gives the exit status: 0 success, 1 failure, for `check` 0, 1 or 2, and 101 when a
// standard stream cannot be written or an internal defect stops it. The runs of the conversion
// command and of `check` do what `hooks` say in place of the program's own steps.
int main(std::span<const std::string> args, base::Console& console, const cli::RunHooks& hooks = {});

}  // namespace folvane::program
