#include "init/estimate.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/ascii.hpp"
#include "base/paths.hpp"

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
std::string listed_folder(const Pages& pages, std::span<const size_t> positions, std::string_view folder) {
    if (positions.empty() || folder.empty()) return std::string(folder);
    return leading_names(pages[positions.front()], names_in(folder)).value_or(std::string(folder));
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
    std::vector<std::string> lowered;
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
        const std::string text = folder.empty() ? name : fmt::format("{}/{}", folder, name);
        const std::string key = base::paths::lower_case(text);
        const auto found = std::find(lowered.begin(), lowered.end(), key);
        if (found != lowered.end()) {
            groups[static_cast<size_t>(found - lowered.begin())].second.push_back(position);
        } else {
            lowered.push_back(key);
            groups.push_back({text, {position}});
        }
    }
    return groups;
}

PageCounts new_files(std::span<const size_t> positions, std::span<const PageCounts> counts, PageFiles files,
                     std::vector<bool>& held) {
    PageCounts sum;
    for (size_t k : positions) {
        const size_t file = files.empty() ? k : files[k];
        if (held[file]) continue;
        held[file] = true;
        sum += counts[k];
    }
    return sum;
}

void split_parts(const Pages& pages, std::span<const PageCounts> counts, std::span<const PageCounts> entries,
                 std::span<const size_t> positions, std::string_view folder, uint64_t threshold,
                 std::vector<SiteUnit>& units, PageFiles files) {
    // An explicit stack of folder trees in place of recursion: the depth of a site is its own.
    struct Tree {
        std::string folder;
        std::vector<size_t> positions;
    };
    std::vector<Tree> stack = {{std::string(folder), {positions.begin(), positions.end()}}};
    while (!stack.empty()) {
        Tree tree = std::move(stack.back());
        stack.pop_back();
        std::vector<bool> held(pages.size());
        const PageCounts p = new_files(tree.positions, counts, files, held);
        PageCounts e;
        for (size_t k : tree.positions) e += entries[k];
        auto groups = subfolder_groups(pages, tree.positions, tree.folder);
        const PageCounts alone = p + e + kStartPageCounts;
        if (((p + e).tables <= kMaxTables && estimate(alone) <= threshold) || groups.empty()) {
            units.push_back({fmt::format("{}/", listed_folder(pages, tree.positions, tree.folder)),
                             {fmt::format("{}/", tree.folder)},
                             tree.positions,
                             p,
                             e});
            continue;
        }
        SiteUnit own{fmt::format("{}/ (its own pages)", listed_folder(pages, tree.positions, tree.folder)),
                     {},
                     {},
                     {},
                     {}};
        const std::string key = base::paths::lower_case(tree.folder);
        for (size_t k : tree.positions) {
            if (base::paths::lower_case(pages[k].folder) != key) continue;
            own.prefixes.push_back(dir::href_of(pages[k]));
            own.pages.push_back(k);
            own.entry_counts += entries[k];
        }
        std::fill(held.begin(), held.end(), false);
        own.page_counts = new_files(own.pages, counts, files, held);
        if (!own.pages.empty()) units.push_back(std::move(own));
        // Pushed in reverse so that the groups come off the stack in order.
        for (auto it = groups.rbegin(); it != groups.rend(); ++it)
            stack.push_back({it->first, std::move(it->second)});
    }
}

std::vector<SitePart> split_site(const Pages& pages, std::span<const PageCounts> counts,
                                 std::span<const PageCounts> entries, const PageCounts& toc,
                                 uint64_t threshold, PageFiles files) {
    std::vector<SitePart> parts(1);
    parts[0].counts = toc;
    std::vector<size_t> all;
    std::vector<size_t> root;
    for (size_t k = 0; k < pages.size(); ++k) {
        all.push_back(k);
        if (pages[k].folder.empty()) root.push_back(k);
    }
    // The files of the last part: a unit adds only those it does not hold yet.
    std::vector<bool> held(pages.size());
    parts[0].pages = root;
    parts[0].counts += new_files(root, counts, files, held);
    std::vector<SiteUnit> units;
    for (const auto& [folder, positions] : subfolder_groups(pages, all, ""))
        split_parts(pages, counts, entries, positions, folder, threshold, units, files);
    for (SiteUnit& unit : units) {
        std::vector<bool> with_unit = held;
        PageCounts cost = new_files(unit.pages, counts, files, with_unit);
        if (parts.size() >= 2) cost += unit.entry_counts;
        const PageCounts sum = parts.back().counts + cost;
        if (sum.tables > kMaxTables || estimate(sum) > threshold) {
            SitePart next;
            next.counts = unit.page_counts + unit.entry_counts + kStartPageCounts;
            next.cut_by_tables = estimate(sum) <= threshold;
            parts.push_back(std::move(next));
            std::fill(held.begin(), held.end(), false);
            new_files(unit.pages, counts, files, held);
        } else {
            parts.back().counts = sum;
            held = std::move(with_unit);
        }
        SitePart& last = parts.back();
        last.labels.push_back(std::move(unit.label));
        last.prefixes.insert(last.prefixes.end(), unit.prefixes.begin(), unit.prefixes.end());
        last.pages.insert(last.pages.end(), unit.pages.begin(), unit.pages.end());
    }
    for (SitePart& part : parts) {
        std::sort(part.pages.begin(), part.pages.end());
        std::vector<bool> once(pages.size());
        part.files = new_files(part.pages, counts, files, once).pages;
    }
    return parts;
}

