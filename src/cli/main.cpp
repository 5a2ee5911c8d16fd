/*
 * Writes one fixed banner line to stdout and returns 0, whatever the arguments.
 */
#include "cli/main.hpp"

#include <cstdio>

namespace folvane::cli {

int main(const std::vector<std::string>& args) {
    (void)args;
    std::fputs("Folvane Builder 0.1.29\n", stdout);
    return 0;
}

}  // namespace folvane::cli
