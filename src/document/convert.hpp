// One document through the css engine: its options checked and given to a new converter, the page
// loop, the images, the final flush, the records and the Palm database around them; or the
// refusal that says which behaviour of the desktop converter the document would need.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "css_engine/converter.hpp"
#include "diag/diagnostic.hpp"
#include "format/bytes.hpp"
#include "format/pdb.hpp"
#include "image/page.hpp"
#include "ixl/options.hpp"
#include "sdoc/record0.hpp"

namespace folvane::document::out {

using folvane_format::Bytes;

// A page whose contents are given in memory instead of being read from the file of its path.
struct ProvidedPage {
    std::string path;
    std::string contents;
};

// The input of one css conversion.
struct RunOptions {
    std::vector<std::string> sources;  // paths as given, in order
    std::string title;
    std::vector<std::string> exclude_patterns;
    std::vector<ProvidedPage> provided_pages;
    ixl::ListOptions list;                     // a command-line document has the list defaults
    std::optional<std::string> bookmark_path;  // the Path of the list's <Bookmarks> document
    uint32_t max_depth = 0;
    bool command_line_external = false;
    bool export_names = false;
    bool content_sniffing = false;  // a source of unknown kind may be read as text
};

// The refusal of a document titled "dIzev"; the title is what the user can change.
inline constexpr base::Refusal kDocumentName{
    "FUN_10013af0", "the document name 'dIzev' (the legacy path adds a space, not read in the DLL)"};

// How the note begins of a document whose text is in UTF-8 where the desktop converter keeps the
// code page of its first page; the first page's charset follows.
inline constexpr std::string_view kInUtf8Head =
    "the css engine writes this document in UTF-8, where zAdozA writes ";

struct ConvertedDocument {
    std::vector<Bytes> records;           // record 0 first
    std::vector<diag::Message> warnings;  // in the order they arose
    uint32_t assembly_value = 0;          // the links of the document's link table
    uint64_t pages = 0;                   // the pages the document holds, an "Unresolved links" page too
    std::string charset;                  // the text's charset, as the "Wrote" line names it
    // The 16-bit units past 0xFF that text in code page 0 (none) leaves out, and the characters the
    // readings of the pages wrote as others (`css_engine::builder::NotKept::replaced`: U+FFFD, or '?' in a
    // single-byte code page, for what they found no character for; a NUL). Else a single-byte code
    // page ends with none: a character it cannot hold as itself has the document converted again in
    // UTF-8.
    uint64_t characters_not_kept = 0;
    // For each ExternalDocuments specification of the list, in its order: whether a link matched
    // its prefix and was sent into its document.
    std::vector<bool> externals_applied;
};

// What the run tells the conversion and reads back after it: whether a text page was converted
// (never set back), the file path of the page being converted (none outside the loop), and whether
// the page loop reached its end (a refusal after it leaves every page of the document seen).
// The element of the current page that the walk refused at: its name, its code, and where its
// start tag stands when that is known.
struct RefusedTag {
    std::string name;  // as the reader's table spells it ("input")
    uint32_t code = 0;
    std::optional<diag::Position> position;
};

// Two files whose names differ only in letter case, both to be pages of the document: the file of
// the page whose key they share, and the other.
struct CaseTwins {
    std::string page;
    std::string twin;
};

struct ConversionState {
    bool text_page = false;
    std::optional<std::string> current_page;
    // The page whose link led to the current page; none for a source.
    std::optional<std::string> referrer_page;
    std::optional<RefusedTag> refused_tag;
    // The file of the picture the engine refused, after the page loop (`current_page` is then the
    // page that first shows it, `refused_tag` its <img>), and the Exclude pattern that leaves that
    // picture alone out, "WC::" or "WC:C:" and its address as the link filter compares it, in the
    // bytes a command line carries; none when every such pattern would leave out another picture or
    // page too.
    std::optional<std::string> refused_picture;
    std::optional<std::string> refused_picture_pattern;
    // Whether a message will show where the refused element stands. Finding its start tag reads
    // the whole page again, which a run that shows no message (the legacy engine following
    // quietly) does not need.
    bool place_refused_tag = true;
    bool pages_done = false;
    std::optional<CaseTwins> case_twins;  // when the document is refused for them
    // How the page the engine refused is read, when it was read as HTML.
    std::optional<dom::charset::PageCharset> page_charset;
};

// The refusals of the options that the engine does not port, in the order they are checked.
std::expected<void, base::Refusal> check_options(const RunOptions& input);

// What a new converter takes from the list document's options and the run's exclude patterns.
std::expected<css_engine::ConverterOptions, base::Refusal> converter_options(const RunOptions& input);

std::expected<ConvertedDocument, base::Refusal> convert_observed(const RunOptions& input,
                                                                 sdoc::PackedDate date,
                                                                 ConversionState& state,
                                                                 image::PageSink& sink);

// The whole Palm database of a document, in memory.
struct ConvertedBytes {
    Bytes bytes;  // empty when the database cannot be written (see `write_error`)
    std::optional<folvane_format::pdb::WriteError> write_error;
    std::string title;  // the title the database is named with
    uint64_t records = 0;
    uint64_t pages = 0;   // the pages the document holds
    uint64_t links = 0;   // the entries of its link table
    std::string charset;  // the text's charset, as the "Wrote" line names it ("UTF-8", "Windows-1252", ...)
    uint64_t characters_not_kept = 0;  // as `ConvertedDocument::characters_not_kept`
    std::vector<diag::Message> warnings;
    std::vector<bool> externals_applied;  // as `ConvertedDocument::externals_applied`
};

// The css engine's entry for one document; `run_date` (seconds since 1970) dates record 0 when
// given, else the clock does.
std::expected<ConvertedBytes, base::Refusal> convert(const RunOptions& input,
                                                     std::optional<uint64_t> run_date, ConversionState& state,
                                                     image::PageSink& sink);

}  // namespace folvane::document::out
