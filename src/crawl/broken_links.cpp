#include "crawl/broken_links.hpp"

#include <algorithm>
#include <unordered_set>

#include "base/bytes.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "crawl/identity.hpp"
#include "crawl/links.hpp"
#include "diag/lint_pos.hpp"

namespace folvane::crawl {
namespace {

// A link leads to a file when the file is one the readers open: a regular file that can be read,
// which a FIFO, a device, a folder or a file of /proc or /sys is not.
bool is_readable_file(const std::string& path) {
    return base::paths::file_size(path).has_value();
}

// Why a link's target is no file the readers open. A target the system cannot look at (no such name,
// a name on its way that is a file, a name longer than the system takes, a folder on its way that may
// not be searched) is not found, whatever the system's error; a target that is there but is no file
// the readers open is said as the readers say it. A path past the longest the system opens has its
// one cause on every road, whether a file is there or not.
std::string missing_reason(const std::string& path) {
    const std::string examined = resolve_on_disk(path).value_or(path);
    const auto opened = base::paths::file_size(examined);
    if (!opened && opened.error().kind == base::paths::FileError::Kind::PathTooLong)
        return opened.error().text();
    if (!base::paths::exists(examined)) return "file not found";
    if (base::paths::is_folder(examined)) return "a folder, not a file";
    if (opened || opened.error().not_found()) return "file not found";
    return opened.error().text();
}

// The missing target of a link of a page in `page_path`'s folder, judged the first time.
std::optional<MissingTarget> judge_link(const std::optional<std::string>& base_folder,
                                        std::string_view page_path, const std::string& link,
                                        const PageFilters& filters, KnownTargets& known,
                                        dom::charset::EncodingId charset) {
    if (filters.excludes(link)) return std::nullopt;
    const LinkTarget target = resolve_href(page_path, link, charset);
    const auto* file = std::get_if<FileTarget>(&target);
    if (file == nullptr) return std::nullopt;
    if (!filters.patterns.empty() && filters.excludes(path_text(file->path))) return std::nullopt;
    // Without prefixes no link is left to the other documents: the key is not needed. A link a
    // prefix takes only by folding its letters is judged by the file its own spelling names.
    if (base_folder && !filters.external_prefixes.empty()) {
        if (auto key = resolve_href_from(*base_folder, page_path, link))
            if (const auto spec = filters.external_prefixes.match(ExternalPrefixes::compared_key(*key));
                spec && !filters.external_prefixes.folded(*key, *spec))
                return std::nullopt;
    }
    auto named = known.identities.find(file->path);
    if (named == known.identities.end())
        named = known.identities.emplace(file->path, page_identity(file->path)).first;
    const std::string& identity = named->second;
    auto found = known.files.find(identity);
    if (found == known.files.end()) {
        found = known.files.emplace(identity, is_readable_file(file->path)).first;
    }
    if (found->second) return std::nullopt;
    return MissingTarget{identity, base::paths::display_form(file->path), missing_reason(file->path)};
}

}  // namespace

std::vector<diag::BrokenLink> broken_links(const std::optional<std::string>& base_folder,
                                           std::string_view page_path, std::string_view page_text,
                                           const PageFilters& filters, KnownTargets& known,
                                           dom::charset::EncodingId charset, const PlaceOf& place) {
    std::vector<diag::BrokenLink> broken;
    const std::string page_name =
        base_folder ? relative_name(*base_folder, page_path) : base::paths::display_path(page_path);
    auto& verdicts = known.links[resolution_key(page_path, charset)];
    std::unordered_set<std::string_view> reported;
    // Each link is placed at its own tag, not at the first place its text appears, and by the line
    // rule of every place of a run (LF, CR and CR LF each end a line).
    diag::lint_pos::LineWalk lines(base::bytes_of(page_text));
    std::string file;  // asked of the disk at the page's first broken link

    std::vector<PageLink> scanned;
    const std::vector<PageLink>* links = nullptr;
    if (known.walked != nullptr)
        if (const auto walked = known.walked->find(std::string(page_path));
            walked != known.walked->end() && walked->second.found_in(page_text))
            links = &walked->second.links;
    if (links == nullptr) links = &(scanned = extract_page_links(page_text));
    for (const PageLink& page_link : *links) {
        auto [verdict, first] = verdicts.try_emplace(page_link.value);
        const std::string& link = verdict->first;
        if (first) verdict->second = judge_link(base_folder, page_path, link, filters, known, charset);
        const std::optional<MissingTarget>& missing = verdict->second;
        if (!missing || !reported.insert(missing->identity).second) continue;
        if (file.empty()) file = base::paths::display_spelling(page_path);
        const size_t at = std::min(page_link.offset, page_text.size());
        if (place) {
            const diag::Position where = place(at);
            broken.push_back(
                {where.line, page_name, link, missing->target, missing->reason, file, where.column});
            continue;
        }
        const size_t line_start = lines.to(at);
        broken.push_back({lines.line(), page_name, link, missing->target, missing->reason, file,
                          base::utf8::count_utf16_units(page_text.substr(line_start, at - line_start)) + 1});
    }
    return broken;
}

}  // namespace folvane::crawl
