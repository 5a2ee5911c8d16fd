// Every record of assembly except record 0 and the closing records is sealed: 04, its type, the
// 16-bit check of its payload, then the payload.
#pragma once

#include <cstdint>

#include "format/bytes.hpp"

namespace folvane::sdoc {

folvane_format::Bytes seal(uint8_t type, folvane_format::ByteView payload);

}  // namespace folvane::sdoc
