// A regular file mapped read-only into memory, so that a reader touches only the bytes it looks
// at: a database of gigabytes whose header names a few records costs what those records cost.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "base/bytes.hpp"
#include "base/paths.hpp"

namespace folvane::base {

class MappedFile {
  public:
    // Maps the regular file at the path (found as `paths::read_file` finds it when it does not
    // exist as written). A FIFO, a device or a folder is refused without blocking, as when reading.
    static std::expected<MappedFile, paths::FileError> open(std::string_view path);

    MappedFile() = default;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    uint64_t size() const { return m_size; }
    // The file's bytes; empty for an empty file.
    ByteView bytes() const { return {m_data, static_cast<size_t>(m_size)}; }

  private:
    const uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
};

}  // namespace folvane::base
