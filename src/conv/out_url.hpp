// The file address that the converter gives a source file.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/errors.hpp"

namespace folvane::conv::out {

// "file:///" and the path (or "file://" and a UNC path without its two backslashes), both
// separators written as "/", and every byte of the escape set as "%" with two upper-case
// hexadecimal digits. Refused when the path is not UTF-8 or the address would pass 2048 bytes.
std::expected<std::string, base::Refusal> source_url(std::string_view path);

}  // namespace folvane::conv::out
