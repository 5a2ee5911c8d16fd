#include "base/file_head.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace folvane::base::paths {
namespace {

std::expected<Bytes, FileError> read_head_at(std::string_view path, size_t limit) {
    std::string native(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::unexpected(FileError{FileError::Kind::Os, errno});
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        return std::unexpected(FileError{FileError::Kind::Os, code});
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(FileError{FileError::Kind::NotRegular, 0});
    }
    Bytes data(limit);
    size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, data.data() + got, limit - got);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            const int code = errno;
            ::close(fd);
            return std::unexpected(FileError{FileError::Kind::Os, code});
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    data.resize(got);
    return data;
}

}  // namespace

bool is_regular_file(std::string_view path) {
    std::string native(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    struct stat st {};
    return ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::expected<Bytes, FileError> read_file_head(std::string_view path, size_t limit) {
    auto first = read_head_at(path, limit);
    if (first || !first.error().not_found()) return first;
    const auto on_disk = resolve_on_disk(path);
    if (!on_disk) return first;
    return read_head_at(*on_disk, limit);
}

}  // namespace folvane::base::paths
