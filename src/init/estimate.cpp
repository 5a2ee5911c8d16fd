#include "init/estimate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "base/ascii.hpp"
#include "base/paths.hpp"
#include "dir/page_text.hpp"
#include "link/url.hpp"

namespace folvane::init {
namespace {

uint64_t ceil_div(uint64_t a, uint64_t b) {
    return a / b + (a % b != 0 ? 1 : 0);
}

// The first `parts` names of a page's place as the listing gives them (`dir::listed_from_root`),
// without the '/' after them; none when it has fewer.
std::optional<std::string> leading_names(const dir::WalkEntry& page, size_t parts) {
    const std::string names = dir::listed_from_root(page);
    size_t cut = 0;
    for (size_t p = 0; p < parts; ++p) {
        cut = names.find('/', p == 0 ? 0 : cut + 1);
        if (cut == std::string::npos) return std::nullopt;
    }
    return names.substr(0, cut);
}

size_t names_in(std::string_view folder) {
    return static_cast<size_t>(std::count(folder.begin(), folder.end(), '/')) + 1;
}

// The folder's names as the listing gives them, from a page of it (or below it): what its part line
// shows, where the folder text holds U+FFFD for a byte that is not UTF-8. The folder text has a
// part per name, as the page's listed names have.
std::string listed_folder(const Pages& pages, size_t position, std::string_view folder) {
    if (folder.empty()) return std::string(folder);
    return leading_names(pages[position], names_in(folder)).value_or(std::string(folder));
}

bool in_folder_tree(const dir::WalkEntry& page, std::string_view lowered_folder) {
    const std::string lower = base::paths::lower_case(page.folder);
    return lower == lowered_folder ||
           (lower.size() > lowered_folder.size() && lower.starts_with(lowered_folder) &&
            lower[lowered_folder.size()] == '/');
}

// The files of the positions counted once over many sets: marks files as a set counts them and
// clears only what it marked, so that a set costs its own size, not the site's.
class HeldFiles {
  public:
    explicit HeldFiles(size_t positions) : m_held(positions) {}
    PageCounts add(std::span<const size_t> positions, const Site& site) {
        PageCounts sum;
        for (const size_t k : positions) {
            const size_t file = site.read[k].file;
            if (m_held[file]) continue;
            m_held[file] = true;
            m_marked.push_back(file);
            sum += site.read[k].counts;
        }
        return sum;
    }
    void clear() {
        for (const size_t file : m_marked) m_held[file] = false;
        m_marked.clear();
    }

