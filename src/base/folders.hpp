// Output folders that a run makes, noted so that they can be taken away again when nothing is
// written into them: by the step that made them, or at the run's way out (`output::Journal`).
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/output.hpp"
#include "base/paths.hpp"

namespace folvane::base::folders {

// Creates the folder and every missing folder above it (`paths::create_folders`); the run's
// `journal` notes those made, and takes them away again at its way out when nothing was written
// into them.
std::expected<void, paths::FileError> create_noting(output::Journal& journal, std::string_view path);
// The same for a look that takes them away at once: `created` gets the folders that were made,
// outermost first, also when the creation fails part way, for `remove_created`.
std::expected<void, paths::FileError> create_noting(output::Journal& journal, std::string_view path,
                                                    std::vector<std::string>& created);

// Removes the folders noted by `create_noting`, innermost first, as far as they are empty, and
// takes them out of the run's `journal`.
void remove_created(output::Journal& journal, std::span<const std::string> created);

// Whether this process may make files in the folder (the system's error when not).
std::expected<void, paths::FileError> writable(std::string_view path);

// Where the path leads: made absolute, its symbolic links resolved as the system resolves them as
// far as it exists, and the rest (folders still to make, a file still to write) as written.
std::string resolved(std::string_view path);

}  // namespace folvane::base::folders
