/*
 * Spells a file path as a file url, and compares addresses by site and by folder. source_url only
 * puts a UTF-8 test in front of file_address, which does the spelling. same_site needs urls that
 * are already split, while in_source_folder compares plain text.
 */
#include "link/source_url.hpp"

#include <cstdint>
#include <utility>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "link/url.hpp"

namespace folvane::link {
namespace {

// Space and control bytes, " # $ % & + , : ; < = > ? @ [ ] ^ ` { | } DEL and every byte over 0x7F.
constexpr bool is_escaped(uint8_t b) {
    if (b <= 0x20 || b >= 0x7F) return true;
    if (b >= 0x22 && b <= 0x26) return true;
    if (b == 0x2B || b == 0x2C) return true;
    if (b >= 0x3A && b <= 0x40) return true;
    if (b == 0x5B || b == 0x5D || b == 0x5E || b == 0x60) return true;
    return b >= 0x7B && b <= 0x7D;
}

}  // namespace

std::expected<std::string, base::Refusal> source_url(std::string_view path) {
    if (!base::utf8::is_valid(path)) {
        return std::unexpected(base::Refusal(
            "FUN_10037bd0", "a source path that is not UTF-8: the bytes the host gives are not established"));
    }
    return file_address(path);
}

std::expected<std::string, base::Refusal> file_address(std::string_view path) {
    std::string_view prefix = "file:///";
    if (path.size() >= 3 && path[0] == '\\' && path[1] == '\\') {
        prefix = "file://";
        path.remove_prefix(2);
    }
    // The length is counted first, one or three bytes for each byte of the path, so an address
    // past kMaxUrl is refused before it is built.
    size_t length = prefix.size();
    for (const char c : path) {
        const auto b = static_cast<uint8_t>(c);
        length += (b == '/' || b == '\\' || !is_escaped(b)) ? size_t{1} : size_t{3};
    }
    if (length > kMaxUrl) return std::unexpected(kSourceUrlTooLong);
    std::string url(prefix);
    url.reserve(length);
    for (const char c : path) {
        const auto b = static_cast<uint8_t>(c);
        if (b == '/' || b == '\\') {
            url += '/';
        } else if (is_escaped(b)) {
            base::ascii::append_percent_escape(url, b);
        } else {
            url += c;
        }
    }
    return url;
}

bool same_site(std::string_view a, const link::UrlParts& a_parts, std::string_view b,
               const link::UrlParts& b_parts) {
    auto part = [](std::string_view url, link::Part p) { return url.substr(p.start, p.length); };
    return part(a, a_parts.scheme) == part(b, b_parts.scheme) &&
           part(a, a_parts.host) == part(b, b_parts.host);
}

bool in_source_folder(std::string_view place, std::string_view source) {
    const size_t slash = source.rfind('/');
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : source.substr(0, slash + 1);
    return base::ascii::istarts_with(place, folder);
}

}  // namespace folvane::link
