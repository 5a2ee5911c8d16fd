#include "cli/list_run.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "base/ascii.hpp"
#include "base/errors.hpp"
#include "base/paths.hpp"
#include "base/run_files.hpp"
#include "base/timing.hpp"
#include "base/utf8.hpp"
#include "cli/crawl_run.hpp"
#include "cli/css_run.hpp"
#include "cli/document_run.hpp"
#include "cli/engine.hpp"
#include "cli/externals_run.hpp"
#include "cli/finish.hpp"
#include "cli/human_console.hpp"
#include "cli/legacy_failure.hpp"
#include "cli/legacy_run.hpp"
#include "cli/output_file.hpp"
#include "cli/paths.hpp"
#include "cli/sinks.hpp"
#include "crawl/links.hpp"
#include "diag/messages.hpp"
#include "diag/sources.hpp"
#include "diag/text.hpp"
#include "document/messages.hpp"
#include "format/read/exports.hpp"
#include "format/try.hpp"
#include "ixl/write.hpp"

namespace folvane::cli::session {
namespace {

constexpr std::string_view kSourceFix = "correct the <Path> under <Sources> in the list, or restore the file";

bool is_present(const std::string& path) {
    const std::optional<base::paths::FoundFile> found = base::paths::found_file(path);
    return found && !found->folder;
}

// The list, and where in it the <Path> of the document's source stands, as its reader found it.
diag::Location source_reference(const ixl::ListDocument& document, std::string_view list_path,
                                const diag::ListLines& list, size_t source) {
    diag::Location reference{display_path(list_path), std::nullopt};
    if (source < document.source_offsets.size())
        reference.position = list.position_at(document.source_offsets[source]);
    return reference;
}

std::string file_name_of(const ixl::ListDocument& document) {
    return (document.title.empty() ? std::string("Untitled") : document.title) + ".pdb";
}

// The document's own destination (Destination/Files/Path), used only with --force.
ListOutput own_destination(const ixl::ListDocument& document, std::string_view list_folder) {
    const std::string name = file_name_of(document);
    if (!document.files_path) return {base::paths::join(list_folder, name), true};
    std::string_view written = *document.files_path;
    if (base::paths::is_separator(written.back())) {
        while (!written.empty() && base::paths::is_separator(written.back())) written.remove_suffix(1);
        const std::string folder = ixl::list_path(written, list_folder);
        if (!written.empty() && base::paths::is_folder(folder))
            return {base::paths::join(folder, name), true};
        return {base::paths::join(list_folder, name), true};
    }
    const std::string resolved = ixl::list_path(written, list_folder);
    if (base::paths::is_folder(resolved)) return {base::paths::join(resolved, name), true};
    return {resolved, false};
}

}  // namespace

std::vector<ExternalDocument> specifications(const ixl::ListDocument& document, const Options& options) {
    std::vector<ExternalDocument> out = document.externals;
    out.insert(out.end(), options.externals.begin(), options.externals.end());
    return out;
}

std::optional<std::string> start_page(const ixl::ListDocument& document) {
    for (const std::string& source : document.sources) {
        const std::string_view name = base::paths::file_name(source);
        if (base::ascii::iequal(name, "index.html") || base::ascii::iequal(name, "index.htm")) return source;
    }
    if (document.sources.empty()) return std::nullopt;
    return document.sources.back();
}

Options document_options(const ixl::ListDocument& document, const Options& options) {
    Options out = options;
    if (!out.title && !document.title.empty()) out.title = document.title;
    std::vector<std::string> patterns = document.excludes;
    patterns.insert(patterns.end(), options.exclude_patterns.begin(), options.exclude_patterns.end());
    out.exclude_patterns = std::move(patterns);
    out.externals = specifications(document, options);
    out.export_names = options.export_names || document.export_all;
    out.depth = list_depth(document, options);
    return out;
}

uint32_t list_depth(const ixl::ListDocument& document, const Options& options) {
    return options.depth.value_or(document.max_depth);
}

std::expected<void, diag::Message> refuse_documents(const ixl::ListDocument& document,
                                                    std::string_view list_path, const diag::ListLines& list) {
    for (size_t k = 0; k < document.sources.size(); ++k)
        if (is_present(document.sources[k]))
            FOLVANE_TRY(refuse_document(document.sources[k], source_reference(document, list_path, list, k)));
    return {};
}

std::expected<void, diag::Message> check_list_sources(const ixl::ListDocument& document,
                                                      std::string_view list_path, const diag::ListLines& list,
                                                      const Options& options, RunOutput& run_output) {
    std::vector<size_t> missing;
    for (size_t k = 0; k < document.sources.size(); ++k)
        if (!is_present(document.sources[k])) missing.push_back(k);
    if (missing.empty()) return {};
    if (list_depth(document, options) != 0 && missing.size() < document.sources.size()) {
        if (options.quiet && !options.diagnostics_json) return {};
        for (const size_t source : missing) {
            diag::Location reference = source_reference(document, list_path, list, source);
            const std::string shown = display_path(document.sources[source]);
            const diag::Message warning = diag::file_error(
                "E0015", "source file of the list not found: skipped, the other sources are converted", shown,
                std::move(reference), std::string(kSourceFix));
            run_output(progress::Message{warning});
        }
        return {};
    }
    const std::string message =
        missing.size() == 1
            ? fmt::format("source file of document '{}' not found", document.title)
            : fmt::format("source file of document '{}' not found ({} other sources of it are missing too)",
                          document.title, missing.size() - 1);
    return std::unexpected(diag::file_error("E0014", message, display_path(document.sources[missing.front()]),
                                            source_reference(document, list_path, list, missing.front()),
                                            std::string(kSourceFix)));
}

std::expected<crawl::WalkResult, diag::Message> gather_list_pages(const ixl::ListDocument& document,
                                                                  const Options& options,
                                                                  RunOutput& run_output,
                                                                  base::Console& console) {
    const uint32_t depth = list_depth(document, options);
    if (depth == 0) {
        crawl::WalkResult result;
        result.pages = document.sources;
        return result;
    }
    std::vector<std::string> patterns = document.excludes;
    patterns.insert(patterns.end(), options.exclude_patterns.begin(), options.exclude_patterns.end());
    FOLVANE_TRY_ASSIGN(auto filters, crawl::page_filters(depth, patterns, specifications(document, options)));
    filters.sub_dir_only = (document.options.link_flags & ixl::link_bit::kSubDirOnly) != 0;
    HumanConsole human(options, console);
    return crawl::follow_links(document.sources, filters, options.quiet || options.diagnostics_json,
                               walk_events(run_output), human);
}

std::expected<ListOutput, diag::Message> list_output_path(const ixl::ListDocument& document,
                                                          const Options& options, std::string_view list_path,
                                                          size_t documents) {
    const std::string folder = ixl::list_folder(list_path);
    if (!options.output) {
        const ListOutput own = own_destination(document, folder);
        if (options.force) return own;
        return std::unexpected(diag::file_error(
            "E0011",
            fmt::format("no output folder given: the list's own destination, {}, is used only with --force",
                        base::paths::display_form(own.path)),
            display_path(list_path), "command line",
            "add -o <folder> to write the documents there, or --force to write them to the list's "
            "destination"));
    }
    const std::string& o = *options.output;
    const bool folder_named =
        (!o.empty() && base::paths::is_separator(o.back())) || base::paths::is_folder(o);
    if (documents >= 2 || folder_named) return ListOutput{base::paths::join(o, file_name_of(document)), true};
    return ListOutput{o, false};
}

namespace {

// What every way through a list shares: what the run was given, the list as read, the lines its
// messages point into, the output writer, and the files the run reads, which none it writes may
// replace.
struct ListRun {
    ListRun(const RunContext& given, ixl::ListFile&& read, std::string_view list_path, const Options& options,
            lint::Emitter& emitter, base::Console& out)
        : context(given),
          list(std::move(read)),
          path(list_path),
          display(display_path(list_path)),
          lines(list.text, list.encoding != ixl::ListEncoding::EightBit),
          console(out),
          human(options, out),
          progress(progress::for_run(out, options.quiet, options.diagnostics_json)),
          output(progress, emitter, out) {
        inputs.add(std::string(list_path));
        for (const ixl::ListDocument& document : list.documents) {
            for (const std::string& source : document.sources) inputs.add(source);
            if (document.bookmarks_path) inputs.add(*document.bookmarks_path);
        }
    }
    ListRun(const ListRun&) = delete;
    ListRun& operator=(const ListRun&) = delete;

