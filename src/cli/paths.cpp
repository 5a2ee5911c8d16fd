/*
 * Judges the inputs of a run before they are converted and words their refusals. check_input asks
 * first whether the path is too long to open and only then whether it names a file, so a too long
 * path is not reported as missing. refuse_document is a separate question about a file's content.
 */
#include "cli/paths.hpp"

#include <fmt/format.h>

#include "base/paths.hpp"
#include "base/shell.hpp"
#include "cli/options.hpp"
#include "diag/messages.hpp"
#include "link/kind.hpp"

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

bool names_a_file(std::string_view path) {
    // A folder under the written name does not settle the answer: the spelling found on disk is
    // still tried. Anything that exists and is no folder counts as a file here.
    if (base::paths::exists(path) && !base::paths::is_folder(path)) return true;
    const auto on_disk = base::paths::resolve_on_disk(path);
    return on_disk && base::paths::exists(*on_disk) && !base::paths::is_folder(*on_disk);
}

std::optional<diag::Message> unopenable_input(std::string_view path) {
    // The absolute form is measured, so a short relative path can be over the bound when the
    // current folder lies deep.
    if (!base::paths::past_system_bound(absolute_path(path))) return std::nullopt;
    // Built by hand with system code 0, since nothing has been opened yet.
    const base::paths::FileError error{base::paths::FileError::Kind::PathTooLong, 0};
    return is_ixl_path(path) ? diag::ixl_unreadable(display_path(path), error)
                             : diag::page_unreadable(display_path(path), error);
}

std::expected<void, diag::Message> check_input(std::string_view path) {
    if (auto unopenable = unopenable_input(path)) return std::unexpected(std::move(*unopenable));
    if (!names_a_file(path)) return std::unexpected(input_not_found(path));
    return {};
}

// The message shows the display form of the path, while the suggested command takes the native
// form quoted for the shell, so a path with spaces stays one argument.
std::expected<void, diag::Message> refuse_document(std::string_view path, diag::Location named_by) {
    // The head is read where `read_file` finds the file: as written, else as the disk spells it.
    if (!link::kind::holds_document(path)) return {};
    // What the user wants is most likely to see what the document holds.
    return std::unexpected(diag::file_error(
        "E0046", "the input is a document (.pdb), not a page: only HTML and text pages are converted",
        display_path(path), std::move(named_by),
        fmt::format("to see what it holds, run: folvane-builder info {}",
                    base::shell_quoted(base::paths::native(path)))));
}

}  // namespace folvane::cli
