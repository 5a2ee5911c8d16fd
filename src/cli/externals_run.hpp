// The checks of the links between the documents of a list, after its last document: each
// converted document that has ExternalDocuments specifications leaves a record of what its
// session captured and of the targets its written bytes hold; the records are judged in list
// order once every document of the list is written.
#pragma once

#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "cli/output_writer.hpp"
#include "ixl/read.hpp"
#include "lint/externals.hpp"

namespace folvane::cli::session {

struct ExternalsRecord {
    size_t number = 0;  // the document's place in the list, from 0
    lint::externals::ExternalsInput input;
};

// The ExternalDocuments specifications among a list document's resolved option values, in list
// order: the ones the engine matches links against, malformed ones included.
std::vector<lint::externals::ExternalDocument> specifications_of(const ixl::ListDocument& document);

// The record of a converted document: its link targets read back from `bytes`, and the folder of
// `output_path`, where the other documents are looked for.
ExternalsRecord externals_record(size_t number, base::ByteView bytes, std::string title, std::string list,
                                 std::string_view output_path,
                                 std::vector<lint::externals::ExternalDocument> specifications,
                                 lint::externals::CapturedLinks captured);

// Judges every record in order; a document with findings is reopened for them ("externals" part).
void check_externals(const std::vector<ExternalsRecord>& records, size_t documents,
                     lint::externals::ExportsBook& book, RunOutput& run_output);

}  // namespace folvane::cli::session
