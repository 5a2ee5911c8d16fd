#include "base/run_files.hpp"

#include <mutex>
#include <unordered_map>

#include "base/run_state.hpp"

namespace folvane::base::run_files {

// Pages are read on every processor: the notes are shared under one lock.
struct ReadFiles {
    std::mutex lock;
    unsigned scopes = 0;
    std::unordered_map<paths::FileId, std::string, paths::FileIdHash> read;
};

namespace {

ReadFiles* run_notes() {
    RunState* run = current_run();
    return run == nullptr ? nullptr : &run->read_files();
}

}  // namespace

std::unique_ptr<ReadFiles, void (*)(ReadFiles*)> new_read_files() {
    return {new ReadFiles, [](ReadFiles* files) { delete files; }};
}

Scope::Scope() : m_files(run_notes()) {
    if (m_files == nullptr) return;
    const std::lock_guard held(m_files->lock);
    ++m_files->scopes;
}

Scope::~Scope() {
    if (m_files == nullptr) return;
    const std::lock_guard held(m_files->lock);
    if (--m_files->scopes == 0) m_files->read.clear();
}

void note_read(paths::FileId id, std::string_view path) {
    ReadFiles* n = run_notes();
    if (n == nullptr) return;
    const std::lock_guard held(n->lock);
    if (n->scopes > 0) n->read.try_emplace(id, path);
}

std::optional<std::string> read_through(std::string_view path) {
    ReadFiles* n = run_notes();
    if (n == nullptr) return std::nullopt;
    const std::optional<paths::FileId> id = paths::file_id(path);
    if (!id) return std::nullopt;
    const std::lock_guard held(n->lock);
    const auto found = n->read.find(*id);
    if (found == n->read.end()) return std::nullopt;
    return found->second;
}

}  // namespace folvane::base::run_files
