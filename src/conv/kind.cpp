/*
 * Decides from a link's address alone, without opening the file, whether it is taken as HTML, as
 * plain text, refused or not converted. mime_of checks the scheme, cuts the query, bounds the path
 * length and looks the extension up in a sorted table to get a media type. The two halves of that
 * type become numeric codes by their positions in two name lists, and the last step chooses by
 * those codes. Names are compared without ASCII case throughout. The tables are constant, so calls
 * share no changing state.
 */
#include "conv/kind.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace folvane::conv::kind {
namespace {

// Must stay sorted by compare_folded, a shorter name before a longer one it starts ("mp2" before
// "mp2v"), because mime_of searches it by halves. A row out of order could make its own or other
// extensions unfindable.
constexpr std::array kExtensions = {
    ExtensionType{"asf", "video/x-ms-asf"},
    ExtensionType{"avi", "video/avi"},
    ExtensionType{"bmp", "image/bmp"},
    ExtensionType{"css", "text/css"},
    ExtensionType{"doc", "application/msword"},
    ExtensionType{"dot", "application/msword"},
    ExtensionType{"epub", "application/epub+zip"},
    ExtensionType{"gif", "image/gif"},
    ExtensionType{"htm", "text/html"},
    ExtensionType{"html", "text/html"},
    ExtensionType{"ixl", "application/x-dizev-document-list"},
    ExtensionType{"jpe", "image/jpeg"},
    ExtensionType{"jpeg", "image/jpeg"},
    ExtensionType{"jpg", "image/jpeg"},
    ExtensionType{"mov", "video/quicktime"},
    ExtensionType{"mp2", "video/mpeg"},
    ExtensionType{"mp2v", "video/mpeg"},
    ExtensionType{"mp3", "audio/mpeg"},
    ExtensionType{"mpa", "video/mpeg"},
    ExtensionType{"mpe", "video/mpeg"},
    ExtensionType{"mpeg", "video/mpeg"},
    ExtensionType{"mpg", "video/mpeg"},
    ExtensionType{"mpv2", "video/mpeg"},
    ExtensionType{"pct", "image/pict"},
    ExtensionType{"pdb", "application/x-pdb"},
    ExtensionType{"pdf", "application/pdf"},
    ExtensionType{"pic", "image/pict"},
    ExtensionType{"pict", "image/pict"},
    ExtensionType{"png", "image/png"},
    ExtensionType{"prc", "application/x-prc"},
    ExtensionType{"rtf", "application/rtf"},
    ExtensionType{"shtm", "text/html"},
    ExtensionType{"shtml", "text/html"},
    ExtensionType{"tif", "image/tiff"},
    ExtensionType{"tiff", "image/tiff"},
    ExtensionType{"txt", "text/plain"},
    ExtensionType{"vcf", "text/x-vcard"},
    ExtensionType{"vcs", "text/x-vcal"},
    ExtensionType{"xhtm", "application/xhtml+xml"},
    ExtensionType{"xhtml", "application/xhtml+xml"},
    ExtensionType{"xml", "text/xml"},
    ExtensionType{"xsl", "text/xml"},
    ExtensionType{"zip", "application/zip"},
};

// A name's code is its position plus one, here and in kSubtypes, so inserting or reordering
// entries shifts the numbers that mime_of compares with.
constexpr std::array<std::string_view, 8> kTypes = {"application", "audio",     "image", "message",
                                                    "model",       "multipart", "text",  "video"};

// Sorted but for the two "x-dizev-" names, which keep their codes (33, 34) and are found by the
// linear search below.
constexpr std::array<std::string_view, 49> kSubtypes = {
    "avi",
    "base64",
    "basic",
    "bmp",
    "css",
    "epub+zip",
    "gif",
    "html",
    "java",
    "jpeg",
    "macbinhex40",
    "mpeg",
    "msword",
    "octet-stream",
    "pdf",
    "pjpeg",
    "plain",
    "png",
    "postscript",
    "quicktime",
    "rdf+xml",
    "richtext",
    "rss+xml",
    "rtf",
    "sgml",
    "tiff",
    "wav",
    "x-aiff",
    "x-compressed",
    "x-dtbncx+xml",
    "x-emf",
    "x-gzip-compressed",
    "x-dizev-document",
    "x-dizev-document-list",
    "x-jg",
    "x-msdownload",
    "x-pdb",
    "x-png",
    "x-prc",
    "x-vcal",
    "x-vcalendar",
    "x-vcard",
    "x-wmf",
    "x-www-form-urlencoded",
    "x-xbitmap",
    "x-zip-compressed",
    "xhtml+xml",
    "xml",
    "zip",
};

// Codes from kTypes: "application" at index 0 gives 1, "image" at 2 gives 3, "text" at 6 gives 7.
enum Type : uint32_t { kApplication = 1, kImage = 3, kText = 7 };

// Works on unsigned bytes, so bytes from 0x80 up stay unchanged and sort after ASCII whether or
// not char is signed.
constexpr uint8_t fold(char c) {
    const auto b = static_cast<uint8_t>(c);
    return (b >= 'A' && b <= 'Z') ? static_cast<uint8_t>(b + 32) : b;
}

constexpr int compare_folded(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]) ? -1 : 1;
    }
    // With equal common parts the shorter text comes first: "htm" against "HTML" gives -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Codes of the scheme table of the converter that matter here: file 5, http 8, https 9.
