/*
 * Resolves a context's optional pointers: a null journal throws, null hooks give the defaults.
 */
#include "cli/run_context.hpp"

#include "base/errors.hpp"

namespace folvane::cli {

base::output::Journal& journal_of(const RunContext& context) {
    if (context.journal == nullptr) throw base::InternalDefect("a run that writes was given no journal");
    return *context.journal;
}

const RunHooks& steps_of(const RunContext& context) {
    // Static, since a reference to it is returned.
    static const RunHooks own;
    return context.hooks != nullptr ? *context.hooks : own;
}

}  // namespace folvane::cli
