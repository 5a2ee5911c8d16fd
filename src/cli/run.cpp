#include "cli/run.hpp"

#include <fmt/format.h>

#include "base/paths.hpp"
#include "cli/error_diagnostic.hpp"
#include "cli/help.hpp"
#include "cli/output_file.hpp"
#include "cli/paths.hpp"
#include "diag/historic.hpp"

namespace folvane::cli {
namespace {

std::string join(const std::vector<std::string_view>& names, std::string_view sep) {
    std::string out;
    for (size_t k = 0; k < names.size(); ++k) {
        if (k > 0) out += sep;
        out += names[k];
    }
    return out;
}

// The warning for options that only the legacy engine carries; it belongs to no document.
void warn_unported(const Options& options, lint::Emitter& emitter, base::Console& console) {
    const std::string names = join(unported_options(options), ", ");
    const std::string text = diag::with_items(
        "warning", fmt::format("legacy engine chosen: {} is not ported to the css engine", names),
        {{"option", names},
         {"output", "not identical to zAdozA's"},
         {"fix",
          "remove the option for a document identical to zAdozA's, or pass --engine legacy to keep this "
          "engine without this warning"}});
    if (emitter.json()) {
        if (auto line = lint::emit::emit(emitter, error_diagnostic(text)))
            base::write_out_or_stop(console, *line + "\n");
    } else if (!options.quiet) {
        (void)console.write_err(text + "\n");
    }
}

// Each input must be an existing file, as written or as the disk holds it in another case.
std::expected<void, std::string> check_inputs(const Options& options) {
    for (const std::string& input : options.inputs) {
        if (base::paths::exists(input) && !base::paths::is_folder(input)) continue;
        const auto on_disk = base::paths::resolve_on_disk(input);
        if (on_disk && base::paths::exists(*on_disk) && !base::paths::is_folder(*on_disk)) continue;
        return std::unexpected(input_not_found(input));
    }
    return {};
}

}  // namespace

std::string not_built(std::string_view what) {
    return fmt::format("{} is not available in this build yet", what);
}

std::expected<void, std::string> run(Options options, lint::Emitter& emitter, base::Console& console) {
    if (options.screenshot) return std::unexpected(not_built("--screenshot"));
    if (options.info_path) return std::unexpected(not_built("the info command"));
    if (!options.engine_given && options.engine_css && !options.crawl && !unported_options(options).empty()) {
        options.engine_css = false;
        warn_unported(options, emitter, console);
    }
    if (options.inputs.empty()) return std::unexpected(fmt::format("no input file given\n\n{}", kMainHelp));
    if (auto checked = check_inputs(options); !checked) return checked;
    const std::string& first = options.inputs.front();
    if (!options.force && !options.crawl && !is_ixl_path(first)) {
        const std::string output = options.output.value_or(default_output_path(options, "pdb"));
        if (base::paths::exists(output)) return std::unexpected(output_exists_text(output));
    }
    if (options.inputs.size() == 1 && is_ixl_path(first))
        return std::unexpected(not_built("the conversion of an .ixl list"));
    if (options.crawl) return std::unexpected(not_built("crawl"));
    return std::unexpected(not_built("the conversion of pages"));
}

std::expected<void, std::string> run_check(Options options, lint::Emitter&, base::Console&) {
    (void)options;
    return std::unexpected(not_built("the check command"));
}

}  // namespace folvane::cli
