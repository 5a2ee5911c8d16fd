// The first bytes of a file, for judging its content without reading it whole.
#pragma once

#include <cstddef>
#include <expected>

#include "base/bytes.hpp"
#include "base/paths.hpp"

namespace folvane::base::paths {

// At most `limit` bytes from the start of a regular file (fewer when it is shorter). Like
// `read_file`, a path that does not exist as written is looked up on disk without regard to
// letter case; a FIFO, a device or a folder is refused without blocking.
std::expected<Bytes, FileError> read_file_head(std::string_view path, size_t limit);

// Whether the path names a regular file (symbolic links followed); a FIFO, a device or a folder
// is not one.
bool is_regular_file(std::string_view path);

}  // namespace folvane::base::paths
