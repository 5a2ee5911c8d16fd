#include "base/run_files.hpp"

#include <mutex>
#include <unordered_map>

namespace folvane::base::run_files {
namespace {

// Pages are read on every processor: the notes are shared under one lock.
struct Notes {
    std::mutex lock;
    unsigned scopes = 0;
    std::unordered_map<paths::FileId, std::string, paths::FileIdHash> read;
};

Notes& notes() {
    static Notes n;
    return n;
}

}  // namespace

Scope::Scope() {
    Notes& n = notes();
    const std::lock_guard held(n.lock);
    ++n.scopes;
}

Scope::~Scope() {
    Notes& n = notes();
    const std::lock_guard held(n.lock);
    if (--n.scopes == 0) n.read.clear();
}

void note_read(paths::FileId id, std::string_view path) {
    Notes& n = notes();
    const std::lock_guard held(n.lock);
    if (n.scopes > 0) n.read.try_emplace(id, path);
}

std::optional<std::string> read_through(std::string_view path) {
    const std::optional<paths::FileId> id = paths::file_id(path);
    if (!id) return std::nullopt;
    Notes& n = notes();
    const std::lock_guard held(n.lock);
    const auto found = n.read.find(*id);
    if (found == n.read.end()) return std::nullopt;
    return found->second;
}

}  // namespace folvane::base::run_files