    const RunContext& context;
    const ixl::ListFile list;
    const std::string_view path;
    const std::string display;
    const diag::ListLines lines;  // a view of `list.text`
    base::Console& console;
    HumanConsole human;  // the "== " and "Wrote" lines
    progress::Progress progress;
    RunOutput output;
    base::run_files::Inputs inputs;
    diag::WrittenFiles written;  // the documents' output paths so far, with their titles
};

bool human_lines(const Options& options) {
    return !options.quiet && !options.diagnostics_json;
}

// The "== " line and the event that open document `i`; when the timings are on, the time it began.
std::optional<base::MonotonicClock::time_point> begin_document(ListRun& run, size_t i,
                                                               const Options& options) {
    const std::string& title = run.list.documents[i].title;
    if (human_lines(options))
        base::write_out_or_stop(run.human, fmt::format("== {}\n", diag::shown_text(title)));
    run.output(progress::DocumentBegins{i + 1, run.list.documents.size(), title});
    if (!base::timings_enabled()) return std::nullopt;
    return base::MonotonicClock::now();
}

// Where a document is written, once what comes before its conversion has passed: no source that is
// a document (either engine would read its bytes as a page), its sources when the legacy engine
// reads them (the css engine meets a missing source as a page it cannot open, P0007, and converts
// the others), its title as a file name, and an output that is no file the run reads.
std::expected<ListOutput, diag::Message> document_output(ListRun& run, const ixl::ListDocument& document,
                                                         const Options& options, const Options& converting) {
    FOLVANE_TRY(refuse_documents(document, run.path, run.lines));
    if (!converting.engine_css)
        FOLVANE_TRY(check_list_sources(document, run.path, run.lines, options, run.output));
    FOLVANE_TRY_ASSIGN(auto output, list_output_path(document, options, run.path, run.list.documents.size()));
    if (auto refused =
            diag::check_title_file_name({document.title, document.title_offset}, run.display, run.lines,
                                        output.named_by_title, display_path(output.path), run.written))
        return std::unexpected(std::move(*refused));
    FOLVANE_TRY(refuse_own_input(output.path, run.inputs));
    return output;
}

// A document the css engine converted, with the ExternalDocuments specifications whose links its
// session captured.
struct CssConverted {
    CssAttempt attempt;
    std::vector<ExternalDocument> specifications;
};
// A document the legacy engine converted: chosen, or after the css engine's `refusal`.
struct LegacyConverted {
    ConvertedFile document;
    std::optional<diag::CssRefusal> refusal;
};
using DocumentConverted = std::variant<CssConverted, LegacyConverted>;

// Why a document was not converted: the run's failure, and, when the legacy engine stopped on a
// value too wide for its fields, what that value was, the css engine's refusal the engine took over
// from, and the pages the document gathered. Any other step's failure is a stop without them.
struct DocumentStop {
    DocumentStop(diag::Message message) : failure(std::move(message)) {}
    diag::Message failure;
    std::optional<legacy::FieldStop> field_stop;
    std::optional<diag::CssRefusal> refusal;
    crawl::WalkResult walked;
};

diag::Message failure_of(DocumentStop&& stop) {
    return std::move(stop.failure);
}

// Whether a list run words a failure of the legacy engine on a value too wide for its fields after
// trying the pages at fault alone (`judged_failure`): a trial of the list for init, which judges
// the pages itself, does not.
enum class Judging : uint8_t { Judge, KeepStop };

// The legacy engine's conversion of a document's pages, under the Once filter of the pages the
// css attempt already judged (`seen`).
std::expected<LegacyConverted, DocumentStop> convert_legacy(ListRun& run, const ixl::ListDocument& document,
                                                            const Options& options, const Options& converting,
                                                            std::optional<diag::CssRefusal> refusal,
                                                            SeenPages seen, Judging judging) {
    FOLVANE_TRY_ASSIGN(auto pages, gather_list_pages(document, converting, run.output, run.console));
    if (auto text = text_page_refusal(
            refusal, document.options.source_charset != 0 && crawl::is_text_file(pages.pages, false)))
        return std::unexpected(std::move(*text));
    FOLVANE_TRY_ASSIGN(
        auto filters, crawl::page_filters(0, converting.exclude_patterns, specifications(document, options)));
    NullSink below;
    Once once(below, seen);
    RunOutputCell cell(run.output);
    const std::optional<std::string> title =
        options.title ? options.title
                      : (document.title.empty() ? std::nullopt : std::optional(document.title));
    LegacyRequest request{pages.pages, title, converting.externals, filters, converting, cell, once};
    request.messages_record =
        document::out::messages_record(document::out::lay_out_messages(document.options.messages));
    request.css_refusal = refusal;
    request.start_pages = document.sources;
    request.other_names = &pages.other_names;
    if (refusal)
        request.css_converts_alone = [&converting,
                                      like = list_run_options(document, options)](const std::string& page) {
            return css_converts_alone(like, converting, page);
        };
    const LegacyBuilder& engine = legacy_engine(run.context);
    auto converted = engine(request);
    if (!converted) {
        std::optional<legacy::FieldStop> field_stop;
        if (const legacy::FieldStop* found = converted.error().field_stop()) field_stop = *found;
        diag::Message failure =
            judging == Judging::Judge
                ? judged_failure(engine, request, std::move(converted.error()),
                                 [&](const RunEvent& event) { cell.send(event); })
                : failure_message(converted.error(), FailureContext{converting.engine_given, refusal});
        DocumentStop stop(std::move(failure));
        if (field_stop) {
            stop.field_stop = std::move(field_stop);
            stop.refusal = std::move(refusal);
            stop.walked = std::move(pages);
        }
        return std::unexpected(std::move(stop));
    }
    // A specification whose prefix stopped the walk kept that page out of the document.
    std::vector<bool>& applied = converted->externals_applied;
    applied.resize(std::max(applied.size(), pages.prefixes_met.size()));
    for (size_t i = 0; i < pages.prefixes_met.size(); ++i)
        if (pages.prefixes_met[i]) applied[i] = true;
    return LegacyConverted{*std::move(converted), std::move(refusal)};
}

// A document converted in memory, nothing of it written: by the css engine, or by the legacy
// engine when it was chosen or takes over a document the css engine refused.
std::expected<DocumentConverted, DocumentStop> convert_document(ListRun& run,
                                                                const ixl::ListDocument& document,
                                                                const Options& options,
                                                                const Options& converting,
                                                                Judging judging = Judging::Judge) {
    if (!converting.engine_css)
        return convert_legacy(run, document, options, converting, std::nullopt, {}, judging);
    run.output(progress::Step{"converting"});
    std::vector<ExternalDocument> specifications = specifications_of(document);
    CssAttempt attempt =
        run_css(list_run_options(document, options), converting, run.context, run.output, specifications);
    if (attempt.outcome.document) return CssConverted{std::move(attempt), std::move(specifications)};
    FOLVANE_TRY_ASSIGN(diag::CssRefusal refusal, fall_back(attempt, converting, run.output));
    FOLVANE_TRY(check_list_sources(document, run.path, run.lines, converting, run.output));
    return convert_legacy(run, document, options, converting, std::move(refusal), std::move(attempt.seen),
                          judging);
}

// Writes a converted document and its report line. A css document whose links into the others are
// to be judged leaves its record in `externals`.
std::expected<void, diag::Message> write_document(ListRun& run, size_t i, DocumentConverted& converted,
                                                  const ListOutput& output, const Options& options,
                                                  const Options& converting,
                                                  std::vector<ExternalsRecord>& externals) {
    const ixl::ListDocument& document = run.list.documents[i];
    if (auto* legacy = std::get_if<LegacyConverted>(&converted)) {
        FOLVANE_TRY(finish_document(output.path, legacy->document, converting, journal_of(run.context),
                                    start_page(document), run.output, run.console));
        legacy_report(legacy->document, converting, legacy->refusal, run.output, run.console);
        return {};
    }
    CssConverted& css = std::get<CssConverted>(converted);
    FOLVANE_TRY(finish_css(css.attempt, output.path, converting, journal_of(run.context),
                           start_page(document), run.output, run.console));
    // Without a session (quiet in the text form) nothing was captured, and nothing is judged.
    const bool shows_diagnostics = !options.quiet || options.diagnostics_json;
    base::Bytes joined;
    if (shows_diagnostics && !css.specifications.empty())
        externals.push_back(externals_record(i, css.attempt.outcome.document->bytes.whole(joined),
                                             document.title, run.display, output.path,
                                             std::move(css.specifications), std::move(css.attempt.captured)));
    return {};
}

// The pages of each document, as the link walk gathers them.
std::expected<std::vector<std::vector<std::string>>, diag::Message> gather_documents(ListRun& run,
                                                                                     const Options& options) {
    std::vector<std::vector<std::string>> found;
    for (size_t i = 0; i < run.list.documents.size(); ++i) {
        const ixl::ListDocument& document = run.list.documents[i];
        begin_document(run, i, options);
        FOLVANE_TRY(refuse_documents(document, run.path, run.lines));
        if (list_depth(document, options) != 0)
            FOLVANE_TRY(check_list_sources(document, run.path, run.lines, options, run.output));
        FOLVANE_TRY_ASSIGN(auto pages, gather_list_pages(document, options, run.output, run.console));
        // A page the list cannot name is still one the run read.
        for (const std::string& page : pages.pages) run.inputs.add(page);
        found.push_back(listable_pages(std::move(pages.pages), options, run.output));
    }
    return found;
}

// The copy of the list whose documents' sources are the pages found: -o, else <list>_pages.ixl.
std::expected<void, diag::Message> write_pages_list(ListRun& run,
                                                    const std::vector<std::vector<std::string>>& found,
                                                    const Options& options) {
    const std::string name = fmt::format("{}_pages.ixl", base::paths::file_stem(run.path));
    const std::string path = options.output.value_or(base::paths::join(ixl::list_folder(run.path), name));
    FOLVANE_TRY(refuse_own_input(path, run.inputs));
    const std::string text = ixl::pages_list(run.list, found);
    FOLVANE_TRY(check_output_path(path, options.force));
    FOLVANE_TRY(
        cli::write_output_file(journal_of(run.context), path, ixl::encoded(run.list, text), options.force));
    size_t pages = 0;
    for (const auto& p : found) pages += p.size();
    if (human_lines(options))
        base::write_out_or_stop(
            run.human, fmt::format("Wrote {} ({} pages in {} documents)\n", diag::shown_text(path), pages,
                                   run.list.documents.size()));
    return {};
}

}  // namespace

std::expected<void, diag::Message> run_list(const Options& options, const RunContext& context,
                                            std::string_view list_path, lint::Emitter& emitter,
                                            base::Console& console) {
    FOLVANE_TRY_ASSIGN(auto list, ixl::read_list(list_path));
    ListRun run(context, std::move(list), list_path, options, emitter, console);
    // The documents whose links into the others are judged once the last one is written.
    std::vector<ExternalsRecord> externals;
    for (size_t i = 0; i < run.list.documents.size(); ++i) {
        const ixl::ListDocument& document = run.list.documents[i];
        const auto start = begin_document(run, i, options);
        const Options converting = document_options(document, options);
        FOLVANE_TRY_ASSIGN(auto output, document_output(run, document, options, converting));
        if (!options.force && base::paths::exists(output.path))
            return std::unexpected(output_exists(output.path));
        FOLVANE_TRY_ASSIGN_MAP(auto converted, convert_document(run, document, options, converting),
                               failure_of);
        FOLVANE_TRY(write_document(run, i, converted, output, options, converting, externals));
        print_timings(run.console, document.title, start);
    }
    lint::externals::ExportsBook book;
    check_externals(externals, run.list.documents.size(), book, run.output);
    return {};
}

std::expected<void, diag::Message> crawl_list(const Options& options, const RunContext& context,
                                              std::string_view list_path, lint::Emitter& emitter,
                                              base::Console& console) {
    FOLVANE_TRY_ASSIGN(auto list, ixl::read_list(list_path));
    ListRun run(context, std::move(list), list_path, options, emitter, console);
    FOLVANE_TRY_ASSIGN(auto found, gather_documents(run, options));
    return write_pages_list(run, found, options);
}

namespace {

// What a trial tells of a document it converted, with the names the other documents' links can
// reach of it when it exports them.
DocumentFigures figures_of(const ixl::ListDocument& document, const ConvertedFile& file, bool css) {
    DocumentFigures figures{file.pages, file.records, css, file.externals_applied, std::nullopt};
    if (document.export_all && !file.write_error) {
        folvane_format::Bytes scratch;
        auto names = folvane_format::read::names::lowercase_set(file.bytes.whole(scratch));
        if (auto* exported = std::get_if<folvane_format::read::names::ExportMap>(&names)) {
            figures.exported.emplace();
            for (auto& [name, anchors] : *exported) figures.exported->push_back(name);
            std::sort(figures.exported->begin(), figures.exported->end());
        }
    }
    return figures;
}

}  // namespace

ListTrial try_list(const Options& options, std::string_view list_path,
                   const std::function<void(const RunEvent&)>& shown,
                   std::vector<std::optional<DocumentFigures>> before, const RunContext& context) {
    Options quiet = options;
    quiet.quiet = true;
    quiet.diagnostics_json = false;
    ListTrial trial;
    auto list = ixl::read_list(list_path);
    if (!list) {
        trial.failure = std::move(list.error());
        return trial;
    }
    lint::Emitter emitter;
    base::CapturedConsole console;
    ListRun run(context, *std::move(list), list_path, quiet, emitter, console);
    // Only what shows how far the conversions are; what they say of the pages is the command's.
    run.output.keep = [&](const RunEvent& event) {
        if (shown && (std::holds_alternative<progress::DocumentBegins>(event) ||
                      std::holds_alternative<progress::PageProgress>(event) ||
                      std::holds_alternative<progress::WalkProgress>(event) ||
                      std::holds_alternative<progress::Step>(event)))
            shown(event);
        return false;
    };
    // The first failure is the run's; only a stop on a field lets the trial go on.
    const auto fail = [&](diag::Message failure) {
        if (!trial.failure) trial.failure = std::move(failure);
    };
    for (size_t i = 0; i < run.list.documents.size(); ++i) {
        const ixl::ListDocument& document = run.list.documents[i];
        // A document an earlier trial converted is only given its place among the outputs.
        std::optional<DocumentFigures> known;
        if (i < before.size()) known = std::move(before[i]);
        const auto start = known ? std::nullopt : begin_document(run, i, quiet);
        const Options converting = document_options(document, quiet);
        const auto output = document_output(run, document, quiet, converting);
        if (!output) {
            fail(std::move(output.error()));
            return trial;
        }
        if (known) {
            trial.converted.push_back(std::move(known));
            continue;
        }
        auto converted = convert_document(run, document, quiet, converting, Judging::KeepStop);
        if (!converted) {
            DocumentStop& stop = converted.error();
            if (!stop.field_stop) {
                fail(std::move(stop.failure));
                return trial;
            }
            fail(stop.failure);
            trial.field_stops.push_back(ListFieldStop{i, std::move(*stop.field_stop), std::move(stop.refusal),
                                                      std::move(stop.walked.pages),
                                                      std::move(stop.walked.other_names)});
            trial.converted.emplace_back();
            continue;
        }
        const auto* css = std::get_if<CssConverted>(&*converted);
        const ConvertedFile& file =
            css ? *css->attempt.outcome.document : std::get<LegacyConverted>(*converted).document;
        trial.converted.push_back(figures_of(document, file, css != nullptr));
        if (const std::string timings = timing_lines(document.title, start); shown && !timings.empty())
            shown(progress::Line{std::string_view(timings).substr(0, timings.size() - 1)});
        // The run stops at a document it cannot write, after converting it.
        if (auto fits = fits_a_pdb(output->path, file, converting, start_page(document)); !fits) {
            fail(std::move(fits.error()));
            return trial;
        }
    }
    return trial;
}

std::expected<std::vector<PageAlone>, diag::Message> pages_alone(
    const Options& options, std::string_view list_path, size_t document, std::span<const std::string> pages,
    const std::function<void(const RunEvent&)>& shown, const RunContext& context) {
    Options quiet = options;
    quiet.quiet = true;
    quiet.diagnostics_json = false;
    FOLVANE_TRY_ASSIGN(auto list, ixl::read_list(list_path));
    if (document >= list.documents.size()) throw base::InternalDefect("no such document in the list");
    lint::Emitter emitter;
    base::CapturedConsole console;
    ListRun run(context, std::move(list), list_path, quiet, emitter, console);
    // What the conversions say of the pages is the command's; each page's progress is shown here.
    run.output.keep = [](const RunEvent&) { return false; };
    const ixl::ListDocument& listed = run.list.documents[document];
    const Options converting = document_options(listed, quiet);
    FOLVANE_TRY_ASSIGN(auto filters,
                       crawl::page_filters(0, converting.exclude_patterns, specifications(listed, quiet)));
    const std::optional<std::string> title =
        listed.title.empty() ? std::nullopt : std::optional(listed.title);
    NullSink below;
    RunOutputCell cell(run.output);
    LegacyRequest like{{}, title, converting.externals, filters, converting, cell, below};
    like.start_pages = listed.sources;
    const RunOptions like_run = list_run_options(listed, quiet);
    std::vector<std::optional<PageAlone>> roads(pages.size());
    std::vector<std::string> refused;
    std::vector<size_t> refused_at;
    for (size_t k = 0; k < pages.size(); ++k) {
        if (shown) shown(progress::PageProgress{k + 1, pages.size(), display_path(pages[k])});
        if (converting.engine_css && css_converts_alone(like_run, converting, pages[k])) {
            roads[k] = CssConvertsAlone{};
            continue;
        }
        refused.push_back(pages[k]);
        refused_at.push_back(k);
    }
    std::vector<AloneVerdict> verdicts = fail_alone(legacy_engine(context), like, refused);
    // The legacy engine's verdict is the page's road, carried as it was made.
    for (size_t i = 0; i < refused.size(); ++i)
        roads[refused_at[i]] =
            std::visit([](auto& verdict) -> PageAlone { return std::move(verdict); }, verdicts[i]);
    std::vector<PageAlone> out;
    out.reserve(roads.size());
    for (std::optional<PageAlone>& road : roads) {
        if (!road) throw base::InternalDefect("a page tried alone on no road");
        out.push_back(std::move(*road));
    }
    return out;
}

}  // namespace folvane::cli::session
