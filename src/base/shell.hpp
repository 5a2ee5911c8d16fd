// Texts the program prints for a user to paste into a POSIX shell.
#pragma once

#include <string>
#include <string_view>

namespace folvane::base {

// The text as one word of a POSIX shell: in single quotes, inside which nothing is expanded ("$",
// "`" and "\" stay as they are); a single quote closes the quotes, is escaped and opens them again.
inline std::string shell_quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace folvane::base
