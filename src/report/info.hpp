// The `info` command's description of a written document, made from its bytes alone.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/bytes.hpp"

namespace folvane::report {

// The lines that `info` prints for a file, each ending with a line break; or the failure text
// of a file that is no Palm database. `path` is the path as written on the command line. The
// caller reads the file and reports a file that cannot be read.
std::expected<std::string, std::string> info(std::string_view path, base::ByteView bytes);

}  // namespace folvane::report