  private:
    std::vector<bool> m_held;
    std::vector<size_t> m_marked;
};

PageCounts entries_of(std::span<const size_t> positions, const Site& site) {
    PageCounts sum;
    for (const size_t k : positions) sum += site.read[k].entry;
    return sum;
}

SiteUnit page_unit(const Site& site, size_t k) {
    return {{Prefix{dir::href_of(site.pages[k]), k}}, {k}, site.read[k].counts, site.read[k].entry};
}

// The units of the folder tree at `folder`: the whole folder when it fits the threshold alone (or
// has no subfolder to cut it by), else its own pages and the units of each subfolder.
void split_tree(const Site& site, std::span<const size_t> positions, std::string_view folder,
                uint64_t threshold, HeldFiles& held, std::vector<SiteUnit>& units) {
    // An explicit stack of folder trees in place of recursion: the depth of a site is its own.
    struct Tree {
        std::string folder;
        std::vector<size_t> positions;
    };
    std::vector<Tree> stack = {{std::string(folder), {positions.begin(), positions.end()}}};
    while (!stack.empty()) {
        Tree tree = std::move(stack.back());
        stack.pop_back();
        const PageCounts p = held.add(tree.positions, site);
        held.clear();
        const PageCounts e = entries_of(tree.positions, site);
        auto groups = subfolder_groups(site.pages, tree.positions, tree.folder);
        const bool fits = (p + e).tables <= kMaxTables && estimate(p + e + kStartPageCounts) <= threshold;
        if (fits || groups.empty()) {
            units.push_back({{Prefix{fmt::format("{}/", tree.folder), std::nullopt}}, tree.positions, p, e});
            continue;
        }
        SiteUnit own;
        const std::string key = base::paths::lower_case(tree.folder);
        for (size_t k : tree.positions) {
            if (base::paths::lower_case(site.pages[k].folder) != key) continue;
            own.prefixes.push_back({dir::href_of(site.pages[k]), k});
            own.pages.push_back(k);
            own.entry_counts += site.read[k].entry;
        }
        own.page_counts = held.add(own.pages, site);
        held.clear();
        if (!own.pages.empty()) units.push_back(std::move(own));
        // Pushed in reverse so that the groups come off the stack in order.
        for (auto it = groups.rbegin(); it != groups.rend(); ++it)
            stack.push_back({it->first, std::move(it->second)});
    }
}

void finish_part(SitePart& part, const Site& site, const PageCounts& own_start) {
    std::sort(part.pages.begin(), part.pages.end());
    HeldFiles held(site.pages.size());
    part.counts = held.add(part.pages, site);
    part.files = part.counts.pages;
    for (size_t k : part.pages) part.counts += site.read[k].entry;
    part.counts += own_start;
}

}  // namespace

PageCounts& PageCounts::operator+=(const PageCounts& o) {
    pages += o.pages;
    bytes += o.bytes;
    links += o.links;
    anchors += o.anchors;
    images += o.images;
    tables += o.tables;
    return *this;
}

PageCounts page_counts(std::span<const uint8_t> bytes) {
    std::string text(bytes.begin(), bytes.end());
    for (char& c : text) c = base::ascii::lower(c);
    const std::string_view t = text;
    PageCounts out;
    out.pages = 1;
    out.bytes = bytes.size();
    const auto at = [&](size_t k) { return static_cast<uint8_t>(t[k]); };
    for (size_t k = 0; k < t.size(); ++k) {
        if (t[k] == '<') {
            const std::string_view rest = t.substr(k);
            if (rest.size() >= 3 && rest.starts_with("<a") && base::ascii::is_html_space(at(k + 2)))
                ++out.links;
            if (rest.size() >= 5 && rest.starts_with("<img") && base::ascii::is_html_space(at(k + 4)))
                ++out.images;
            if (rest.size() >= 7 && rest.starts_with("<table")) {
                const uint8_t next = at(k + 6);
                if (base::ascii::is_html_space(next) || next == '/' || next == '>') ++out.tables;
            }
        } else if (base::ascii::is_html_space(at(k))) {
            const std::string_view rest = t.substr(k + 1);
            if (rest.starts_with("name=")) ++out.anchors;
            if (rest.starts_with("id=")) ++out.anchors;
        }
    }
    return out;
}

uint64_t estimate(const PageCounts& c) {
    return ceil_div(c.bytes, 16384) + ceil_div(c.pages + c.links + c.anchors, 512) + 2 * c.images + 64;
}

PageCounts entry_counts(std::string_view title, std::string_view href) {
    return {0, 2 * (title.size() + href.size()) + 40, 1, 0, 0, 0};
}

std::vector<std::pair<std::string, std::vector<size_t>>> subfolder_groups(const Pages& pages,
                                                                          std::span<const size_t> positions,
                                                                          std::string_view folder) {
    std::vector<std::pair<std::string, std::vector<size_t>>> groups;
    std::unordered_map<std::string, size_t> group_of;
    const std::string folder_lower = base::paths::lower_case(folder);
    for (size_t position : positions) {
        const std::string& page_folder = pages[position].folder;
        std::string rest;
        if (folder.empty()) {
            rest = page_folder;
        } else {
            const std::string lower = base::paths::lower_case(page_folder);
            if (!lower.starts_with(folder_lower) || lower.size() <= folder_lower.size() ||
                lower[folder_lower.size()] != '/')
                continue;
            // The same prefix in the page's own spelling: lower-casing may change byte lengths, so
            // the rest is cut at the same number of "/"-separated parts.
            const size_t parts = static_cast<size_t>(std::count(folder.begin(), folder.end(), '/')) + 1;
            size_t cut = 0;
            for (size_t p = 0; p < parts; ++p) cut = page_folder.find('/', cut) + 1;
            rest = page_folder.substr(cut);
        }
        if (rest.empty()) continue;
        const std::string name = rest.substr(0, rest.find('/'));
        std::string text = folder.empty() ? name : fmt::format("{}/{}", folder, name);
        const auto [at, fresh] = group_of.try_emplace(base::paths::lower_case(text), groups.size());
        if (fresh) groups.push_back({std::move(text), {}});
        groups[at->second].second.push_back(position);
    }
    return groups;
}

PageCounts new_files(std::span<const size_t> positions, const Site& site, std::vector<bool>& held) {
    PageCounts sum;
    for (size_t k : positions) {
        const size_t file = site.read[k].file;
        if (held[file]) continue;
        held[file] = true;
        sum += site.read[k].counts;
    }
    return sum;
}

std::vector<SitePart> split_site(const Site& site, const PageCounts& toc, uint64_t threshold,
                                 std::optional<size_t> start) {
    const Pages& pages = site.pages;
    std::vector<SitePart> parts(1);
    parts[0].counts = toc;
    std::vector<size_t> all;
    std::vector<size_t> root;
    for (size_t k = 0; k < pages.size(); ++k) {
        all.push_back(k);
        if (pages[k].folder.empty()) root.push_back(k);
    }
    // The files of the last part: a unit adds only those it does not hold yet.
    HeldFiles held(pages.size());
    std::vector<SiteUnit> units;
    // The root folder's own pages are the first part's, unless they are too many for one part: then
    // the start page is, and the others are units one by one, the first part taking what fits.
    const PageCounts root_alone = toc + held.add(root, site);
    held.clear();
    if (root.size() < 2 || (root_alone.tables <= kMaxTables && estimate(root_alone) <= threshold)) {
        parts[0].pages = root;
        parts[0].counts += held.add(root, site);
    } else {
        for (size_t k : root) {
            if (k == start) {
                parts[0].pages.push_back(k);
                parts[0].counts += held.add(std::span(&k, 1), site);
            } else {
                units.push_back(page_unit(site, k));
            }
        }
    }
    HeldFiles scratch(pages.size());
    for (const auto& [folder, positions] : subfolder_groups(pages, all, ""))
        split_tree(site, positions, folder, threshold, scratch, units);
    for (SiteUnit& unit : units) {
        // What the unit adds to the last part: its files that part does not hold yet.
        PageCounts cost = held.add(unit.pages, site);
        if (parts.size() >= 2) cost += unit.entry_counts;
        const PageCounts sum = parts.back().counts + cost;
        // A unit whose files the part holds already (symbolic links to its pages) adds nothing to
        // its document, and joins it.
        if (cost.pages != 0 && (sum.tables > kMaxTables || estimate(sum) > threshold)) {
            SitePart next;
            next.counts = unit.page_counts + unit.entry_counts + kStartPageCounts;
            next.cut_by_tables = estimate(sum) <= threshold;
            parts.push_back(std::move(next));
            held.clear();
            held.add(unit.pages, site);
        } else {
            parts.back().counts = sum;
        }
        SitePart& last = parts.back();
        last.prefixes.insert(last.prefixes.end(), unit.prefixes.begin(), unit.prefixes.end());
        last.pages.insert(last.pages.end(), unit.pages.begin(), unit.pages.end());
    }
    held.clear();
    for (SitePart& part : parts) {
        std::sort(part.pages.begin(), part.pages.end());
        part.files = held.add(part.pages, site).pages;
        held.clear();
    }
    return parts;
}

namespace {

// The finest units of a part: each folder it holds whole cut into its own pages and its subfolders
// (each held whole), each page it names by its own place, and, in the first part, the root folder's
// own pages with the start page (`root`).
std::vector<SiteUnit> finest_units(const SitePart& whole, bool first, const Site& site,
                                   std::vector<size_t>& root) {
    const Pages& pages = site.pages;
    HeldFiles held(pages.size());
    std::vector<SiteUnit> units;
    for (const Prefix& prefix : whole.prefixes) {
        if (prefix.page) {
            units.push_back(page_unit(site, *prefix.page));
            continue;
        }
        const std::string folder = prefix.text.substr(0, prefix.text.size() - 1);
        const std::string lowered = base::paths::lower_case(folder);
        std::vector<size_t> positions;
        for (size_t k : whole.pages)
            if (in_folder_tree(pages[k], lowered)) positions.push_back(k);
        if (!positions.empty()) split_tree(site, positions, folder, 0, held, units);
    }
    if (first) {
        std::vector<bool> named(pages.size());
        for (const Prefix& prefix : whole.prefixes)
            if (prefix.page) named[*prefix.page] = true;
        for (size_t k : whole.pages)
            if (pages[k].folder.empty() && !named[k]) root.push_back(k);
    }
    return units;
}

// The bytes of the positions that `left` does not mark.
uint64_t bytes_of(std::span<const size_t> positions, const Site& site, const std::vector<bool>* left) {
    uint64_t sum = 0;
    for (size_t k : positions)
        if (left == nullptr || !(*left)[k]) sum += site.read[k].counts.bytes;
    return sum;
}

}  // namespace

std::vector<SitePart> split_part(std::span<const SitePart> parts, size_t part, const Site& site,
                                 const PageCounts& toc, size_t pieces, std::optional<size_t> start,
                                 const std::vector<bool>* left) {
    const SitePart& whole = parts[part];
    std::vector<size_t> root;
    std::vector<SiteUnit> units = finest_units(whole, part == 0, site, root);
    // The units of pages left out alone go with the first piece: their documents would hold nothing.
    std::vector<SiteUnit> left_units;
    const auto set_left_aside = [&] {
        if (left == nullptr) return;
        for (auto u = units.begin(); u != units.end();) {
            if (std::all_of(u->pages.begin(), u->pages.end(), [&](size_t k) { return (*left)[k]; })) {
                left_units.push_back(std::move(*u));
                u = units.erase(u);
            } else {
                ++u;
            }
        }
    };
    set_left_aside();
    std::vector<size_t> kept_root = root;
    // One unit too large alone: its pages, each named by its own place. The root folder's own pages
    // likewise, but for the start page, which the first piece keeps.
    if (units.size() + (root.empty() ? 0 : 1) < 2) {
        if (units.size() == 1 && units.front().pages.size() >= 2) {
            const SiteUnit folder = std::move(units.front());
            units.clear();
            for (size_t k : folder.pages) units.push_back(page_unit(site, k));
        } else if (root.size() >= 2) {
            kept_root.clear();
            for (size_t k : root) {
                if (k == start || (!start && kept_root.empty()))
                    kept_root.push_back(k);
                else
                    units.push_back(page_unit(site, k));
            }
        }
    }
    set_left_aside();
    const size_t most = units.size() + (kept_root.empty() ? 0 : 1);
    if (most < 2) return {};
    // Each unit goes to the piece its middle byte falls in, the root folder's own pages to the
    // first; a piece no unit fell in is dropped, and the last unit stands alone when all fell in one.
    const uint64_t total = std::max<uint64_t>(bytes_of(whole.pages, site, left), 1);
    const uint64_t wanted = std::clamp<uint64_t>(pieces, 2, most);
    std::vector<size_t> piece(units.size());
    uint64_t taken = bytes_of(kept_root, site, left);
    for (size_t u = 0; u < units.size(); ++u) {
        const uint64_t own = bytes_of(units[u].pages, site, left);
        piece[u] = static_cast<size_t>(std::min<uint64_t>(wanted - 1, (taken + own / 2) * wanted / total));
        if (kept_root.empty() && u == 0) piece[u] = 0;
        taken += own;
    }
    if (piece.back() == 0) piece.back() = 1;
    std::vector<SitePart> out(static_cast<size_t>(wanted));
    out[0].pages = kept_root;
    for (size_t u = 0; u < units.size(); ++u) {
        SitePart& into = out[piece[u]];
        into.prefixes.insert(into.prefixes.end(), units[u].prefixes.begin(), units[u].prefixes.end());
        into.pages.insert(into.pages.end(), units[u].pages.begin(), units[u].pages.end());
    }
    for (const SiteUnit& unit : left_units) {
        out[0].prefixes.insert(out[0].prefixes.end(), unit.prefixes.begin(), unit.prefixes.end());
        out[0].pages.insert(out[0].pages.end(), unit.pages.begin(), unit.pages.end());
    }
    std::erase_if(out, [](const SitePart& p) { return p.pages.empty(); });
    for (size_t h = 0; h < out.size(); ++h)
        finish_part(out[h], site, part == 0 && h == 0 ? toc : kStartPageCounts);
    return out;
}

std::optional<std::pair<SitePart, SitePart>> move_pages(const SitePart& part, std::span<const size_t> moved,
                                                        const Site& site, const PageCounts& own_start) {
    const auto is_moved = [&](size_t k) { return std::find(moved.begin(), moved.end(), k) != moved.end(); };
    SitePart kept;
    SitePart apart;
    for (size_t k : part.pages) (is_moved(k) ? apart : kept).pages.push_back(k);
    if (apart.pages.empty() || kept.pages.empty()) return std::nullopt;
    // A folder held whole that holds a moved page is cut into what it holds, until no prefix of the
    // part names a moved page: the parts' prefixes never overlap.
    std::vector<Prefix> pending(part.prefixes.rbegin(), part.prefixes.rend());
    while (!pending.empty()) {
        Prefix prefix = std::move(pending.back());
        pending.pop_back();
        if (prefix.page) {
            if (!is_moved(*prefix.page)) kept.prefixes.push_back(std::move(prefix));
            continue;
        }
        const std::string folder = prefix.text.substr(0, prefix.text.size() - 1);
        const std::string lowered = base::paths::lower_case(folder);
        std::vector<size_t> positions;
        for (size_t k : part.pages)
            if (in_folder_tree(site.pages[k], lowered)) positions.push_back(k);
        if (std::none_of(positions.begin(), positions.end(), is_moved)) {
            kept.prefixes.push_back(std::move(prefix));
            continue;
        }
        // The folder's own pages one by one, then each subfolder whole, in the order the split
        // gives them.
        std::vector<Prefix> held_whole;
        for (size_t k : positions)
            if (base::paths::lower_case(site.pages[k].folder) == lowered)
                held_whole.push_back({dir::href_of(site.pages[k]), k});
        for (const auto& [subfolder, inside] : subfolder_groups(site.pages, positions, folder))
            held_whole.push_back({fmt::format("{}/", subfolder), std::nullopt});
        for (auto p = held_whole.rbegin(); p != held_whole.rend(); ++p) pending.push_back(std::move(*p));
    }
    for (size_t k : apart.pages) apart.prefixes.push_back({dir::href_of(site.pages[k]), k});
    finish_part(kept, site, own_start);
    finish_part(apart, site, kStartPageCounts);
    return std::pair{std::move(kept), std::move(apart)};
}

void take_pages(SitePart& part, std::span<const size_t> pages, const Site& site,
                const PageCounts& own_start) {
    for (size_t k : pages) {
        part.pages.push_back(k);
        // Beside the part's other pages of its folder, which its line names together.
        const std::string folder = base::paths::lower_case(site.pages[k].folder);
        auto at = std::find_if(part.prefixes.rbegin(), part.prefixes.rend(), [&](const Prefix& prefix) {
            return prefix.page && base::paths::lower_case(site.pages[*prefix.page].folder) == folder;
        });
        part.prefixes.insert(at == part.prefixes.rend() ? part.prefixes.end() : at.base(),
                             {dir::href_of(site.pages[k]), k});
    }
    finish_part(part, site, own_start);
}

std::string Spellings::compared(std::string_view name) {
    return base::ascii::lowered(link::unescaped(name));
}

Spellings::Spellings(const Site& site) : m_of(site.pages.size()) {
    for (size_t k = 0; k < site.pages.size(); ++k) {
        const std::string href = dir::href_of(site.pages[k]);
        m_sorted.emplace_back(base::ascii::lowered(href), k);
        m_sorted.emplace_back(base::ascii::lowered(dir::href_escape(href)), k);
    }
    for (size_t from = 0; from < site.read.size(); ++from)
        for (const WrittenLink& link : site.read[from].written)
            m_sorted.emplace_back(base::ascii::lowered(link.text), link.target);
    std::sort(m_sorted.begin(), m_sorted.end());
    m_sorted.erase(std::unique(m_sorted.begin(), m_sorted.end()), m_sorted.end());
    for (size_t i = 0; i < m_sorted.size(); ++i) m_of[m_sorted[i].second].push_back(i);
}

std::vector<std::string_view> Spellings::of(size_t k) const {
    std::vector<std::string_view> out;
    for (size_t i : m_of[k]) out.push_back(m_sorted[i].first);
    return out;
}

std::string_view Spellings::prefix_of(std::string_view words) {
    return words.size() > 1 ? words.substr(0, words.size() - 1) : words;
}

std::vector<size_t> taken_with(const Site& site, const Spellings& spellings, std::span<const size_t> apart,
                               std::span<const size_t> part, std::optional<size_t> start) {
    std::vector<size_t> out(apart.begin(), apart.end());
    std::vector<size_t> pending = out;
    std::vector<bool> taken(site.pages.size());
    for (size_t k : out) taken[k] = true;
    const auto file_of = [&](size_t k) { return site.read[k].file; };
    while (!pending.empty()) {
        const size_t page = pending.back();
        pending.pop_back();
        const auto take = [&](size_t other) {
            if (file_of(other) == file_of(page) || taken[other]) return;
            if (start && file_of(other) == file_of(*start)) return;
            if (!std::binary_search(part.begin(), part.end(), other)) return;
            taken[other] = true;
            out.push_back(other);
            pending.push_back(other);
        };
        for (std::string_view words : spellings.of(page))
            spellings.starting_with(Spellings::prefix_of(words), take);
    }
    std::sort(out.begin(), out.end());
    return out;
}

PartNames::PartNames(std::span<const SitePart> parts, const Pages& pages, std::vector<size_t> part_of)
    : m_parts(parts), m_pages(pages), m_part_of(std::move(part_of)), m_named_at(pages.size(), kNone) {
    for (size_t j = 0; j < parts.size(); ++j) {
        for (size_t i = 0; i < parts[j].prefixes.size(); ++i)
            if (const auto& page = parts[j].prefixes[i].page) m_named_at[*page] = i;
    }
    if (!parts.empty())
        for (size_t k : parts[0].pages)
            if (pages[k].folder.empty() && m_named_at[k] == kNone) m_root.push_back(k);
    m_sorted.reserve(pages.size());
    for (size_t k = 0; k < pages.size(); ++k)
        m_sorted.emplace_back(base::ascii::lowered(dir::href_of(pages[k])), k);
    std::sort(m_sorted.begin(), m_sorted.end());
}

std::vector<std::pair<std::string, size_t>> PartNames::prefixes_of(size_t part,
                                                                   const std::vector<size_t>* linked) const {
    // The prefixes in the parts' order: (part, place of the prefix in it); the root pages of the
    // first part after every part, in their order.
    std::vector<std::pair<size_t, size_t>> places;
    for (size_t j = 0; j < m_parts.size(); ++j) {
        if (j == part) continue;
        const std::vector<Prefix>& prefixes = m_parts[j].prefixes;
        for (size_t i = 0; i < prefixes.size(); ++i)
            if (!prefixes[i].page || linked == nullptr) places.emplace_back(j, i);
    }
    if (linked != nullptr)
        for (size_t k : *linked) {
            const size_t j = m_part_of[k];
            if (j < m_parts.size() && j != part && m_named_at[k] != kNone)
                places.emplace_back(j, m_named_at[k]);
        }
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    std::vector<std::pair<std::string, size_t>> out;
    out.reserve(places.size());
    for (const auto& [j, i] : places) out.emplace_back(m_parts[j].prefixes[i].text, j);
    if (part != 0) {
        if (linked == nullptr) {
            for (size_t k : m_root) out.emplace_back(m_pages[k].name, 0);
        } else {
            std::vector<size_t> roots;
            for (size_t k : *linked)
                if (m_part_of[k] == 0 && m_named_at[k] == kNone && m_pages[k].folder.empty())
                    roots.push_back(k);
            std::sort(roots.begin(), roots.end());
            roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
            for (size_t k : roots) out.emplace_back(m_pages[k].name, 0);
        }
    }
    return out;
}

std::vector<ixl::ExternalDocument> PartNames::specifications(size_t part,
                                                             const std::vector<size_t>* linked) const {
    std::vector<ixl::ExternalDocument> out;
    for (const auto& [prefix, j] : prefixes_of(part, linked)) {
        std::string chosen = prefix;
        if (!prefix.ends_with('/')) {
            const std::string shorter =
                base::ascii::lowered(std::string_view(prefix).substr(0, prefix.size() - 1));
            bool keep_whole = shorter.empty();
            // The pages whose place starts with what is left lie together in the sorted places.
            for (auto at = std::lower_bound(m_sorted.begin(), m_sorted.end(), std::pair{shorter, size_t{0}});
                 !keep_whole && at != m_sorted.end() && at->first.starts_with(shorter); ++at) {
                const size_t other = m_part_of[at->second];
                if (other < m_parts.size() && other != j) keep_whole = true;
            }
            if (!keep_whole) chosen = prefix.substr(0, prefix.size() - 1);
        }
        const std::string& document = m_parts[j].name;
        out.push_back({chosen, document});
        if (auto form = percent_form(chosen)) out.push_back({std::move(*form), document});
    }
    return out;
}

std::string listed_prefix(const Pages& pages, std::string_view prefix) {
    const bool folder = prefix.ends_with('/');
    for (const dir::WalkEntry& page : pages) {
        const std::string href = dir::href_of(page);
        if (folder && href.starts_with(prefix)) {
            if (auto names = leading_names(page, names_in(prefix.substr(0, prefix.size() - 1))))
                return *names + "/";
        } else if (!folder && href == prefix) {
            return dir::listed_from_root(page);
        }
    }
    return std::string(prefix);
}

std::optional<std::string> percent_form(std::string_view text) {
    const auto plain = [](uint8_t c) {
        return base::ascii::is_letter_or_digit(c) || c == '-' || c == '.' || c == '/' || c == '_';
    };
    if (std::all_of(text.begin(), text.end(), [&](char c) { return plain(static_cast<uint8_t>(c)); }))
        return std::nullopt;
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<uint8_t>(ch);
        if (base::ascii::is_printable(c) && c != ' ')
            out += ch;
        else
            base::ascii::append_percent_escape(out, c);
    }
    if (out == text) return std::nullopt;
    return out;
}

