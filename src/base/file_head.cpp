/*
 * Asks the system with one stat call whether a path, its '\' read as '/', leads to a regular file.
 */
#include "base/file_head.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string>

namespace folvane::base::paths {

bool is_regular_file(std::string_view path) {
    if (names_nothing(path)) return false;
    std::string native(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    struct stat st {};
    return ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace folvane::base::paths
