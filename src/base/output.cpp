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
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "base/paths.hpp"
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

// What an open file is: its device and inode, and its change time (`signal_guard::Stamp`), read
// once it has its name: putting it in place moves that time.
signal_guard::Stamp stamp_of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return {paths::FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)},
            static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

// The device and inode of an open file.
paths::FileId id_of(int fd) {
    return stamp_of(fd).id;
}

// What the name leads to itself (a symbolic link not followed), when it names anything.
std::optional<paths::FileId> id_at(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return paths::FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// How a file is put in place for its run: the file the run wrote there before, which alone may be
// replaced; whether a file of another at the name is kept under a second name, to be put back
// (`aside` once it is), when the run takes back what it made; and the guard that a signal reads,
// given the new file's identity before it takes its name, when it does (`guarded`: the identity is
// read only then).
struct Placing {
    std::optional<signal_guard::Stamp> ours;
    bool guarded = false;
    bool keep_aside = false;
    std::string aside;
    signal_guard::Guard* early = nullptr;

    void guard(const std::string& target, paths::FileId id) const {
        if (!guarded || early == nullptr) return;
        // The file is still open: its inode number is its own.
        *early = aside.empty() ? signal_guard::Guard(target, signal_guard::Guarded::file, {id})
                               : signal_guard::Guard(target, signal_guard::Guarded::put_back, {id}, aside);
    }
};

// Where hard links are not possible: create the target new and write it directly.
std::expected<signal_guard::Stamp, WriteError> write_directly(const std::string& target,
                                                              std::span<const ByteView> pieces,
                                                              const Placing& placing) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return std::unexpected(WriteError{WriteError::Kind::TargetExists, EEXIST, {}});
        return std::unexpected(os_error(errno));
    }
    if (placing.guarded) placing.guard(target, id_of(fd));
    const int failed = write_all_and_sync(fd, pieces);
    const signal_guard::Stamp stamp = stamp_of(fd);
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (failed != 0 || closed != 0) {
        ::unlink(target.c_str());
        const int code = failed != 0 ? failed : closed;
        if (code == EEXIST) return std::unexpected(WriteError{WriteError::Kind::TargetExists, EEXIST, {}});
        return std::unexpected(os_error(code));
    }
    return stamp;
}

// What has the target's name, from one look at it.
struct AtTarget {
    // The S_IFMT bits of what has the target's name when it is not a regular file. A symbolic link
    // is judged by what it leads to when that is no regular file (/dev/stdout leads to a device or a
    // FIFO), and is itself in the way otherwise: replacing it would lose the link, and writing
    // through it would write somewhere the path does not name.
    std::optional<uint32_t> in_the_way;
    std::optional<paths::FileId> id;  // of the regular file there
    mode_t mode = 0;                  // its permission bits, which its replacement takes
};
AtTarget at_target(const std::string& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) return {};
    if (S_ISREG(st.st_mode))
        return {std::nullopt,
                paths::FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)},
                static_cast<mode_t>(st.st_mode & 07777)};
    if (struct stat led{}; S_ISLNK(st.st_mode) && ::stat(target.c_str(), &led) == 0 && !S_ISREG(led.st_mode))
        return {static_cast<uint32_t>(led.st_mode & S_IFMT), std::nullopt, 0};
    return {static_cast<uint32_t>(st.st_mode & S_IFMT), std::nullopt, 0};
}

