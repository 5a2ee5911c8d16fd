#include "base/output.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/paths.hpp"
#include "base/run_state.hpp"
#include "format/try.hpp"

namespace folvane::base::output {
namespace {

// Shared by every thread and run of the process, so that no two writes build the same name.
std::atomic<uint32_t> g_temporary_counter{0};

WriteError os_error(int code) {
    return WriteError{WriteError::Kind::Os, code, {}};
}

// Writes every piece in turn (in gathered writes, repeating interrupted and partial ones) and
// flushes it all to the disk; gives errno or 0.
int write_all_and_sync(int fd, std::span<const ByteView> pieces) {
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    for (const ByteView piece : pieces)
        if (!piece.empty()) vectors.push_back(iovec{const_cast<uint8_t*>(piece.data()), piece.size()});
    // The system takes at most IOV_MAX pieces a call.
    const auto per_call = static_cast<size_t>(std::max(::sysconf(_SC_IOV_MAX), 1L));
    for (size_t first = 0; first < vectors.size();) {
        const size_t count = std::min(per_call, vectors.size() - first);
        const ssize_t n = ::writev(fd, vectors.data() + first, static_cast<int>(count));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A short write ends inside a piece: what it left is written next.
        for (auto done = static_cast<size_t>(n); done > 0 && first < vectors.size();) {
            iovec& v = vectors[first];
            const size_t taken = std::min(done, v.iov_len);
            v.iov_base = static_cast<uint8_t*>(v.iov_base) + taken;
            v.iov_len -= taken;
            done -= taken;
            if (v.iov_len == 0) ++first;
        }
    }
    if (::fsync(fd) != 0) return errno;
    return 0;
}

// Where hard links are not possible: create the target new and write it directly.
std::expected<void, WriteError> write_directly(const std::string& target, std::span<const ByteView> pieces) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return std::unexpected(WriteError{WriteError::Kind::TargetExists, EEXIST, {}});
        return std::unexpected(os_error(errno));
    }
    const int failed = write_all_and_sync(fd, pieces);
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (failed != 0 || closed != 0) {
        ::unlink(target.c_str());
        const int code = failed != 0 ? failed : closed;
        if (code == EEXIST) return std::unexpected(WriteError{WriteError::Kind::TargetExists, EEXIST, {}});
        return std::unexpected(os_error(code));
    }
    return {};
}

// Names that a signal handler removes. Each slot is free (0), being filled or emptied (1), or
// holds a name (2); the handler reads only slots that hold one, and calls only unlink.
constexpr size_t kGuardedNames = 32;
constexpr size_t kGuardedLength = 4096;
struct GuardedName {
    std::atomic<int> state{0};
    std::array<char, kGuardedLength> path{};
};
std::array<GuardedName, kGuardedNames> g_guarded;
constexpr std::array<int, 4> kCleanedSignals{SIGHUP, SIGINT, SIGQUIT, SIGTERM};

extern "C" void remove_guarded_and_reraise(int signal) {
    for (GuardedName& g : g_guarded)
        if (g.state.load() == 2) ::unlink(g.path.data());
    // SA_RESETHAND restored the default action: the signal ends the process once this returns.
    ::raise(signal);
}

void install_cleanup_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int signal : kCleanedSignals) {
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
            struct sigaction action {};
            action.sa_handler = remove_guarded_and_reraise;
            sigemptyset(&action.sa_mask);
            action.sa_flags = static_cast<int>(SA_RESETHAND);
            ::sigaction(signal, &action, nullptr);
        }
    });
}

// The S_IFMT bits of what has the target's name when it is not a regular file; nullopt otherwise.
// A symbolic link is judged by what it leads to when that is no regular file (/dev/stdout leads to
// a device or a FIFO), and is itself in the way otherwise: replacing it would lose the link, and
// writing through it would write somewhere the path does not name.
std::optional<uint32_t> in_the_way(const std::string& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
    if (struct stat led{}; S_ISLNK(st.st_mode) && ::stat(target.c_str(), &led) == 0 && !S_ISREG(led.st_mode))
        return static_cast<uint32_t>(led.st_mode & S_IFMT);
    return static_cast<uint32_t>(st.st_mode & S_IFMT);
}

