#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/console.hpp"

namespace folvane::cli {

// The program's entry: takes the arguments after the program's name, as the system gives them
// (bytes), writes on `console`, and gives the exit status: 0 success, 1 failure, for `check`
// 0, 1 or 2, and 101 when a standard stream cannot be written or an internal defect stops it.
int main(std::span<const std::string> args, base::Console& console);

// A command chosen by its first word ("init", "dir"), given the arguments after that word (as
// UTF-8) and giving the exit status. The commands live above this library; the program sets them
// before calling `main`, and a word without its command answers that it is not in this build.
using Command = std::function<int(std::span<const std::string> args, base::Console& console)>;
void set_command(std::string_view word, Command command);

}  // namespace folvane::cli
