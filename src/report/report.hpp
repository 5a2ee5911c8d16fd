// The structure report of a written document, read back from its bytes alone; the targets of its
// links to other documents; and the report line that `--report json` prints for it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.hpp"

namespace folvane::report {

struct Section {
    uint16_t first = 0, records = 0;
    bool operator==(const Section&) const = default;
};

// What the run hands over with the bytes.
struct PageCounts {
    uint32_t seen = 0, converted = 0, skipped = 0, unopened = 0;
    bool operator==(const PageCounts&) const = default;
};
struct ConversionKeys {
    std::optional<std::string> fallback_reason;
    std::optional<std::string> refusal;
    std::optional<PageCounts> page_counts;
    bool engine_css = false;
    // The characters of the text written as others ('?' or a best-fit character), which the bytes
    // cannot tell; none without a document.
    std::optional<uint64_t> characters_replaced;
};

struct Report {
    std::string title;
    std::string kind;  // "dizev", "palmdoc", or empty without bytes
    uint32_t records = 0;
    std::map<std::string, uint32_t> records_by_kind;  // ordered by the kinds' bytes
    std::vector<Section> sections;
    uint32_t pages = 0;
    uint32_t text_bytes = 0;
    std::optional<std::string> charset;
    uint16_t charset_mib = 0;
    uint32_t tables = 0;
    uint32_t images = 0;
    uint32_t internal_links = 0;
    uint32_t unresolved_links = 0;
    uint32_t object_links = 0;
    uint32_t external_links = 0;
    std::map<std::string, uint32_t> external_targets;  // ordered by the names' bytes
    uint32_t exported_pages = 0;
    uint32_t exported_anchors = 0;
    uint32_t bookmarks = 0;
    uint32_t unresolved_bookmarks = 0;
    // The texts of the messages record, by slot name in slot order; UTF-8, damage replaced.
    std::vector<std::pair<std::string, std::string>> messages;
    std::vector<std::string> read_errors;
    ConversionKeys conversion;

    // The report line, without its line feed.
    std::string json() const;
};

// The report of a document's bytes, or the text of the error with which it failed to open.
std::expected<Report, std::string> of(base::ByteView bytes);

// The report line of a finished document. Without bytes (a document that was never written) or
// with bytes that do not open, the report holds `title`, zero counts and, for bytes, the failure.
std::string json_line(const std::string& title, const std::optional<base::ByteView>& bytes,
                      ConversionKeys keys);

struct LinkTarget {
    std::string document, page, anchor;  // bytes as stored
    bool operator==(const LinkTarget&) const = default;
};

// The targets of the document's links to other documents, each once, in first-met order; links
// to URLs are left out.
std::expected<std::vector<LinkTarget>, std::string> link_targets(base::ByteView bytes);

}  // namespace folvane::report
