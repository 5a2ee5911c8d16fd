/*
 * Gathers what the link checks need to know about one converted document, then runs those checks
 * over all the gathered records. externals_record moves its arguments into an ExternalsRecord, and
 * check_externals later hands each record's input to the lint. One ExportsBook goes through all
 * the checks of a call, and the findings leave as events through run_output.
 */
#include "cli/externals_run.hpp"

#include "base/paths.hpp"
#include "base/timing.hpp"
#include "report/report.hpp"

namespace folvane::cli::session {

std::vector<lint::externals::ExternalDocument> specifications_of(const ixl::ListDocument& document) {
    std::vector<lint::externals::ExternalDocument> out;
    for (const ixl::ExternalSpec& e : document.options.external_documents) out.push_back(e.document);
    return out;
}

ExternalsRecord externals_record(size_t number, base::ByteView bytes, std::string title, std::string list,
                                 std::string_view output_path,
                                 std::vector<lint::externals::ExternalDocument> specifications,
                                 lint::externals::CapturedLinks captured) {
    base::TimingSpan span(base::Phase::Lint);
    ExternalsRecord record;
    record.number = number;
    lint::externals::ExternalsInput& in = record.input;
    // Bytes that cannot be read back do not stop the run: the error takes the place of the targets
    // in the record and reaches the check with it.
    if (auto targets = report::link_targets(bytes)) {
        std::vector<lint::externals::Target> found;
        found.reserve(targets->size());
        for (report::LinkTarget& t : *targets)
            found.push_back({std::move(t.document), std::move(t.page), std::move(t.anchor)});
        in.targets = std::move(found);
    } else {
        in.targets = std::unexpected(std::move(targets.error()));
    }
    in.title = std::move(title);
    in.list = std::move(list);
    // A bare file name has an empty folder: the current one.
    in.output = base::paths::parent(output_path).value_or(".");
    in.specifications = std::move(specifications);
    in.captured = std::move(captured);
    return record;
}

void check_externals(const std::vector<ExternalsRecord>& records, size_t documents,
                     lint::externals::ExportsBook& book, RunOutput& run_output) {
    for (const ExternalsRecord& record : records) {
        // Declared outside the braces, which end the timing span before the findings are reported.
        std::vector<diag::Diagnostic> found;
        {
            base::TimingSpan span(base::Phase::Lint);
            found = lint::externals::check(record.input, book);
        }
        if (found.empty()) continue;
        // The record counts from 0, the event from 1: number 0 of 3 documents is announced as 1.
        run_output(progress::ExternalsBegins{record.number + 1, documents, record.input.title});
        for (const diag::Diagnostic& d : found) run_output(progress::DiagnosticEvent{d});
    }
}

}  // namespace folvane::cli::session
