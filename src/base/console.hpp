// The two standard streams as the program writes them. A failed write on either ends the process
// with status 101: the reader of help, JSON lines, reports or text diagnostics would otherwise get a
// silently cut text, and a run whose report was lost would still say how it was judged.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace folvane::base {

class Console {
  public:
    virtual ~Console() = default;
    // Each writes the whole text and flushes; the system's error number when the stream refused it.
    virtual std::expected<void, int> write_out(std::string_view text) = 0;
    virtual std::expected<void, int> write_err(std::string_view text) = 0;
    virtual bool err_is_terminal() const = 0;
};

// Thrown when standard output or standard error cannot be written; `main` turns it into status 101.
struct StandardStreamLost {
    enum class Stream : uint8_t { Output, Error };
    Stream stream = Stream::Output;
    int os_code = 0;  // what the system said of the write
};

// Write on standard output, or on standard error, or throw StandardStreamLost.
void write_out_or_stop(Console& console, std::string_view text);
void write_err_or_stop(Console& console, std::string_view text);

// The process's own streams (file descriptors 1 and 2).
Console& process_console();

// A console that keeps what is written, for tests and for runs that gather their output.
class CapturedConsole : public Console {
  public:
    std::expected<void, int> write_out(std::string_view text) override;
    std::expected<void, int> write_err(std::string_view text) override;
    bool err_is_terminal() const override { return terminal; }

    std::string out;
    std::string err;
    bool terminal = false;
    bool out_fails = false;
    bool err_fails = false;
    // The bytes standard output takes before it fails as a pipe does whose reader stopped early
    // (`head -1`): a write past them gives what fits, then the failure.
    std::optional<size_t> out_room;
};

}  // namespace folvane::base
