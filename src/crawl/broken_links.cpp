#include "crawl/broken_links.hpp"

#include <algorithm>
#include <unordered_set>

#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "crawl/identity.hpp"
#include "crawl/links.hpp"

namespace folvane::crawl {
namespace {

// A FIFO, a device or a folder is no file that a link may lead to.
using base::paths::is_regular_file;

// The missing target of a link of a page in `page_path`'s folder, judged the first time.
std::optional<MissingTarget> judge_link(const std::optional<std::string>& base_folder,
                                        std::string_view page_path, const std::string& link,
                                        const std::vector<std::string>& prefixes, const PageFilters& filters,
                                        KnownTargets& known, dom::charset::EncodingId charset) {
    if (filters.excludes(link)) return std::nullopt;
    const LinkTarget target = resolve_href(page_path, link, charset);
    const auto* file = std::get_if<FileTarget>(&target);
    if (file == nullptr) return std::nullopt;
    if (!filters.patterns.empty() && filters.excludes(path_text(file->path))) return std::nullopt;
    // Without prefixes no link is left to the other documents: the key is not needed.
    if (base_folder && !prefixes.empty()) {
        if (auto key = resolve_href_from(*base_folder, page_path, link)) {
            std::string_view k = *key;
            while (k.starts_with("../")) k.remove_prefix(3);
            const std::string folded = base::paths::lower_case(k);
            if (std::any_of(prefixes.begin(), prefixes.end(),
                            [&](const std::string& p) { return folded.starts_with(p); })) {
                return std::nullopt;
            }
        }
    }
    auto named = known.identities.find(file->path);
    if (named == known.identities.end())
        named = known.identities.emplace(file->path, page_identity(file->path)).first;
    const std::string& identity = named->second;
    auto found = known.files.find(identity);
    if (found == known.files.end()) {
        bool is_file = is_regular_file(file->path);
        if (!is_file) {
            const auto on_disk = resolve_on_disk(file->path);
            is_file = on_disk && is_regular_file(*on_disk);
        }
        found = known.files.emplace(identity, is_file).first;
    }
    if (found->second) return std::nullopt;
    const auto on_disk = resolve_on_disk(file->path);
    const bool folder = on_disk && base::paths::is_folder(*on_disk);
    return MissingTarget{identity, base::utf8::decode_lossy(file->path),
                         folder ? "a folder, not a file" : "file not found"};
}

}  // namespace

std::vector<diag::BrokenLink> broken_links(const std::optional<std::string>& base_folder,
                                           std::string_view page_path, std::string_view page_text,
                                           const PageFilters& filters, KnownTargets& known,
                                           dom::charset::EncodingId charset) {
    std::vector<diag::BrokenLink> broken;
    std::vector<std::string> prefixes;
    for (const std::string& prefix : filters.external_prefixes)
        prefixes.push_back(base::paths::lower_case(prefix));
    const std::string page_name = base_folder
                                      ? page_key(*base_folder, page_path)
                                      : base::utf8::decode_lossy(base::paths::absolute_path(page_path));
    auto& verdicts = known.links[resolution_key(page_path, charset)];
    std::unordered_set<std::string_view> reported;
    // Lines are counted up to each link's own tag, not to the first place its text appears.
    size_t counted_to = 0;
    size_t line = 1;
    size_t line_start = 0;
    std::string file;  // asked of the disk at the page's first broken link

    std::vector<PageLink> scanned;
    const std::vector<PageLink>* links = nullptr;
    if (known.walked != nullptr)
        if (const auto walked = known.walked->find(std::string(page_path));
            walked != known.walked->end() && walked->second.found_in(page_text))
            links = &walked->second.links;
    if (links == nullptr) links = &(scanned = extract_page_links(page_text));
    for (const PageLink& page_link : *links) {
        const size_t at = std::min(page_link.offset, page_text.size());
        const std::string_view passed = page_text.substr(counted_to, at - counted_to);
        if (const size_t last = passed.rfind('\n'); last != std::string_view::npos) {
            line += static_cast<size_t>(std::count(passed.begin(), passed.end(), '\n'));
            line_start = counted_to + last + 1;
        }
        counted_to = at;
        auto [verdict, first] = verdicts.try_emplace(page_link.value);
        const std::string& link = verdict->first;
        if (first)
            verdict->second = judge_link(base_folder, page_path, link, prefixes, filters, known, charset);
        const std::optional<MissingTarget>& missing = verdict->second;
        if (!missing || !reported.insert(missing->identity).second) continue;
        if (file.empty())
            file =
                base::utf8::decode_lossy(base::paths::disk_spelling(base::paths::absolute_path(page_path)));
        broken.push_back({line, page_name, link, missing->target, missing->reason, file,
                          base::utf8::count_utf16_units(page_text.substr(line_start, at - line_start)) + 1});
    }
    return broken;
}

}  // namespace folvane::crawl
