/*
 * Turns UTF-8 text into document charset bytes, handing the charset's numeric value to the format
 * library.
 */
#include "sdoc/text_encoding.hpp"

#include "format/names.hpp"

namespace folvane::sdoc {

folvane_format::Bytes encode_text(std::string_view utf8, DocCharset charset) {
    folvane_format::Bytes out;
    folvane_format::names::encode_text(static_cast<uint8_t>(charset), utf8, out);
    return out;
}

}  // namespace folvane::sdoc
