// Links as pages hold them: the cleaning of a link value, its eight url components by byte
// offsets, resolution against the page that holds it, the reading of an href (ExternalDocuments
// prefixes, the same-page test), the key of a file url and the path that a file url names.
//
// These are the program's one definition of each step, so that a link is read the same way by
// the engine, the page checks and the link walk. Everything works on bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "base/paths.hpp"
#include "dom/charset/page.hpp"
#include "link/externals.hpp"

namespace folvane::link {

using base::Refusal;

// Every resolved url and href is at most this long; what would be longer fails whole.
inline constexpr size_t kMaxUrl = 2048;
// A page key is at most this long: the converter copies it into a buffer of `kMaxUrl` bytes with the
// NUL that ends it, so that a key as long as an address may be fails.
inline constexpr size_t kMaxPageKey = kMaxUrl - 1;
// Why the css engine refuses a link whose page key would pass `kMaxPageKey`, in the words of a link
// whose address passes `kMaxUrl` (where the resolution fails): the bound of both is one buffer.
inline constexpr std::string_view kKeyPastBoundReason =
    "a link whose resolved address fills the 0x800 bytes of its buffer (a path that long): its page key, "
    "with the NUL that ends it, passes them";
// A value this long or longer does not split: offsets are 16-bit.
inline constexpr size_t kMaxSplit = 0x10000;

// Why a url does not split, resolve, form a key or name a path: the ported library's codes, which
// reach refusals as their numbers.
enum class UrlError : int32_t {
    UrlTooLong = static_cast<int32_t>(0x800C0001U),
    BaseUnsplit = static_cast<int32_t>(0x800C0003U),
    LinkUnsplit = static_cast<int32_t>(0x800C0005U),
    ResultTooLong = static_cast<int32_t>(0x800C0006U),
    NotFileUrl = static_cast<int32_t>(0x800C000EU),
    KeyTooLong = static_cast<int32_t>(0x80000000U),
};

// --- Schemes ------------------------------------------------------------------------------------

// The schemes the engine knows, each with its code; 0 is no scheme or an unknown one.
struct SchemeName {
    std::string_view name;
    uint32_t code;
};
extern const std::span<const SchemeName> SCHEMES;
inline constexpr uint32_t kSchemeFile = 5;
inline constexpr uint32_t kSchemeHttp = 8;
inline constexpr uint32_t kSchemeHttps = 9;

struct SchemeIndex {
    uint32_t code = 0;
    size_t length = 0;  // bytes before the ':', 0 without a scheme
};
// The scheme of a url: letters, digits, '+', '-' and '.' before a ':', compared without case.
SchemeIndex scheme_index(std::string_view url);

// The bytes a url's text stands for: its "%XX" escapes decoded ('+' stays '+').
std::string unescaped(std::string_view text);

// A relative path (names joined by '/') as the text of a link that `unescaped` reads back to its
// bytes and that no link's reader takes for something else: '%', '#' and '?', each byte that is not
// UTF-8, and the bytes of each blank (Unicode White_Space) and of each character no line holds as
// itself (`base::utf8::shown_escaped`: a control, C1 ones too, which a numeric reference would
// name as the Windows-1252 character of its number) written as '%' and two upper-case hexadecimal
// digits; every other character as it is. The text still needs quoting for the attribute it is
// written in.
std::string escaped_path(std::string_view path);

// Whether the url's scheme is file (in any letter case).
inline bool is_file_url(std::string_view url) {
    return scheme_index(url).code == kSchemeFile;
}

// --- Cleaning and splitting ---------------------------------------------------------------------

// Cleans the value in place and answers its new length (never more than the old one): white
// space at the start of each line, CR, LF and tabs dropped, '\' as '/' before the first '?' (but
// the first byte of a line is kept as it is), blanks at the end dropped where a line break or
// white space follows them. The bytes past the new length are meaningless.
size_t clean_in_place(std::span<char> buffer);
// The same on a copy.
std::string clean(std::string_view value);

struct Part {
    uint16_t start = 0;
    uint16_t length = 0;
    bool operator==(const Part&) const = default;
};

enum Component : uint8_t { kScheme, kUser, kPassword, kHost, kPort, kPath, kQuery, kFragment };

// The eight components of a url as offsets into it. A component other than the scheme is absent
// when its start is 0; a query or fragment present but empty has its start set and length 0.
struct UrlParts {
    Part scheme, user, password, host, port, path, query, fragment;
    bool has_authority = false;  // "//" and an authority were found
    bool has_query = false;      // a '?' was found: query.start is the byte after it
    bool has_fragment = false;   // a '#' was found: fragment.start is the byte after it

