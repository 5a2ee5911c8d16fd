// `check` of an .ixl list: every document of the list is converted in memory under its lint
// session, one after the other, and after the last one the links between the documents are
// checked against the names each exports. No file is written.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/console.hpp"
#include "cli/css_run.hpp"
#include "cli/options.hpp"
#include "cli/output_writer.hpp"
#include "cli/run_context.hpp"

namespace folvane::cli {

namespace session {

// The end of a checked document, of a list or not: a refusal or failure of the css engine becomes
// its error diagnostic, a converted document its held diagnostics, warnings and limit errors; then
// the report line. Whether the document was converted.
bool finish_check(CssAttempt& attempt, const std::string& title, std::string_view output,
                  const std::optional<std::string>& start_page, RunOutput& run_output,
                  base::Console& console);

}  // namespace session

std::expected<void, diag::Message> check_list(const Options& options, const RunContext& context,
                                              std::string_view list_path, RunOutput& run_output,
                                              base::Console& console);

}  // namespace folvane::cli
