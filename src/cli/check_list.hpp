// `check` of an .ixl list: every document of the list is converted in memory under its lint
// session, one after the other, and after the last one the links between the documents are
// checked against the names each exports. No file is written.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/console.hpp"
#include "cli/options.hpp"
#include "cli/output_writer.hpp"

namespace folvane::cli {

std::expected<void, std::string> check_list(const Options& options, std::string_view list_path,
                                            RunOutput& run_output, base::Console& console);

}  // namespace folvane::cli
