// What one command keeps while it runs, and nothing after it: the files it wrote whole (its
// journal, which the program's entry names when standard output fails), the files it read whole
// (`base::run_files`) and the folder listings its threads share. The program's entry makes one for the
// command, as a compiler instance owns its output files; the threads the run starts (`base::Thread`) work for
// it too. Two runs never share a listing or a journal: a run made while another lives on the same thread (a
// test's conversion inside its own) keeps its own until it ends, then gives the outer one back its place, and
// runs on two threads at once (`program::main` twice) each keep theirs.
#pragma once

#include <memory>

#include "base/output.hpp"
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

    output::Journal& journal() { return m_journal; }
    const output::Journal& journal() const { return m_journal; }
    paths::FolderListings& listings() { return *m_listings; }
    run_files::ReadFiles& read_files() { return *m_read_files; }

  private:
    RunState* m_outer = nullptr;
    output::Journal m_journal;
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
