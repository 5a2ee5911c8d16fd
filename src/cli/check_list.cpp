#include "cli/check_list.hpp"

#include <fmt/format.h>

#include <optional>

#include "cli/error_diagnostic.hpp"
#include "cli/externals_run.hpp"
#include "cli/legacy_builder.hpp"
#include "cli/lint_session.hpp"
#include "cli/list_run.hpp"
#include "cli/paths.hpp"
#include "cli/run.hpp"
#include "cli/sinks.hpp"
#include "diag/sources.hpp"
#include "ixl/read.hpp"

namespace folvane::cli {
namespace {

std::string with_error_head(std::string_view text) {
    if (text.starts_with("error: ")) return std::string(text);
    return fmt::format("error: {}", text);
}

}  // namespace

std::expected<void, std::string> check_list(const Options& options, std::string_view list_path,
                                            RunOutput& run_output, base::Console& console) {
    auto list = ixl::read_list(list_path);
    if (!list) return std::unexpected(std::move(list.error()));
    const size_t n = list->documents.size();
    const std::string list_display = display_path(list_path);
    const auto write = [&](diag::Diagnostic d) { run_output(progress::DiagnosticEvent{d}); };
    diag::WrittenFiles written;
    std::vector<session::ExternalsRecord> records;
    lint::externals::ExportsBook book;

    for (size_t i = 0; i < n; ++i) {
        const ixl::ListDocument& document = list->documents[i];
        run_output(progress::DocumentBegins{i + 1, n, document.title});
        // Where the document would be written: a name only, nothing is written.
        Options naming = options;
        naming.force = true;
        auto output = session::list_output_path(document, naming, list_path, options.output ? 2 : n);
        if (!output) {
            write(error_diagnostic(with_error_head(output.error())));
            continue;
        }
        if (auto refused =
                diag::check_title_file_name({document.title, document.entry_offset}, list_display, list->text,
                                            output->named_by_title, display_path(output->path), written))
            write(error_diagnostic(with_error_head(*refused)));

        const Options converting = session::document_options(document, options);
        std::vector<lint::externals::Specification> specifications;
        for (const ixl::ExternalPair& e : document.externals) specifications.push_back({e.prefix, e.path});
        std::optional<std::expected<ConvertedFile, std::string>> converted;
        SeenPages seen;
        const auto body = [&](conv::PageSink& sink) {
            auto pages = session::gather_list_pages(document, converting, run_output, console);
            if (!pages) {
                converted = std::unexpected(std::move(pages.error()));
                return;
            }
            auto filters = crawl::page_filters(0, converting.exclude_patterns,
                                               session::specifications(document, options));
            if (!filters) {
                converted = std::unexpected(std::move(filters.error()));
                return;
            }
            Once once(sink, seen);
            RunOutputCell cell(run_output);
            const std::optional<std::string> title =
                options.title ? options.title
                              : (document.title.empty() ? std::nullopt : std::optional(document.title));
            const LegacyRequest request{pages->pages, title, converting.externals, *filters, converting,
                                        cell,         once};
            converted = build_legacy(request);
        };
        lint::externals::CapturedLinks captured = session::run_with_session(specifications, body, write);

        if (!converted || !*converted) {
            write(error_diagnostic(
                with_error_head(converted ? converted->error() : std::string("no document"))));
            continue;
        }
        for (const std::string& warning : (*converted)->warnings) write(error_diagnostic(warning));
        if (auto limit =
                session::record_limit((*converted)->records, output->path, session::start_page(document));
            !limit)
            write(error_diagnostic(with_error_head(limit.error())));
        const base::Bytes& bytes = (*converted)->bytes;
        if (!specifications.empty())
            records.push_back(session::externals_record(i, bytes, document.title, list_display, output->path,
                                                        std::move(specifications), std::move(captured)));
        folvane_format::read::names::book_exports(book.converted, output->path, bytes);
    }
    session::check_externals(records, n, book, run_output);
    return {};
}

}  // namespace folvane::cli
