// UTF-8 reading and writing for diagnostics: texts reach the record from pages, lists and paths
// that may hold any bytes, and every written form must stay valid UTF-8. The helpers are base's.
#pragma once

#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace folvane::diag::utf8 {

using base::utf8::append;
using base::utf8::decode;
using base::utf8::Decoded;
using base::utf8::is_valid;

// The text with every ill-formed sequence replaced by U+FFFD.
inline std::string lossy(std::string_view text) {
    return base::utf8::decode_lossy(text);
}

}  // namespace folvane::diag::utf8
