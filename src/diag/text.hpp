// The text form of a diagnostic, the block a person reads on standard error and in the progress
// line's messages.
#pragma once

#include <string>
#include <string_view>

#include "diag/diagnostic.hpp"

namespace folvane::diag {

// Each CR LF pair, lone CR and lone LF written as the two characters '\' and 'n', so that a value
// always stays on the line of its label.
std::string escape_line_breaks(std::string_view text);

// Appends a line break, two blanks, the label, ": " and the value with its line breaks escaped.
void text_field(std::string& out, std::string_view label, std::string_view value);

// The text block of a diagnostic, without a final line break; a historic message as it was built.
std::string text_block(const Diagnostic& diagnostic);

// "file:line:column", or the file alone when the location has no position.
std::string location_text(const Location& location);

}  // namespace folvane::diag
