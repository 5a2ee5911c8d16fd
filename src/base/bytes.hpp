// The byte writers and readers of the document-format library, for the program's own modules.
#pragma once

#include <string_view>

#include "format/bytes.hpp"

namespace folvane::base {

using folvane_format::Bytes;
using folvane_format::ByteView;
using folvane_format::get_be16;
using folvane_format::get_be32;
using folvane_format::get_le16;
using folvane_format::get_le32;
using folvane_format::get_u8;
using folvane_format::put_be16;
using folvane_format::put_be32;
using folvane_format::put_le16;
using folvane_format::put_le32;
using folvane_format::put_u8;
using folvane_format::set_be16;
using folvane_format::set_be32;

// The bytes of a text, without copying.
inline ByteView bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace folvane::base
