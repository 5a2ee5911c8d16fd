// What one command keeps of the file system while it runs, and nothing after it: the files it read
// whole (`base::run_files`) and the folder listings its threads share. The program's entry makes one
// for the command; the threads the run starts (`base::Thread`) work for it too. Two runs never share
// a listing or a note: a run made while another lives on the same thread (a test's conversion inside
// its own) keeps its own until it ends, then gives the outer one back its place, and runs on two
// threads at once (`program::main` twice) each keep theirs.
//
// These two are reached from the thread rather than passed: they are caches and notes of every read
// of a file, which the readers of every layer make through `base::paths`, and a reader given them
// would carry them through each layer's signatures for no decision of its own. What a run decides
// with (its journal of the files it wrote, `base::output::Journal`) is not here: the program's entry
// makes it and passes it down to each step that writes.
#pragma once

#include <memory>

#include "base/run_files.hpp"

namespace folvane::base {

namespace paths {
struct FolderListings;
}

class RunState {
  public:
    RunState();
    ~RunState();
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;

    paths::FolderListings& listings() { return *m_listings; }
    run_files::ReadFiles& read_files() { return *m_read_files; }

  private:
    RunState* m_outer = nullptr;
    std::shared_ptr<paths::FolderListings> m_listings;
    std::unique_ptr<run_files::ReadFiles, void (*)(run_files::ReadFiles*)> m_read_files;
};

// The run the calling thread works for; none outside every run (a test's own call into a module).
RunState* current_run();

// Makes the calling thread work for `run` while it lives (a thread the run started).
class WorkingFor {
  public:
    explicit WorkingFor(RunState* run);
    ~WorkingFor();
    WorkingFor(const WorkingFor&) = delete;
    WorkingFor& operator=(const WorkingFor&) = delete;

  private:
    RunState* m_outer = nullptr;
};

}  // namespace folvane::base
