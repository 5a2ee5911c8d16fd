// The record estimate of a site and its split into parts: plain counts of each page's bytes, an
// estimate of the records a document of such pages needs, the units of the site (whole folders, a
// folder's own pages, or pages one by one: the site's own folder where it is too large for one part,
// and a folder a trial cuts), their packing into parts under the threshold and under the table
// instances dIzev.exe reads, and the ExternalDocuments specifications by which the parts name one
// another.
#pragma once

#include <algorithm>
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

using Pages = std::vector<dir::WalkEntry>;

// A link as its page writes it, without what leads it (".", "/", "\", as the prefix match skips them)
// and without its fragment or query, and the position of the page of the site it resolves to.
struct WrittenLink {
    std::string text;
    size_t target = 0;
    bool operator==(const WrittenLink&) const = default;
};

// What a page's links lead to: the pages they name (by position, each once, in order), and those
// that resolve to a page of the site as the page writes them.
struct PageLinks {
    std::vector<size_t> pages;
    std::vector<WrittenLink> written;
};

// What init read of one page of the site: its title, its counts, those of its line in a generated
// start page, its file, as the position of the first page that is that file (a symbolic link to
// another page, a hard link: a link walk reads a file once per document, whatever paths lead to
// it, so a document counts it once), and the pages its links name (by position, each once).
struct SitePage {
    std::string title;
    PageCounts counts;
    PageCounts entry;
    size_t file = 0;
    std::vector<size_t> links;
    std::vector<WrittenLink> written;  // its links to pages of the site, as written
};

// The site's pages, sorted as the walk sorts them, and what was read of each at the same position.
struct Site {
    const Pages& pages;
    std::span<const SitePage> read;
};

// How a part is named in the others' ExternalDocuments: a folder it holds whole by the folder's
// text and '/', or one page by its own place from the root (`page` is its position).
struct Prefix {
    std::string text;
    std::optional<size_t> page;
    bool operator==(const Prefix&) const = default;
};

struct SiteUnit {
    std::vector<Prefix> prefixes;
    std::vector<size_t> pages;
    PageCounts page_counts;
    PageCounts entry_counts;
};

// The root folder's own pages are not among the first part's prefixes: the other parts name them
// after all the rest.
struct SitePart {
    std::vector<Prefix> prefixes;
    std::vector<size_t> pages;  // sorted
    PageCounts counts;
    bool cut_by_tables = false;
    uint64_t files = 0;  // the files its pages are, each once: the pages of its document
    // Pages of one folder that the css engine converts alone, set apart from a part whose document it
    // refuses: the part names the pages of the others as its links are written too.
    bool apart = false;
    // Its name, which is also its document's path in the other parts' ExternalDocuments (the reader
    // adds ".pdb" to the path it is given), and, for a part after the first, the page init writes to
    // start it: given once the parts are cut (`init::name_parts`).
    std::string name;
    std::string start_page;
};

std::vector<std::pair<std::string, std::vector<size_t>>> subfolder_groups(const Pages& pages,
                                                                          std::span<const size_t> positions,
                                                                          std::string_view folder);
// The parts of the site: the first holds the start page (the position `start`, when it is one of
// the pages), the root folder's own pages as far as they fit, and the table of contents.
std::vector<SitePart> split_site(const Site& site, const PageCounts& toc, uint64_t threshold,
                                 std::optional<size_t> start = std::nullopt);
// Part `part` of `parts` cut into at most `pieces` parts (two at least), where the legacy engine's
// tables cannot hold its pages in one document: by its folders (the finest units of
// `split_tree`), and a unit larger than a piece by its pages, each piece about as many bytes as
// the others; the first keeps the start page and the table of contents (`toc`). The pages `left`
// marks (by position: those left out of every document) weigh nothing, and a unit of them alone goes
// to the first piece, so that no piece is of them alone. Nothing when the part cannot be cut.
std::vector<SitePart> split_part(std::span<const SitePart> parts, size_t part, const Site& site,
                                 const PageCounts& toc, size_t pieces,
                                 std::optional<size_t> start = std::nullopt,
                                 const std::vector<bool>* left = nullptr);
// Part `part` without the pages of `moved`, and the part that holds them named one by one; the
// first keeps the start page. Nothing when `moved` holds no page of the part, or every page but the
// start page of the first.
std::optional<std::pair<SitePart, SitePart>> move_pages(const SitePart& part, std::span<const size_t> moved,
                                                        const Site& site, const PageCounts& own_start);
// Part `part` holding `pages` too, each named by its own place: pages of a part that goes, which no
// prefix of another part names.
void take_pages(SitePart& part, std::span<const size_t> pages, const Site& site, const PageCounts& own_start);
// The words by which the site's links and the pages init generates spell each page (ASCII lower
// case, as the prefix match folds them): what a part's ExternalDocuments name a page set apart by.
class Spellings {
  public:
    explicit Spellings(const Site& site);

