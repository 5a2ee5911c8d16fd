// The file address that the converter gives a source file, whether two addresses are of one
// site, and whether an address lies below the folder of a source.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "base/errors.hpp"
#include "link/url.hpp"

namespace folvane::link {

// "file:///" and the path (or "file://" and a UNC path without its two backslashes), both
// separators written as "/", and every byte of the escape set as "%" with two upper-case
// hexadecimal digits. Refused when the path is not UTF-8 or the address would pass 2048 bytes.
std::expected<std::string, base::Refusal> source_url(std::string_view path);
// The same address whatever the path's bytes: a byte that is not part of UTF-8 is escaped as every
// byte past ASCII is, so the address names the file's own bytes. The checks address a page of the
// legacy engine so, whose source the converter would not take.
std::expected<std::string, base::Refusal> file_address(std::string_view path);
// The refusal of a path whose address would pass `kMaxUrl` bytes.
inline constexpr base::Refusal kSourceUrlTooLong{std::to_underlying(UrlError::ResultTooLong)};
// Why a path in the verbatim form (a name holding a '\') has no file address: a '\' in an
// address separates folders, escaped or not.
inline constexpr std::string_view kBackslashUnnamed =
    "a path the converter cannot name (a name holding a '\\', which an address reads as a separator)";

// Whether two urls have the same scheme and the same host, each compared byte for byte.
bool same_site(std::string_view a, const link::UrlParts& a_parts, std::string_view b,
               const link::UrlParts& b_parts);

// Whether `place` lies in the folder of `source`, or below it: the source up to its last "/"
// starts `place`, ASCII letters compared without case. The two are spelled alike, "/" between
// names: the css engine's page loop gives a page's address and a source's, the link walk a page's
// path and a start page's as its patterns read them (crawl's path text, "file:///" and the path
// with its backslashes turned). A list's LinkOptions/SubDirOnly keeps a document's pages there.
bool in_source_folder(std::string_view place, std::string_view source);

}  // namespace folvane::link