    Part component(Component c) const;
    bool all_empty() const;
    bool operator==(const UrlParts&) const = default;
};

// 0x800C0001 for a value of 0x10000 bytes or more.
std::expected<UrlParts, UrlError> split_url(std::string_view url);

// The url up to its query ('#' and what follows stay when there is no '?').
std::string_view before_query(std::string_view url, const UrlParts& parts);

// Appends components `first` to `last` of `url` with their delimiters.
void write_components(std::string& out, std::string_view url, const UrlParts& parts, Component first,
                      Component last);

// --- Resolution ---------------------------------------------------------------------------------

struct Resolved {
    std::string url;
    UrlParts parts;
};

// `link` resolved against `base` as the converter resolves it, with the parts of the result:
// codes 0x800C0003 (the base does not split), 0x800C0005 (the link does not split), 0x800C0006
// (the result would pass 2048 bytes).
std::expected<Resolved, UrlError> resolve(std::string_view base, std::string_view link);

// The merged path of a relative reference: `base_path`'s directory and `link_path` with their dot
// segments applied, levels up beyond the base kept as "../".
std::string join_path(std::string_view base_path, std::string_view link_path);

// --- Hrefs --------------------------------------------------------------------------------------

inline constexpr uint32_t kNoExternal = 0xFFFFFFFF;

// What an href names: a link into this conversion (the resolved url, or the cleaned value itself
// when it starts with '#'), or a link to another document of the list (the rewritten target,
// with the index of the ExternalDocuments specification that matched).
struct Href {
    std::string text;
    bool has_fragment = false;
    uint32_t fragment_start = 0;
    uint32_t page_length = 0;  // bytes of `text` naming the page; 0 for the current page
    uint32_t fragment_length = 0;
    uint32_t external = kNoExternal;