enum class Scheme : uint8_t { None, File, Web, Other };

// Looks only at the bytes before `end`, so a colon inside the fragment makes no scheme. A drive
// path such as "C:\a.htm" reads as scheme "C" and gives Other.
Scheme scheme_of(std::string_view url, size_t end) {
    size_t k = 0;
    while (k < end) {
        const char c = url[k];
        const bool scheme_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                 c == '+' || c == '-' || c == '.';
        if (!scheme_char) break;
        ++k;
    }
    // The bound is tested before url[k] is read, since the scan may have run to `end`.
    if (k == 0 || k >= end || url[k] != ':') return Scheme::None;
    const std::string_view scheme = url.substr(0, k);
    if (compare_folded(scheme, "file") == 0) return Scheme::File;
    if (compare_folded(scheme, "http") == 0 || compare_folded(scheme, "https") == 0) return Scheme::Web;
    return Scheme::Other;
}

// The length of the path that a file address names (its "%XX" escapes decoded), or nothing when
// the value is no "file://" address.
std::optional<size_t> file_path_length(std::string_view url) {
    if (url.size() < 7 || compare_folded(url.substr(0, 7), "file://") != 0) return std::nullopt;
    std::string_view rest = url.substr(7);
    size_t length = 0;
    if (!rest.empty() && rest[0] == '/') {
        rest.remove_prefix(1);
    } else {
        length = 2;  // the two backslashes of a UNC path
    }
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && is_hex(rest[i + 1]) && is_hex(rest[i + 2])) i += 2;
        ++length;
    }
    return length;
}

}  // namespace

// The spans view arrays of static storage, so they stay valid for the whole run.
const std::span<const ExtensionType> EXTENSIONS{kExtensions};
const std::span<const std::string_view> MIME_TYPES{kTypes};
const std::span<const std::string_view> MIME_SUBTYPES{kSubtypes};

