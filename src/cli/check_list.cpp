/*
 * Takes the documents of a list in order through naming, title check, refusal check and
 * conversion, reporting problems as diagnostics. A document that fails a step which ends its turn
 * is skipped and the loop goes on; only a list that cannot be read makes the function fail. The
 * records and the book of exports gather results across the loop for the link check at the end.
 */
#include "cli/check_list.hpp"

#include <fmt/format.h>

#include <optional>

#include "cli/externals_run.hpp"
#include "cli/list_run.hpp"
#include "cli/paths.hpp"
#include "diag/sources.hpp"
#include "format/try.hpp"
#include "ixl/read.hpp"

namespace folvane::cli {

std::expected<void, diag::Message> check_list(const Options& options, const RunContext& context,
                                              std::string_view list_path, RunOutput& run_output,
                                              base::Console& console) {
    FOLVANE_TRY_ASSIGN(auto list, ixl::read_list(list_path));
    const size_t n = list.documents.size();
    const std::string list_display = display_path(list_path);
    const diag::ListLines lines(list.text, list.encoding != ixl::ListEncoding::EightBit);
    const auto write = [&](diag::Diagnostic d) { run_output(progress::DiagnosticEvent{d}); };
    diag::WrittenFiles written;
    std::vector<session::ExternalsRecord> records;
    lint::externals::ExportsBook book;

    for (size_t i = 0; i < n; ++i) {
        const ixl::ListDocument& document = list.documents[i];
        run_output(progress::DocumentBegins{i + 1, n, document.title});
        // Where the document would be written: a name only, nothing is written.
        Options naming = options;
        // Set on a copy, so the conversion below still gets the caller's own value.
        naming.force = true;
        // With an output given, the count passed is 2 even for a list of one document; otherwise
        // it is the real n.
        auto output = session::list_output_path(document, naming, list_path, options.output ? 2 : n);
        if (!output) {
            write(diag::diagnostic_of(std::move(output.error())));
            continue;
        }
        // A refused title does not end the turn: the document is still converted and judged.
        if (auto refused =
                diag::check_title_file_name({document.title, document.title_offset}, list_display, lines,
                                            output->named_by_title, display_path(output->path), written))
            write(diag::diagnostic_of(std::move(*refused)));

        if (auto page = session::refuse_documents(document, list_path, lines); !page) {
            write(diag::diagnostic_of(std::move(page.error())));
            continue;
        }
        const Options converting = session::document_options(document, options);
        run_output(progress::Step{"converting"});
        std::vector<ExternalDocument> specifications = session::specifications_of(document);
        CssAttempt attempt = session::run_css(list_run_options(document, options), converting, context,
                                              run_output, specifications, false);
        // False means there is no converted document, so the dereference below depends on this
        // exit.
        if (!session::finish_check(attempt, document.title, output->path, session::start_page(document),
                                   run_output, console))
            continue;
        base::Bytes joined;
        const base::ByteView bytes = attempt.outcome.document->bytes.whole(joined);
        if (!specifications.empty())
            records.push_back(session::externals_record(i, bytes, document.title, list_display, output->path,
                                                        std::move(specifications),
                                                        std::move(attempt.captured)));
        // Booked even without externals of its own, since another document may link to it.
        folvane_format::read::names::book_exports(book.converted, output->path, bytes);
    }
    // Waits for the whole loop because document 1 may link to document 3, whose exports are booked
    // later.
    session::check_externals(records, n, book, run_output);
    return {};
}

}  // namespace folvane::cli
