// The check command: the pages of one document are converted in memory under a lint session and
// only the diagnostics are written (text or JSON); no file is ever written.
#include <fmt/format.h>

#include <optional>

#include "cli/check_list.hpp"
#include "cli/engine.hpp"
#include "cli/error_diagnostic.hpp"
#include "cli/help.hpp"
#include "cli/legacy_builder.hpp"
#include "cli/lint_session.hpp"
#include "cli/run.hpp"
#include "crawl/patterns.hpp"

namespace folvane::cli {
namespace {

std::string with_error_head(std::string_view text) {
    if (text.starts_with("error: ")) return std::string(text);
    return fmt::format("error: {}", text);
}

// Under -q in the text form, progress is silenced and nothing else: diagnostics, run messages,
// counts and the document switches still pass.
bool quiet_keeps(const RunEvent& event) {
    return std::holds_alternative<progress::DiagnosticEvent>(event) ||
           std::holds_alternative<progress::Message>(event) || std::holds_alternative<progress::CodeCount>(event) ||
           std::holds_alternative<progress::DocumentBegins>(event) ||
           std::holds_alternative<progress::ExternalsBegins>(event);
}

// The legacy engine, which carries the pages of a check in this build, warns about the images it
// leaves out of its document: that describes its conversion, not the pages, and check writes none.
bool describes_legacy_images(const RunEvent& event) {
    const auto* message = std::get_if<progress::Message>(&event);
    if (!message) return false;
    return message->text.starts_with("warning: the legacy engine draws no image") ||
           (message->text.starts_with("warning: ") && message->text.find(" left out, ") != std::string_view::npos);
}

// Converts the pages with the engine this build carries, in memory, while the session judges them.
std::expected<void, std::string> check_pages(const Options& options, RunOutput& run_output,
                                             base::Console& console) {
    const std::string title = options.title.value_or(default_title(options));
    run_output(progress::DocumentBegins{1, 1, title});
    auto pages = session::gather_pages(options, run_output, console);
    if (!pages) return std::unexpected(std::move(pages.error()));
    std::vector<std::string> specifications;
    for (const ExternalEntry& e : options.externals) specifications.push_back(e.prefix + "=" + e.document);
    auto filters = crawl::page_filters(0, options.exclude_patterns, specifications);
    if (!filters) return std::unexpected(std::move(filters.error()));

    const auto write = [&](diag::Diagnostic d) { run_output(progress::DiagnosticEvent{d}); };
    std::optional<std::expected<ConvertedFile, std::string>> converted;
    SeenPages seen;
    session::run_with_session(
        true,
        [&](conv::PageSink& sink) {
            Once once(sink, seen);
            RunOutputCell cell(run_output);
            const LegacyRequest request{*pages, options.title, options.externals, *filters, options, cell, once};
            converted = build_legacy(request);
        },
        write);

    if (!converted || !*converted) {
        write(error_diagnostic(with_error_head(converted ? converted->error() : std::string("no document"))));
        return {};
    }
    for (const std::string& warning : (*converted)->warnings) write(error_diagnostic(warning));
    std::optional<std::string> start_page;
    if (!pages->empty()) start_page = pages->front();
    const std::string output = default_output_path(options, "pdb");
    if (auto limit = session::record_limit((*converted)->records, output, start_page); !limit)
        write(error_diagnostic(with_error_head(limit.error())));
    return {};
}

}  // namespace

std::expected<void, std::string> run_check(Options options, lint::Emitter& emitter, base::Console& console) {
    if (options.inputs.empty()) return std::unexpected(fmt::format("no input file given\n\n{}", kMainHelp));
    if (auto checked = check_inputs(options); !checked) return checked;
    const bool quiet_text = options.quiet && !options.diagnostics_json;
    options.quiet = false;
    progress::Progress progress = progress::for_run(console, false, options.diagnostics_json);
    RunOutput run_output(progress, emitter, console);
    run_output.keep = [quiet_text](const RunEvent& event) {
        return !describes_legacy_images(event) && (!quiet_text || quiet_keeps(event));
    };
    if (options.inputs.size() == 1 && is_ixl_path(options.inputs.front()))
        return check_list(options, options.inputs.front(), run_output, console);
    return check_pages(options, run_output, console);
}

}  // namespace folvane::cli
