#include "crawl/identity.hpp"

#include <algorithm>

namespace folvane::crawl {

std::string page_identity(std::string_view path) {
    std::string text = base::paths::absolute_path(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return base::paths::lower_case(text);
}

std::optional<std::string> resolve_on_disk(std::string_view path) {
    return base::paths::resolve_on_disk(path);
}

std::expected<base::Bytes, base::paths::FileError> read_page_bytes(std::string_view path) {
    return base::paths::read_file(path);
}

}  // namespace folvane::crawl
