// Names that a catchable terminating signal (SIGHUP, SIGINT, SIGQUIT, SIGTERM) takes away before the
// process ends by it: the temporary files of the writes under way, and what a run that takes back
// what it made has made so far (`output::Journal`), the files it replaced put back. The handler is
// installed as a name is guarded, for each signal whose action is then the default one. It calls
// only lstat, unlink, rename, rmdir, write, pause, sigaction and raise, and ends by raising the
// signal again with its default action, so that the process's status is the signal's and no thread
// of the run goes on into a state torn down. It takes each name out of the table before it uses it: the
// thread that guarded the name can no longer free it, nor another fill it with its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/paths.hpp"

namespace folvane::base::signal_guard {

enum class Guarded : uint8_t {
    temporary,  // a name of the process's own making: removed whatever it leads to
    file,       // removed while the name still leads to the file noted (`leads_to`)
    folder,     // removed while the name still leads to the folder noted, and only when it is empty
    // a file written in the place of another, which is kept under a second name of the process's
    // making until the run ends: put back (`put_back`)
    put_back,
};

// What a name led to when the run made it: the device and inode, and for a file its change time
// (st_ctim, in nanoseconds), which tells it from a file the system made later under the same
// inode number once the run's was removed. None while the run still holds the file open (its
// number cannot be another's then, and putting it in place moves its time), nor for a folder,
// which every name made in it moves.
struct Stamp {
    paths::FileId id;
    int64_t changed = 0;
};

// Whether the name (not followed) still leads to what the run made: the same device and inode, and
// the same change time when the stamp has one.
bool leads_to(const char* path, const Stamp& stamp);

// What putting back a file replaced did.
enum class PutBack : uint8_t {
    put_back,  // the earlier file has its name again
    dropped,   // the run's file never took the name: its second name is gone, the name still holds it
    kept,      // another program's file has the name: the earlier one stays under its second name
};
// Puts the file kept under `aside` back at `path` while the name leads to the run's file (`stamp`)
// or to nothing; removes `aside` when the name leads to the same file (the run's had not taken the
// name). Safe in a signal handler.
PutBack put_back(const char* path, const Stamp& stamp, const char* aside);

// Whether a signal's way out has begun: the process ends once it has run, and no other way out runs
// beside it (`output::Journal::leave` waits for the end instead).
bool stopping();

struct Slot;

// One name in the handler's table while the guard lives. A name longer than the system takes in
// one call is not guarded: no call could remove it by that name.
class Guard {
  public:
    Guard() = default;
    Guard(std::string_view path, Guarded kind, Stamp stamp = {}, std::string_view aside = {});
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

// What the handler did with a file the run replaced, which its words say.
enum class Outcome : uint8_t {
    untouched,   // no guard put it back: the run's file has the name
    put_back,    // the earlier file has its name again (`PutBack::put_back` or `dropped`)
    kept_aside,  // another program's file has the name: the earlier one stays under its second name
};
inline constexpr size_t kOutcomes = 3;

// A file the run replaced, by its name as the system spells it (that of its guard), and the words
// that say each outcome, made ready before any signal.
struct FileWords {
    std::string path;
    std::array<std::string, kOutcomes> words;  // by `Outcome`
};

// What the handler writes on `stream` before the process ends by the signal, in the form the run
// gives its diagnostics: `head`, the words of each file by what the handler did with it, then
// `tail`. In lines (`grouped` off), each file's words in turn. Grouped (the fields of a JSON
// object), the files of one outcome make a group, `open` of that outcome, their words separated
// by `between`, then `close`; the groups in the order of their first file, separated by `between`
// too, and after `between` when `head` ends with a field of its own (`after_field`).
struct Notice {
    Stream stream = Stream::standard_error;
    bool grouped = false;
    bool after_field = false;
    std::string head;
    std::array<std::string, kOutcomes> open;
    std::string between;
    std::string close;
    std::string tail;
    std::vector<FileWords> files;
};

// The words the handler writes from now on; a notice without files says nothing.
void say_when_stopped(Notice notice);

// Whether the last text the process wrote on standard error left its line unended (the progress
// line, drawn in place on a console): the handler ends that line before it says anything, as the
// run's own end does, so that its words begin a line of their own. The process's console tells it
// each write.
void standard_error_line_open(bool open);

}  // namespace folvane::base::signal_guard
