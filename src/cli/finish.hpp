// The last step of every converted document, whatever engine made it: refuse what a Palm database
// cannot hold, make the output folder, write the file, print the "Title: " and "Wrote " lines.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/console.hpp"
#include "base/output.hpp"
#include "cli/options.hpp"
#include "cli/output_writer.hpp"
#include "diag/diagnostic.hpp"
#include "format/pdb.hpp"

namespace folvane::cli {

// A converted document as the engines hand it to the run.
struct ConvertedFile {
    // The database, unless `write_error` says why it could not be written.
    folvane_format::pdb::Gathered bytes;
    std::optional<folvane_format::pdb::WriteError> write_error;
    std::string title;
    std::vector<std::string> images;  // image sources the legacy engine left out
    std::string charset;              // "Latin-1", "Windows-1252" or "UTF-8"
    uint64_t records = 0;
    uint64_t pages = 0;
    std::optional<uint64_t> blocks;  // the legacy engine's blocks; the css engine lays out none
    uint64_t links = 0;
    std::vector<diag::Message> warnings;  // the messages met during the conversion
    // The characters written as others: '?' or a best-fit character, of the text and of the name.
    uint64_t characters_replaced = 0;
    // What the database's name holds of `title`.
    folvane_format::pdb::DatabaseName name;
    // For each ExternalDocuments specification the conversion was given, in its order: whether it
    // changed what the document holds: a link sent into its document, or, for a list's document,
    // a page of it that the walk stopped at.
    std::vector<bool> externals_applied;
};

namespace session {

// Names a converted document with the title its database was written under: what the name holds of
// it, its characters that the name does not hold counted with those of the text. Every engine's
// document passes here once.
void name_document(ConvertedFile& document, std::string title);

// The title as the document's name holds it: what the "Title: " line shows.
std::string held_title(const ConvertedFile& document);

// Warning P0027 when the name does not hold every character of the title.
std::optional<diag::Diagnostic> name_warning(const ConvertedFile& document);

// Fewer than 65536 records pass; otherwise E0016, whose fix shows the init command that splits the
// site.
std::expected<void, diag::Message> record_limit(uint64_t records, std::string_view output,
                                                const std::optional<std::string>& start_page);

// E0017: a document whose data would end past what 32-bit offsets address.
diag::Message past_4_gib(std::string_view output, bool palm_doc = false);

// What a Palm database cannot hold of the document, as `finish_document` fails with:
// too many records, or data past 4 GiB.
std::expected<void, diag::Message> fits_a_pdb(std::string_view output, const ConvertedFile& document,
                                              const Options& options,
                                              const std::optional<std::string>& start_page);

// Writes the document, noted in the run's `journal` with the folders made for it, and, unless quiet
// or JSON, prints its "Title: " and "Wrote " lines on standard output.
std::expected<void, diag::Message> finish_document(std::string_view output, const ConvertedFile& document,
                                                   const Options& options, base::output::Journal& journal,
                                                   const std::optional<std::string>& start_page,
                                                   RunOutput& run_output, base::Console& console);

}  // namespace session
}  // namespace folvane::cli