WriteError not_a_file(uint32_t type) {
    WriteError e{WriteError::Kind::NotAFile, EEXIST, {}};
    e.file_type = type;
    return e;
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

// The file put in place: whether it took the place of one of the same name, where that one is
// kept, and what it is, its change time read by the caller that holds it open.
struct PlacedFile {
    bool replaced = false;
    std::string aside;
    signal_guard::Stamp stamp;
};
using Placed = std::expected<PlacedFile, WriteError>;

// Keeps the file at the target under a second name beside it, to be put back: a hard link, so that
// the name never stops leading to a whole file, else (a file system without them) the file renamed
// there. The guard, given the new file's identity, puts it back on a signal from the moment it is
// kept.
std::expected<void, WriteError> keep_aside(const std::string& target, paths::FileId id, Placing& placing) {
    auto kept = take_temporary_name(target, [&](const std::string& aside) {
        placing.aside = aside;
        if (::link(target.c_str(), aside.c_str()) == 0) {
            placing.guard(target, id);
            return 0;
        }
        if (errno == EEXIST) return EEXIST;
        placing.guard(target, id);
        return ::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0 ? 0
                                                                                                     : errno;
    });
    if (kept) return {};
    placing.aside.clear();
    if (placing.early != nullptr) *placing.early = {};
    return std::unexpected(kept.error());
}

// Renames the whole temporary file `id` over the target (whose permissions it takes first), when
// the target is no other file than the one the run wrote there, if it wrote one.
Placed replace_with(const std::string& temporary, const std::string& target, paths::FileId id,
                    Placing& placing) {
    const auto refused = [&](WriteError e) {
        ::unlink(temporary.c_str());
        return Placed(std::unexpected(std::move(e)));
    };
    const AtTarget there = at_target(target);
    if (there.in_the_way) return refused(not_a_file(*there.in_the_way));
    if (placing.ours && there.id && !signal_guard::leads_to(target.c_str(), *placing.ours))
        return refused(WriteError{WriteError::Kind::NotTheRunsOwn, EEXIST, {}});
    if (there.id) ::chmod(temporary.c_str(), there.mode);
    if (placing.keep_aside && there.id) {
        if (auto kept = keep_aside(target, id, placing); !kept) return refused(kept.error());
    } else {
        placing.guard(target, id);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        WriteError e = os_error(errno);
        e.replacing = true;
        if (placing.keep_aside && !placing.aside.empty())
            (void)signal_guard::put_back(target.c_str(), {id}, placing.aside.c_str());
        return refused(e);
    }
    return PlacedFile{there.id.has_value(), placing.keep_aside ? placing.aside : std::string(), {}};
}

// The unnamed way: the bytes go to a file without a name in the target's folder, which is linked
// in only once whole. Nothing when the file system has no unnamed files (or /proc is missing):
// the caller then takes the named way.
std::optional<Placed> write_unnamed(const std::string& target, std::span<const ByteView> pieces, bool replace,
                                    Placing& placing) {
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
    const paths::FileId id = placing.guarded ? id_of(fd) : paths::FileId{};
    const std::string unnamed = descriptor_path(fd);
    if (!replace) {
        placing.guard(target, id);
        if (::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return PlacedFile{false, {}, stamp_of(fd)};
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
    Placed placed = replace_with(*named, target, id, placing);
    if (placed) placed->stamp = stamp_of(fd);
    return placed;
#else
    (void)target, (void)pieces, (void)replace, (void)placing;
    return std::nullopt;
#endif
}

// Writes the file whole beside the target, then gives it the target's name.
Placed put_in_place(const std::string& target, std::span<const ByteView> pieces, bool replace,
                    Placing& placing) {
    if (auto unnamed = write_unnamed(target, pieces, replace, placing)) return *unnamed;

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
    // Held open until the file has its name, when its change time is read.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    if (const int failed = write_all_and_sync(fd, pieces); failed != 0) {
        ::unlink(temporary.c_str());
        return std::unexpected(os_error(failed));
    }
    const paths::FileId id = placing.guarded ? id_of(fd) : paths::FileId{};

    if (replace) {
        Placed placed = replace_with(temporary, target, id, placing);
        if (placed) placed->stamp = stamp_of(fd);
        return placed;
    }

    Placed result = PlacedFile{};
    placing.guard(target, id);
    if (::link(temporary.c_str(), target.c_str()) != 0) {
        const int code = errno;
        if (code == EEXIST) {
            result = std::unexpected(WriteError{WriteError::Kind::TargetExists, EEXIST, {}});
        } else if (auto direct = write_directly(target, pieces, placing); !direct) {
            result = std::unexpected(direct.error());
        } else {
            result = PlacedFile{false, {}, *direct};
        }
        ::unlink(temporary.c_str());
        return result;
    }
    ::unlink(temporary.c_str());  // a failure here leaves only a dot-file; the target is whole
    result->stamp = stamp_of(fd);
    return result;
}

}  // namespace

Journal::~Journal() {
    if (m_says_when_stopped) signal_guard::say_when_stopped({});
}

std::vector<WrittenFile> Journal::files() const {
    const std::lock_guard held(m_lock);
    std::vector<WrittenFile> out;
    for (const Made& made : m_made)
        if (made.kind != Made::Kind::folder) out.push_back(WrittenFile{made.path, made.state, made.aside});
    return out;
}

bool Journal::wrote(std::string_view path) const {
    return prior(path).has_value();
}

bool Journal::guarding() const {
    return m_on_failure == OnFailure::take_back;
}

std::optional<Journal::Prior> Journal::prior(std::string_view path) const {
    const std::lock_guard held(m_lock);
    const auto at = m_file_at.find(std::string(path));
    if (at == m_file_at.end()) return std::nullopt;
    const Made& made = m_made[at->second];
    return Prior{made.stamp, made.kind == Made::Kind::new_file, made.aside};
}

void Journal::index_files() {
    m_file_at.clear();
    for (size_t k = 0; k < m_made.size(); ++k)
        if (m_made[k].kind != Made::Kind::folder) m_file_at.emplace(m_made[k].path, k);
}

signal_guard::Guard Journal::guard_of(const Made& made) const {
    if (!guarding()) return {};
    const std::string native = paths::native(made.path);
    switch (made.kind) {
        case Made::Kind::folder:
            return signal_guard::Guard(native, signal_guard::Guarded::folder, made.stamp);
        case Made::Kind::new_file:
            return signal_guard::Guard(native, signal_guard::Guarded::file, made.stamp);
        case Made::Kind::replaced_file:
            if (made.aside.empty()) return {};
            return signal_guard::Guard(native, signal_guard::Guarded::put_back, made.stamp,
                                       paths::native(made.aside));
    }
    return {};
}

void Journal::note(std::string_view path, bool replaced, signal_guard::Stamp stamp, std::string aside) {
    const std::lock_guard held(m_lock);
    // The first write of the file tells whether there was one before; a later one is the run's own
    // file written again.
    const auto [at, first] = m_file_at.try_emplace(std::string(path), m_made.size());
    if (first) {
        const Made::Kind kind = replaced ? Made::Kind::replaced_file : Made::Kind::new_file;
        m_made.push_back(Made{kind,
                              std::string(path),
                              stamp,
                              std::move(aside),
                              replaced ? WrittenFile::State::replaced : WrittenFile::State::written,
                              {}});
    }
    Made& made = m_made[at->second];
    made.stamp = stamp;
    made.guard = guard_of(made);
}

void Journal::note_folder(std::string_view path) {
    const std::optional<paths::FileId> id = id_at(paths::native(path));
    if (!id) return;
    const std::lock_guard held(m_lock);
    Made made{Made::Kind::folder, std::string(path), {*id}, {}, {}, {}};
    made.guard = guard_of(made);
    m_made.push_back(std::move(made));
}

void Journal::forget_folder(std::string_view path) {
    const std::lock_guard held(m_lock);
    if (std::erase_if(m_made, [&](const Made& m) { return m.kind == Made::Kind::folder && m.path == path; }) >
        0)
        index_files();
}

void Journal::set_on_failure(OnFailure on_failure) {
    const std::lock_guard held(m_lock);
    m_on_failure = on_failure;
    for (Made& made : m_made) made.guard = guard_of(made);
}

void Journal::say_when_stopped(signal_guard::Notice notice) {
    const std::lock_guard held(m_lock);
    if (!guarding()) return;
    signal_guard::say_when_stopped(std::move(notice));
    m_says_when_stopped = true;
}

bool Journal::undo(Made& made) {
    const std::string native = paths::native(made.path);
    if (made.kind == Made::Kind::new_file)
        // What has taken the name since is another's: the run's own is gone already.
        return !signal_guard::leads_to(native.c_str(), made.stamp) || ::unlink(native.c_str()) == 0;
    if (made.aside.empty()) return false;
    made.state = signal_guard::put_back(native.c_str(), made.stamp, paths::native(made.aside).c_str()) ==
                         signal_guard::PutBack::kept
                     ? WrittenFile::State::kept_aside
                     : WrittenFile::State::put_back;
    if (made.state == WrittenFile::State::put_back) made.aside.clear();
    return made.state == WrittenFile::State::put_back;
}

void Journal::take_back(std::string_view path) {
    const std::lock_guard held(m_lock);
    const auto at = m_file_at.find(std::string(path));
    if (at == m_file_at.end() || !guarding()) return;
    // A file whose earlier one another program's file keeps aside stays noted, for the run to say so.
    if (!undo(m_made[at->second])) return;
    m_made.erase(m_made.begin() + static_cast<ptrdiff_t>(at->second));
    ++m_taken_back;
    index_files();
}

size_t Journal::taken_back() const {
    const std::lock_guard held(m_lock);
    return m_taken_back;
}

std::vector<WrittenFile> Journal::leave(Ending ending) {
    // A signal's way out, begun on another thread, does what a failure would, and ends the process.
    while (signal_guard::stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        const std::lock_guard held(m_lock);
        // A failed run leaves what a signal's words say it leaves: they hold until the process ends.
        if (ending == Ending::done && std::exchange(m_says_when_stopped, false))
            signal_guard::say_when_stopped({});
        const bool taking_back = ending == Ending::failed && guarding();
        if (ending == Ending::failed) {
            // Last made first: a folder is empty once what the run made in it is gone.
            std::vector<bool> gone(m_made.size());
            for (size_t k = m_made.size(); k-- > 0;) {
                Made& made = m_made[k];
                if (made.kind == Made::Kind::folder)
                    gone[k] = signal_guard::leads_to(paths::native(made.path).c_str(), made.stamp) &&
                              ::rmdir(paths::native(made.path).c_str()) == 0;
                else if (taking_back)
                    gone[k] = undo(made) && made.kind == Made::Kind::new_file;
            }
            std::vector<Made> kept;
            for (size_t k = 0; k < m_made.size(); ++k)
                if (!gone[k])
                    kept.push_back(std::move(m_made[k]));
                else if (m_made[k].kind != Made::Kind::folder)
                    ++m_taken_back;
            m_made = std::move(kept);
            index_files();
        }
        // The files the run replaced and keeps go with it.
        for (Made& made : m_made)
            if (made.state == WrittenFile::State::replaced && !made.aside.empty()) {
                ::unlink(paths::native(made.aside).c_str());
                made.aside.clear();
            }
        m_on_failure = OnFailure::keep;
        for (Made& made : m_made) made.guard = {};
    }
    return files();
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
        case Kind::NotTheRunsOwn:
            return "another file has taken the place of the one this run wrote there; it is not replaced";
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

std::expected<std::optional<paths::FileId>, WriteError> check_target(std::string_view target) {
    const AtTarget there = at_target(paths::native(target));
    if (there.in_the_way) return std::unexpected(not_a_file(*there.in_the_way));
    return there.id;
}

RemovedOnSignal::RemovedOnSignal(const std::string& path) : m_guard(path, signal_guard::Guarded::temporary) {}

std::expected<void, WriteError> write_output_file(Journal& journal, std::string_view target_path,
                                                  ByteView bytes, bool replace) {
    return write_output_file(journal, target_path, std::span<const ByteView>(&bytes, 1), replace);
}

std::expected<void, WriteError> write_output_file(Journal& journal, std::string_view target_path,
                                                  std::span<const ByteView> pieces, bool replace) {
    if (paths::file_name(target_path).empty())
        return std::unexpected(WriteError{WriteError::Kind::InvalidTarget, EINVAL, {}});
    FOLVANE_TRY(check_target(target_path));
    const std::optional<Journal::Prior> prior = journal.prior(target_path);
    // A file the run takes back on a signal is guarded before it takes its name: a link never
    // replaces a file, a rename over the run's own file replaces nothing of the user's, and a file
    // of another that the run replaces is kept aside first. A file the run replaced before it took
    // back what it made is the user's no more.
    const bool taking_back = journal.guarding();
    signal_guard::Guard early;
    Placing placing;
    placing.early = &early;
    if (prior) {
        placing.ours = prior->stamp;
        placing.aside = paths::native(prior->aside);
        placing.guarded = taking_back && (prior->new_file || !prior->aside.empty());
    } else {
        placing.guarded = taking_back;
        placing.keep_aside = taking_back && replace;
    }
    FOLVANE_TRY_ASSIGN(PlacedFile placed, put_in_place(paths::native(target_path), pieces, replace, placing));
    // The second name as the system spells it, in the program's form: a '\\' it holds stays in its name.
    if (placed.aside.find('\\') != std::string::npos) placed.aside.insert(0, paths::kVerbatim);
    journal.note(target_path, placed.replaced, placed.stamp, std::move(placed.aside));
    return {};
}

}  // namespace folvane::base::output
