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

#include <atomic>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/bytes.hpp"
#include "base/paths.hpp"
#include "base/signal_guard.hpp"

namespace folvane::base::output {

struct WriteError {
    enum class Kind : uint8_t {
        TargetExists,     // the target appeared; nothing of it was changed
        TemporaryExists,  // 16 temporary names in a row were taken; `temporary` is the last
        InvalidTarget,    // the target path has no file name
        NotAFile,         // a folder, FIFO, device, socket or symbolic link has the target's name:
                          // `file_type` (that of what a link leads to, when it is no regular file)
        Os,               // the system refused: `os_code`
        NotTheRunsOwn,    // the run wrote the target before, and another file has taken its name
                          // since: it is not replaced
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

// Removes a file of the given name (as the system spells it) should the process get a catchable
// terminating signal while the guard lives (`signal_guard`).
class RemovedOnSignal {
  public:
    explicit RemovedOnSignal(const std::string& path);

  private:
    signal_guard::Guard m_guard;
};

// A file that `write_output_file` put in place, as its caller named it, and what is at its name.
struct WrittenFile {
    enum class State : uint8_t {
        written,     // the file, written where there was none
        replaced,    // the file, written in the place of one of that name (--force)
        put_back,    // the run took it back and put the file it had replaced back, whole
        kept_aside,  // another program's file: the one the run had replaced is kept under `aside`
    };
    std::string path;
    State state = State::written;
    std::string aside;
};

// What a run that fails, or that a signal stops, does with what it made.
enum class OnFailure : uint8_t {
    // The files it wrote stay, whole, and are named (E0035); the folders it made that are left
    // empty go when it fails. A signal leaves what it made.
    keep,
    // The files it wrote where there were none and the folders it made go too, on a signal's way
    // out as well, so that the same command runs again; a file it replaced is kept under a second
    // name until the run is done, and is put back, whole.
    take_back,
};

// How a run ends, at its way out.
enum class Ending : uint8_t { done, failed };

// What a run made, in the order made: the files it wrote whole, written new or in the place of
// another, and the folders it made for them, each with what its name led to when the run made it
// (`signal_guard::Stamp`: a file by its change time too, so that a file the system made later under
// the same inode number is another's). A file or folder is taken back, or a file written again,
// only while its name still leads there: what another program put at that name since is never
// removed or replaced. The program's entry makes one for the command it runs and hands it down to
// every step that writes or makes a folder (`write_output_file`, `folders::create_noting`).
class Journal {
  public:
    Journal() = default;
    // What a signal would say of the run is said no more once it has ended.
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Each file the run wrote, once, in the order first written (replaced when its first write
    // took the place of another file), as its name is now.
    std::vector<WrittenFile> files() const;
    // Whether the run wrote a file at the path, as it named it: what it may write again over its own.
    bool wrote(std::string_view path) const;

    // What the run's failure or a signal does with what it made from now on: with `take_back`,
    // what it has made so far and makes later is also guarded against a signal.
    void set_on_failure(OnFailure on_failure);

    // What a signal that stops the run says of the files it replaced, while the run takes back what
    // it made.
    void say_when_stopped(signal_guard::Notice notice);

    // The one rule of every way out of a command: a failed run does what its `OnFailure` says, and
    // from then on the run keeps what is left (a signal no longer takes it away); a run done lets
    // the files it replaced go. Gives the files it wrote, as `files` does: those that stay, whole,
    // and those whose earlier file is back.
    std::vector<WrittenFile> leave(Ending ending);
    // How many files the run wrote and took back that it names no more (`files`): those it wrote where
    // there were none, removed, and those `take_back` put the earlier file back for.
    size_t taken_back() const;

    // A file the run wrote and makes no more (a page it generated for a document it then dropped),
    // taken back as a failed run takes back what it made, while the run takes back: removed while its
    // name leads to what the run wrote, or the file it replaced put back. The run no longer names it,
    // unless another program's file has its name and the earlier one stays aside.
    void take_back(std::string_view path);

    // A folder the run made (`folders::create_noting`), and the same taken away again.
    void note_folder(std::string_view path);
    void forget_folder(std::string_view path);

  private:
    struct Made {
        enum class Kind : uint8_t { new_file, replaced_file, folder };
        Kind kind = Kind::new_file;
        std::string path;
        signal_guard::Stamp stamp;  // what the name led to when the run last made it
        std::string aside;          // a replaced file's earlier one, kept while the run takes back
        WrittenFile::State state = WrittenFile::State::written;
        signal_guard::Guard guard;  // while a signal takes it back
    };
    friend std::expected<void, WriteError> write_output_file(Journal& journal, std::string_view target,
                                                             std::span<const ByteView> pieces, bool replace);
    // The file the run wrote at the path, when it did: only that file may be replaced there;
    // `new_file` tells whether the run wrote it where there was none, `aside` where the file it
    // replaced is kept.
    struct Prior {
        signal_guard::Stamp stamp;
        bool new_file = false;
        std::string aside;
    };
    // One file taken back as a failed run takes it back: whether none of the run's is left at its
    // name, the earlier file (of a file it replaced) back in its place.
    bool undo(Made& made);
    std::optional<Prior> prior(std::string_view path) const;
    bool guarding() const;
    // A file put in place: `replaced` when there was one of that name, `aside` where it is kept.
    void note(std::string_view path, bool replaced, signal_guard::Stamp stamp, std::string aside);
    // The guard a signal reads for a file, by what the run does with it.
    signal_guard::Guard guard_of(const Made& made) const;
    // Where each file stands in `m_made`, made again whenever entries leave it.
    void index_files();

    // Files are written on the converting thread, but the journal's owner may read it from another.
    mutable std::mutex m_lock;
    std::vector<Made> m_made;
    // Each file's place in `m_made`, by its path as the run named it: a run of many documents looks
    // its files up at each write.
    std::unordered_map<std::string, size_t> m_file_at;
    std::atomic<OnFailure> m_on_failure{OnFailure::keep};
    size_t m_taken_back = 0;
    bool m_says_when_stopped = false;
};

// NotAFile when a folder, FIFO, device, socket or symbolic link has the target's name: nothing is
// ever written over one or through one, with or without replacing. Else the regular file that has
// it, if one does.
std::expected<std::optional<paths::FileId>, WriteError> check_target(std::string_view target);

// Writes `bytes` under `target` and notes it in the run's `journal`. Without `replace`, an existing
// target is never touched (TargetExists); with it, the target is replaced in one rename, but a
// target the run wrote before only while it is still that file (NotTheRunsOwn).
std::expected<void, WriteError> write_output_file(Journal& journal, std::string_view target, ByteView bytes,
                                                  bool replace);
// The same with the file's bytes in pieces, written one after another as they lie.
std::expected<void, WriteError> write_output_file(Journal& journal, std::string_view target,
                                                  std::span<const ByteView> pieces, bool replace);

}  // namespace folvane::base::output
