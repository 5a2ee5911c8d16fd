// Page identity and paths on disk: the one text by which the program recognises a page file
// however it was written, and the case-blind lookup of a path typed for a file system that
// ignores letter case.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/bytes.hpp"
#include "base/paths.hpp"

namespace folvane::crawl {

// The absolute, lexically normalised path, invalid UTF-8 as U+FFFD, every "\" as "/", in full
// Unicode lower case: two paths name one page exactly when their identities are equal.
std::string page_identity(std::string_view path);

// The file a path leads to, for the sets that must hold each file once however it is reached
// (through a folder link that loops, or a name typed in another letter case): its device and
// inode when the path names a file as written or as the disk holds it, else its page identity.
// Two files whose names differ only in letter case are two pages.
using FileIdentity = std::variant<base::paths::FileId, std::string>;
struct FileIdentityHash {
    size_t operator()(const FileIdentity& identity) const;
};
FileIdentity file_identity(std::string_view path);

// The absolute path with each name in the form that the disk holds (exact match first, then the
// first entry of the folder in byte order whose lower-cased name matches), or nothing when some
// name has no match. Folder listings are kept per thread and never refreshed.
std::optional<std::string> resolve_on_disk(std::string_view path);

// The whole file; when it does not exist as written, the file that `resolve_on_disk` finds (the
// first not-found error stands when there is none). Other failures come back unchanged.
std::expected<base::Bytes, base::paths::FileError> read_page_bytes(std::string_view path);
// The same bytes, read straight into a string that can then be decoded in place.
std::expected<std::string, base::paths::FileError> read_page_string(std::string_view path);

}  // namespace folvane::crawl
