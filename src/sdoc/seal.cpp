/*
 * Forwards type and payload unchanged to the format library, which builds the record.
 */
#include "sdoc/seal.hpp"

#include "format/deflate.hpp"

namespace folvane::sdoc {

folvane_format::Bytes seal(uint8_t type, folvane_format::ByteView payload) {
    return folvane_format::seal_record(type, payload);
}

}  // namespace folvane::sdoc
