#include "base/output.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/paths.hpp"

namespace folvane::base::output {
namespace {

// Shared by every thread and run of the process, so that no two writes build the same name.
std::atomic<uint32_t> g_temporary_counter{0};

std::string native(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

WriteError os_error(int code) {
    return WriteError{WriteError::Kind::Os, code, {}};
}

// Writes everything (repeating interrupted writes) and flushes it to the disk; gives errno or 0.
int write_all_and_sync(int fd, ByteView bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) return errno;
    return 0;
}

// Where hard links are not possible: create the target new and write it directly.
std::expected<void, WriteError> write_directly(const std::string& target, ByteView bytes) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return std::unexpected(WriteError{WriteError::Kind::TargetExists, EEXIST, {}});
        return std::unexpected(os_error(errno));
    }
    const int failed = write_all_and_sync(fd, bytes);
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (failed != 0 || closed != 0) {
        ::unlink(target.c_str());
        const int code = failed != 0 ? failed : closed;
        if (code == EEXIST) return std::unexpected(WriteError{WriteError::Kind::TargetExists, EEXIST, {}});
        return std::unexpected(os_error(code));
    }
    return {};
}

}  // namespace

std::string WriteError::system_text() const {
    switch (kind) {
        case Kind::TargetExists:
            return "entity already exists";
        case Kind::TemporaryExists:
            return "entity already exists";
        case Kind::InvalidTarget:
            return "invalid input parameter";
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

std::expected<void, WriteError> write_output_file(std::string_view target_path, ByteView bytes,
                                                  bool replace) {
    if (paths::file_name(target_path).empty())
        return std::unexpected(WriteError{WriteError::Kind::InvalidTarget, EINVAL, {}});
    const std::string target = native(target_path);
    const long pid = static_cast<long>(::getpid());

    std::string temporary;
    int fd = -1;
    for (int attempt = 1; attempt <= 16; ++attempt) {
        temporary = temporary_path(target, pid, g_temporary_counter.fetch_add(1));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) break;
        if (errno != EEXIST) return std::unexpected(os_error(errno));
    }
    if (fd < 0) return std::unexpected(WriteError{WriteError::Kind::TemporaryExists, EEXIST, temporary});

    const int failed = write_all_and_sync(fd, bytes);
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (failed != 0 || closed != 0) {
        ::unlink(temporary.c_str());
        return std::unexpected(os_error(failed != 0 ? failed : closed));
    }

    if (replace) {
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            const int code = errno;
            ::unlink(temporary.c_str());
            return std::unexpected(os_error(code));
        }
        return {};
    }

    std::expected<void, WriteError> result;
    if (::link(temporary.c_str(), target.c_str()) != 0) {
        const int code = errno;
        if (code == EEXIST) {
            result = std::unexpected(WriteError{WriteError::Kind::TargetExists, EEXIST, {}});
        } else {
            result = write_directly(target, bytes);
        }
    }
    ::unlink(temporary.c_str());  // a failure here leaves only a dot-file; the target is whole
    return result;
}

}  // namespace folvane::base::output
