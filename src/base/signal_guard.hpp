// Names that a catchable terminating signal (SIGHUP, SIGINT, SIGQUIT, SIGTERM) takes away before the
// process ends by it: the temporary files of the writes under way, and what a run that takes back
// what it made has made so far (`output::Journal`). The handler is installed as a name is guarded,
// for each signal whose action is then the default one. It calls only lstat, unlink, rmdir, write
// and raise, and ends by raising the signal again with its default action, so that the process's
// status is the signal's and no thread of the run goes on into a state torn down.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/paths.hpp"

namespace folvane::base::signal_guard {

enum class Guarded : uint8_t {
    temporary,  // a name of the process's own making: removed whatever it leads to
    file,       // removed while the name still leads to the file noted (device and inode)
    folder,     // removed while the name still leads to the folder noted, and only when it is empty
};

struct Slot;

// One name in the handler's table while the guard lives. A name longer than the system takes in
// one call is not guarded: no call could remove it by that name.
class Guard {
  public:
    Guard() = default;
    Guard(std::string_view path, Guarded kind, paths::FileId id = {});
    ~Guard();
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    bool held() const { return m_slot != nullptr; }

  private:
    void release();
    Slot* m_slot = nullptr;
};

// Where the handler writes what it says.
enum class Stream : uint8_t { standard_error, standard_output };

// The text the handler writes on `stream` before the process ends by the signal (what the files a
// run replaced were, which no signal brings back), in the form the run gives its diagnostics; an
// empty text says nothing.
void say_when_stopped(std::string text, Stream stream);

// Whether the last text the process wrote on standard error left its line unended (the progress
// line, drawn in place on a console): the handler ends that line before it says anything, as the
// run's own end does, so that its words begin a line of their own. The process's console tells it
// each write.
void standard_error_line_open(bool open);

}  // namespace folvane::base::signal_guard
