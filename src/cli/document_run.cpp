/*
 * Converts one document, with the css engine first when the options choose it and no crawl is
 * asked for, and with the legacy engine otherwise or after a refusal it may follow. A css success
 * ends the run; a refusal hands the pages already judged and its reason on to the legacy
 * conversion, which takes its pages from a link walk or straight from the inputs. That walk may be
 * made early, while the css session is still judging, with its output held until the fall back has
 * had its say. The input checks and the walk's helpers stand apart from the conversion and can be
 * called alone.
 */
#include "cli/document_run.hpp"

#include "base/console.hpp"
#include "base/paths.hpp"
#include "base/timing.hpp"
#include "cli/css_run.hpp"
#include "cli/engine.hpp"
#include "cli/finish.hpp"
#include "cli/human_console.hpp"
#include "cli/legacy_run.hpp"
#include "cli/lint_session.hpp"
#include "cli/paths.hpp"
#include "cli/sinks.hpp"
#include "crawl/links.hpp"
#include "crawl/walk.hpp"
#include "diag/messages.hpp"
#include "format/try.hpp"

namespace folvane::cli {

std::expected<void, diag::Message> check_inputs(const Options& options) {
    for (const std::string& input : options.inputs) {
        // Inputs are checked in the order given and the first failure ends the loop, so a later
        // bad input is not reported with it.
        FOLVANE_TRY(check_input(input));
        FOLVANE_TRY(refuse_document(input, diag::Location{"command line", std::nullopt}));
    }
    return {};
}

namespace session {

namespace {

std::expected<crawl::WalkResult, diag::Message> walk_pages(const Options& options,
                                                           const crawl::WalkProgress& progress,
                                                           base::Console& console, bool after_refusal,
                                                           bool keep_links) {
    // A --depth without --follow walks links only for a document the css engine refused.
    if (!options.follow && !options.crawl && !(after_refusal && options.depth)) {
        // Without a walk the inputs are the pages, as they were typed and in their order, and no
        // link is recorded.
        crawl::WalkResult inputs;
        inputs.pages = options.inputs;
        return inputs;
    }
    FOLVANE_TRY_ASSIGN(auto filters, walk_filters(options));
    base::TimingSpan walk(base::Phase::Walk);
    HumanConsole human(options, console);
    return crawl::follow_links(options.inputs, filters, options.quiet || options.diagnostics_json, progress,
                               human, keep_links);
}

// The fall back's link walk made before its turn, while the session judges the refused
// attempt's last pages: what it shows waits, and is written in its turn by `walked`.
class WalkAhead {
  public:
    // The whole walk runs inside this constructor. It passes after_refusal as true, since
    // run_document builds the object only for a refused document, so a --depth without --follow is
    // walked here. Links are kept whether or not messages are shown.
    explicit WalkAhead(const Options& options)
        : m_walked(walk_pages(
              options, [this](const crawl::WalkEvent& event) { m_events.push_back(event); }, m_console, true,
              true)) {}

    std::expected<crawl::WalkResult, diag::Message> walked(RunOutput& run_output, base::Console& console) {
        const crawl::WalkProgress shown = walk_events(run_output);
        // Events are replayed first, then the captured output, then the captured errors: the order
        // within each is kept, but not how they were mixed during the walk.
        for (const crawl::WalkEvent& event : m_events) shown(event);
        if (!m_console.out.empty()) base::write_out_or_stop(console, m_console.out);
        if (!m_console.err.empty()) base::write_err_or_stop(console, m_console.err);
        // The result is moved out, so this can be called only once for each object.
        return std::move(m_walked);
    }

