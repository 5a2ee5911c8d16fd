// Judging a file without reading it whole: its first bytes (`read_file_head`, base/paths.hpp), and
// whether it is a regular file.
#pragma once

#include <cstddef>
#include <expected>

#include "base/bytes.hpp"
#include "base/paths.hpp"

namespace folvane::base::paths {

// Whether the path names a regular file (symbolic links followed); a FIFO, a device or a folder
// is not one.
bool is_regular_file(std::string_view path);

}  // namespace folvane::base::paths
