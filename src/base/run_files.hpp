// The files a run has read whole, kept by identity (device and inode) so that no file the run
// writes takes the place of one of them, whatever path names it: a page the walk reached, a text
// page, a sheet, a picture, a list. Reads that only judge a file (its first bytes) are not kept.
// The notes are the run's (`base::RunState`), as its journal is, and are kept while a `Scope`
// lives in it; a command that writes after reading opens one for its run.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace folvane::base::run_files
