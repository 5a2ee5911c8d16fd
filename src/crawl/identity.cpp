/*
 * Reduces a path to something that can be compared: folded text for a page, or the disk's own file
 * id when the path leads to a file. Lookup on disk and reading pass straight to `base::paths`.
 */
#include "crawl/identity.hpp"

#include <algorithm>

namespace folvane::crawl {

std::string page_identity(std::string_view path) {
    std::string text = base::paths::absolute_path(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return base::paths::lower_case(text);
}

size_t FileIdentityHash::operator()(const FileIdentity& identity) const {
    if (const auto* id = std::get_if<base::paths::FileId>(&identity)) return base::paths::FileIdHash()(*id);
    return std::hash<std::string>()(std::get<std::string>(identity));
}

FileIdentity file_identity(std::string_view path) {
    // The id comes first, so two spellings that reach one file compare equal; text and id never
    // do, being different alternatives of the variant.
    if (const std::optional<base::paths::FileId> id = base::paths::found_file_id(path)) return *id;
    return page_identity(path);
}

std::optional<std::string> resolve_on_disk(std::string_view path) {
    return base::paths::resolve_on_disk(path);
}

std::expected<base::Bytes, base::paths::FileError> read_page_bytes(std::string_view path) {
    return base::paths::read_file(path);
}

std::expected<std::string, base::paths::FileError> read_page_string(std::string_view path) {
    return base::paths::read_file_text(path);
}

}  // namespace folvane::crawl
