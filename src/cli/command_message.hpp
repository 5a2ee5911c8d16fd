// The messages of a command's own failures, and how main writes them.
#pragma once

#include <string_view>

#include "base/console.hpp"
#include "diag/diagnostic.hpp"
#include "lint/emit.hpp"

namespace folvane::cli {

// A message of a command's own, as main writes a failure: its text block on standard error, or its
// JSON line on standard output when the emitter writes JSON.
void write_message(base::Console& console, lint::Emitter& emitter, const diag::Message& message);

// E0002, with the command's help after it.
diag::Message no_input_given();

// E0049: an argument past the one a command takes (`what`: "folder", "start page", ...), which every
// command refuses rather than leave unread.
diag::Message second_argument(std::string_view command, std::string_view what, std::string_view argument);

}  // namespace folvane::cli
