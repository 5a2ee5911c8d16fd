#include "base/console.hpp"

#include <unistd.h>

#include <cerrno>

namespace folvane::base {
namespace {

// Unbuffered: each call is one or more write(2) calls, so nothing is held back at exit and
// a broken pipe (SIGPIPE is ignored) shows as a failed call.
bool write_fd(int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

class ProcessConsole final : public Console {
  public:
    bool write_out(std::string_view text) override { return write_fd(STDOUT_FILENO, text); }
    bool write_err(std::string_view text) override { return write_fd(STDERR_FILENO, text); }
    bool err_is_terminal() const override { return ::isatty(STDERR_FILENO) == 1; }
};

}  // namespace

void write_out_or_stop(Console& console, std::string_view text) {
    if (!console.write_out(text)) throw StandardStreamLost{"standard output"};
}

void write_err_or_stop(Console& console, std::string_view text) {
    if (!console.write_err(text)) throw StandardStreamLost{"standard error"};
}

Console& process_console() {
    static ProcessConsole console;
    return console;
}

// As the process's streams: nothing to write is never refused.
bool CapturedConsole::write_out(std::string_view text) {
    if (out_fails && !text.empty()) return false;
    out += text;
    return true;
}

bool CapturedConsole::write_err(std::string_view text) {
    if (err_fails && !text.empty()) return false;
    err += text;
    return true;
}

}  // namespace folvane::base
