// Writing the program's output files, with the messages of their failures.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/output.hpp"
#include "base/paths.hpp"
#include "base/run_files.hpp"
#include "cli/options.hpp"
#include "diag/diagnostic.hpp"
#include "diag/messages.hpp"

namespace folvane::cli {

// The files a run wrote as its messages name them (`diag::left_item`): each by its path shown, or by
// the second name the file it replaced is kept under when another program's file took its name.
std::vector<diag::LeftFile> left_files(std::span<const base::output::WrittenFile> files);

// E0006: an output folder that could not be made.
diag::Message folder_not_made(std::string_view folder, const base::paths::FileError& error);

// E0005: an output path that exists.
diag::Message output_exists(std::string_view path);

// Writes through a flushed temporary file beside the target, never replacing an existing file
// without `force`, and notes it in the run's `journal`.
std::expected<void, diag::Message> write_output_file(base::output::Journal& journal, std::string_view path,
                                                     base::ByteView bytes, bool force);
// The same with the file's bytes in pieces, written as they lie.
std::expected<void, diag::Message> write_output_file(base::output::Journal& journal, std::string_view path,
                                                     std::span<const base::ByteView> pieces, bool force);

namespace session {
// The refusal of an output that is the same file as the run's input `input`.
diag::Message own_input(std::string_view output, std::string_view input);
// Refuses an output that is one of the run's inputs (pages, lists, bookmark files): the same file
// by device and inode, whatever the spelling, with or without --force. An output that does not
// exist yet is no input. A run that checks many outputs keeps its inputs in one `Inputs`.
std::expected<void, diag::Message> refuse_own_input(std::string_view output, base::run_files::Inputs& inputs);
std::expected<void, diag::Message> refuse_own_input(std::string_view output,
                                                    std::span<const std::string> inputs);
// Refuses a file the run read whole (`base::run_files`) and a folder, FIFO, device, socket or
// symbolic link at the output path (whatever `force` says), and an existing file unless `force`.
std::expected<void, diag::Message> check_output_path(std::string_view path, bool force);
// Refuses an output path whose missing folders cannot be made (they are made and removed again,
// noted in the run's `journal` meanwhile), so that a run finds out before its pages are converted.
std::expected<void, diag::Message> check_output_folder(base::output::Journal& journal, std::string_view path);
}  // namespace session

}  // namespace folvane::cli
