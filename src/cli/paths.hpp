// Paths as the command line and its messages show them.
#pragma once

#include <string>
#include <string_view>

#include "base/paths.hpp"
#include "diag/diagnostic.hpp"

namespace folvane::cli {

// Absolute and without "." and ".." parts, reading nothing but the current folder.
std::string absolute_path(std::string_view path);
// How a path is shown in messages: its absolute form, its bytes kept.
using base::paths::display_path;

// E0001: an input of the command line that is not an existing file.
diag::Message input_not_found(std::string_view path);

}  // namespace folvane::cli
