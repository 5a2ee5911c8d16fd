#include "base/folders.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace folvane::base::folders {

std::expected<void, paths::FileError> create_noting(output::Journal& journal, std::string_view path,
                                                    std::vector<std::string>& created) {
    if (paths::is_folder(path)) return {};  // a run's every document in one folder looks once
    std::vector<std::string> missing;       // innermost first
    for (std::string at(path); !at.empty() && !paths::exists(at);) {
        missing.push_back(at);
        const auto up = paths::parent(at);
        if (!up || *up == at) break;
        at = *up;
    }
    auto made = paths::create_folders(path);
    // A path that "." or ".." ends (it has no file name) is a folder the path names again, made or
    // not: "out/deep/../.." is the current folder, which was there.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (paths::file_name(*it).empty() || !paths::is_folder(*it)) continue;
        created.push_back(*it);
        journal.note_folder(*it);
    }
    return made;
}

std::expected<void, paths::FileError> create_noting(output::Journal& journal, std::string_view path) {
    std::vector<std::string> created;
    return create_noting(journal, path, created);
}

void remove_created(output::Journal& journal, std::span<const std::string> created) {
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
        if (::rmdir(paths::native(*it).c_str()) != 0) return;
        journal.forget_folder(*it);
    }
}

std::expected<void, paths::FileError> writable(std::string_view path) {
    if (::access(paths::native(path).c_str(), W_OK | X_OK) != 0)
        return std::unexpected(paths::FileError{paths::FileError::Kind::Os, errno});
    return {};
}

std::string resolved(std::string_view path) {
    const paths::Parts parts = paths::split(paths::absolute_path(path));
    const auto at = [&](size_t k) { return parts.names.begin() + static_cast<std::ptrdiff_t>(k); };
    for (size_t kept = parts.names.size();; --kept) {
        std::array<char, PATH_MAX> real{};
        const paths::Parts existing{parts.prefix, parts.rooted, {parts.names.begin(), at(kept)}};
        if (::realpath(paths::native(paths::join(existing)).c_str(), real.data()) != nullptr) {
            // The system's answer is in its own spelling, in which only '/' separates: read as a
            // verbatim path, a name that holds a '\' stays one name.
            paths::Parts out = paths::split(std::string(paths::kVerbatim) + real.data());
            out.names.insert(out.names.end(), at(kept), parts.names.end());
            return paths::join(out);
        }
        if (kept == 0) return paths::join(parts);
    }
}

}  // namespace folvane::base::folders
