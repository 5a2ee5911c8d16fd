// The page loop of one document: which names of the converter's page table are pages to convert,
// in which order, how each is read and typed, and how the pages' charsets make the document's.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "css_engine/converter.hpp"

namespace folvane::document::out {

// The next name at or after `from` that is still to convert: not opened, not marked as no page.
// Its url is its name, the key that the converter knows it by; its spelling the url as the command
// line or the link that first named it writes it, which names its file.
struct NextPage {
    std::string url;
    std::string spelling;
    uint32_t index = 0;
    uint32_t depth = 0;
    uint32_t referrer = 0;
};
std::expected<std::optional<NextPage>, base::Refusal> next_page(const css_engine::Converter& c,
                                                                uint32_t from);

// What the filters of the loop read, fixed before the loop starts.
struct LoopLimits {
    uint32_t max_depth = 0;
    uint32_t max_offsite_depth = 1;
    uint32_t link_flags = 0;
    uint32_t source_count = 0;
};

// Whether `url` is on another site than the page-table entry `referrer` (none: never): scheme
// compared exactly, host with ASCII letters folded; a url that does not split is on another site.
std::expected<bool, base::Refusal> url_differs(const css_engine::Converter& c, uint32_t referrer,
                                               std::string_view url);

// True when the page is left out: too deep, outside the sources' folders under SubDirOnly, or
// too far off the site it was reached from.
std::expected<bool, base::Refusal> page_skipped(const css_engine::Converter& c, const LoopLimits& limits,
                                                const NextPage& page);

// A page whose file's path passes the longest the engine addresses (`link::kMaxFilePath`): the
// desktop converter reads no such file and leaves the page out of the document. The engine refuses
// the document rather than write it without the page, which the legacy engine reads.
inline constexpr base::Refusal kPagePathPastBound(
    "FUN_10011530",
    "a page whose path is longer than the converter addresses (MAX_PATH): zAdozA leaves it out of the "
    "document");

// Whether the path of a page's file passes the longest the engine addresses (`link::kMaxFilePath`).
bool page_path_past_bound(std::string_view path);
// The path of the file a page url names when that path passes `link::kMaxFilePath`, which
// `fetch_page` does not read; else none.
std::optional<std::string> path_past_bound(std::string_view url);

// A page's bytes by its url: a local file, or none; pages over the network are refused.
std::expected<std::optional<std::vector<uint8_t>>, base::Refusal> fetch_page(std::string_view url);

enum class ContentKind { Html, Text, Unknown };
// The converter that takes the page, by its kind (`link::kind::kind_of_file`: a document this program
// writes is a Palm database whatever its name); a kind whose converter is not ported is refused with
// that converter's function.
std::expected<ContentKind, std::string_view> content_kind(std::string_view url,
                                                          std::span<const uint8_t> bytes, uint32_t index);

// While the document charset is 0 the first page charset that is not 0 becomes it (an unknown one
// as Windows-1252); afterwards it never changes. Answers whether it changed.
bool merge_charset(uint32_t& document_charset, uint32_t page_charset);

bool looks_like_text(std::span<const uint8_t> bytes);

// The file path a page url names (query cut, %XX decoded, whatever its length), or the url itself
// when it does not split; its bytes kept, for a message to show as it shows any path.
std::string page_file_path(std::string_view url);

}  // namespace folvane::document::out
