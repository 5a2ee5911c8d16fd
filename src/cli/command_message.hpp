// The messages of a command's own failures, and how main writes them.
#pragma once

#include "base/console.hpp"
#include "diag/diagnostic.hpp"
#include "lint/emit.hpp"

namespace folvane::cli {

// A message of a command's own, as main writes a failure: its text block on standard error, or its
// JSON line on standard output when the emitter writes JSON.
void write_message(base::Console& console, lint::Emitter& emitter, const diag::Message& message);

// E0002, with the command's help after it.
diag::Message no_input_given();

}  // namespace folvane::cli
