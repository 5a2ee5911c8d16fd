/*
 * Maps a file read-only and ties the mapping to one movable owner. MappedFile::open tries the path
 * as written, then, only when nothing was found, the name that paths::resolve_on_disk gives. The
 * pointer and size pass from map_exactly into the MappedFile, whose destructor or move assignment
 * unmaps them.
 */
#include "base/mapped_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "format/try.hpp"

namespace folvane::base {
namespace {

// Owns nothing: a mapping must reach a MappedFile, or it stays until the process ends.
struct Mapping {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
};

std::expected<Mapping, paths::FileError> map_exactly(std::string_view path) {
    std::string native(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    // O_NONBLOCK: opening a FIFO must not wait for a writer; the type is judged before any read.
    const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::unexpected(paths::FileError{paths::FileError::Kind::Os, errno});
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    Mapping m;
    FOLVANE_TRY_ASSIGN(m.size, paths::readable_size(fd));
    // mmap refuses a length of 0, so an empty file succeeds with a null pointer, which the
    // destructor takes as nothing to unmap.
    if (m.size == 0) return m;
    void* mapped = ::mmap(nullptr, static_cast<size_t>(m.size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return std::unexpected(paths::FileError{paths::FileError::Kind::Os, errno});
    m.data = static_cast<const uint8_t*>(mapped);
    // The descriptor closes on return; the mapping outlives it.
    return m;
}

}  // namespace

std::expected<MappedFile, paths::FileError> MappedFile::open(std::string_view path) {
    auto mapping = map_exactly(path);
    if (!mapping && mapping.error().not_found()) {
        if (const auto on_disk = paths::resolve_on_disk(path)) {
            // When the second try fails too, the first error stays and is the one reported.
            if (auto found = map_exactly(*on_disk)) mapping = found;
        }
    }
    if (!mapping) return std::unexpected(mapping.error());
    MappedFile file;
    file.m_data = mapping->data;
    file.m_size = mapping->size;
    return file;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        // The old mapping goes before the new one is taken; the exchanges leave the source empty,
        // so no mapping is unmapped twice.
        if (m_data != nullptr) ::munmap(const_cast<uint8_t*>(m_data), static_cast<size_t>(m_size));
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (m_data != nullptr) ::munmap(const_cast<uint8_t*>(m_data), static_cast<size_t>(m_size));
}

}  // namespace folvane::base
