/*
 * Decides how a linked file is treated, from its url, its path or its first bytes. mime_of lets
 * only file urls through, turns one into a path and hands it to kind_of_path, which looks the
 * extension up as a MIME type, turns type and subtype into number codes and picks the kind from
 * that pair. kind_of_file tests the bytes before it takes that road. The codes are places in the
 * constant tables, so the order of a table is part of the logic.
 */
#include "link/kind.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "base/ascii.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "format/pdb.hpp"
#include "link/url.hpp"

namespace folvane::link::kind {
namespace {

// kind_of_path bisects this table, so a new row must go in at its sorted place or lookups can miss
// it. Digits sort before letters: "mp2v", "mp3", "mpa".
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

// A name put in anywhere but at the end shifts the codes after it, and Type below would have to
// move with them.
constexpr std::array<std::string_view, 8> kTypes = {"application", "audio",     "image", "message",
                                                    "model",       "multipart", "text",  "video"};

// Sorted but for the two "x-dizev-" names, which keep their codes (33, 34).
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

// Each value must equal the place of its name in kTypes. A type without an enumerator, such as
// "video", has no branch in kind_of_path and ends as not converted.
enum Type : uint32_t { kApplication = 1, kImage = 3, kText = 7 };

// A Palm database (application/x-pdb, application/x-prc): the converter of that kind is not ported.
constexpr LinkKind kPalmDatabase{LinkKind::Kind::Refused, "FUN_100082e0"};

using base::ascii::compare_folded;

// Not HTML's white space: zAdozA skips 0x09 to 0x0D and space around a type of its table, the
// vertical tab included.
bool is_space(char c) {
    return base::utf8::is_ascii_white_space(static_cast<uint8_t>(c));
}

// A name's code in a table of names (its place from 1), 0 when absent. Every entry is compared:
// the subtype table is out of order where names were renamed after their codes were given.
template <size_t N>
uint32_t code_in(const std::array<std::string_view, N>& table, std::string_view name) {
    for (size_t k = 0; k < N; ++k) {
        if (compare_folded(table[k], name) == 0) return static_cast<uint32_t>(k + 1);
    }
    // Codes start at 1, so 0 stands for no name. "image/pict" is such a case: "pict" is not among
    // the subtypes, gets 0 and is not converted.
    return 0;
}

// The extension of a file path: the bytes after its last '.' that follows every separator.
std::string_view extension_of(std::string_view path) {
    // One search covers separators and dot, and whichever stands last decides. "a.tar.gz" gives
    // "gz"; in "v1.2/readme" the '/' comes last, so there is no extension.
    const size_t last = path.find_last_of("/:\\.");
    if (last == std::string_view::npos || path[last] != '.') return {};
    return path.substr(last + 1);
}

}  // namespace

const std::span<const ExtensionType> EXTENSIONS{kExtensions};
const std::span<const std::string_view> MIME_TYPES{kTypes};
const std::span<const std::string_view> MIME_SUBTYPES{kSubtypes};

LinkKind mime_of(std::string_view url) {
    // A default LinkKind is NotConverted, so a url with no scheme or another scheme, and a file
    // url that cannot be split or names no path, end there and not in a refusal.
    switch (link::scheme_index(url).code) {
        case link::kSchemeHttp:
        case link::kSchemeHttps:
            return {LinkKind::Kind::Refused, "FUN_100102b0"};
        case link::kSchemeFile:
            break;
        default:
            return {};
    }
    // The extension is read from the file path of the url up to its query (a fragment without a
    // query stays part of the path, and so of the extension).
    const auto parts = link::split_url(url);
    if (!parts) return {};
    const auto path = link::capped_copy(link::before_query(url, *parts), SIZE_MAX);
    if (!path) return {};
    return kind_of_path(*path);
}

// home: the part of a path its kind is read from
std::string_view typed_name(std::string_view path) {
    const std::string_view trimmed = base::utf8::trim_white_space(path);
    if (trimmed.empty()) return path;
    // Only white space at the end may go, though the trim cuts both ends. The length is therefore
    // the trimmed view's offset in the path plus its size: for " a.html " that is 1 + 6 = 7 bytes,
    // the blank in front kept.
    return path.substr(0, static_cast<size_t>(trimmed.data() - path.data()) + trimmed.size());
}

LinkKind kind_of_path(std::string_view path) {
    constexpr LinkKind kNotConverted{};
    const std::string_view extension = extension_of(typed_name(path));
    if (extension.empty()) return kNotConverted;

    const auto row = std::lower_bound(
        kExtensions.begin(), kExtensions.end(), extension,
        [](const ExtensionType& e, std::string_view x) { return compare_folded(e.extension, x) < 0; });
    // lower_bound gives the first row that is not less, which may be another extension: "htn"
    // lands on "ixl". Only this equality test makes it a hit.
    if (row == kExtensions.end() || compare_folded(row->extension, extension) != 0) return kNotConverted;

    std::string_view mime = row->mime;
    while (!mime.empty() && is_space(mime.front())) mime.remove_prefix(1);
    const size_t slash = mime.find('/');
    if (slash == std::string_view::npos) return kNotConverted;
    const std::string_view type_name = mime.substr(0, slash);
    std::string_view subtype_name = mime.substr(slash + 1);
    while (!subtype_name.empty() && is_space(subtype_name.front())) subtype_name.remove_prefix(1);
    // Parameters take no part in the lookup: "html; charset=x" would be cut to "html".
    subtype_name =
        subtype_name.substr(0, std::min(subtype_name.find_first_of(" \t\r\n;"), subtype_name.size()));

    const uint32_t type = code_in(kTypes, type_name);
    const uint32_t subtype = code_in(kSubtypes, subtype_name);

    using K = LinkKind::Kind;
    // The bare numbers are places in kSubtypes counted from 1: 47 is "xhtml+xml", 21 "rdf+xml", 23
    // "rss+xml", 48 "xml", 37 "x-pdb", 39 "x-prc". Moving a name in that table changes what these
    // tests accept.
    if (type == kApplication) {
        if (subtype == 47) return {K::Html, {}};
        if (subtype == 21 || subtype == 23 || subtype == 48) return {K::Refused, "FUN_10007ce0"};
        if (subtype == 37 || subtype == 39) return kPalmDatabase;
    } else if (type == kImage) {
        // A "tif" file arrives here with subtype 26, which is not listed, and so is not converted.
        if (subtype == 4 || subtype == 7 || subtype == 10 || subtype == 16 || subtype == 18 ||
            subtype == 38) {
            return {K::Refused, "FUN_10009500"};
        }
    } else if (type == kText) {
        if (subtype == 8) return {K::Html, {}};
        if (subtype == 17) return {K::PlainText, {}};
        if (subtype == 21 || subtype == 23 || subtype == 48) return {K::Refused, "FUN_10007ce0"};
        if (subtype == 40 || subtype == 41 || subtype == 42) return {K::Refused, "FUN_10008010"};
    }
    return kNotConverted;
}

bool is_document(std::span<const uint8_t> head) {
    namespace pdb = folvane_format::pdb;
    // This test must come first, since the lambda below copies from fixed offsets without looking
    // at the size of head.
    if (head.size() < pdb::HEADER_SIZE) return false;
    const auto four = [&](size_t at) {
        folvane_format::FourCC c{};
        std::copy_n(head.begin() + static_cast<std::ptrdiff_t>(at), c.size(), c.begin());
        return c;
    };
    const folvane_format::FourCC type = four(pdb::TYPE_AT);
    const folvane_format::FourCC creator = four(pdb::CREATOR_AT);
    return (type == pdb::SDOC_TYPE && creator == pdb::SDOC_CREATOR) ||
           (type == pdb::TEXT_TYPE && creator == pdb::TEXT_CREATOR);
}

bool holds_document(std::string_view path) {
    const auto head = base::paths::read_file_head(path, folvane_format::pdb::HEADER_SIZE);
    return head && is_document(*head);
}

LinkKind kind_of_file(std::string_view url, std::span<const uint8_t> head) {
    // The bytes go first, so a document named "x.html" or met under an http url is still a Palm
    // database.
    if (is_document(head)) return kPalmDatabase;
    return mime_of(url);
}

}  // namespace folvane::link::kind
