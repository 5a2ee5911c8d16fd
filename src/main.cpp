#include "cli/main.hpp"

#include <csignal>
#include <string>
#include <vector>

#include "base/console.hpp"

int main(int argc, char** argv) {
    // A closed pipe (`folvane-builder --help | head -1`) is a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return folvane::cli::main(args, folvane::base::process_console());
}
