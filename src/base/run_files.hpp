// The files a run has read whole, kept by identity (device and inode) so that no file the run
// writes takes the place of one of them, whatever path names it: a page the walk reached, a text
// page, a sheet, a picture, a list. Reads that only judge a file (its first bytes) are not kept.
// The notes are the run's (`base::RunState`), and are kept while a `Scope`
// lives in it; a command that writes after reading opens one for its run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/paths.hpp"

namespace folvane::base::run_files {

// The notes of one run, which its `base::RunState` holds.
struct ReadFiles;
std::unique_ptr<ReadFiles, void (*)(ReadFiles*)> new_read_files();

// Starts with no file noted in the run of the calling thread and forgets them all when it ends.
// Scopes do not nest: an inner one shares the outer one's notes. Outside every run, nothing is
// noted.
class Scope {
  public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    ReadFiles* m_files = nullptr;
};

// Notes that the run read the file `id` whole through `path` (the first path that named it is
// kept). Outside a scope, nothing is noted. Safe from any thread working for the run.
void note_read(paths::FileId id, std::string_view path);

// The path through which the run read the file at `path` (symbolic links followed), when it did.
std::optional<std::string> read_through(std::string_view path);
// The same for the file `id`.
std::optional<std::string> read_through(paths::FileId id);

// The first of `inputs`, in their order, that is the file at `output` (the path as written, symbolic
// links followed): each input is looked at in turn, as written or, when nothing is there, as the
// disk spells it (`paths::found_file_id`). Nothing when nothing is at `output`.
std::optional<std::string> input_at(std::string_view output, std::span<const std::string> inputs);

// The files a run is to read (its pages, its lists, its bookmark files) by the paths that name them,
// so that no output of the run takes the place of one before it is read: `at` answers as `input_at`
// over every input added, whatever the disk did since they were added (a page created, renamed,
// replaced, or named in another letter case than the disk's), but looks at few of them. A regular
// file with one name is that name's alone: only an input whose last name is the output's (letter
// case aside) can lead to it, or one whose symbolic links end in that name, which the first look
// that needs it reads once for each input (`readlink`, the file they reach looked at in each answer
// as the others are). An output with other names (hard links) or that is no regular file is looked
// for among every input. Not seen: a symbolic link that takes an input's name, or an input's link
// made to lead elsewhere, while the run works, after that look.
class Inputs {
  public:
    Inputs() = default;
    explicit Inputs(std::span<const std::string> paths);

    void add(std::string path);
    std::span<const std::string> paths() const { return m_paths; }

    std::optional<std::string> at(std::string_view output);

  private:
    std::vector<std::string> m_paths;
    // The inputs by their last name lower-cased (`paths::lower_case`), and those whose name leads
    // through symbolic links by the last name the links end in, each in the order added.
    std::unordered_map<std::string, std::vector<uint32_t>> m_by_name;
    // The inputs whose links end in no name the look could tell (a loop, a folder it could not read),
    // or that have no last name ("a/.."), in the order added; the inputs from `m_looked` on have not
    // been looked at for links yet.
    std::vector<uint32_t> m_through_links;
    size_t m_looked = 0;
};

}  // namespace folvane::base::run_files
