// Text written into a document is held in the document charset.
#pragma once

#include <string_view>

#include "format/bytes.hpp"
#include "sdoc/record0.hpp"

namespace folvane::sdoc {

folvane_format::Bytes encode_text(std::string_view utf8, DocCharset charset);

}  // namespace folvane::sdoc
