// The file address that the converter gives a source file, whether two addresses are of one
// site, and whether an address lies below the folder of a source.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "conv/link/url.hpp"

namespace folvane::conv::link {

// "file:///" and the path (or "file://" and a UNC path without its two backslashes), both
// separators written as "/", and every byte of the escape set as "%" with two upper-case
// hexadecimal digits. Refused when the path is not UTF-8 or the address would pass 2048 bytes.
std::expected<std::string, base::Refusal> source_url(std::string_view path);

// Whether two urls have the same scheme and the same host, each compared byte for byte.
bool same_site(std::string_view a, const link::UrlParts& a_parts, std::string_view b,
               const link::UrlParts& b_parts);

// Whether `url` lies in the folder of the source whose address is `source`, or below it: the
// source's address up to its last "/" starts `url`, ASCII letters compared without case. A list's
// LinkOptions/SubDirOnly keeps a document's pages there, for the css engine's page loop and for
// the link walk alike.
bool in_source_folder(std::string_view url, std::string_view source);

}  // namespace folvane::conv::link
