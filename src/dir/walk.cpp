/*
 * Collects the files below a folder and puts them in an order that does not depend on how the disk
 * lists them. walk asks a filter about each entry, gathers the accepted files and sorts them once
 * at the end. folder_groups then cuts the list wherever the folder changes, so it expects that
 * order. DirFilter notes the build folders it turns away, and left_out_note makes the message from
 * them.
 */
#include "dir/walk.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/ascii.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "diag/messages.hpp"
#include "link/kind.hpp"

namespace folvane::dir {
namespace {

std::vector<std::string> folder_parts(std::string_view folder) {
    std::vector<std::string> out;
    if (folder.empty()) return out;
    size_t at = 0;
    for (;;) {
        const size_t slash = folder.find('/', at);
        // Without a further '/', the count is still at least the rest of the text, and substr
        // stops at its end.
        out.push_back(base::paths::lower_case(folder.substr(at, slash - at)));
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    return out;
}

}  // namespace

std::expected<std::vector<WalkEntry>, diag::Message> walk(std::string_view root, const EntryFilter& filter,
                                                          Links links) {
    struct Pending {
        std::string path;
        std::string folder;
    };
    // Folders wait here instead of in recursive calls; the order they are read in does not matter,
    // as the files are sorted afterwards.
    std::vector<Pending> stack = {{std::string(root), std::string()}};
    std::vector<WalkEntry> files;
    while (!stack.empty()) {
        Pending current = std::move(stack.back());
        stack.pop_back();
        auto entries = base::paths::list_folder(current.path);
        // One unreadable folder at any depth fails the whole walk, and the files gathered so far
        // are dropped.
        if (!entries) {
            return std::unexpected(
                diag::start_folder_unreadable(base::paths::display_path(current.path), entries.error()));
        }
        for (const base::paths::FolderEntry& e : *entries) {
            const std::string name = base::utf8::decode_lossy(e.name);
            // A refused folder is never pushed, so nothing below it is read or shown to the
            // filter.
            if (!filter(current.folder, name, e.is_folder)) continue;
            // The path is built from the undecoded name, since a lossily decoded one may no longer
            // name the entry on disk.
            const std::string path = base::paths::child(current.path, e.name);
            // Even when links are followed, only those to regular files pass; a linked folder is
            // not entered, so links cannot lead the walk in circles.
            if (e.is_link && (links == Links::Skipped || !base::paths::is_regular_file(path))) continue;
            if (e.is_folder) {
                stack.push_back({path, current.folder.empty() ? name : current.folder + "/" + name});
            } else {
                files.push_back({path, current.folder, name});
            }
        }
    }
    sort_entries(files);
    return files;
}

void sort_entries(std::vector<WalkEntry>& entries) {
    struct Keyed {
        std::vector<std::string> parts;
        std::string name;
        // Points into the caller's vector, which must stay untouched until the sorted copy is
        // complete.
        const WalkEntry* entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (const WalkEntry& e : entries)
        keyed.push_back({folder_parts(e.folder), base::paths::lower_case(e.name), &e});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // Comparing parts keeps a folder's subfolders right behind it: "a", "a/b", "a-b". As plain
        // text "a-b" would come before "a/b", because '-' sorts below '/'.
        if (a.parts != b.parts) return a.parts < b.parts;
        if (a.name != b.name) return a.name < b.name;
        // Names that differ only in case are settled by their exact text, so "README.htm" comes
        // before "Readme.htm" on every run.
        if (a.entry->folder != b.entry->folder) return a.entry->folder < b.entry->folder;
        return a.entry->name < b.entry->name;
    });
    std::vector<WalkEntry> out;
    out.reserve(entries.size());
    for (const Keyed& k : keyed) out.push_back(*k.entry);
    entries = std::move(out);
}

bool is_build_folder(const std::vector<std::string>& exclude, bool include_build, std::string_view name) {
    // The exclude list is checked first, so a name on it is left out even with include_build.
    for (const std::string& e : exclude)
        if (base::ascii::iequal(e, name)) return true;
    if (include_build) return false;
    constexpr std::string_view kBuild[] = {"bin", "obj", "target", "packages", "TestResults", "node_modules"};
    return std::any_of(std::begin(kBuild), std::end(kBuild),
                       [&](std::string_view b) { return base::ascii::iequal(b, name); });
}

bool DirFilter::keep(std::string_view folder, std::string_view name, bool is_folder) {
    // Dot names, files and folders alike, are dropped without an entry in left_out.
    if (name.starts_with('.')) return false;
    if (!is_folder) return true;
    if (is_build_folder(exclude, include_build, name)) {
        left_out.push_back(folder.empty() ? std::string(name) : fmt::format("{}/{}", folder, name));
        return false;
    }
    return true;
}

std::optional<std::string> left_out_note(std::vector<std::string> left_out, bool include_build) {
    if (left_out.empty()) return std::nullopt;
    std::stable_sort(left_out.begin(), left_out.end(), [](const std::string& a, const std::string& b) {
        return base::ascii::lowered(a) < base::ascii::lowered(b);
    });
    constexpr size_t kShown = 6;
    std::string joined;
    for (size_t k = 0; k < left_out.size() && k < kShown; ++k) {
        if (k > 0) joined += ", ";
        joined += left_out[k];
    }
    // With eight folders the note counts 8, names the first six and ends the list with the
    // ellipsis.
    if (left_out.size() > kShown) joined += ", \u2026";
    return fmt::format("{} folder{} left out ({}){}", left_out.size(), left_out.size() == 1 ? "" : "s",
                       joined, include_build ? "" : "; --include-build reads the build folders");
}

bool html_name(std::string_view, std::string_view name, bool is_folder) {
    // Folders pass whatever their name, or a walk with this filter would never reach the pages
    // inside them.
    if (is_folder) return true;
    const std::string lower = base::ascii::lowered(link::kind::typed_name(name));
    if (lower.size() < 4) return false;
    return lower.ends_with(".htm") || lower.ends_with(".html");
}

std::vector<FolderGroup> folder_groups(const std::vector<WalkEntry>& entries) {
    std::vector<FolderGroup> groups;
    for (size_t k = 0; k < entries.size(); ++k) {
        // Only the previous group is compared: folders "", "", "a" give positions {0, 1} and {2},
        // while a folder that returns later would open a second group.
        if (groups.empty() || groups.back().folder != entries[k].folder)
            groups.push_back({entries[k].folder, {}});
        groups.back().positions.push_back(k);
    }
    return groups;
}

std::string href_of(const WalkEntry& entry) {
    return entry.folder.empty() ? entry.name : entry.folder + "/" + entry.name;
}

std::string listed_from_root(const WalkEntry& entry) {
    // The folder text has a part per folder name: '/' is in no name, and each name holds its own '\'.
    const size_t folders =
        entry.folder.empty()
            ? 0
            : static_cast<size_t>(std::count(entry.folder.begin(), entry.folder.end(), '/')) + 1;
    const std::vector<std::string> names = base::paths::split(entry.path).names;
    std::string out;
    // Takes the file name and one name per folder from the end of the path: folder "a/b" means the
    // last three names. The min keeps the unsigned subtraction from wrapping when the path has
    // fewer.
    for (size_t k = names.size() - std::min(names.size(), folders + 1); k < names.size(); ++k) {
        if (!out.empty()) out += '/';
        out += names[k];
    }
    return out;
}

}  // namespace folvane::dir
