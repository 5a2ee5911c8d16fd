#include "program/main.hpp"

#include <csignal>
#include <string>
#include <vector>

#include "base/console.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // Decoded pictures are planes of megabytes, made and freed once per image. By default glibc
    // maps each one afresh and returns it on free, so every picture faults all its pages in again,
    // which costs more than decoding it; keeping them in the heap lets the next picture reuse them.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    // A closed pipe (`folvane-builder --help | head -1`) is a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return folvane::program::main(args, folvane::base::process_console());
}
