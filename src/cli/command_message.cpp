/*
 * Writes a command's own failure in the form the run uses, text or JSON, and builds the messages
 * for a missing input and for a surplus argument.
 */
#include "cli/command_message.hpp"

#include <fmt/format.h>

#include <string>

#include "base/errors.hpp"
#include "cli/help.hpp"
#include "diag/text.hpp"

namespace folvane::cli {

void write_message(base::Console& console, lint::Emitter& emitter, const diag::Message& message) {
    // In JSON form emit may give no line, and then nothing is written on either stream.
    if (!emitter.json()) {
        base::write_err_or_stop(console, diag::text_block(message) + "\n");
    } else if (auto line = lint::emit::emit(emitter, diag::diagnostic_of(message))) {
        base::write_out_or_stop(console, *line + "\n");
    }
}

diag::Message no_input_given() {
    return diag::Message::of("E0002", "no input file given").with_help(std::string(kMainHelp));
}

diag::Message second_argument(std::string_view command, std::string_view what, std::string_view argument) {
    return diag::Message::of("E0049",
                             fmt::format("{} takes one {} ('{}' is a second one)", command, what, argument));
}

}  // namespace folvane::cli
