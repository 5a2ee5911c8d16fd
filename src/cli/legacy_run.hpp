// The legacy run of one document: its pages converted by the legacy engine the run was given, its
// failure as the run says it, and its document written with its report line.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/console.hpp"
#include "base/output.hpp"
#include "cli/engine.hpp"
#include "cli/finish.hpp"
#include "cli/options.hpp"
#include "cli/output_writer.hpp"
#include "cli/sinks.hpp"
#include "crawl/walk.hpp"
#include "diag/refusal.hpp"
#include "image/page.hpp"

namespace folvane::cli::session {

// With --report json, the report line of a document the legacy engine wrote: the engine is
// "legacy", and `refusal` is the css attempt it took over from, if any.
void legacy_report(const ConvertedFile& document, const Options& options,
                   const std::optional<diag::CssRefusal>& refusal, RunOutput& run_output,
                   base::Console& console);

// What the link walk of a document found besides its pages, if it walked: each page's links and the
// other paths by which it reached a page's file.
struct WalkFound {
    const crawl::LinksByPage* links = nullptr;
    const crawl::OtherNames* other_names = nullptr;
};

// Converts the pages with the legacy engine `engine`: the given sink is wrapped in Once with the
// run's seen set and the link filters are compiled with depth 0. `refusal` is the refusal of the
// css attempt this run falls back from; `in_turn` the request's. Its failure as the run says it
// (`judged_failure`).
std::expected<ConvertedFile, diag::Message> convert_legacy(
    SeenPages& seen, std::span<const std::string> pages, const Options& options, RunOutput& run_output,
    image::PageSink& sink, const LegacyBuilder& engine, const std::optional<diag::CssRefusal>& refusal,
    WalkFound walked, std::function<void(const RunEvent&)> in_turn);

// Writes what convert_legacy converted (finish_document, noted in `journal`) and its report line,
// once the checks of its pages have been written: the last lines of the run follow what was said of
// the pages.
std::expected<void, diag::Message> finish_legacy(const ConvertedFile& document,
                                                 std::span<const std::string> pages, const Options& options,
                                                 base::output::Journal& journal, std::string_view output_path,
                                                 const std::optional<diag::CssRefusal>& refusal,
                                                 RunOutput& run_output, base::Console& console);

}  // namespace folvane::cli::session
