/*
 * Builds the index of names through which pages and anchors are found, from the tables that the
 * conversion filled. Each page's url is made relative to the folder of name entry 0, checked for
 * length and duplicates, and given a run of leaves in one shared array. Groups refer to their runs
 * by index and count, so a run is sorted and trimmed while it is still the array's tail, and the
 * groups are sorted last. An index or table size that does not hold ends the work with a refusal.
 */
#include "document/names.hpp"

#include <algorithm>
#include <unordered_set>

#include "base/ascii.hpp"
#include "base/bytes.hpp"
#include "format/check.hpp"
#include "format/try.hpp"
#include "link/url.hpp"

namespace folvane::document::out {

namespace {

using base::bytes_of;

using base::ascii::lower;
using base::ascii::lowered;

using base::Refusal;

const Refusal kNoFirstName{
    "FUN_1001be00", "no name entry 0: slot +0x10c answers 5 and FUN_100b1ed0 reads its buffer as it is"};
const Refusal kFirstNameTooLong{
    "FUN_1001be00", "name entry 0 missing or past 0x800 bytes: the bound of slot +0x10c is not modelled"};
const Refusal kUnsplitName{
    "FUN_100384e0",
    "a name over 0xffff bytes: FUN_10035f90 answers 0x800c0001, which FUN_100b1ed0 returns "
    "(100b209f); what its caller FUN_100b38d0 does with it is not read"};
constexpr int32_t kBadPage = -1;
constexpr size_t kMaxName = 2048;
// A page start or anchor position that casts to this value counts as none and gets no leaf.
constexpr int32_t kNoStart = -1;

std::string_view part(std::string_view url, link::Part p) {
    return url.substr(p.start, p.length);
}

// Hash first, then the bytes, a name that is a prefix of another first.
template <typename T>
bool before(const T& a, const T& b, bool fold) {
    if (a.hash != b.hash) return a.hash < b.hash;
    if (!fold) return a.name < b.name;
    // Bytes are compared unsigned, as std::string compares them, so those past 0x7F sort after
    // ASCII even where char is signed.
    return std::lexicographical_compare(
        a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
        [](char x, char y) { return static_cast<uint8_t>(lower(x)) < static_cast<uint8_t>(lower(y)); });
}

}  // namespace

uint16_t name_hash(std::string_view name) {
    return folvane_format::record_check(bytes_of(name));
}

// With a first path of /docs/a/index.htm and a page path of /docs/b/x.htm, "docs" is common, one
// folder is left to climb, and the name is ../b/x.htm.
std::expected<std::string, Refusal> page_group_name(std::string_view first, std::string_view page) {
    const auto base = link::split_url(first);
    const auto own = link::split_url(page);
    if (!base || !own) return std::unexpected(kUnsplitName);
    if (!base::ascii::iequal(part(first, base->scheme), part(page, own->scheme)) ||
        !base::ascii::iequal(part(first, base->host), part(page, own->host))) {
        return std::string(page);
    }
    std::string_view base_path = part(first, base->path);
    std::string_view path = part(page, own->path);
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which makes the folder empty.
    const std::string_view base_folder = base_path.substr(0, base_path.rfind('/') + 1);
    const std::string_view folder = path.substr(0, path.rfind('/') + 1);
    size_t at_base = !base_folder.empty() && base_folder[0] == '/' ? 1 : 0;
    size_t at = !folder.empty() && folder[0] == '/' ? 1 : 0;
    // Whole segments (each ends in '/') equal with A-Z folded make the common part.
    while (at_base < base_folder.size() && at < folder.size()) {
        // Neither search can fail: both folders end in '/' and the loop stops at the end of
        // either.
        const size_t end_base = base_folder.find('/', at_base);
        const size_t end = folder.find('/', at);
        if (!base::ascii::iequal(base_folder.substr(at_base, end_base - at_base),
                                 folder.substr(at, end - at)))
            break;
        at_base = end_base + 1;
        at = end + 1;
    }
    std::string name;
    const auto ups =
        std::count(base_folder.begin() + static_cast<ptrdiff_t>(at_base), base_folder.end(), '/');
    for (ptrdiff_t i = 0; i < ups; ++i) name += "../";
    // Cut from the path and not the folder, so the file name comes along, in the page's own letter
    // case.
    name.append(path.substr(at));
    if (own->query.length != 0) {
        name.push_back('?');
        name.append(part(page, own->query));
    }
    return name;
}

std::expected<NameGroups, Refusal> write_names(const css_engine::Converter& c) {
    const css_engine::builder::Builder& b = c.builder;
    if (b.names.empty()) return std::unexpected(kNoFirstName);
    const std::string& first = b.names[0];
    if (first.size() > kMaxName) return std::unexpected(kFirstNameTooLong);

    NameGroups out;
    // Folded names of the groups made so far: the first page of a name wins.
    std::unordered_set<std::string> seen;
    for (const css_engine::builder::PageRecord& page : b.pages) {
        const uint32_t index = page.opened_page;
        if (index >= b.names.size() || b.names[index].size() > kMaxName)
            return std::unexpected(Refusal(kBadPage));
        const css_engine::builder::AnchorTable* anchors = nullptr;
        if (page.anchors != 0) {
            // The table number counts from 1, with 0 for none. Both lists must cover the page's
            // anchor count, since the loop below indexes them without further checks.
            if (page.anchor_table == 0 || page.anchor_table > b.anchor_tables.size())
                return std::unexpected(Refusal(kBadPage));
            anchors = &b.anchor_tables[page.anchor_table - 1];
            if (anchors->names.size() < page.anchors || anchors->positions.size() < page.anchors)
                return std::unexpected(Refusal(kBadPage));
        }
        FOLVANE_TRY_ASSIGN(auto name, page_group_name(first, b.names[index]));
        // An overlong name drops the page and its anchors but does not stop the work.
        if (name.size() > kMaxGroupName) continue;
        if (!seen.insert(lowered(name)).second) continue;

        NameGroups::Group group{std::move(name), 0, static_cast<uint32_t>(out.leaves.size()), 0};
        // Hashed from the group's copy, because `name` was moved from just above.
        group.hash = name_hash(lowered(group.name));
        const auto start = static_cast<int32_t>(page.start);
        if (start != kNoStart) out.leaves.push_back({"", start, name_hash("")});
        for (uint32_t i = 0; anchors != nullptr && i < page.anchors; ++i) {
            const std::string& anchor = anchors->names[i];
            const auto value = static_cast<int32_t>(anchors->positions[i]);
            if (anchor.size() > kMaxName) return std::unexpected(Refusal(kBadPage));
            // An empty anchor name would collide with the leaf of the page's start.
            if (anchor.empty() || value == kNoStart || group.name.empty()) continue;
            out.leaves.push_back({anchor, value, name_hash(anchor)});
        }
        // The run sorted, the first leaf of each name kept.
        const auto run = out.leaves.begin() + group.first_leaf;
        // Equal names share a hash and so end up adjacent, which std::unique needs, and the stable
        // sort keeps them in table order. Anchors b, a, b leave two leaves, b with its first
        // position.
        std::stable_sort(run, out.leaves.end(),
                         [](const auto& x, const auto& y) { return before(x, y, false); });
        out.leaves.erase(
            std::unique(run, out.leaves.end(), [](const auto& x, const auto& y) { return x.name == y.name; }),
            out.leaves.end());
        group.leaves = static_cast<uint32_t>(out.leaves.size() - group.first_leaf);
        out.groups.push_back(std::move(group));
    }
    // The leaves stay where they are: a group carries its `first_leaf`, so its run is still found
    // after the groups move. Names are compared folded because their hashes are of the folded
    // names.
    std::stable_sort(out.groups.begin(), out.groups.end(),
                     [](const auto& x, const auto& y) { return before(x, y, true); });
    return out;
}

}  // namespace folvane::document::out
