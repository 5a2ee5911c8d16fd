// Link resolution: reading a page as text, listing its links, resolving a link against its page
// and naming a page relative to a base folder. Resolution is lexical (RFC 3986 in spirit, with
// Windows paths): no step asks the file system whether a file exists. The link walk, the link
// checks and the legacy conversion all call these, so that they agree on what a link names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "dom/charset/page.hpp"

namespace folvane::crawl {

// A local file: absolute, lexically normalised path, and the fragment (percent-decoded).
struct FileTarget {
    std::string path;
    std::optional<std::string> fragment;
    bool operator==(const FileTarget&) const = default;
};
// An anchor of the linking page itself (percent-decoded name).
struct AnchorTarget {
    std::string name;
    bool operator==(const AnchorTarget&) const = default;
};
// Nothing local: another scheme, a network-path reference, a foreign file: host, or nothing.
struct IgnoredTarget {
    bool operator==(const IgnoredTarget&) const = default;
};
using LinkTarget = std::variant<FileTarget, AnchorTarget, IgnoredTarget>;

// The page read in its charset (`dom::charset::decode_page`), so that a link names the file its text
// names, or "cannot read {}: {}".
std::expected<dom::charset::PageText, std::string> read_page_text(std::string_view path);

// The href of each a and area, the src of each frame and iframe (the last such attribute of a
// tag), in document order, as the scanner gives them; values that are empty or only white space
// are dropped.
std::vector<std::string> extract_links(std::string_view page_text);

// A link value with the byte offset of its tag's "<" in the page text.
struct PageLink {
    std::string value;
    size_t offset = 0;
};
// The links of `extract_links`, each with where its tag starts.
std::vector<PageLink> extract_page_links(std::string_view page_text);

// The links of a page's text as one reading found them, kept for a later reading of the page: they
// serve a text of the same size and hash (the file may have changed in between, or be decoded
// otherwise).
struct TextLinks {
    size_t size = 0;
    size_t hash = 0;
    std::vector<PageLink> links;

    static TextLinks of(std::string_view page_text, std::vector<PageLink> links);
    bool found_in(std::string_view page_text) const;
};
// By absolute page path.
using LinksByPage = std::unordered_map<std::string, TextLinks>;

// `charset`: the charset the page is read in. A file name past ASCII that names no file in UTF-8
// names the file the disk holds under its bytes in that charset, when there is one.
LinkTarget resolve_href(std::string_view page_path, std::string_view link, dom::charset::EncodingId charset);

// What a link's resolution depends on besides its text: the folder of its page and the charset the
// page is read in. The caches of resolved links are kept by it.
std::string resolution_key(std::string_view page_path, dom::charset::EncodingId charset);

// The key of the link's target relative to `base_folder`; percent escapes are kept as written.
std::optional<std::string> resolve_href_from(std::string_view base_folder, std::string_view page_path,
                                             std::string_view link);

// The target's path relative to the base folder with "/" separators ("../" to climb), or its last
// name when the two share no first component, its bytes kept: how a message names a page of the walk.
std::string relative_name(std::string_view base_folder, std::string_view target);
// relative_name as text (bytes that are not UTF-8 replaced): the key the walk's filters read.
std::string page_key(std::string_view base_folder, std::string_view target);

// "%XX" escapes decoded ("+" stays "+"); bytes that do not form UTF-8 are read as Windows-1252.
std::string percent_decode(std::string_view text);

// htm, html, xhtml or shtml, in any ASCII case, the extension of its typed name
// (`link::kind::typed_name`).
bool is_html_page(std::string_view path);

// Whether any of the paths is a text file: plain text by its extension, or, with the content
// check, of no known type and holding no NUL and no UTF-16 byte order mark in its first 8192 bytes.
bool is_text_file(std::span<const std::string> paths, bool content_check);
// The same rule for one file whose bytes are already read.
bool is_text_page(std::string_view path, std::span<const uint8_t> bytes);
// Text by its first 8192 bytes: empty, or no NUL and no UTF-16 byte order mark.
bool text_content(std::span<const uint8_t> bytes);

}  // namespace folvane::crawl
