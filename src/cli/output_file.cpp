/*
 * Stands between the commands and the output layer: it checks an output path before a run spends
 * work on it, and turns the errors of base::output, base::paths and base::folders into the
 * messages a user reads. In a run that converts a page, the early checks go from the run's own
 * inputs, to what already has the output's name, to the folder it lies in. The write comes last
 * and reports an existing target once more, since a file can appear after the check. Folder checks
 * and writes share the run's journal.
 */
#include "cli/output_file.hpp"

#include <fmt/format.h>

#include "base/folders.hpp"
#include "base/output.hpp"
#include "base/paths.hpp"
#include "base/run_files.hpp"
#include "cli/paths.hpp"
#include "diag/messages.hpp"
#include "format/try.hpp"

namespace folvane::cli {
namespace {

// A failure the system gave for the output: where the run may not write, the fix goes round it.
diag::Message system_refusal(std::string words, int os_code) {
    diag::Message m = diag::Message::of("E0006", std::move(words));
    if (base::paths::access_refused(os_code)) m.fix("give an output path in a folder you can write with -o");
    return m;
}

}  // namespace

std::vector<diag::LeftFile> left_files(std::span<const base::output::WrittenFile> files) {
    std::vector<diag::LeftFile> out;
    for (const base::output::WrittenFile& file : files)
        out.push_back({display_path(file.state == base::output::WrittenFile::State::kept_aside ? file.aside
                                                                                               : file.path),
                       file.state});
    return out;
}

diag::Message folder_not_made(std::string_view folder, const base::paths::FileError& error) {
    return system_refusal(fmt::format("cannot create {}: {}", folder, error.text()), error.os_code);
}

diag::Message output_exists(std::string_view path) {
    return diag::file_error("E0005", "output file already exists (it is never replaced without --force)",
                            display_path(path), std::nullopt,
                            "add --force to replace it, or give another output path with -o");
}

std::expected<void, diag::Message> write_output_file(base::output::Journal& journal, std::string_view path,
                                                     base::ByteView bytes, bool force) {
    // The single buffer is seen as a span of one piece, so both forms share one mapping of errors;
    // the span points at the parameter, which outlives the call. Without `cli::`,
    // argument-dependent lookup through the Journal would also bring in
    // base::output::write_output_file, which takes the same arguments.
    return cli::write_output_file(journal, path, std::span<const base::ByteView>(&bytes, 1), force);
}

std::expected<void, diag::Message> write_output_file(base::output::Journal& journal, std::string_view path,
                                                     std::span<const base::ByteView> pieces, bool force) {
    const auto written = base::output::write_output_file(journal, path, pieces, force);
    if (written) return {};
    const base::output::WriteError& e = written.error();
    // An existing target and a leftover temporary file have messages of their own; the other kinds
    // leave the switch for the shared text below. The kinds are listed without a default, so a
    // compiler can point out a new one that is not handled here.
    switch (e.kind) {
        case base::output::WriteError::Kind::TargetExists:
            return std::unexpected(output_exists(path));
        case base::output::WriteError::Kind::TemporaryExists:
            return std::unexpected(diag::Message::of(
                "E0006",
                fmt::format("cannot write {}: temporary file {} already exists (left by an interrupted "
                            "run?); remove it and retry",
                            path, e.temporary)));
        case base::output::WriteError::Kind::InvalidTarget:
        case base::output::WriteError::Kind::NotAFile:
        case base::output::WriteError::Kind::NotTheRunsOwn:
        case base::output::WriteError::Kind::Os:
            break;
    }
    // Only the replace itself can meet a file that another program holds.
    const std::string_view held =
        force && e.replacing && e.access_denied() ? " (the file may be open in another program)" : "";
    // The error's code is passed on only when the system gave the failure; the other kinds pass 0,
    // so the advice about a writable folder rests on a real system code.
    return std::unexpected(system_refusal(fmt::format("cannot write {}: {}{}", path, e.system_text(), held),
                                          e.kind == base::output::WriteError::Kind::Os ? e.os_code : 0));
}

namespace session {

diag::Message own_input(std::string_view output, std::string_view input) {
    return diag::file_error(
        "E0044",
        fmt::format("the output is the same file as the input {}: a run never replaces its "
                    "own input, even with --force",
                    display_path(input)),
        display_path(output), "command line", "give another output path with -o");
}

std::expected<void, diag::Message> refuse_own_input(std::string_view output,
                                                    base::run_files::Inputs& inputs) {
    if (const std::optional<std::string> input = inputs.at(output))
        return std::unexpected(own_input(output, *input));
    return {};
}

std::expected<void, diag::Message> refuse_own_input(std::string_view output,
                                                    std::span<const std::string> inputs) {
    // `all` is a named object, so the call below picks the overload that takes Inputs by
    // reference. It is built anew on each call.
    base::run_files::Inputs all(inputs);
    return refuse_own_input(output, all);
}

std::expected<void, diag::Message> check_output_path(std::string_view path, bool force) {
    // One look tells what has the name: a regular file is known by it; what is in the way is looked
    // at through (a link to a page the run read is refused as that page).
    const auto target = base::output::check_target(path);
    // Three cases: the look failed, and the path itself is read through; it found something, and
    // that is compared with the files read; or the name is free, and there is nothing to compare.
    const std::optional<std::string> input = !target   ? base::run_files::read_through(path)
                                             : *target ? base::run_files::read_through(**target)
                                                       : std::nullopt;
    // Comes before the two refusals below, so an output that is a page the run read gets E0044 and
    // not E0005, and `force` cannot get past it.
    if (input) return std::unexpected(own_input(path, *input));
    if (!target)
        return std::unexpected(diag::Message::of(
            "E0006", fmt::format("cannot write {}: {}", path, target.error().system_text())));
    if (!force && *target) return std::unexpected(output_exists(path));
    return {};
}

std::expected<void, diag::Message> check_output_folder(base::output::Journal& journal,
                                                       std::string_view path) {
    const auto folder = base::paths::parent(path);
    // A path without a folder part has nothing to make, and the check ends here without asking
    // whether the folder can be written.
    if (!folder || folder->empty()) return {};
    std::vector<std::string> created;
    auto made = base::folders::create_noting(journal, *folder, created);
    // Removed before `made` is looked at, so folders noted ahead of a failure go too. For
    // a/b/c/x.pdb with only a present, b and c are made and then removed.
    base::folders::remove_created(journal, created);
    if (!made) return std::unexpected(folder_not_made(*folder, made.error()));
    // The answer counts only when nothing was created: a folder made above has just been removed
    // again, so asking about it says nothing of the later write.
    if (auto writable = base::folders::writable(*folder); created.empty() && !writable)
        return std::unexpected(system_refusal(
            fmt::format("cannot write {}: {}", path, writable.error().text()), writable.error().os_code));
    return {};
}

}  // namespace session

}  // namespace folvane::cli
