#include "cli/list_run.hpp"

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/paths.hpp"
#include "base/timing.hpp"
#include "base/utf8.hpp"
#include "cli/crawl_run.hpp"
#include "cli/css_run.hpp"
#include "cli/engine.hpp"
#include "cli/externals_run.hpp"
#include "cli/finish.hpp"
#include "cli/legacy_builder.hpp"
#include "cli/output_file.hpp"
#include "cli/paths.hpp"
#include "cli/run.hpp"
#include "cli/sinks.hpp"
#include "conv/document/messages.hpp"
#include "crawl/links.hpp"
#include "diag/historic.hpp"
#include "diag/sources.hpp"
#include "format/try.hpp"
#include "ixl/write.hpp"

namespace folvane::cli::session {
namespace {

// The options of one conversion: a copy of the run's options, which a list run changes per document.
Options run_options(const Options& options) {
    return options;
}

constexpr std::string_view kSourceFix = "correct the <Path> under <Sources> in the list, or restore the file";

bool is_present(const std::string& path) {
    if (base::paths::exists(path) && !base::paths::is_folder(path)) return true;
    const auto on_disk = base::paths::resolve_on_disk(path);
    return on_disk && base::paths::exists(*on_disk) && !base::paths::is_folder(*on_disk);
}

// The list's path, and the line after the document's <Sources> where the source's file name is
// written, when it is.
std::string source_reference(const ixl::ListDocument& document, std::string_view list_path,
                             const diag::ListLines& list, std::string_view source) {
    const std::string shown = display_path(list_path);
    const size_t start = document.sources_span ? document.sources_span->begin : 0;
    if (const auto line = diag::list_source_line(list, start, source))
        return fmt::format("{}:{}", shown, *line);
    return shown;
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
    Options out = run_options(options);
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

std::expected<void, std::string> check_list_sources(const ixl::ListDocument& document,
                                                    std::string_view list_path, const diag::ListLines& list,
                                                    const Options& options, RunOutput& run_output) {
    std::vector<const std::string*> missing;
    for (const std::string& source : document.sources)
        if (!is_present(source)) missing.push_back(&source);
    if (missing.empty()) return {};
    if (list_depth(document, options) != 0 && missing.size() < document.sources.size()) {
        if (options.quiet && !options.diagnostics_json) return {};
        for (const std::string* source : missing) {
            const std::string reference = source_reference(document, list_path, list, *source);
            const std::string shown = display_path(*source);
            const std::string text = diag::with_items(
                "warning", "source file of the list not found: skipped, the other sources are converted",
                {{"file", shown}, {"referenced by", reference}, {"fix", kSourceFix}});
            run_output(progress::Message{text});
        }
        return {};
    }
    const std::string message =
        missing.size() == 1
            ? fmt::format("source file of document '{}' not found", document.title)
            : fmt::format("source file of document '{}' not found ({} other sources of it are missing too)",
                          document.title, missing.size() - 1);
    return std::unexpected(diag::file_error(message, display_path(*missing.front()),
                                            source_reference(document, list_path, list, *missing.front()),
                                            kSourceFix));
}

std::expected<crawl::WalkResult, std::string> gather_list_pages(const ixl::ListDocument& document,
                                                                const Options& options, RunOutput& run_output,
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
    return crawl::follow_links(document.sources, filters, options.quiet || options.diagnostics_json,
                               walk_events(run_output), console);
}

std::expected<ListOutput, std::string> list_output_path(const ixl::ListDocument& document,
                                                        const Options& options, std::string_view list_path,
                                                        size_t documents) {
    const std::string folder = ixl::list_folder(list_path);
    if (!options.output) {
        const ListOutput own = own_destination(document, folder);
        if (options.force) return own;
        return std::unexpected(diag::file_error(
            fmt::format("no output folder given: the list's own destination, {}, is used only with --force",
                        base::utf8::decode_lossy(own.path)),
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

// The list run; with `probe`, nothing is written and a document the legacy engine could not lay out
// for one page leaves there the pattern that leaves that page out.
std::expected<void, std::string> convert_list(const Options& options, std::string_view list_path,
                                              lint::Emitter& emitter, base::Console& console,
                                              std::optional<ListExclusion>* probe) {
    FOLVANE_TRY_ASSIGN(auto list, ixl::read_list(list_path));
    progress::Progress progress = progress::for_run(console, options.quiet, options.diagnostics_json);
    RunOutput run_output(progress, emitter, console);
    const bool human = !options.quiet && !options.diagnostics_json;
    const bool shows_diagnostics = !options.quiet || options.diagnostics_json;
    const size_t n = list.documents.size();
    const std::string list_display = display_path(list_path);
    const diag::ListLines lines(list.text);
    diag::WrittenFiles written;
    std::vector<std::vector<std::string>> found;
    // The documents whose links into the others are judged once the last one is written.
    std::vector<ExternalsRecord> externals;
    // What the run reads, which no file it writes may replace.
    std::vector<std::string> inputs = {std::string(list_path)};
    for (const ixl::ListDocument& document : list.documents) {
        inputs.insert(inputs.end(), document.sources.begin(), document.sources.end());
        if (document.bookmarks_path) inputs.push_back(*document.bookmarks_path);
    }

    for (size_t i = 0; i < n; ++i) {
        const ixl::ListDocument& document = list.documents[i];
        if (human) base::write_out_or_stop(console, fmt::format("== {}\n", document.title));
        run_output(progress::DocumentBegins{i + 1, n, document.title});
        std::optional<base::MonotonicClock::time_point> start;
        if (base::timings_enabled()) start = base::MonotonicClock::now();

        if (options.crawl) {
            if (list_depth(document, options) != 0) {
                if (auto checked = check_list_sources(document, list_path, lines, options, run_output);
                    !checked)
                    return checked;
            }
            FOLVANE_TRY_ASSIGN(auto pages, gather_list_pages(document, options, run_output, console));
            // A page the list cannot name is still one the run read.
            inputs.insert(inputs.end(), pages.pages.begin(), pages.pages.end());
            found.push_back(listable_pages(std::move(pages.pages), options, run_output));
            continue;
        }

        const Options converting = document_options(document, options);
        // The css engine meets a missing source as a page it cannot open (P0007) and converts the
        // others: the sources are checked only for the legacy engine.
        if (!converting.engine_css) {
            if (auto checked = check_list_sources(document, list_path, lines, options, run_output); !checked)
                return checked;
        }
        FOLVANE_TRY_ASSIGN(auto output, list_output_path(document, options, list_path, n));
        if (auto refused =
                diag::check_title_file_name({document.title, document.entry_offset}, list_display, lines,
                                            output.named_by_title, display_path(output.path), written))
            return std::unexpected(std::move(*refused));
        FOLVANE_TRY(refuse_own_input(output.path, inputs));
        if (!probe && base::paths::exists(output.path) && !options.force)
            return std::unexpected(output_exists_text(output.path));

        SeenPages seen;
        std::optional<std::string> refusal;
        if (converting.engine_css) {
            run_output(progress::Step{"converting"});
            std::vector<ExternalDocument> specifications = specifications_of(document);
            CssAttempt attempt =
                run_css(list_run_options(document, options), converting, run_output, specifications);
            if (attempt.outcome.document) {
                if (probe) continue;
                if (auto done = finish_css(attempt, output.path, converting, start_page(document), run_output,
                                           console);
                    !done)
                    return done;
                // Without a session (quiet) nothing was captured, and nothing is judged.
                base::Bytes joined;
                if (shows_diagnostics && !specifications.empty())
                    externals.push_back(externals_record(
                        i, attempt.outcome.document->bytes.whole(joined), document.title, list_display,
                        output.path, std::move(specifications), std::move(attempt.captured)));
                print_timings(console, document.title, start);
                continue;
            }
            FOLVANE_TRY_ASSIGN(refusal, fall_back(attempt, converting, run_output));
            seen = std::move(attempt.seen);
            if (auto checked = check_list_sources(document, list_path, lines, converting, run_output);
                !checked)
                return checked;
        }
        FOLVANE_TRY_ASSIGN(auto pages, gather_list_pages(document, converting, run_output, console));
        if (auto text = text_page_refusal(
                refusal, document.options.source_charset != 0 && crawl::is_text_file(pages.pages, false)))
            return std::unexpected(std::move(*text));
        FOLVANE_TRY_ASSIGN(auto filters, crawl::page_filters(0, converting.exclude_patterns,
                                                             specifications(document, options)));
        NullSink below;
        Once once(below, seen);
        RunOutputCell cell(run_output);
        const std::optional<std::string> title =
            options.title ? options.title
                          : (document.title.empty() ? std::nullopt : std::optional(document.title));
        LegacyRequest request{pages.pages, title, converting.externals, filters, converting, cell, once};
        request.messages_record =
            conv::out::messages_record(conv::out::lay_out_messages(document.options.messages));
        request.css_refusal = refusal;
        request.start_pages = document.sources;
        std::string exclusion;
        request.exclusion = &exclusion;
        auto converted = build_legacy(request);
        if (!converted) {
            if (probe && !exclusion.empty()) *probe = ListExclusion{i, std::move(exclusion)};
            return std::unexpected(legacy_failure(refusal, std::move(converted.error())));
        }
        if (probe) continue;
        if (auto done = finish_document(output.path, *converted, converting, start_page(document), run_output,
                                        console);
            !done)
            return done;
        legacy_report(*converted, converting, refusal, run_output, console);
        print_timings(console, document.title, start);
    }

    lint::externals::ExportsBook book;
    check_externals(externals, n, book, run_output);

    if (options.crawl) {
        const std::string name = fmt::format("{}_pages.ixl", base::paths::file_stem(list_path));
        const std::string path =
            options.output.value_or(base::paths::join(ixl::list_folder(list_path), name));
        FOLVANE_TRY(refuse_own_input(path, inputs));
        for (const std::vector<std::string>& pages : found) FOLVANE_TRY(ixl::list_can_name(pages, true));
        const std::string text = ixl::pages_list(list, found);
        FOLVANE_TRY(refuse_existing_output(path, options.force, ixl::encoded(list, text)));
        size_t pages = 0;
        for (const auto& p : found) pages += p.size();
        if (human)
            base::write_out_or_stop(console,
                                    fmt::format("Wrote {} ({} pages in {} documents)\n", path, pages, n));
    }
    return {};
}

}  // namespace

std::expected<void, std::string> run_list(const Options& options, std::string_view list_path,
                                          lint::Emitter& emitter, base::Console& console) {
    return convert_list(options, list_path, emitter, console, nullptr);
}

std::optional<ListExclusion> list_exclusion(const Options& options, std::string_view list_path) {
    Options quiet = options;
    quiet.quiet = true;
    quiet.diagnostics_json = false;
    lint::Emitter emitter;
    base::CapturedConsole console;
    std::optional<ListExclusion> found;
    if (convert_list(quiet, list_path, emitter, console, &found)) return std::nullopt;
    return found;
}

}  // namespace folvane::cli::session