    std::string_view page() const { return std::string_view(text).substr(0, page_length); }
    std::string_view fragment() const {
        return has_fragment ? std::string_view(text).substr(fragment_start, fragment_length)
                            : std::string_view{};
    }
    bool operator==(const Href&) const = default;
};

// Finds the ExternalDocuments specification whose prefix an href starts with.
using PrefixMatcher = std::function<std::optional<link::externals::PrefixMatch>(std::string_view)>;

// Reads an href: cleaned, matched against the ExternalDocuments prefixes, else resolved against
// `page_key`; a link whose page part equals `current_key` byte for byte names the current page.
std::expected<Href, Refusal> href_with(std::string_view value, std::optional<std::string_view> page_key,
                                       std::optional<std::string_view> current_key,
                                       const PrefixMatcher* externals = nullptr);
// The same with the specifications of a list (marked as used when they match).
std::expected<Href, Refusal> href_with(std::string_view value, std::optional<std::string_view> page_key,
                                       std::optional<std::string_view> current_key,
                                       std::span<link::ExternalSpec> externals);

// --- File urls ----------------------------------------------------------------------------------

// The page key of a url: A-Z folded, '\' as '/', and from the eighth byte on the bytes a key may
// not hold written as '%' and two lower-case hexadecimal digits. 0x80000000 past `kMaxPageKey` bytes.
std::expected<std::string, UrlError> normalise_file_name(std::string_view url);

// The page key of a file url: `normalise_file_name` of the url up to its query. A local file's
// name holds no query, so every query of a file names that one page, read from that one file.
std::expected<std::string, UrlError> file_page_key(std::string_view url);
// The key a page is known by: a file url's page key, any other url itself.
std::expected<std::string, UrlError> url_key(std::string_view url);

// The one reading of a file url, for every road that opens or follows one: the path it names on
// this system, after its scheme (any letter case) and its authority, RFC 8089's forms all: with an
// authority ("file:///srv/x", "file://localhost/srv/x") or without one ("file:/srv/x"). An empty
// host and "localhost" are this machine; any other host first names a network share. The slash
// that begins a path is dropped only before a drive letter ("file:///C:/x", RFC 8089's form of a
// DOS path) or before another slash (the url of a rooted path, "file:///" and "/srv/x"): any other
// path ("file:///srv/x") is the rooted path it spells. Nothing for another scheme, or a path that
// is not rooted ("file:x.htm").
struct FileUrlPath {
    bool share = false;     // a host of another machine comes first: `path` starts with it
    std::string_view path;  // still escaped
};
std::optional<FileUrlPath> file_url_path(std::string_view url);

// The path that a file url names (`file_url_path`): '/' as '\', %XX decoded, a share as a UNC
// path. 0x800C000E for any other url, 0x800C0006 when the path would pass `limit` bytes.
std::expected<std::string, UrlError> capped_copy(std::string_view url, size_t limit);

// The longest file path the converter copies out of a url (MAX_PATH less its NUL).
// home: the css engine's bound on a file path
inline constexpr size_t kMaxFilePath = 259;

// The path of the file of this machine that a url names, as the engine opens it: up to the
// query, escapes decoded into the bytes of the file's name. Nothing for another scheme or host
// (the program uses no network), or a path past `limit` (the css engine addresses no file past
// `kMaxFilePath`; the file's whole path is there with `SIZE_MAX`).
std::optional<std::string> local_file_path(std::string_view url, size_t limit = kMaxFilePath);
// The file that url names, whatever path leads to it; nothing when no file (or a folder) is there.
std::optional<base::paths::FileId> file_of(std::string_view url);
// The same file with the path it was found at.
std::optional<base::paths::FoundFile> page_file(std::string_view url);

// --- Names in a page's charset ------------------------------------------------------------------

// Bytes other than UTF-8 under which a disk may hold a name (UTF-8) of a link of a page read in
// `charset`: the name in that charset, as a site saved with its names in its pages' charset holds
// it. None for a name all ASCII, for a charset that writes every character (whose names a disk holds
// in UTF-8), or when a character has no encoding there.
std::optional<std::string> name_in_charset(dom::charset::EncodingId charset, std::string_view name);

// The path of the file a link of a page read in `charset` reaches through `path` (its names in
// UTF-8) when nothing is there under that path: each name as written, else in its bytes in the
// charset, found name by name, so that a byte inside a character is never a separator (a Shift_JIS
// name's second byte may be 0x5C, '\'); in the verbatim form when a name found holds a '\'.
// Nothing when no such file is there, or something is there under the path itself.
std::optional<std::string> path_in_charset(std::string_view path, dom::charset::EncodingId charset);
// The same for the path that a file url names (`local_file_path`).
std::optional<std::string> file_in_charset(std::string_view url, dom::charset::EncodingId charset);
// The url of what `file_in_charset` finds: `url` with the names the disk spells otherwise written as
// it spells them (escaped). Nothing when it finds nothing, or a name holds a '\', which a url
// cannot spell (an escaped one separates).
std::optional<std::string> url_in_charset(std::string_view url, dom::charset::EncodingId charset);

// The file path of a cleaned, resolved link (up to its query) as text, invalid UTF-8 replaced.
std::optional<std::string> file_path(std::string_view url);
// The same, or the whole value as text where it names no file path.
std::string file_path_or_raw(std::string_view url);

}  // namespace folvane::link
