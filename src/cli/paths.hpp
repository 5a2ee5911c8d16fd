// Paths as the command line and its messages show them.
#pragma once

#include <string>
#include <string_view>

#include "diag/diagnostic.hpp"

namespace folvane::cli {

// Absolute and without "." and ".." parts, reading nothing but the current folder.
std::string absolute_path(std::string_view path);
// How a path is shown in messages: its absolute form.
std::string display_path(std::string_view path);

// E0001: an input of the command line that is not an existing file.
diag::Message input_not_found(std::string_view path);

}  // namespace folvane::cli
