// The check command: the pages of one document are converted in memory under a lint session and
// only the diagnostics are written (text or JSON); no file is ever written.
#include <fmt/format.h>

#include <optional>

#include "cli/check_list.hpp"
#include "cli/command_message.hpp"
#include "cli/css_run.hpp"
#include "cli/document_run.hpp"
#include "cli/engine.hpp"
#include "cli/help.hpp"
#include "cli/lint_session.hpp"
#include "cli/run.hpp"
#include "format/try.hpp"
#include "report/report.hpp"

namespace folvane::cli {
namespace {

// Under -q in the text form, progress is silenced and nothing else: diagnostics, run messages,
// counts and the document switches still pass.
bool quiet_keeps(const RunEvent& event) {
    return std::holds_alternative<progress::DiagnosticEvent>(event) ||
           std::holds_alternative<progress::Message>(event) ||
           std::holds_alternative<progress::CodeCount>(event) ||
           std::holds_alternative<progress::DocumentBegins>(event) ||
           std::holds_alternative<progress::ExternalsBegins>(event);
}

// A check whose checks stopped on a failure (the notes P0008) has not judged what it was asked to:
// the run fails, and its last line says which page.
diag::Message not_fully_judged(const lint::Emitter& emitter) {
    const uint64_t failed = emitter.run_checks_failed();
    const std::string& file = emitter.first_checks_failed();
    if (failed == 1 && !file.empty())
        return diag::Message::of(
            "E0000",
            fmt::format(
                "the checks of {} stopped on an internal error (P0008): the page was not fully judged",
                diag::cut_long(file)));
    return diag::Message::of(
        "E0000",
        fmt::format(
            "the checks stopped on an internal error {} times (P0008): the pages were not fully judged",
            failed));
}

// Converts the pages with the css engine, in memory, while the session judges them; the
// document's problems become diagnostics, and nothing is written.
std::expected<void, diag::Message> check_pages(const Options& options, const RunContext& context,
                                               RunOutput& run_output, base::Console& console) {
    const std::string title = options.title.value_or(default_title(options));
    run_output(progress::DocumentBegins{1, 1, title});
    const RunOptions run = run_options_of(options);
    run_output(progress::Step{"converting"});
    CssAttempt attempt = session::run_css(run, options, context, run_output, {}, false);
    std::optional<std::string> start_page;
    if (!options.inputs.empty()) start_page = options.inputs.front();
    (void)session::finish_check(attempt, title, default_output_path(options, "pdb"), start_page, run_output,
                                console);
    return {};
}

}  // namespace

namespace session {

bool finish_check(CssAttempt& attempt, const std::string& title, std::string_view output,
                  const std::optional<std::string>& start_page, RunOutput& run_output,
                  base::Console& console) {
    const auto write = [&](const diag::Diagnostic& d) { run_output(progress::DiagnosticEvent{d}); };
    const bool report = run_output.emitter().report();

    if (!attempt.outcome.document) {
        keep_refused_link_judgements(attempt.held, attempt.outcome.pages_done, false);
        release_held(attempt.held, run_output);
        const CssFailure& failure = attempt.outcome.document.error();
        std::optional<std::string> refusal;
        if (failure.refusal) refusal = failure.refusal->reason();
        write(diag::diagnostic_of(failure_message(failure)));
        if (report) {
            report::ConversionKeys keys{std::nullopt, std::move(refusal), attempt.outcome.counts, true,
                                        std::nullopt};
            base::write_out_or_stop(console, report::json_line(title, std::nullopt, std::move(keys)) + "\n");
        }
        return false;
    }
    release_held(attempt.held, run_output);
    const ConvertedFile& document = *attempt.outcome.document;
    for (const diag::Message& warning : document.warnings) write(diag::diagnostic_of(warning));
    if (const std::optional<diag::Diagnostic> warning = name_warning(document)) write(*warning);
    if (auto limit = record_limit(document.records, output, start_page); !limit)
        write(diag::diagnostic_of(std::move(limit.error())));
    else if (document.write_error)
        write(diag::diagnostic_of(past_4_gib(output)));
    if (report) {
        report::ConversionKeys keys{std::nullopt, std::nullopt, attempt.outcome.counts, true,
                                    document.characters_replaced};
        base::Bytes joined;
        base::write_out_or_stop(
            console, report::json_line(title, document.bytes.whole(joined), std::move(keys)) + "\n");
    }
    return true;
}

}  // namespace session

std::expected<void, diag::Message> run_check(Options options, const RunContext& context,
                                             lint::Emitter& emitter, base::Console& console) {
    if (options.inputs.empty()) return std::unexpected(no_input_given());
    FOLVANE_TRY(check_inputs(options));
    // The css engine whatever was given, and no fall back (the check runs it with none to follow);
    // what it says names --engine only where the command line did.
    options.engine_css = true;
    const bool quiet_text = options.quiet && !options.diagnostics_json;
    options.quiet = false;
    progress::Progress progress = progress::for_run(console, false, options.diagnostics_json);
    RunOutput run_output(progress, emitter, console);
    run_output.keep = [quiet_text](const RunEvent& event) { return !quiet_text || quiet_keeps(event); };
    auto checked = options.inputs.size() == 1 && is_ixl_path(options.inputs.front())
                       ? check_list(options, context, options.inputs.front(), run_output, console)
                       : check_pages(options, context, run_output, console);
    if (checked && emitter.run_checks_failed() > 0) return std::unexpected(not_fully_judged(emitter));
    return checked;
}

}  // namespace folvane::cli