LinkKind mime_of(std::string_view url) {
    constexpr LinkKind kNotConverted{};
    // The last "#" starts the fragment, so an earlier one belongs to what precedes it.
    const size_t hash = url.rfind('#');
    const size_t end = hash == std::string_view::npos ? url.size() : hash;
    switch (scheme_of(url, end)) {
        case Scheme::Web:
            return {LinkKind::Kind::Refused, "FUN_100102b0"};
        case Scheme::File:
            break;
        case Scheme::None:
        case Scheme::Other:
            return kNotConverted;
    }
    // The address up to its query; a fragment without a query stays part of the path (and so of
    // the extension, as the converter reads it).
    std::string_view path = url;
    {
        size_t start = 7;  // after "file://"
        // With a host, the path starts at the next slash, so a "?" within the host is not taken
        // for a query. When no slash comes before the fragment, start becomes end and the search
        // below finds nothing.
        if (start < end && url[start] != '/') {
            const size_t slash = url.find('/', start);
            start = slash == std::string_view::npos || slash > end ? end : slash;
        }
        const size_t query = url.substr(0, end).find('?', start);
        if (query != std::string_view::npos) path = url.substr(0, query);
    }
    // The converter reads the extension from the file path, which it bounds by 259 bytes.
    const auto length = file_path_length(path);
    // This also drops addresses that have the file scheme but no "//". A length of exactly 259
    // still passes.
    if (!length || *length > 259) return kNotConverted;

    const size_t last = path.find_last_of("/:\\.");
    if (last == std::string_view::npos || path[last] != '.') return kNotConverted;
    const std::string_view extension = path.substr(last + 1);
    if (extension.empty()) return kNotConverted;

    const auto row = std::lower_bound(
        kExtensions.begin(), kExtensions.end(), extension,
        [](const ExtensionType& e, std::string_view x) { return compare_folded(e.extension, x) < 0; });
    // lower_bound gives the first row not below the extension, which may be a different one, so
    // equality needs its own test.
    if (row == kExtensions.end() || compare_folded(row->extension, extension) != 0) return kNotConverted;

    std::string_view mime = row->mime;
    while (!mime.empty() && is_space(mime.front())) mime.remove_prefix(1);
    const size_t slash = mime.find('/');
    if (slash == std::string_view::npos) return kNotConverted;
    const std::string_view type_name = mime.substr(0, slash);
    std::string_view subtype_name = mime.substr(slash + 1);
    while (!subtype_name.empty() && is_space(subtype_name.front())) subtype_name.remove_prefix(1);
    // Drops parameters after the subtype; when no delimiter is found, min turns npos into the full
    // size.
    subtype_name =
        subtype_name.substr(0, std::min(subtype_name.find_first_of(" \t\r\n;"), subtype_name.size()));

    // Zero stays when no name matches, and no branch below accepts it.
    uint32_t type = 0;
    for (size_t k = 0; k < kTypes.size(); ++k) {
        if (compare_folded(kTypes[k], type_name) == 0) type = static_cast<uint32_t>(k + 1);
    }
    uint32_t subtype = 0;
    // A linear search, as the list is not fully sorted. "image/pict" finds no subtype and keeps 0.
    for (size_t k = 0; k < kSubtypes.size(); ++k) {
        if (compare_folded(kSubtypes[k], subtype_name) == 0) subtype = static_cast<uint32_t>(k + 1);
    }

    using K = LinkKind::Kind;
    if (type == kApplication) {
        // 47 is "xhtml+xml", reached by the extensions xhtm and xhtml.
        if (subtype == 47) return {K::Html, {}};
        // These are "rdf+xml", "rss+xml" and "xml".
        if (subtype == 21 || subtype == 23 || subtype == 48) return {K::Refused, "FUN_10007ce0"};
        // These are "x-pdb" and "x-prc".
        if (subtype == 37 || subtype == 39) return {K::Refused, "FUN_100082e0"};
    } else if (type == kImage) {
        // These are bmp, gif, jpeg, pjpeg, png and x-png; "tiff" is 26, so a tif link ends as not
        // converted.
        if (subtype == 4 || subtype == 7 || subtype == 10 || subtype == 16 || subtype == 18 ||
            subtype == 38) {
            return {K::Refused, "FUN_10009500"};
        }
    } else if (type == kText) {
        if (subtype == 8) return {K::Html, {}};
        if (subtype == 17) return {K::PlainText, {}};
        // The xml and xsl extensions arrive here, since their table rows say "text/xml".
        if (subtype == 21 || subtype == 23 || subtype == 48) return {K::Refused, "FUN_10007ce0"};
        // These are "x-vcal", "x-vcalendar" and "x-vcard".
        if (subtype == 40 || subtype == 41 || subtype == 42) return {K::Refused, "FUN_10008010"};
    }
    // Known types without a branch end here too, such as "text/css" and "application/pdf".
    return kNotConverted;
}

}  // namespace folvane::conv::kind
