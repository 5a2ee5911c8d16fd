/*
 * Tracks each thread's current run as a stack linked through the `m_outer` pointers that nested
 * objects save.
 */
#include "base/run_state.hpp"

#include <utility>

#include "base/paths.hpp"

namespace folvane::base {
namespace {

thread_local RunState* t_run = nullptr;

}  // namespace

RunState::RunState()
    : m_outer(std::exchange(t_run, this)),
      m_listings(paths::new_folder_listings()),
      m_read_files(run_files::new_read_files()) {}

// Restores without checking, so nested objects must end in reverse order, on the thread that made
// them.
RunState::~RunState() {
    t_run = m_outer;
}

RunState* current_run() {
    return t_run;
}

WorkingFor::WorkingFor(RunState* run) : m_outer(std::exchange(t_run, run)) {}

WorkingFor::~WorkingFor() {
    t_run = m_outer;
}

}  // namespace folvane::base
