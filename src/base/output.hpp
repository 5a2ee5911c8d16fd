// Writing an output file so that its name never holds half a file: the bytes go to an exclusive
// temporary file beside the target, are flushed to disk, and the temporary file is then linked
// in under the target's name (which never replaces a file) or, when replacing is asked for,
// renamed over it. The temporary file is removed on every way out.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/bytes.hpp"

namespace folvane::base::output {

struct WriteError {
    enum class Kind : uint8_t {
        TargetExists,     // the target appeared; nothing of it was changed
        TemporaryExists,  // 16 temporary names in a row were taken; `temporary` is the last
        InvalidTarget,    // the target path has no file name
        Os,               // the system refused: `os_code`
    };
    Kind kind = Kind::Os;
    int os_code = 0;
    std::string temporary;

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

// Writes `bytes` under `target`. Without `replace`, an existing target is never touched
// (TargetExists); with it, the target is replaced in one rename.
std::expected<void, WriteError> write_output_file(std::string_view target, ByteView bytes, bool replace);

}  // namespace folvane::base::output
