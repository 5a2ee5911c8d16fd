// What a run does in place of one of the program's own steps: the seam by which a test of a whole
// run gives a failing step to program::main and takes the road the program takes.
#pragma once

#include "cli/engine.hpp"
#include "cli/legacy_builder.hpp"
#include "lint/emit.hpp"
#include "lint/session.hpp"

namespace folvane::cli {

// The program's own steps unless a test says otherwise.
struct RunHooks {
    // How the lint session reads an HTML page.
    lint::session::HtmlReading html_reading = &lint::session::read_html;
    // Whether the session makes the verdicts past what the run shows without what only a reader
    // sees (lint::emit::PastCap); a test holds the two roads to the same output.
    bool counted_verdicts = true;
    // The legacy engine every road of the run converts with and tries pages alone with.
    LegacyBuilder legacy_engine = build_legacy;
};

// The options of a run's lint session as `hooks` say (none: the program's own steps); `past_cap`,
// the codes the run shows no more of, reaches the session when the hooks count such verdicts.
inline lint::session::SessionOptions session_options(const RunHooks* hooks,
                                                     const lint::emit::PastCap* past_cap = nullptr) {
    const RunHooks own;
    const RunHooks& used = hooks != nullptr ? *hooks : own;
    return {.html_reading = used.html_reading, .past_cap = used.counted_verdicts ? past_cap : nullptr};
}

}  // namespace folvane::cli
