#include "cli/css_run.hpp"

#include <fmt/format.h>

#include "base/paths.hpp"
#include "base/shell.hpp"
#include "cli/lint_session.hpp"
#include "cli/paths.hpp"
#include "crawl/links.hpp"
#include "crawl/patterns.hpp"
#include "diag/codes.hpp"
#include "diag/refusal.hpp"
#include "diag/sources.hpp"
#include "document/convert.hpp"
#include "document/loop.hpp"
#include "document/pages.hpp"
#include "dom/charset/charset.hpp"
#include "dom/charset/page.hpp"
#include "format/try.hpp"
#include "link/url.hpp"
#include "report/report.hpp"

namespace folvane::cli {
namespace {

// The fix of a refused picture that every --exclude pattern naming it names with another picture
// or page (a pattern holds no control nor byte past ASCII: each is '?', any one byte).
constexpr std::string_view kPictureUnnamed =
    "no --exclude pattern names this picture alone (a pattern holds no control nor byte past ASCII, "
    "and each one that names it names another picture or page too): write its src with %XX escapes "
    "(\u00E4 as %C3%A4) or rename it, then leave it out to keep the css engine";

CssFailure plain(diag::Message message) {
    return CssFailure{std::move(message), {}, std::nullopt, {}};
}

// The failure of an option that only the legacy engine carries; the runs choose that engine for it
// beforehand unless an engine was given.
std::optional<CssFailure> unported_option(const Options& options) {
    if (options.format_doc)
        return plain(diag::Message::of("E0018", "--engine css writes dIzev documents only"));
    if (options.charset)
        return plain(
            diag::Message::of("E0018", "--engine css: --charset is not ported (codec DAT_10132104)"));
    if (options.show_urls)
        return plain(diag::Message::of("E0018", "--engine css: --show-urls is not ported"));
    return std::nullopt;
}

bool over_http(std::string_view url) {
    const uint32_t scheme = link::scheme_index(url).code;
    return scheme == link::kSchemeHttp || scheme == link::kSchemeHttps;
}

// Whether the place of a refusal reaches the user: the message of a run that ends on the refusal
// (an engine given, the checks) shows it, and so does the warning of a fall back, which a quiet run
// in the text form leaves out (`fall_back`).
bool refusal_place_shown(const Options& options, bool legacy_may_follow) {
    return !legacy_may_follow || options.engine_given || !options.quiet || options.diagnostics_json;
}

// The refusal as the messages name it; for a page refused for its charset, with how the page's
// charset was found.
diag::CssRefusal css_refusal(const base::Refusal& refusal, const document::out::ConversionState& state) {
    if ((refusal != dom::charset::kCharsetNotPorted && refusal != document::kCharsetNotApplied &&
         refusal != document::kUtf8NotThePagesCharset) ||
        !state.page_charset)
        return {refusal};
    return {refusal, *state.page_charset};
}

// `text_page_unported`: the document holds a text page in a charset the legacy engine does not read.
CssFailure refusal_failure(const base::Refusal& refusal, const document::out::ConversionState& state,
                           bool text_page_unported, bool engine_given) {
    if (refusal.is_function()) {
        if (text_page_unported)
            return plain(std::move(diag::Message::of("P0006", std::string(kTextPageMessage))
                                       .item("reason", refusal.text())
                                       .fix(std::string(kTextPageFix))));
        diag::CssRefusal refused = css_refusal(refusal, state);
        const std::string reason = refused.reason();
        // What --engine css says of the refusal when it was given; else (check) the refusal is the
        // reason of the css engine's own words, as the fall back's warning gives it.
        diag::Message message =
            engine_given ? diag::Message::of("P0001", "--engine css: " + reason)
                         : std::move(diag::Message::of("P0001", "the css engine does not port this document")
                                         .item("reason", reason));
        CssFailure failure{std::move(message), refusal_place(state), std::nullopt, std::move(refused)};
        if (state.current_page && over_http(*state.current_page))
            // The css engine follows no link over http; the lists init writes leave such links out
            // this way.
            failure.keep_css =
                fmt::format("leave the links over http out with --exclude {} to keep the css engine",
                            base::shell_quoted(crawl::kWebLinksPattern));
        if (refusal == document::out::kPagePathPastBound)
            failure.keep_css = fmt::format(
                "convert the pages from a shorter folder, where each page's path has at most {} bytes, to "
                "keep the css engine",
                link::kMaxFilePath);
        // A picture left out drops only itself: the page keeps its text and its other pictures. The
        // pattern is written without its "WC::" where the command line reads it back the same (it
        // adds "WC::" to a pattern that does not read as prefixed, as "re:x" does). A picture no
        // pattern names alone is not offered one that would drop others with it.
        if (const std::optional<std::string>& pattern = state.refused_picture_pattern) {
            constexpr std::string_view kWildcard = "WC::";
            std::string_view typed = *pattern;
            if (typed.starts_with(kWildcard) && !prefixed_pattern(typed.substr(kWildcard.size())))
                typed.remove_prefix(kWildcard.size());
            failure.keep_css = fmt::format("leave the picture out with --exclude {} to keep the css engine",
                                           base::shell_quoted(typed));
        } else if (state.refused_picture) {
            failure.keep_css = std::string(kPictureUnnamed);
        }
        return failure;
    }
    if (engine_given)
        return plain(diag::Message::of("P0002", "--engine css: the DLL code " + refusal.code_text()));
    return plain(std::move(diag::Message::of("P0002", refusal.text())
                               .fix("pass --engine legacy to convert it with the older engine")));
}

}  // namespace

std::vector<FailureItem> refusal_place(const document::out::ConversionState& state) {
    std::vector<FailureItem> items;
    // The file the document cannot hold as a page of its own, and the page whose key it has.
    if (state.case_twins)
        return {{"file", base::paths::display_spelling(state.case_twins->twin), std::nullopt},
                {"page", base::paths::display_spelling(state.case_twins->page), std::nullopt}};
    if (!state.current_page) return items;
    if (over_http(*state.current_page)) {
        if (state.referrer_page)
            items.push_back({"file", base::paths::display_spelling(*state.referrer_page), std::nullopt});
        items.push_back({"link", *state.current_page, std::nullopt});
        return items;
    }
    const std::optional<document::out::RefusedTag>& tag = state.refused_tag;
    std::optional<diag::Position> at;
    if (tag && tag->position) at = diag::Position{tag->position->line, tag->position->column};
    items.push_back({"file", base::paths::display_spelling(*state.current_page), at});
    if (tag)
        items.push_back({"element", fmt::format("<{}> (tag 0x{:x})", tag->name, tag->code), std::nullopt});
    if (state.refused_picture)
        items.push_back({"picture", base::paths::display_spelling(*state.refused_picture), std::nullopt});
    return items;
}

ConvertedFile converted_file(document::out::ConvertedBytes&& document) {
    ConvertedFile file;
    file.bytes.head = std::move(document.bytes);
    file.write_error = document.write_error;
    file.charset = std::move(document.charset);
    file.records = document.records;
    file.pages = document.pages;
    file.links = document.links;
    file.warnings = std::move(document.warnings);
    file.characters_replaced = document.characters_not_kept;
    file.externals_applied = std::move(document.externals_applied);
    session::name_document(file, std::move(document.title));
    return file;
}

CssOutcome engine_limits(const RunOptions& run, const Options& options, image::PageSink& sink,
                         bool place_shown) {
    if (auto failure = unported_option(options)) return {std::unexpected(std::move(*failure)), {}};
    document::out::ConversionState state;
    state.place_refused_tag = place_shown;
    state.text_page = crawl::is_text_file(run.sources, run.content_sniffing);
    PageCounter counter(sink);
    auto document = document::out::convert(run, options.run_date, state, counter);
    const PageCounts counts{counter.seen, counter.converted, counter.skipped, counter.unopened};
    if (!document)
        return {std::unexpected(refusal_failure(document.error(), state,
                                                state.text_page && run.list.source_charset != 0,
                                                options.engine_given)),
                counts, state.pages_done};
    return {converted_file(std::move(*document)), counts, state.pages_done};
}

bool css_converts_alone(const RunOptions& like, const Options& options, const std::string& page) {
    RunOptions alone = like;
    alone.sources = {base::paths::absolute_path(page)};
    alone.max_depth = 0;
    NullSink below;
    return engine_limits(alone, options, below, false).document.has_value();
}

RunOptions list_run_options(const ixl::ListDocument& document, const Options& options) {
    RunOptions run;
    // A list's paths are taken from the current folder when the list's own path is relative: its
    // documents, and the addresses of the links they resolve, are those of their absolute paths,
    // as a url names a path from the root of this system (`link::file_url_path`).
    for (const std::string& source : document.sources)
        run.sources.push_back(base::paths::absolute_path(source));
    run.title = options.title.value_or(document.title);
    run.exclude_patterns = document.excludes;
    for (std::string& pattern : exclude_patterns(options.exclude_patterns))
        run.exclude_patterns.push_back(std::move(pattern));
    run.list = document.options;
    if (document.bookmarks_path) run.bookmark_path = base::paths::absolute_path(*document.bookmarks_path);
    run.max_depth = options.depth.value_or(document.max_depth);
    run.command_line_external = !options.externals.empty();
    run.export_names = document.export_all || options.export_names;
    run.content_sniffing = false;
    return run;
}

namespace session {

CssAttempt run_css(const RunOptions& run, const Options& options, const RunContext& context,
                   RunOutput& run_output, std::vector<ExternalDocument> specifications,
                   bool legacy_may_follow, const std::function<void(const CssOutcome&)>& meanwhile) {
    CssAttempt attempt{{std::unexpected(CssFailure{}), {}}, {}, {}, {}};
    bool converted = false;
    // Once the conversion has ended, the first verdict on a link says that the session is judging
    // the links of the document, the last of what it says: from there what is held is kept or
    // dropped as the run would, and the rest is written as it comes, not gathered.
    std::optional<HeldKept> streaming;
    const auto conversion_sink = [&](diag::Diagnostic d) {
        if (!diag::describes_conversion(d)) {
            run_output(progress::DiagnosticEvent{d});
            return;
        }
        if (!streaming && converted && diag::is_link_verdict(d.code)) {
            streaming = held_kept(attempt.outcome, options, legacy_may_follow);
            std::erase_if(attempt.held, [&](const diag::Diagnostic& h) { return !streaming->keeps(h); });
            release_held(attempt.held, run_output);
        }
        if (!streaming)
            attempt.held.push_back(std::move(d));
        else if (streaming->keeps(d))
            run_output(progress::DiagnosticEvent{d});
    };
    attempt.captured = run_with_session(
        !options.quiet || options.diagnostics_json, context.hooks, &run_output.emitter().past_cap(),
        std::move(specifications),
        [&](image::PageSink& below) {
            Once once(below, attempt.seen);
            attempt.outcome =
                engine_limits(run, options, once, refusal_place_shown(options, legacy_may_follow));
            converted = true;
        },
        conversion_sink,
        [&] {
            const HeldKept kept = held_kept(attempt.outcome, options, legacy_may_follow);
            return lint::links::VerdictsKept{kept.keeps(diag::codes::Held::LinkToMissingFile),
                                             kept.keeps(diag::codes::Held::LinkNotInDocument)};
        },
        [&] {
            if (meanwhile) meanwhile(attempt.outcome);
        });
    return attempt;
}

HeldKept held_kept(const CssOutcome& outcome, const Options& options, bool legacy_may_follow) {
    if (outcome.document) return HeldKept{};
    return HeldKept{true, outcome.pages_done,
                    legacy_may_follow && legacy_chosen(outcome.document.error(), options.engine_given)};
}

bool HeldKept::keeps(const diag::Diagnostic& d) const {
    return keeps(diag::codes::held(d.code));
}

bool HeldKept::keeps(diag::codes::Held held) const {
    if (!refused) return true;
    switch (held) {
        case diag::codes::Held::LinkToFolderOrAnchor:
            return true;
        case diag::codes::Held::LinkNotInDocument:
            return !legacy_follows && pages_done;
        case diag::codes::Held::No:
        case diag::codes::Held::Conversion:
        case diag::codes::Held::LinkToMissingFile:
            break;
    }
    return !legacy_follows;
}

std::expected<void, diag::Message> finish_css(CssAttempt& attempt, std::string_view output,
                                              const Options& options, base::output::Journal& journal,
                                              const std::optional<std::string>& start_page,
                                              RunOutput& run_output, base::Console& console) {
    release_held(attempt.held, run_output);
    const ConvertedFile& document = *attempt.outcome.document;
    if (!options.quiet || options.diagnostics_json)
        for (const diag::Message& warning : document.warnings) run_output(progress::Message{warning});
    FOLVANE_TRY(finish_document(output, document, options, journal, start_page, run_output, console));
    if (run_output.emitter().report()) {
        report::ConversionKeys keys{std::nullopt, std::nullopt, attempt.outcome.counts, true,
                                    document.characters_replaced};
        base::Bytes joined;
        base::write_out_or_stop(
            console, report::json_line(document.title, document.bytes.whole(joined), std::move(keys)) + "\n");
    }
    return {};
}

std::expected<diag::CssRefusal, diag::Message> fall_back(CssAttempt& attempt, const Options& options,
                                                         RunOutput& run_output) {
    const CssFailure& failure = attempt.outcome.document.error();
    const std::optional<diag::Message> warning = legacy_chosen_warning(failure, options.engine_given);
    keep_refused_link_judgements(attempt.held, attempt.outcome.pages_done, warning.has_value());
    release_held(attempt.held, run_output);
    if (!warning) return std::unexpected(failure_message(failure));
    if (!options.quiet || options.diagnostics_json) run_output(progress::Message{*warning});
    return *failure.refusal;
}

void keep_refused_link_judgements(std::vector<diag::Diagnostic>& held, bool pages_done, bool legacy_follows) {
    const HeldKept kept{true, pages_done, legacy_follows};
    std::erase_if(held, [&](const diag::Diagnostic& d) { return !kept.keeps(d); });
}

void release_held(std::vector<diag::Diagnostic>& held, RunOutput& run_output) {
    for (diag::Diagnostic& d : held) run_output(progress::DiagnosticEvent{d});
    held.clear();
}

}  // namespace session
}  // namespace folvane::cli
