#include "cli/paths.hpp"

#include <fmt/format.h>

#include "base/paths.hpp"
#include "diag/messages.hpp"

namespace folvane::cli {

std::string absolute_path(std::string_view path) {
    return base::paths::absolute_path(path);
}

diag::Message input_not_found(std::string_view path) {
    const auto folder = base::paths::current_folder();
    const std::string cwd = folder ? display_path(*folder) : std::string();
    return diag::file_error(
        "E0001", "input file not found", display_path(path), "command line",
        fmt::format("check the path and its spelling (a relative path starts from the current folder, {})",
                    cwd));
}

}  // namespace folvane::cli
