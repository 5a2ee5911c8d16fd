// The command line: splitting one command-line text into arguments by the rules of the Windows
// command line, and turning each argument into UTF-8 text.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diagnostic.hpp"

namespace folvane::cli {

// Splits a whole command line into its arguments, without the program's own name (the first
// word). Outside double quotes blanks and tabs separate; a double quote switches quoting; inside
// quotes two double quotes give one; n backslashes before a double quote give n/2 backslashes and,
// when n is odd, a literal double quote; other backslashes stay. A pair of double quotes is an
// empty argument. Works on bytes: only ASCII characters carry meaning.
std::vector<std::string> split_command_line(std::string_view line);

// The argument as UTF-8 text, or the failure (code E0004) when it is not valid UTF-8; the
// argument is then shown with each invalid sequence replaced by U+FFFD.
std::expected<std::string, diag::Message> args_utf8(std::string_view argument);

}  // namespace folvane::cli
