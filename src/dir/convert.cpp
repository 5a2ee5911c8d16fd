#include "document/convert.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/paths.hpp"
#include "base/run_files.hpp"
#include "base/shell.hpp"
#include "cli/css_run.hpp"
#include "cli/finish.hpp"
#include "cli/options.hpp"
#include "cli/output_writer.hpp"
#include "cli/paths.hpp"
#include "cli/run_date.hpp"
#include "cli/sinks.hpp"
#include "diag/text.hpp"
#include "dir/command.hpp"
#include "document/loop.hpp"
#include "format/try.hpp"
#include "link/url.hpp"
#include "lint/emit.hpp"
#include "progress/progress.hpp"

namespace folvane::dir {

namespace {

// The fix of a page whose path passes the engine's bound: --exclude takes a folder's name, so a page
// at the top of the folder is named shorter or moved, one in a folder of it may be left out with it.
std::string past_bound_fix(const document::out::ConversionState& state, std::string_view folder) {
    const std::string shorter =
        fmt::format("convert the folder from a shorter path, where each file's path has at most {} bytes",
                    link::kMaxFilePath);
    const std::optional<std::string> own =
        state.current_page ? base::paths::parent(*state.current_page) : std::nullopt;
    if (own && !own->empty() && folder_key(*own) != folder_key(folder))
        return fmt::format("{}, or leave the page's folder out with --exclude {}", shorter,
                           base::shell_quoted(base::paths::file_name(*own)));
    return fmt::format("{}, or give that file a shorter name, or move it out of the folder", shorter);
}

diag::Message refusal_message(const base::Refusal& refusal, const document::out::ConversionState& state,
                              std::string_view folder) {
    const std::vector<cli::FailureItem> place = cli::refusal_place(state);
    const bool file = !place.empty();
    diag::Message m =
        refusal.is_function()
            ? diag::Message::of("P0001", "the folder cannot be converted")
            : diag::Message::of(
                  "P0002", "the conversion of the folder stopped with the DLL code " + refusal.code_text());
    cli::add_place(m, place);
    if (refusal.is_function()) m.item("reason", refusal.text());
    std::string fix =
        "the document or one of its files goes past a limit of the format: convert the subfolders "
        "separately, or "
        "leave folders out with --exclude";
    if (refusal == document::out::kPagePathPastBound) {
        fix = past_bound_fix(state, folder);
    } else if (refusal == document::out::kDocumentName) {  // the title the converter refuses
        fix = "give another title with -t";
    } else if (file) {
        fix = "move that file out of the folder, or leave its folder out with --exclude";
    }
    return std::move(m.fix(std::move(fix)));
}

}  // namespace

std::expected<void, diag::Message> convert(const DirDocument& document, const DirOptions& options,
                                           base::output::Journal& journal, base::Console& console) {
    // No file this run writes takes the place of one it read.
    const base::run_files::Scope read_files;
    // The defaults of an empty command line, with what the command settles.
    FOLVANE_TRY_ASSIGN(auto parsed, cli::parse_args({}));
    cli::Options& o = parsed.options;
    o.output = document.output;
    o.title = document.title;
    o.force = options.force;
    o.quiet = options.quiet;

    document::out::RunOptions run;
    run.sources = document.sources;
    run.title = document.title;
    run.content_sniffing = true;  // a file of no known type that passed the sorting is text
    for (const ProvidedPage& p : document.pages)
        run.provided_pages.push_back({p.path, std::string(p.bytes.begin(), p.bytes.end())});

    // The progress line is drawn on a console only; elsewhere the warnings are plain lines.
    progress::Progress progress(console, !options.quiet && console.err_is_terminal());
    lint::Emitter emitter;
    cli::RunOutput run_output(progress, emitter, console);
    run_output(progress::DocumentBegins{1, 1, document.title});
    run_output(progress::Step{"converting"});
    document::out::ConversionState state;
    // A file past the path the engine addresses is named before the conversion: the index that links
    // it would otherwise stop on the link's address first, which may pass what an address holds, and
    // a file past that has no address to be a page by.
    for (const std::string& source : document.sources) {
        const bool provided = std::any_of(document.pages.begin(), document.pages.end(),
                                          [&](const ProvidedPage& p) { return p.path == source; });
        if (provided || !document::out::page_path_past_bound(source)) continue;
        state.current_page = source;
        return std::unexpected(refusal_message(document::out::kPagePathPastBound, state, options.folder));
    }
    cli::NullSink sink;
    auto converted = document::out::convert(run, cli::run_date_from_environment(), state, sink);
    if (!converted) return std::unexpected(refusal_message(converted.error(), state, options.folder));

    if (!options.quiet) {
        for (const diag::Message& warning : converted->warnings) {
            if (progress.show)
                run_output(progress::Message{warning});
            else
                base::write_err_or_stop(console, diag::text_block(warning) + "\n");
        }
    }
    const cli::ConvertedFile file = cli::converted_file(std::move(*converted));
    // Without the progress line, what the run's output writer would draw there is written here.
    if (!options.quiet && !progress.show)
        if (const std::optional<diag::Diagnostic> warning = cli::session::name_warning(file))
            base::write_err_or_stop(console, diag::text_block(*warning) + "\n");
    return cli::session::finish_document(document.output, file, o, journal, std::nullopt, run_output,
                                         console);
}

}  // namespace folvane::dir