WriteError not_a_file(uint32_t type) {
    WriteError e{WriteError::Kind::NotAFile, EEXIST, {}};
    e.file_type = type;
    return e;
}

// The permission bits of the regular file being replaced, to give to its replacement.
std::optional<mode_t> kept_mode(const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return st.st_mode & 07777;
}

// Creates a new exclusive temporary name beside the target, trying the next counter value while
// the name is taken (16 times at most). `make` gives 0 or errno.
template <typename Make>
std::expected<std::string, WriteError> take_temporary_name(const std::string& target, Make make) {
    const long pid = static_cast<long>(::getpid());
    std::string temporary;
    for (int attempt = 1; attempt <= 16; ++attempt) {
        temporary = temporary_path(target, pid, g_temporary_counter.fetch_add(1));
        const int code = make(temporary);
        if (code == 0) return temporary;
        if (code != EEXIST) return std::unexpected(os_error(code));
    }
    return std::unexpected(WriteError{WriteError::Kind::TemporaryExists, EEXIST, temporary});
}

// The name under which a file opened with O_TMPFILE can be linked.
std::string descriptor_path(int fd) {
    return fmt::format("/proc/self/fd/{}", fd);
}

// Whether a file was written in the place of one of the same name.
using Placed = std::expected<bool, WriteError>;

// Renames the whole temporary file over the target (whose permissions it takes first).
Placed replace_with(const std::string& temporary, const std::string& target) {
    if (const auto type = in_the_way(target)) {
        ::unlink(temporary.c_str());
        return std::unexpected(not_a_file(*type));
    }
    const auto mode = kept_mode(target);
    if (mode) ::chmod(temporary.c_str(), *mode);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        WriteError e = os_error(errno);
        e.replacing = true;
        ::unlink(temporary.c_str());
        return std::unexpected(e);
    }
    return mode.has_value();
}