  private:
    // These two must stay declared before m_walked: members are initialised in the order of their
    // declaration, and the walk that initialises m_walked already pushes events and writes to the
    // console. Placed after it, they would be used before they exist.
    std::vector<crawl::WalkEvent> m_events;
    base::CapturedConsole m_console;
    std::expected<crawl::WalkResult, diag::Message> m_walked;
};

}  // namespace

std::expected<crawl::WalkResult, diag::Message> gather_pages(const Options& options, RunOutput& run_output,
                                                             base::Console& console, bool after_refusal,
                                                             bool keep_links) {
    return walk_pages(options, walk_events(run_output), console, after_refusal, keep_links);
}

// The depth is 99 when none is given; --depth 2 makes it 2. The same filters serve the walk and
// the crawl's link check.
std::expected<crawl::PageFilters, diag::Message> walk_filters(const Options& options) {
    return crawl::page_filters(options.depth.value_or(99), options.exclude_patterns, options.externals);
}

// The function returned holds a reference to run_output, which must outlive it. Any event that is
// not a reading is taken as the closing one.
crawl::WalkProgress walk_events(RunOutput& run_output) {
    return [&run_output](const crawl::WalkEvent& event) {
        if (const auto* reading = std::get_if<crawl::WalkReading>(&event)) {
            run_output(progress::WalkProgress{reading->pages_read, reading->waiting});
        } else {
            run_output(progress::WalkFinished{std::get<crawl::WalkClosing>(event).pages_found});
        }
    };
}

std::expected<void, diag::Message> run_document(const Options& options, const RunContext& context,
                                                lint::Emitter& emitter, base::Console& console) {
    progress::Progress progress = progress::for_run(console, options.quiet, options.diagnostics_json);
    RunOutput run_output(progress, emitter, console);
    const std::string title = options.title.value_or(default_title(options));
    run_output(progress::DocumentBegins{1, 1, title});
    std::optional<base::MonotonicClock::time_point> start;
    // The clock is read only when timings are on; otherwise print_timings gets an empty start.
    if (base::timings_enabled()) start = base::MonotonicClock::now();
    const std::string output = options.output.value_or(default_output_path(options, "pdb"));
    const bool messages_shown = !options.quiet || options.diagnostics_json;

    SeenPages seen;
    std::optional<diag::CssRefusal> refusal;
    std::optional<WalkAhead> walk_ahead;
    if (options.engine_css && !options.crawl) {
        const RunOptions run = run_options_of(options);
        run_output(progress::Step{"converting"});
        CssAttempt attempt =
            run_css(run, options, context, run_output, {}, true, [&](const CssOutcome& outcome) {
                // Runs while the session finishes judging the pages, so the walk uses time the run
                // would spend waiting. Nothing of it may be shown yet, because the warning of the
                // fall back has to come first.
                if (!outcome.document && legacy_chosen(outcome.document.error(), options.engine_given))
                    walk_ahead.emplace(options);
            });
        if (attempt.outcome.document) {
            std::optional<std::string> start_page;
            if (!options.inputs.empty()) start_page = options.inputs.front();
            FOLVANE_TRY(
                finish_css(attempt, output, options, journal_of(context), start_page, run_output, console));
            print_timings(console, title, start);
            return {};
        }
        // Either gives the refusal to go on from or ends the run with the failure. It also
        // releases the held diagnostics that still stand, so it must come before the walk's output
        // is replayed below.
        FOLVANE_TRY_ASSIGN(refusal, fall_back(attempt, options, run_output));
        seen = std::move(attempt.seen);
    }

    // The broken-link check of the shown diagnostics takes the links the walk found.
    FOLVANE_TRY_ASSIGN(crawl::WalkResult walked,
                       walk_ahead
                           ? walk_ahead->walked(run_output, console)
                           : gather_pages(options, run_output, console, refusal.has_value(), messages_shown));
    // A reference into walked, as are the links and other names passed to the legacy conversion:
    // walked must stay alive and unmoved until finish_legacy is done.
    const std::vector<std::string>& pages = walked.pages;
    // Holds an empty failure only until the session's callback assigns the real result.
    std::expected<ConvertedFile, diag::Message> converted = std::unexpected(diag::Message{});
    RunOutputCell lint_output(run_output);
    // The run writes only the checks of its pages' HTML and CSS, and what the engine says in its turn.
    run_with_session(
        messages_shown, context.hooks,
        [&](image::PageSink& below, const EventSink& in_turn) {
            converted = convert_legacy(seen, pages, options, run_output, below, legacy_engine(context),
                                       refusal, {&walked.links, &walked.other_names}, in_turn);
        },
        [&](diag::Diagnostic d) { keep_css_html_diagnostics(lint_output, std::move(d)); },
        [&](const RunEvent& event) { lint_output.send(event); }, Judged::PageChecks);
    // Looked at after the session has ended, so page checks already sent stay written even when
    // the conversion failed.
    if (!converted) return std::unexpected(std::move(converted.error()));
    FOLVANE_TRY(
        finish_legacy(*converted, pages, options, journal_of(context), output, refusal, run_output, console));
    // Reached only on success, as on the css road: a run that fails returns earlier and prints no
    // timings.
    print_timings(console, title, start);
    return {};
}

}  // namespace session

}  // namespace folvane::cli
