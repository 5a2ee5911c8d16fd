/*
 * Takes one document through the legacy engine: the conversion builds a request from the options
 * and what the walk found, and calls the engine, wording a failure through `judged_failure`. A
 * converted document then goes to the finishing step, which ends with its report line. The css
 * engine's refusal, when there is one, is passed to both steps, since it shapes the failure's
 * words and the report's keys.
 */
#include "cli/legacy_run.hpp"

#include "base/paths.hpp"
#include "cli/css_run.hpp"
#include "cli/legacy_failure.hpp"
#include "format/try.hpp"
#include "report/report.hpp"

namespace folvane::cli::session {

void legacy_report(const ConvertedFile& document, const Options& options,
                   const std::optional<diag::CssRefusal>& refusal, RunOutput& run_output,
                   base::Console& console) {
    if (!run_output.emitter().report()) return;
    FallbackKeys keys = fallback_keys(options, refusal);
    report::ConversionKeys conversion{std::move(keys.fallback_reason), std::move(keys.refusal), std::nullopt,
                                      false, document.characters_replaced};
    base::Bytes joined;
    base::write_out_or_stop(
        console,
        report::json_line(document.title, document.bytes.whole(joined), std::move(conversion)) + "\n");
}

std::expected<ConvertedFile, diag::Message> convert_legacy(
    SeenPages& seen, std::span<const std::string> pages, const Options& options, RunOutput& run_output,
    image::PageSink& sink, const LegacyBuilder& engine, const std::optional<diag::CssRefusal>& refusal,
    WalkFound walked, std::function<void(const RunEvent&)> in_turn) {
    Once once(sink, seen);
    FOLVANE_TRY_ASSIGN(auto filters, crawl::page_filters(0, options.exclude_patterns, options.externals));
    RunOutputCell cell(run_output);
    LegacyRequest request{pages, options.title, options.externals, filters, options, cell, once};
    request.css_refusal = refusal;
    request.page_links = walked.links;
    request.other_names = walked.other_names;
    request.in_turn = std::move(in_turn);
    // Asked by `judged_failure` of each page that fails alone; left unset without a refusal, it
    // counts as false for each. The lambda holds `options` by reference, so it must not outlive
    // this call.
    if (refusal)
        request.css_converts_alone = [&options, like = run_options_of(options)](const std::string& page) {
            return css_converts_alone(like, options, page);
        };
    auto document = engine(request);
    if (!document) {
        // Read from the request, since the parameter `in_turn` was moved from above. The order
        // matches `RequestRun::event`, so the trials' progress goes where the conversion's events
        // went.
        const auto shown = [&](const RunEvent& event) {
            if (request.in_turn)
                request.in_turn(event);
            else
                cell.send(event);
        };
        // May run the engine again, once for each page at fault when a document of two or more
        // pages stops on a field.
        return std::unexpected(judged_failure(engine, request, std::move(document.error()), shown));
    }
    return std::move(*document);
}

std::expected<void, diag::Message> finish_legacy(const ConvertedFile& document,
                                                 std::span<const std::string> pages, const Options& options,
                                                 base::output::Journal& journal, std::string_view output_path,
                                                 const std::optional<diag::CssRefusal>& refusal,
                                                 RunOutput& run_output, base::Console& console) {
    std::optional<std::string> start_page;
    if (!pages.empty()) start_page = pages.front();
    // Comes before the report, so a document that fails here gets no report line.
    FOLVANE_TRY(finish_document(output_path, document, options, journal, start_page, run_output, console));
    legacy_report(document, options, refusal, run_output, console);
    return {};
}

}  // namespace folvane::cli::session