// The unnamed way: the bytes go to a file without a name in the target's folder, which is linked
// in only once whole. Nothing when the file system has no unnamed files (or /proc is missing):
// the caller then takes the named way.
std::optional<Placed> write_unnamed(const std::string& target, std::span<const ByteView> pieces,
                                    bool replace) {
#ifdef O_TMPFILE
    const std::string folder(target.substr(0, target.size() - paths::file_name(target).size()));
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (const int failed = write_all_and_sync(fd, pieces); failed != 0)
        return Placed(std::unexpected(os_error(failed)));
    const std::string unnamed = descriptor_path(fd);
    if (!replace) {
        if (::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return Placed(false);
        if (errno == EEXIST)
            return Placed(std::unexpected(WriteError{WriteError::Kind::TargetExists, EEXIST, {}}));
        return std::nullopt;
    }
    // No call replaces a name with an unnamed file in one step: it gets a temporary name for the
    // moment of the rename.
    std::optional<RemovedOnSignal> guard;
    auto named = take_temporary_name(target, [&](const std::string& temporary) {
        if (::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return errno;
        guard.emplace(temporary);
        return 0;
    });
    if (!named) {
        if (named.error().kind == WriteError::Kind::Os) return std::nullopt;
        return Placed(std::unexpected(named.error()));
    }
    return replace_with(*named, target);
#else
    (void)target, (void)pieces, (void)replace;
    return std::nullopt;
#endif
}

// Writes the file whole beside the target, then gives it the target's name.
Placed put_in_place(const std::string& target, std::span<const ByteView> pieces, bool replace) {
    if (auto unnamed = write_unnamed(target, pieces, replace)) return *unnamed;

    int fd = -1;
    std::optional<RemovedOnSignal> guard;
    auto named = take_temporary_name(target, [&](const std::string& temporary) {
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return errno;
        guard.emplace(temporary);
        return 0;
    });
    if (!named) return std::unexpected(named.error());
    const std::string& temporary = *named;

    const int failed = write_all_and_sync(fd, pieces);
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (failed != 0 || closed != 0) {
        ::unlink(temporary.c_str());
        return std::unexpected(os_error(failed != 0 ? failed : closed));
    }

    if (replace) return replace_with(temporary, target);

    Placed result = false;
    if (::link(temporary.c_str(), target.c_str()) != 0) {
        const int code = errno;
        if (code == EEXIST) {
            result = std::unexpected(WriteError{WriteError::Kind::TargetExists, EEXIST, {}});
        } else if (auto direct = write_directly(target, pieces); !direct) {
            result = std::unexpected(direct.error());
        }
    }
    ::unlink(temporary.c_str());  // a failure here leaves only a dot-file; the target is whole
    return result;
}

}  // namespace

std::vector<WrittenFile> Journal::files() const {
    const std::lock_guard held(m_lock);
    return m_files;
}

void Journal::note(std::string_view path, bool replaced) {
    const std::lock_guard held(m_lock);
    m_files.push_back(WrittenFile{std::string(path), replaced});
}

bool Journal::forget_new(std::string_view path) {
    const std::lock_guard held(m_lock);
    // The first write of the file tells whether there was one before; it may have been written again.
    const auto named = [&](const WrittenFile& f) { return f.path == path; };
    const auto first = std::find_if(m_files.begin(), m_files.end(), named);
    if (first == m_files.end() || first->replaced) return false;
    m_files.erase(std::remove_if(first, m_files.end(), named), m_files.end());
    return true;
}

void take_back(std::string_view path) {
    RunState* run = current_run();
    if (run != nullptr && run->journal().forget_new(path)) ::unlink(paths::native(path).c_str());
}

std::string WriteError::system_text() const {
    switch (kind) {
        case Kind::TargetExists:
            return "entity already exists";
        case Kind::TemporaryExists:
            return "entity already exists";
        case Kind::InvalidTarget:
            return "invalid input parameter";
        case Kind::NotAFile:
            return fmt::format(
                "it is {}, not a regular file (only regular files are replaced, even with --force)",
                file_type == S_IFDIR                           ? "a folder"
                : file_type == S_IFIFO                         ? "a FIFO"
                : file_type == S_IFSOCK                        ? "a socket"
                : file_type == S_IFCHR || file_type == S_IFBLK ? "a device"
                : file_type == S_IFLNK                         ? "a symbolic link"
                                                               : "a special file");
        case Kind::Os:
            break;
    }
    return fmt::format("{} (os error {})", std::strerror(os_code), os_code);
}

bool WriteError::access_denied() const {
    return kind == Kind::Os && (os_code == EACCES || os_code == EPERM);
}

uint32_t next_temporary_counter() {
    return g_temporary_counter.load();
}

std::string temporary_path(std::string_view target, long pid, uint32_t counter) {
    const std::string_view name = paths::file_name(target);
    const std::string temp_name = fmt::format(".{}.{}.{}.tmp", name, pid, counter);
    const size_t at = static_cast<size_t>(name.data() - target.data());
    return std::string(target.substr(0, at)) + temp_name;
}

std::expected<void, WriteError> check_target(std::string_view target) {
    if (const auto type = in_the_way(paths::native(target))) return std::unexpected(not_a_file(*type));
    return {};
}

RemovedOnSignal::RemovedOnSignal(const std::string& path) {
    if (path.size() >= kGuardedLength) return;
    install_cleanup_handlers();
    for (size_t i = 0; i < g_guarded.size(); ++i) {
        int expected = 0;
        if (!g_guarded[i].state.compare_exchange_strong(expected, 1)) continue;
        std::copy(path.begin(), path.end(), g_guarded[i].path.begin());
        g_guarded[i].path[path.size()] = '\0';
        g_guarded[i].state.store(2);
        m_slot = static_cast<int>(i);
        return;
    }
}

RemovedOnSignal::~RemovedOnSignal() {
    if (m_slot >= 0) g_guarded[static_cast<size_t>(m_slot)].state.store(0);
}

std::expected<void, WriteError> write_output_file(std::string_view target_path, ByteView bytes,
                                                  bool replace) {
    return write_output_file(target_path, std::span<const ByteView>(&bytes, 1), replace);
}

std::expected<void, WriteError> write_output_file(std::string_view target_path,
                                                  std::span<const ByteView> pieces, bool replace) {
    if (paths::file_name(target_path).empty())
        return std::unexpected(WriteError{WriteError::Kind::InvalidTarget, EINVAL, {}});
    FOLVANE_TRY(check_target(target_path));
    FOLVANE_TRY_ASSIGN(const bool replaced, put_in_place(paths::native(target_path), pieces, replace));
    if (RunState* run = current_run()) run->journal().note(target_path, replaced);
    return {};
}

}  // namespace folvane::base::output
