/*
 * Follows the links from the input pages and writes a new list that names the pages found. The
 * walk comes first, then the checks of each value the list must hold, and only then is the text
 * built and written, so a refused title, pattern or folder leaves no file behind. A page the list
 * cannot name does not end the run: it is dropped and the others are listed. Progress and warnings
 * go through one RunOutput, while the closing line is for the text form alone.
 */
#include "cli/crawl_run.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/paths.hpp"
#include "base/run_files.hpp"
#include "base/utf8.hpp"
#include "cli/document_run.hpp"
#include "cli/engine.hpp"
#include "cli/human_console.hpp"
#include "cli/output_file.hpp"
#include "cli/paths.hpp"
#include "crawl/patterns.hpp"
#include "diag/messages.hpp"
#include "diag/text.hpp"
#include "format/try.hpp"
#include "ixl/write.hpp"
#include "lint/page_set.hpp"

namespace folvane::cli::session {

// The pages kept stay in the order given. Of three pages with the second unnameable, the first and
// third are returned, and run_crawl then reports 2 pages, not the 3 it walked.
std::vector<std::string> listable_pages(std::vector<std::string> pages, const Options& options,
                                        RunOutput& run_output) {
    std::vector<std::string> listed;
    listed.reserve(pages.size());
    for (std::string& page : pages) {
        const std::optional<ixl::Unnameable> unnamed = ixl::unnameable(page);
        if (!unnamed) {
            listed.push_back(std::move(page));
        } else if (!options.quiet || options.diagnostics_json) {
            // The page is still whole here, since only the other branch moves it away. A quiet run
            // in the text form drops it without a word.
            run_output(progress::Message{
                diag::Message::of("E0021", fmt::format("page left out of the list: {}", unnamed->reason()))
                    .file(absolute_path(page))
                    .fix(std::string(unnamed->fix()))});
        }
    }
    return listed;
}

std::expected<void, diag::Message> run_crawl(const Options& options, const RunContext& context,
                                             lint::Emitter& emitter, base::Console& console) {
    progress::Progress progress = progress::for_run(console, options.quiet, options.diagnostics_json);
    RunOutput run_output(progress, emitter, console);
    const std::string title = options.title.value_or(default_title(options));
    run_output(progress::DocumentBegins{1, 1, title});

    FOLVANE_TRY_ASSIGN(const crawl::WalkResult walked, gather_pages(options, run_output, console));
    const std::vector<std::string>& pages = walked.pages;
    // The check hands its findings to run_output alone, so a run that shows no messages skips it
    // and the filters built for it.
    if (!options.quiet || options.diagnostics_json) {
        FOLVANE_TRY_ASSIGN(auto filters, walk_filters(options));
        lint::links::check_pages(pages, filters, options.diagnostics_json,
                                 [&run_output](const progress::RunEvent& event) { run_output(event); });
    }

    const std::string output = absolute_path(options.output.value_or(default_output_path(options, "ixl")));
    // The list is new: it never takes the place of one of the pages it was made from, --force or not.
    base::run_files::Inputs read(options.inputs);
    // Pages reached through links count as inputs too, so an output path naming one of them is
    // refused even if the command line never gave that page.
    for (const std::string& page : pages) read.add(page);
    FOLVANE_TRY(refuse_own_input(output, read));
    std::string folder;
    // A folder that is not empty ends with a backslash: C:\docs becomes C:\docs\. The message
    // below for a path that is not UTF-8 relies on this when it cuts the last byte off again.
    if (const auto parent = base::paths::parent(output); parent && !parent->empty()) folder = *parent + "\\";
    std::vector<std::string> excludes = exclude_patterns(options.exclude_patterns);
    // The default pattern stands only when the command line gives none: it is not added to
    // patterns the user chose.
    if (excludes.empty()) excludes.emplace_back(crawl::kWebLinksPattern);
    // Each text is checked rather than mended: a title, a pattern or a path changed would name
    // something else.
    const std::string shown = display_path(output);
    const std::string_view fix = "give the value without control characters";
    // A default title is checked like a given one, but the user never typed it, so its fix is to
    // give one.
    if (auto held = ixl::list_can_hold("the title", title, shown,
                                       options.title ? "give a title without control characters with -t"
                                                     : "give the list a title with -t");
        !held)
        return held;
    for (const std::string& pattern : excludes)
        FOLVANE_TRY(ixl::list_can_hold("the pattern", pattern, shown, fix));
    for (const ExternalDocument& e : options.externals) {
        FOLVANE_TRY(ixl::list_can_hold("the prefix", e.prefix, shown, fix));
        FOLVANE_TRY(ixl::list_can_hold("the document", e.path, shown, fix));
    }
    constexpr std::string_view folder_fix = "give an output path in another folder";
    if (auto held = ixl::list_can_hold("the folder", folder, shown, folder_fix); !held) return held;
    // A folder's name whose bytes are not UTF-8 has no spelling in the list: mended, it would name
    // another folder.
    if (!base::utf8::is_valid(folder))
        return std::unexpected(
            diag::file_error("E0039",
                             fmt::format("a list cannot hold the folder \"{}\": its path is not UTF-8",
                                         std::string_view(folder).substr(0, folder.size() - 1)),
                             shown, "command line", std::string(folder_fix)));
    const std::vector<std::string> listed = listable_pages(pages, options, run_output);

    const std::string text = ixl::new_list(title, listed, folder, excludes, options.externals);
    FOLVANE_TRY(check_output_path(output, options.force));
    FOLVANE_TRY(cli::write_output_file(journal_of(context), output, base::bytes_of(text), options.force));
    if (!options.quiet && !options.diagnostics_json) {
        HumanConsole human(options, console);
        base::write_out_or_stop(human,
                                fmt::format("Wrote {} ({} pages)\n", diag::shown_text(shown), listed.size()));
    }
    return {};
}

}  // namespace folvane::cli::session