std::vector<PartSummary> part_summaries(std::span<const SitePart> parts, const Pages& pages,
                                        std::string_view root_name) {
    // How many own pages each folder has, so that a part line says whether it holds them all.
    std::unordered_map<std::string, uint64_t> own_pages;
    for (const dir::WalkEntry& page : pages) ++own_pages[base::paths::lower_case(page.folder)];
    std::vector<PartSummary> out;
    for (size_t k = 0; k < parts.size(); ++k) {
        PartSummary s;
        s.name = parts[k].name;
        // The first part names the root folder once: whole, or by the pages it holds of it when the
        // folder was cut by its pages.
        const auto root_page = [&](const Prefix& prefix) {
            return prefix.page && pages[*prefix.page].folder.empty();
        };
        if (k == 0) {
            const auto held =
                static_cast<uint64_t>(std::count_if(parts[k].pages.begin(), parts[k].pages.end(),
                                                    [&](size_t p) { return pages[p].folder.empty(); }));
            s.labels.push_back(held == own_pages[""]
                                   ? fmt::format("{} (root folder)", root_name)
                                   : fmt::format("{} (root folder: {} of its pages)", root_name, held));
        }
        // A folder held whole by its name; the pages of a folder named one by one, by their folder.
        std::string group;
        uint64_t grouped = 0;
        std::string group_label;
        const auto close_group = [&] {
            if (grouped == 0) return;
            if (group.empty())
                s.labels.push_back(fmt::format("{} (root folder: {} of its pages)", group_label, grouped));
            else if (grouped == own_pages[group])
                s.labels.push_back(fmt::format("{} (its own pages)", group_label));
            else
                s.labels.push_back(fmt::format("{} ({} of its pages)", group_label, grouped));
            grouped = 0;
        };
        for (const Prefix& prefix : parts[k].prefixes) {
            if (k == 0 && root_page(prefix)) continue;
            if (!prefix.page) {
                close_group();
                const std::string folder = prefix.text.substr(0, prefix.text.size() - 1);
                size_t first = 0;
                const std::string lowered = base::paths::lower_case(folder);
                for (size_t p : parts[k].pages)
                    if (in_folder_tree(pages[p], lowered)) {
                        first = p;
                        break;
                    }
                s.labels.push_back(fmt::format("{}/", listed_folder(pages, first, folder)));
                continue;
            }
            const dir::WalkEntry& page = pages[*prefix.page];
            const std::string folder = base::paths::lower_case(page.folder);
            if (grouped == 0 || folder != group) {
                close_group();
                group = folder;
                group_label = page.folder.empty()
                                  ? std::string(root_name)
                                  : fmt::format("{}/", listed_folder(pages, *prefix.page, page.folder));
            }
            ++grouped;
        }
        close_group();
        if (k > 0 && !parts[k].start_page.empty()) s.start_page = parts[k].start_page;
        s.pages = parts[k].files;
        s.estimate = estimate(parts[k].counts);
        s.tables = parts[k].counts.tables;
        s.apart = parts[k].apart;
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace folvane::init
