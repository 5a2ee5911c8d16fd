// The url steps the engine needs of a page's links and sheets: the page key of a file url,
// the cleaning of a link value, the parts of a url, resolution against the page and the path
// that a file url names.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace folvane::conv::link {

inline constexpr size_t kMaxUrl = 2048;
inline constexpr int32_t kUrlTooLong = static_cast<int32_t>(0x800C0001U);
inline constexpr int32_t kBaseUnsplit = static_cast<int32_t>(0x800C0003U);
inline constexpr int32_t kResultTooLong = static_cast<int32_t>(0x800C0006U);
inline constexpr int32_t kNotFileUrl = static_cast<int32_t>(0x800C000EU);

// The key of a file url: letters folded, '\' as '/', and from the eighth byte on the bytes that
// a key may not hold percent-escaped. 0x80000000 past 2047 bytes.
std::expected<std::string, int32_t> normalise_file_name(std::string_view url);

// White space at the start of each line, CR, LF and tabs dropped; '\' as '/' before the first
// '?'; trailing blanks cut.
std::string clean(std::string_view value);

struct Part {
    uint16_t start = 0;
    uint16_t length = 0;
};
// Scheme, user, password, host, port, path, query, fragment.
struct UrlParts {
    Part scheme, user, password, host, port, path, query, fragment;
    bool has_authority = false;
    bool has_query = false;
    bool has_fragment = false;
};
std::expected<UrlParts, int32_t> split_url(std::string_view url);

// `link` resolved against `base` (RFC 3986, section 5.2).
std::expected<std::string, int32_t> resolve(std::string_view base, std::string_view link);

// The file path that a "file://" url names: '/' as '\', %XX decoded, a host as a UNC path.
std::expected<std::string, int32_t> capped_copy(std::string_view url, size_t limit);

}  // namespace folvane::conv::link
