// Listing the names of one decoded name chunk, for `info`.
#pragma once

#include <string>
#include <vector>

#include "format/bytes.hpp"

namespace folvane_format::names {

// The chunk's names decoded from Windows-1252, in order; stops quietly at the chunk's end.
std::vector<std::string> list_chunk_names(ByteView chunk);

}  // namespace folvane_format::names
