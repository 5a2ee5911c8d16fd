#include "cli/paths.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/paths.hpp"
#include "base/shell.hpp"
#include "diag/messages.hpp"
#include "format/pdb.hpp"

namespace folvane::cli {
namespace {

// A document this program writes (a dIzev document or a Palm Doc text), judged by its header.
bool is_document(std::string_view path) {
    namespace pdb = folvane_format::pdb;
    const auto head = base::paths::read_file_head(path, pdb::HEADER_SIZE);
    if (!head || head->size() < pdb::HEADER_SIZE) return false;
    const auto four = [&](size_t at) {
        folvane_format::FourCC c{};
        std::copy_n(head->begin() + static_cast<std::ptrdiff_t>(at), c.size(), c.begin());
        return c;
    };
    const auto type = four(pdb::TYPE_AT);
    const auto creator = four(pdb::CREATOR_AT);
    return (type == pdb::SDOC_TYPE && creator == pdb::SDOC_CREATOR) ||
           (type == pdb::TEXT_TYPE && creator == pdb::TEXT_CREATOR);
}

}  // namespace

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

namespace folvane::cli {

std::expected<void, diag::Message> refuse_document(std::string_view path, diag::Location named_by) {
    // The head is read where `read_file` finds the file: as written, else as the disk spells it.
    if (!is_document(path)) return {};
    // What the user wants is most likely to see what the document holds.
    return std::unexpected(diag::file_error(
        "E0046", "the input is a document (.pdb), not a page: only HTML and text pages are converted",
        display_path(path), std::move(named_by),
        fmt::format("to see what it holds, run: folvane-builder info {}",
                    base::shell_quoted(base::paths::native(path)))));
}

}  // namespace folvane::cli
