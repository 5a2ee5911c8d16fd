// The `capabilities` command: its own command line (a topic and --format), and the text it prints.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "diag/diagnostic.hpp"

namespace folvane::program {

// A command-line error, in the form (text or JSON) that was in force where it was met.
struct CommandFailure {
    diag::Message message;
    bool json = false;
};

// Everything the command prints on standard output for the arguments after "capabilities", or
// the first error met.
std::expected<std::string, CommandFailure> capabilities_command(std::span<const std::string> args);

}  // namespace folvane::program
