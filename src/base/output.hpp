// Writing an output file so that its name never holds half a file: the bytes go to a temporary
// file beside the target, are flushed to disk, and the temporary file is then linked in under the
// target's name (which never replaces a file) or, when replacing is asked for, renamed over it.
//
// Where the file system allows, the temporary file has no name until it is whole (O_TMPFILE), so
// that even a killed process leaves nothing behind; otherwise it is an exclusive dot-file, removed
// on every way out, a catchable signal (SIGHUP, SIGINT, SIGQUIT, SIGTERM) included. Only a regular
// file is ever replaced, and it keeps its permissions; a symbolic link is neither replaced nor
// written through.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"

namespace folvane::base::output {

struct WriteError {
    enum class Kind : uint8_t {
        TargetExists,     // the target appeared; nothing of it was changed
        TemporaryExists,  // 16 temporary names in a row were taken; `temporary` is the last
        InvalidTarget,    // the target path has no file name
        NotAFile,         // a folder, FIFO, device, socket or symbolic link has the target's name:
                          // `file_type` (that of what a link leads to, when it is no regular file)
        Os,               // the system refused: `os_code`
    };
    Kind kind = Kind::Os;
    int os_code = 0;
    std::string temporary;
    uint32_t file_type = 0;  // the S_IFMT bits of what is in the way (NotAFile)
    bool replacing = false;  // the failure was the final replace of an existing file

    // The system's message and " (os error N)", or a fixed description.
    std::string system_text() const;
    // Whether the system refused the access (the file may be held by another program).
    bool access_denied() const;
};

// The temporary name of `target` for the given process id and counter value:
// "<folder>/.<name>.<pid>.<counter>.tmp".
std::string temporary_path(std::string_view target, long pid, uint32_t counter);

// The counter value that the next temporary name will take (shared by the whole process).
uint32_t next_temporary_counter();

// Removes a file of the given name should the process get a catchable terminating signal while
// the guard lives (the handlers are installed on first use, where the signal's action is the
// default one). Names too long to be kept, or more than a few at once, are simply not guarded.
class RemovedOnSignal {
  public:
    explicit RemovedOnSignal(const std::string& path);
    ~RemovedOnSignal();
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

  private:
    int m_slot = -1;
};

// A file that `write_output_file` put in place, as its caller named it.
struct WrittenFile {
    std::string path;
    bool replaced = false;  // it took the place of a file of that name (--force)
};

// Every file a run wrote whole (in the order written): what a command that stops part way has
// left behind, which it tells. The run (`base::RunState`) keeps one; a file written outside every
// run is noted nowhere.
class Journal {
  public:
    Journal() = default;
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    std::vector<WrittenFile> files() const;

  private:
    friend std::expected<void, WriteError> write_output_file(std::string_view target,
                                                             std::span<const ByteView> pieces, bool replace);
    friend void take_back(std::string_view path);
    void note(std::string_view path, bool replaced);
    // Forgets the file when the run first wrote it where there was none; false otherwise.
    bool forget_new(std::string_view path);

    // Files are written on the converting thread, but the journal's owner may read it from another.
    mutable std::mutex m_lock;
    std::vector<WrittenFile> m_files;
};

// Removes a file that the run wrote where there was none, and forgets it: what a run that fails
// after writing some of its files takes back, so that the same command runs again once the cause
// is mended. A file the run did not write, or that took the place of another (--force), stays:
// what it replaced is gone, and it is where the user asked for it.
void take_back(std::string_view path);

// NotAFile when a folder, FIFO, device, socket or symbolic link has the target's name: nothing is
// ever written over one or through one, with or without replacing.
std::expected<void, WriteError> check_target(std::string_view target);

// Writes `bytes` under `target` and notes it in the journal of the run it works for. Without `replace`, an
// existing target is never touched (TargetExists); with it, the target is replaced in one rename.
std::expected<void, WriteError> write_output_file(std::string_view target, ByteView bytes, bool replace);
// The same with the file's bytes in pieces, written one after another as they lie.
std::expected<void, WriteError> write_output_file(std::string_view target, std::span<const ByteView> pieces,
                                                  bool replace);

}  // namespace folvane::base::output
