// The record estimate of a site and its split into parts: plain counts of each page's bytes, an
// estimate of the records a document of such pages needs, the units of the site that are never
// cut (whole folders, or a folder's own pages), their packing into parts under the threshold and
// under the table instances dIzev.exe reads, and the ExternalDocuments specifications by which
// the parts name one another.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/help.hpp"
#include "dir/walk.hpp"
#include "ixl/options.hpp"

namespace folvane::init {

struct PageCounts {
    uint64_t pages = 0;
    uint64_t bytes = 0;
    uint64_t links = 0;
    uint64_t anchors = 0;
    uint64_t images = 0;
    uint64_t tables = 0;

    PageCounts& operator+=(const PageCounts& o);
    friend PageCounts operator+(PageCounts a, const PageCounts& b) { return a += b; }
    bool operator==(const PageCounts&) const = default;
};

inline constexpr uint64_t kDefaultThreshold = cli::kInitDefaultMaxRecords;
inline constexpr uint64_t kMaxTables = 65536;  // the table index dIzev.exe reads is 16 bits wide
// A part's own start page, as the estimate counts it.
inline constexpr PageCounts kStartPageCounts{1, 2048, 1, 0, 0, 0};

PageCounts page_counts(std::span<const uint8_t> bytes);
uint64_t estimate(const PageCounts& counts);
// The cost of one page's line in a generated start page.
PageCounts entry_counts(std::string_view title, std::string_view href);

struct SiteUnit {
    std::string label;  // its folder as its part line shows it: the names' bytes, which the console escapes
    std::vector<std::string> prefixes;
    std::vector<size_t> pages;
    PageCounts page_counts;
    PageCounts entry_counts;
};

struct SitePart {
    std::vector<std::string> labels;
    std::vector<std::string> prefixes;
    std::vector<size_t> pages;
    PageCounts counts;
    bool cut_by_tables = false;
    uint64_t files = 0;  // the files its pages are, each once: the pages of its document
};

using Pages = std::vector<dir::WalkEntry>;

// The file of each page, as the position of the first page that is that file (a symbolic link to
// another page, a hard link): a link walk reads a file once per document, whatever paths lead to
// it, so a document counts it once. Empty: every page is a file of its own.
using PageFiles = std::span<const size_t>;

std::vector<std::pair<std::string, std::vector<size_t>>> subfolder_groups(const Pages& pages,
                                                                          std::span<const size_t> positions,
                                                                          std::string_view folder);
void split_parts(const Pages& pages, std::span<const PageCounts> counts, std::span<const PageCounts> entries,
                 std::span<const size_t> positions, std::string_view folder, uint64_t threshold,
                 std::vector<SiteUnit>& units, PageFiles files = {});
// The parts of the site: the first holds the root folder's own pages and the table of contents.
std::vector<SitePart> split_site(const Pages& pages, std::span<const PageCounts> counts,
                                 std::span<const PageCounts> entries, const PageCounts& toc,
                                 uint64_t threshold, PageFiles files = {});
// Part `part` of `parts` cut into at most `pieces` parts (two at least), where the legacy engine's
// tables cannot hold its pages in one document: by its folders (the finest units of
// `split_parts`), else by its pages, each piece about as many bytes as the others; the first keeps
// the root folder's own pages and the table of contents (`toc`). Nothing when the part cannot be
// cut.
std::vector<SitePart> split_part(std::span<const SitePart> parts, size_t part, const Pages& pages,
                                 std::span<const PageCounts> counts, std::span<const PageCounts> entries,
                                 const PageCounts& toc, size_t pieces, PageFiles files = {});
// The page counts of the positions, each file once, leaving out the files `held` marks and marking
// those it counts (`held` is indexed by position).
PageCounts new_files(std::span<const size_t> positions, std::span<const PageCounts> counts, PageFiles files,
                     std::vector<bool>& held);

std::vector<std::pair<std::string, size_t>> other_part_prefixes(size_t part, std::span<const SitePart> parts,
                                                                const Pages& pages);
// A prefix of the list (a folder's text and '/', or a page's place from the root) as the listing
// gives its names: what a message shows of it, where the text holds U+FFFD for a byte that is not
// UTF-8. The prefix itself when no page lies there.
std::string listed_prefix(const Pages& pages, std::string_view prefix);
std::optional<std::string> percent_form(std::string_view text);
std::vector<ixl::ExternalDocument> part_specifications(size_t part, std::span<const SitePart> parts,
                                                       std::span<const std::string> documents,
                                                       const Pages& pages);

struct PartSummary {
    std::string name;
    std::vector<std::string> labels;
    std::optional<std::string> start_page;
    uint64_t pages = 0;
    uint64_t estimate = 0;
    uint64_t tables = 0;
};
std::vector<PartSummary> part_summaries(std::span<const SitePart> parts, std::span<const std::string> names,
                                        std::string_view root_name, std::span<const std::string> start_pages);

}  // namespace folvane::init
