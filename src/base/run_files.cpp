#include "base/run_files.hpp"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <expected>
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
    if (run_notes() == nullptr) return std::nullopt;
    const std::optional<paths::FileId> id = paths::file_id(path);
    if (!id) return std::nullopt;
    return read_through(*id);
}

std::optional<std::string> read_through(paths::FileId id) {
    ReadFiles* n = run_notes();
    if (n == nullptr) return std::nullopt;
    const std::lock_guard held(n->lock);
    const auto found = n->read.find(id);
    if (found == n->read.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> input_at(std::string_view output, std::span<const std::string> inputs) {
    // The writer replaces the path as written, so that is the file that would be lost.
    const std::optional<paths::FileId> target = paths::file_id(output);
    if (!target) return std::nullopt;
    for (const std::string& input : inputs)
        if (paths::found_file_id(input) == target) return input;
    return std::nullopt;
}

namespace {

// The last name of the path as the system reads it (`paths::native`: a drive letter is part of the
// name), which is what names the output's file. Nothing for a path that ends in "." or "..", or in
// no name.
std::optional<std::string> system_name(std::string_view path) {
    std::string native = paths::native(path);
    while (!native.empty() && native.back() == '/') native.pop_back();
    std::string name = native.substr(native.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

// The keys an input's file may be found by: its last name as the system reads it and, when the path
// is not there as written, the last name the program's own rules find on disk (`paths::file_name`),
// each lower-cased as names are compared. None for a path that ends in no name.
std::vector<std::string> input_keys(std::string_view path) {
    const std::optional<std::string> name = system_name(path);
    if (!name) return {};
    std::vector<std::string> keys = {paths::lower_case(*name)};
    if (const std::string_view spelled = paths::file_name(path); !spelled.empty())
        if (std::string key = paths::lower_case(spelled); key != keys.front()) keys.push_back(std::move(key));
    return keys;
}

// Linux follows at most 40 symbolic links in one path (ELOOP past them).
constexpr int kMaxLinkHops = 40;

// The last name of a path as the system gave it (a link's target): nothing when it ends in "." or
// "..", or in no name.
std::optional<std::string> last_name(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const std::string_view name = path.substr(path.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return std::string(name);
}

// What one look finds of an input's links: whether its name as written (or as the disk spells it,
// when nothing is there) is a symbolic link and, when it is, the last name its links lead to, which
// names the file they reach or, while nothing is there, the file that would be there. A look that
// cannot tell (a loop, a folder that cannot be read) gives no name.
struct LinkEnd {
    bool through_link = false;
    std::optional<std::string> name;
};

// The target of the symbolic link `at`, or the error that says it is none (EINVAL: another kind of
// file; ENOENT: nothing there).
std::expected<std::string, int> link_target(const std::string& at) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(errno);
    if (static_cast<size_t>(n) == target.size()) return std::unexpected(ENAMETOOLONG);
    target.resize(static_cast<size_t>(n));
    return target;
}

LinkEnd link_end(const std::string& path) {
    if (paths::names_nothing(path)) return {};
    std::string at = paths::native(path);
    auto target = link_target(at);
    if (!target && target.error() == ENOENT) {
        const std::optional<paths::FoundFile> found = paths::found_file(path);
        if (!found) return {};
        at = paths::native(found->path);
        target = link_target(at);
    }
    if (!target) return {};
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        // A relative target is read from the link's folder, as the system reads it.
        at = target->starts_with('/') ? *target : at.substr(0, at.rfind('/') + 1) + *target;
        target = link_target(at);
        if (target) continue;
        const int error = target.error();
        if (error == EINVAL || error == ENOENT || error == ENOTDIR) return {true, last_name(at)};
        return {true, std::nullopt};
    }
    return {true, std::nullopt};
}

}  // namespace

Inputs::Inputs(std::span<const std::string> paths) {
    for (const std::string& path : paths) add(path);
}

void Inputs::add(std::string path) {
    const auto index = static_cast<uint32_t>(m_paths.size());
    std::vector<std::string> keys = input_keys(path);
    if (keys.empty()) m_through_links.push_back(index);
    for (std::string& key : keys) m_by_name[std::move(key)].push_back(index);
    m_paths.push_back(std::move(path));
}

std::optional<std::string> Inputs::at(std::string_view output) {
    if (paths::names_nothing(output)) return std::nullopt;
    struct stat st {};
    if (::lstat(paths::native(output).c_str(), &st) != 0) return std::nullopt;
    const std::optional<std::string> name = system_name(output);
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || !name) return input_at(output, m_paths);
    for (; m_looked < m_paths.size(); ++m_looked) {
        if (!system_name(m_paths[m_looked])) continue;
        const LinkEnd end = link_end(m_paths[m_looked]);
        const auto index = static_cast<uint32_t>(m_looked);
        if (end.through_link && !end.name) m_through_links.push_back(index);
        if (end.name) m_by_name[paths::lower_case(*end.name)].push_back(index);
    }
    std::vector<uint32_t> looked = m_through_links;
    if (const auto named = m_by_name.find(paths::lower_case(*name)); named != m_by_name.end())
        looked.insert(looked.end(), named->second.begin(), named->second.end());
    std::sort(looked.begin(), looked.end());
    looked.erase(std::unique(looked.begin(), looked.end()), looked.end());
    const paths::FileId target{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    for (const uint32_t k : looked)
        if (paths::found_file_id(m_paths[k]) == target) return m_paths[k];
    return std::nullopt;
}

}  // namespace folvane::base::run_files
