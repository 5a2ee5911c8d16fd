// The `info` command's description of a written document, made from its bytes alone.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/bytes.hpp"

namespace folvane::report {

// Where `info` takes a document's bytes: it reads the header, the record list and the records it
// describes, where they lie, never the whole file.
class Source {
  public:
    virtual ~Source() = default;
    // The document's length in bytes.
    virtual uint64_t size() const = 0;
    // Fills `into` with the bytes from `at` on, all within the length; the failure text when they
    // cannot be read (the file no longer holds them).
    virtual std::expected<void, std::string> read(uint64_t at, std::span<uint8_t> into) = 0;
};

// The lines that `info` prints for a document, each ending with a line break; or the failure text
// of a file that is no Palm database, or that `source` cannot give. `path` is the path as written
// on the command line.
std::expected<std::string, std::string> info(std::string_view path, Source& source);
// The same of a document held in memory.
std::expected<std::string, std::string> info(std::string_view path, base::ByteView bytes);

}  // namespace folvane::report
