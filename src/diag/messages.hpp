// Builders of the messages of the runs that several modules share ("error: input file not found" and
// its item lines), each made as a diag::Message with its code.
//
// Paths in these messages are shown absolute and free of "." and ".." parts; the builders take the
// path already in that display form (cli::display_path) so that this module needs no file system.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/output.hpp"
#include "base/paths.hpp"
#include "diag/diagnostic.hpp"

namespace folvane::diag {

// A character as a message names it: its code point and, but for a character the console shows
// escaped (shown_escaped) or a lone surrogate (which a terminal would act on, or UTF-8 cannot hold),
// itself in double quotes: U+2264 "≤".
std::string shown_character(char32_t c);

// A message about a file: the items "file", "referenced by" (only when given) and "fix".
Message file_error(std::string_view code, std::string words, std::string file_display,
                   std::optional<std::string> referenced_by, std::string fix);
// The same, the file that names it given with where in it.
Message file_error(std::string_view code, std::string words, std::string file_display, Location referenced_by,
                   std::string fix);

// The document to write needs more records than a Palm database holds.
Message too_many_records(uint64_t records, std::string file_display, std::string fix);
// A file or folder that cannot be read, with the failure of the platform layer as its reason; the
// fix is the failure's own where it has one (a path past what the system opens), else the message's.
Message start_folder_unreadable(std::string folder_display, const base::paths::FileError& error);
Message ixl_unreadable(std::string list_display, const base::paths::FileError& error);
Message pdb_path_error(std::string pdb_display, const base::paths::FileError& error);
Message page_unreadable(std::string page_display, const base::paths::FileError& error);
// A document refused for a reason of its own, before any read.
Message pdb_path_error(std::string pdb_display, std::string_view reason);

// A file a command wrote, as its way out left its name: the path shown (where the file it replaced
// is kept, when that one could not be put back), and what is at the name.
struct LeftFile {
    std::string path_display;
    base::output::WrittenFile::State state = base::output::WrittenFile::State::written;
};
// The item that names it: "written", or "replaced" when it took the place of a file of that name,
// while it stays; "put back" when the file it replaced is back at its name; "kept aside" when
// another program's file took the name, the earlier one kept under the second name shown.
Item left_item(const LeftFile& file);
// Standard output refused a write: the command stopped there, and names each file it had written;
// `taken_back` counts the files it wrote and took back, which it names no more.
Message standard_output_lost(std::string_view system_error, std::span<const LeftFile> files,
                             size_t taken_back);

}  // namespace folvane::diag
