#include "sdoc/text_encoding.hpp"

#include "base/errors.hpp"

namespace folvane::sdoc {

// Placeholder until the format library's name encoding is merged.
folvane_format::Bytes encode_text(std::string_view utf8, DocCharset charset) {
    if (charset != DocCharset::Utf8) throw base::InternalDefect("8-bit charsets are not wired yet");
    return folvane_format::Bytes(utf8.begin(), utf8.end());
}

}  // namespace folvane::sdoc
