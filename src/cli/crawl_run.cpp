#include "cli/crawl_run.hpp"

#include <fmt/format.h>

#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "cli/charset_auto.hpp"
#include "cli/engine.hpp"
#include "cli/output_file.hpp"
#include "cli/paths.hpp"
#include "cli/run.hpp"
#include "crawl/identity.hpp"
#include "diag/historic.hpp"
#include "ixl/write.hpp"
#include "lint/page_set.hpp"

namespace folvane::cli::session {

std::expected<void, std::string> run_crawl(const Options& options, lint::Emitter& emitter,
                                           base::Console& console) {
    progress::Progress progress = progress::for_run(console, options.quiet, options.diagnostics_json);
    RunOutput run_output(progress, emitter, console);
    const std::string title = options.title.value_or(default_title(options));
    run_output(progress::DocumentBegins{1, 1, title});

    auto pages = gather_pages(options, run_output, console);
    if (!pages) return std::unexpected(std::move(pages.error()));
    if (!options.quiet || options.diagnostics_json) {
        auto filters = walk_filters(options);
        if (!filters) return std::unexpected(std::move(filters.error()));
        lint::links::check_pages(
            *pages, *filters, options.diagnostics_json,
            [](std::span<const uint8_t> bytes) {
                return std::optional<std::string>(charset_auto(bytes).text);
            },
            [&run_output](const progress::RunEvent& event) { run_output(event); });
    }

    const std::string output = absolute_path(options.output.value_or(default_output_path(options, "ixl")));
    // The list is new: it never takes the place of one of the pages it was made from, --force or not.
    for (const std::string& input : options.inputs) {
        if (crawl::page_identity(input) == crawl::page_identity(output)) {
            return std::unexpected(
                diag::file_error("the list to write is one of the crawl's own inputs (it is never replaced)",
                                 display_path(output), "command line", "give another output path with -o"));
        }
    }
    std::string folder;
    if (const auto parent = base::paths::parent(output); parent && !parent->empty())
        folder = base::utf8::decode_lossy(*parent) + "\\";
    std::vector<std::string> excludes = exclude_patterns(options.exclude_patterns);
    if (excludes.empty()) excludes.emplace_back("RE::https?://.*");
    std::vector<ixl::ExternalPair> externals;
    for (const ExternalEntry& e : options.externals) externals.push_back({e.prefix, e.document});

    const std::string text = ixl::new_list(title, *pages, folder, excludes, externals);
    if (auto written = refuse_existing_output(output, options.force,
                                              {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
        !written)
        return written;
    if (!options.quiet && !options.diagnostics_json)
        base::write_out_or_stop(
            console, fmt::format("Wrote {} ({} pages)\n", base::utf8::decode_lossy(output), pages->size()));
    return {};
}

}  // namespace folvane::cli::session
