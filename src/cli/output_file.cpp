#include "cli/output_file.hpp"

#include <fmt/format.h>

#include "base/output.hpp"
#include "base/paths.hpp"
#include "cli/paths.hpp"
#include "diag/historic.hpp"

namespace folvane::cli {

std::string output_exists_text(std::string_view path) {
    return diag::file_error("output file already exists (it is never replaced without --force)",
                            display_path(path), std::nullopt,
                            "add --force to replace it, or give another output path with -o");
}

std::expected<void, std::string> write_output_file(std::string_view path, base::ByteView bytes, bool force) {
    const auto written = base::output::write_output_file(path, bytes, force);
    if (written) return {};
    const base::output::WriteError& e = written.error();
    switch (e.kind) {
        case base::output::WriteError::Kind::TargetExists:
            return std::unexpected(output_exists_text(path));
        case base::output::WriteError::Kind::TemporaryExists:
            return std::unexpected(
                fmt::format("cannot write {}: temporary file {} already exists (left by an interrupted "
                            "run?); remove it and retry",
                            path, e.temporary));
        case base::output::WriteError::Kind::InvalidTarget:
        case base::output::WriteError::Kind::Os:
            break;
    }
    const std::string_view held =
        force && e.access_denied() ? " (the file may be open in another program)" : "";
    return std::unexpected(fmt::format("cannot write {}: {}{}", path, e.system_text(), held));
}

namespace session {

std::expected<void, std::string> refuse_existing_output(std::string_view path, bool force,
                                                        base::ByteView bytes) {
    if (!force && base::paths::exists(path)) return std::unexpected(output_exists_text(path));
    return write_output_file(path, bytes, force);
}

}  // namespace session

}  // namespace folvane::cli
