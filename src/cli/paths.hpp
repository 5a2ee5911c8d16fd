// Paths as the command line and its messages show them.
#pragma once

#include <expected>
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
// Whether an input of the command line names a file (not a folder), as written or as the disk
// spells it.
bool names_a_file(std::string_view path);
// An input of the command line whose path, made absolute as the run reads it, is longer than the
// system opens: E0007 (E0009 for a list), in the words of every road that meets such a path. None
// for any other path.
std::optional<diag::Message> unopenable_input(std::string_view path);
// An input of the command line that the run cannot read as a file: `unopenable_input`, else E0001
// when it names no file.
std::expected<void, diag::Message> check_input(std::string_view path);

// E0046: a page to convert, named by the command line or by a list's <Path>, that is a document
// this program writes (a dIzev document or a Palm Doc text, judged by its header): its bytes are no
// page, and the command line's default output would be the document itself.
std::expected<void, diag::Message> refuse_document(std::string_view path, diag::Location named_by);

}  // namespace folvane::cli
