#include "sdoc/seal.hpp"

#include "base/errors.hpp"

namespace folvane::sdoc {

// Placeholder until the format library's sealing is merged.
folvane_format::Bytes seal(uint8_t, folvane_format::ByteView) {
    throw base::InternalDefect("sealing is not wired yet");
}

}  // namespace folvane::sdoc