std::vector<SitePart> split_part(std::span<const SitePart> parts, size_t part, const Pages& pages,
                                 std::span<const PageCounts> counts, std::span<const PageCounts> entries,
                                 const PageCounts& toc, size_t pieces, PageFiles files) {
    const SitePart& whole = parts[part];
    std::vector<size_t> root;
    std::vector<size_t> rest;
    for (size_t k : whole.pages) (part == 0 && pages[k].folder.empty() ? root : rest).push_back(k);
    // The finest units: a threshold no unit is under cuts every folder down to its own pages.
    std::vector<SiteUnit> units;
    for (const auto& [folder, positions] : subfolder_groups(pages, rest, ""))
        split_parts(pages, counts, entries, positions, folder, 0, units, files);
    if (units.size() == 1 && units.front().pages.size() >= 2) {
        // One folder too large alone: its pages, each named by its own prefix.
        const SiteUnit folder = std::move(units.front());
        units.clear();
        for (size_t k : folder.pages) {
            const std::string href = dir::href_of(pages[k]);
            units.push_back({href, {href}, {k}, counts[k], entries[k]});
        }
    }
    const size_t most = units.size() + (root.empty() ? 0 : 1);
    if (most < 2) return {};
    const auto bytes_of = [&](std::span<const size_t> positions) {
        uint64_t sum = 0;
        for (size_t k : positions) sum += counts[k].bytes;
        return sum;
    };
    // Each unit goes to the piece its middle byte falls in, the root folder's own pages to the
    // first; a piece no unit fell in is dropped, and the last unit stands alone when all fell in one.
    const uint64_t total = std::max<uint64_t>(bytes_of(whole.pages), 1);
    const uint64_t wanted = std::clamp<uint64_t>(pieces, 2, most);
    std::vector<size_t> piece(units.size());
    uint64_t taken = bytes_of(root);
    for (size_t u = 0; u < units.size(); ++u) {
        const uint64_t own = bytes_of(units[u].pages);
        piece[u] = static_cast<size_t>(std::min<uint64_t>(wanted - 1, (taken + own / 2) * wanted / total));
        if (root.empty() && u == 0) piece[u] = 0;
        taken += own;
    }
    if (piece.back() == 0) piece.back() = 1;
    std::vector<SitePart> out(static_cast<size_t>(wanted));
    out[0].pages = root;
    for (size_t u = 0; u < units.size(); ++u) {
        SitePart& into = out[piece[u]];
        into.labels.push_back(std::move(units[u].label));
        into.prefixes.insert(into.prefixes.end(), units[u].prefixes.begin(), units[u].prefixes.end());
        into.pages.insert(into.pages.end(), units[u].pages.begin(), units[u].pages.end());
    }
    std::erase_if(out, [](const SitePart& p) { return p.pages.empty(); });
    for (size_t h = 0; h < out.size(); ++h) {
        SitePart& cut = out[h];
        std::sort(cut.pages.begin(), cut.pages.end());
        std::vector<bool> held(pages.size());
        cut.counts = new_files(cut.pages, counts, files, held);
        cut.files = cut.counts.pages;
        for (size_t k : cut.pages) cut.counts += entries[k];
        cut.counts += part == 0 && h == 0 ? toc : kStartPageCounts;
    }
    return out;
}

std::vector<std::pair<std::string, size_t>> other_part_prefixes(size_t part, std::span<const SitePart> parts,
                                                                const Pages& pages) {
    std::vector<std::pair<std::string, size_t>> out;
    for (size_t j = 0; j < parts.size(); ++j) {
        if (j == part) continue;
        for (const std::string& prefix : parts[j].prefixes) out.push_back({prefix, j});
    }
    if (part != 0) {
        for (size_t k : parts[0].pages)
            if (pages[k].folder.empty()) out.push_back({pages[k].name, 0});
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
        if (c >= 0x21 && c <= 0x7E)
            out += ch;
        else
            base::ascii::append_percent_escape(out, c);
    }
    if (out == text) return std::nullopt;
    return out;
}

std::vector<ixl::ExternalDocument> part_specifications(size_t part, std::span<const SitePart> parts,
                                                       std::span<const std::string> documents,
                                                       const Pages& pages) {
    std::vector<ixl::ExternalDocument> out;
    for (const auto& [prefix, j] : other_part_prefixes(part, parts, pages)) {
        std::string chosen = prefix;
        if (!prefix.ends_with('/')) {
            const std::string_view shorter = std::string_view(prefix).substr(0, prefix.size() - 1);
            bool keep_whole = shorter.empty();
            for (size_t other = 0; other < parts.size() && !keep_whole; ++other) {
                if (other == j) continue;
                for (size_t k : parts[other].pages) {
                    if (base::ascii::istarts_with(dir::href_of(pages[k]), shorter)) {
                        keep_whole = true;
                        break;
                    }
                }
            }
            if (!keep_whole) chosen = std::string(shorter);
        }
        out.push_back({chosen, documents[j]});
        if (auto form = percent_form(chosen)) out.push_back({std::move(*form), documents[j]});
    }
    return out;
}

std::vector<PartSummary> part_summaries(std::span<const SitePart> parts, std::span<const std::string> names,
                                        std::string_view root_name,
                                        std::span<const std::string> start_pages) {
    std::vector<PartSummary> out;
    for (size_t k = 0; k < parts.size(); ++k) {
        PartSummary s;
        s.name = names[k];
        if (k == 0) s.labels.push_back(fmt::format("{} (root folder)", root_name));
        s.labels.insert(s.labels.end(), parts[k].labels.begin(), parts[k].labels.end());
        if (k > 0 && k - 1 < start_pages.size()) s.start_page = start_pages[k - 1];
        s.pages = parts[k].files;
        s.estimate = estimate(parts[k].counts);
        s.tables = parts[k].counts.tables;
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace folvane::init
