// What a run is given besides what the user asked (cli::Options): the resources the program's entry
// makes for the command and passes down beside the options.
#pragma once

#include "base/output.hpp"
#include "cli/engine.hpp"
#include "cli/run_hooks.hpp"

namespace folvane::cli {

struct RunContext {
    // The journal of the run (base/output.hpp), which the program's entry makes for the command and
    // every file and folder the run makes is noted in (`journal_of`); none for a run that writes
    // nothing (init's trial, which converts in memory).
    base::output::Journal* journal = nullptr;
    // The steps a test gives program::main (cli/run_hooks.hpp), which outlive the run; none for the
    // program's own.
    const RunHooks* hooks = nullptr;
};

// The journal of a run that writes.
base::output::Journal& journal_of(const RunContext& context);

// The steps of the run: the hooks it was given, or the program's own.
const RunHooks& steps_of(const RunContext& context);

// The legacy engine the run was given: the one its hooks name, or `build_legacy`.
inline const LegacyBuilder& legacy_engine(const RunContext& context) {
    return steps_of(context).legacy_engine;
}

}  // namespace folvane::cli