    // The words that spell page `k`: its place from the root, as a generated page links it, and as
    // each link that resolves to it is written.
    std::vector<std::string_view> of(size_t k) const;
    // The prefix that names a page by one of its spellings: the words less their last character, as
    // a prefix never matches a whole link.
    static std::string_view prefix_of(std::string_view words);
    // Each page a spelling names that starts with `prefix`.
    template <typename F>
    void starting_with(std::string_view prefix, F&& each) const {
        for (auto at = std::lower_bound(m_sorted.begin(), m_sorted.end(), prefix,
                                        [](const auto&e, std::string_view p) { return e.first < p; });
             at != m_sorted.end() && std::string_view(at->first).starts_with(prefix); ++at)
            each(at->second);
    }

    // A page's name as a document exports it and as a link's words name it, for comparing the two:
    // its %XX escapes read and its ASCII letters in lower case.
    static std::string compared(std::string_view name);

  private:
    std::vector<std::pair<std::string, size_t>> m_sorted;  // each spelling and its page
    std::vector<std::vector<size_t>> m_of;                 // of each page, its places in m_sorted
};

// The pages of the part (sorted positions) that go with `apart` when it is set apart: each page a
// prefix naming a page set apart by one of its spellings would take too, and so on, so that those
// prefixes name the pages of the part set apart alone. The pages of the start page's file never go.
// `apart` with them, sorted.
std::vector<size_t> taken_with(const Site& site, const Spellings& spellings, std::span<const size_t> apart,
                               std::span<const size_t> part, std::optional<size_t> start);
// The page counts of the positions, each file once, leaving out the files `held` marks and marking
// those it counts (`held` is indexed by position).
PageCounts new_files(std::span<const size_t> positions, const Site& site, std::vector<bool>& held);

// How the parts name one another's pages: made once for a set of parts, so that naming every part
// costs what their prefixes and links hold, not the parts times the pages.
class PartNames {
  public:
    // `part_of`: of each position, the part that holds it, the number of parts for a position none
    // holds (`Parts::part_of`).
    PartNames(std::span<const SitePart> parts, const Pages& pages, std::vector<size_t> part_of);

    // The prefixes by which part `part` names the other parts' pages, each with the part it names,
    // in the parts' order (the first part's root pages last). A page named by its own place is
    // named only when `linked` holds it (the positions the part's pages link to), so that a folder
    // cut into many parts does not make each part name every page of the others; every such page
    // when `linked` is none.
    std::vector<std::pair<std::string, size_t>> prefixes_of(
        size_t part, const std::vector<size_t>* linked = nullptr) const;
    // The same as the list's ExternalDocuments specifications, each naming its part's document (its
    // name): a
    // page's place loses its last character (so that .htm also names .html) unless a page of a part
    // other than the named one starts with what is left, and a name that a link may write as %XX is
    // given in that form too.
    std::vector<ixl::ExternalDocument> specifications(size_t part,
                                                      const std::vector<size_t>* linked = nullptr) const;

  private:
    std::span<const SitePart> m_parts;
    const Pages& m_pages;
    static constexpr size_t kNone = static_cast<size_t>(-1);
    std::vector<size_t> m_part_of;   // of each position, the number of parts for none
    std::vector<size_t> m_named_at;  // of each page named by its own place, its prefix's place in its part
    std::vector<size_t> m_root;      // the first part's root pages, which the others name last
    std::vector<std::pair<std::string, size_t>>
        m_sorted;  // each page's place, ASCII lower case, and position
};

// A prefix of the list (a folder's text and '/', or a page's place from the root) as the listing
// gives its names: what a message shows of it, where the text holds U+FFFD for a byte that is not
// UTF-8. The prefix itself when no page lies there.
std::string listed_prefix(const Pages& pages, std::string_view prefix);
std::optional<std::string> percent_form(std::string_view text);

struct PartSummary {
    std::string name;
    // What it holds as its part line shows it, in order: the root folder for the first part, each
    // folder it holds whole, and the pages of a folder it holds one by one, by their folder (the
    // names' bytes, which the console escapes).
    std::vector<std::string> labels;
    std::optional<std::string> start_page;
    uint64_t pages = 0;
    uint64_t estimate = 0;
    uint64_t tables = 0;
    bool apart = false;  // pages the css engine converts alone, set apart from a part
};
std::vector<PartSummary> part_summaries(std::span<const SitePart> parts, const Pages& pages,
                                        std::string_view root_name);

}  // namespace folvane::init
