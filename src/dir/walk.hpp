// The folder walk shared by `dir` and `init`: every file of a folder tree that the caller's filter
// keeps, symbolic links to folders never followed, in one fixed order (a folder's own files
// before those of its subfolders, names compared without regard to case). Also the grouping of
// such a list by folder, from which the generated index and start pages are built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diagnostic.hpp"

namespace folvane::dir {

struct WalkEntry {
    std::string path;    // the root joined with each folder name and the file's name, as on disk
    std::string folder;  // the folder relative to the root, parts joined by "/"; empty in the root
    std::string name;    // as text, invalid sequences as U+FFFD
    bool operator==(const WalkEntry&) const = default;
};

// (folder text of the folder being read, entry name, whether the entry is a folder) -> keep it.
using EntryFilter = std::function<bool(std::string_view folder, std::string_view name, bool is_folder)>;

// What the walk makes of a symbolic link: `dir` lists none; `init` lists one that leads to a regular
// file as a file of its folder, since a link walk reaches it there as a page of its own.
enum class Links : uint8_t { Skipped, FilesListed };

// Fails with E0040 for a folder that cannot be listed.
std::expected<std::vector<WalkEntry>, diag::Message> walk(std::string_view root, const EntryFilter& filter,
                                                          Links links = Links::Skipped);

// The order of the walk, applied to any list of entries (stable).
void sort_entries(std::vector<WalkEntry>& entries);

// What `dir` leaves out: hidden entries, and build folders or excluded names (recorded).
struct DirFilter {
    std::vector<std::string> exclude;
    bool include_build = false;
    std::vector<std::string> left_out;  // relative paths of the folders left out by name

    bool keep(std::string_view folder, std::string_view name, bool is_folder);
};
bool is_build_folder(const std::vector<std::string>& exclude, bool include_build, std::string_view name);
// The message of the note (E0022) that names the folders left out by name, none when there are none.
std::optional<std::string> left_out_note(std::vector<std::string> left_out, bool include_build);

// What `init` lists: every folder, and the files whose typed name (`link::kind::typed_name`) ends in
// .htm or .html (any case).
bool html_name(std::string_view folder, std::string_view name, bool is_folder);

// The folder groups of a sorted list: each folder's text with the positions of its files.
struct FolderGroup {
    std::string folder;
    std::vector<size_t> positions;
};
std::vector<FolderGroup> folder_groups(const std::vector<WalkEntry>& entries);

// The file's place from the root as text: its folder text, "/" and its name.
std::string href_of(const WalkEntry& entry);
// The file's names from the root as the listing gives them (the last names of its path), joined
// by "/": what a link from a page generated at the root names it by, before it is escaped.
std::string listed_from_root(const WalkEntry& entry);

}  // namespace folvane::dir
