#include "base/console.hpp"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/signal_guard.hpp"

namespace folvane::base {
namespace {

// Unbuffered: each call is one or more write(2) calls, so nothing is held back at exit and
// a broken pipe (SIGPIPE is ignored) shows as a failed call.
std::expected<void, int> write_fd(int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

class ProcessConsole final : public Console {
  public:
    std::expected<void, int> write_out(std::string_view text) override {
        return write_fd(STDOUT_FILENO, text);
    }
    std::expected<void, int> write_err(std::string_view text) override {
        auto written = write_fd(STDERR_FILENO, text);
        if (!text.empty()) signal_guard::standard_error_line_open(text.back() != '\n');
        return written;
    }
    bool err_is_terminal() const override { return ::isatty(STDERR_FILENO) == 1; }
};

}  // namespace

void write_out_or_stop(Console& console, std::string_view text) {
    if (auto written = console.write_out(text); !written)
        throw StandardStreamLost{StandardStreamLost::Stream::Output, written.error()};
}

void write_err_or_stop(Console& console, std::string_view text) {
    if (auto written = console.write_err(text); !written)
        throw StandardStreamLost{StandardStreamLost::Stream::Error, written.error()};
}

Console& process_console() {
    static ProcessConsole console;
    return console;
}

// As the process's streams: nothing to write is never refused; a lost stream answers as a pipe
// whose reader is gone.
std::expected<void, int> CapturedConsole::write_out(std::string_view text) {
    if (text.empty()) return {};
    if (out_fails) return std::unexpected(EPIPE);
    if (out_room && text.size() > *out_room) {
        out += text.substr(0, std::exchange(*out_room, 0));
        return std::unexpected(EPIPE);
    }
    if (out_room) *out_room -= text.size();
    out += text;
    return {};
}

std::expected<void, int> CapturedConsole::write_err(std::string_view text) {
    if (err_fails && !text.empty()) return std::unexpected(EPIPE);
    err += text;
    return {};
}

}  // namespace folvane::base
