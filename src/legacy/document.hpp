// Building the database of a legacy document: a Palm Doc text (TEXtREAd), laid out as plain
// text and compressed record by record, or a dIzev document (SDocZazI), turned into the item
// model of paragraphs, lists and tables that the document assembly lays out into records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/errors.hpp"
#include "diag/diagnostic.hpp"
#include "diag/refusal.hpp"
#include "format/bytes.hpp"
#include "format/names.hpp"
#include "format/pdb.hpp"
#include "legacy/model.hpp"
#include "legacy/page.hpp"
#include "link/externals.hpp"
#include "sdoc/legacy_tables.hpp"

namespace folvane::legacy {

using folvane_format::Bytes;
using folvane_format::DocCharset;

// An ExternalDocuments specification: links whose key starts with the prefix go to the document.
using link::externals::ExternalDocument;

// A dIzev document the legacy engine stopped on, for a value too wide for its fields: whose size
// the value measures and the field's words, the page whose table met it (its absolute path) and
// where that table's tag stands, and the first page on which a value of the document's scale passed
// its field, the first failure or a later one. A page is none when it is unknown.
struct FieldStop {
    sdoc::FieldScale scale = sdoc::FieldScale::Page;
    sdoc::FieldOverflow overflow;  // the field, the value and the bound it passed
    std::optional<std::string> page;
    std::optional<diag::Position> table;
    std::optional<std::string> overflow_page;
    // Every page on which a value of the page's own scale passed its field: the only pages of the
    // document that may fail alone, but for what only assembly finds.
    std::vector<std::string> faulty_pages;
    // The first page on which the document passes a field of its scale even without those pages.
    std::optional<std::string> lasting_overflow_page;
    bool operator==(const FieldStop&) const = default;
};

// A document in which the engine finds no text: its start page's absolute path, when the run named
// its pages.
struct NoText {
    std::optional<std::string> start_page;
    bool operator==(const NoText&) const = default;
};

// Why the legacy engine wrote no document, as facts: a value too wide for its fields, no text, or
// another failure (a page that cannot be read, a record the document format refuses). Each run
// words the facts, with the fix it can offer.
class Failure {
  public:
    enum class Kind : uint8_t { FieldStop, NoText, Other };
    Failure(FieldStop stop) : m_facts(std::move(stop)) {}  // NOLINT(google-explicit-constructor)
    Failure(NoText none) : m_facts(std::move(none)) {}     // NOLINT(google-explicit-constructor)
    // What the document format refused in assembly.
    Failure(base::Refusal refusal) : m_facts(std::move(refusal)) {}  // NOLINT(google-explicit-constructor)
    // A failure said where it was met, as reading a page.
    Failure(diag::Message message) : m_facts(std::move(message)) {}  // NOLINT(google-explicit-constructor)

    Kind kind() const;
    const FieldStop* field_stop() const { return std::get_if<FieldStop>(&m_facts); }
    const NoText* no_text() const { return std::get_if<NoText>(&m_facts); }
    const base::Refusal* refusal() const { return std::get_if<base::Refusal>(&m_facts); }
    const diag::Message* message() const { return std::get_if<diag::Message>(&m_facts); }

  private:
    std::variant<FieldStop, NoText, base::Refusal, diag::Message> m_facts;
};

// What the run asks of one legacy document.
struct BuildOptions {
    bool format_doc = false;    // a Palm Doc text rather than a dIzev document
    bool show_urls = false;     // dIzev: the address of a link that leaves the document after its text
    bool export_names = false;  // dIzev: anchor names for links from other documents
    std::optional<DocCharset> charset;  // dIzev: none chooses from the text
    std::optional<uint64_t> run_date;   // seconds since 1970 (SOURCE_DATE_EPOCH); none: the clock
    // dIzev: the sealed record of a list document's <Messages> texts.
    std::optional<Bytes> messages_record;
    // dIzev, for the pages a failure names: the absolute path of each page in set order (none: the
    // page is not named).
    std::vector<std::string> page_paths;
};

// A character that a document's charset cannot hold, and where it stands when the reading noted
// it: the name of its page in the document and the line of that page (from 1, in the page as
// written).
struct LostCharacter {
    char32_t character = 0;
    std::optional<std::string> page;
    std::optional<uint32_t> line;
    bool operator==(const LostCharacter&) const = default;
};

// The characters of a document that its charset cannot hold, each written "?": a Palm Doc text's,
// which is in Windows-1252, or a dIzev document's in the charset the run forced on it (Latin-1 or
// Windows-1252; the engine's own choice keeps every character). U+FFFD is none of them: "?" is how an
// 8-bit charset writes it, and its reading counted it.
struct LostCharacters {
    enum class Kind : uint8_t { PalmDocText, ForcedCharset };
    Kind kind = Kind::PalmDocText;
    DocCharset charset = DocCharset::Windows1252;
    uint64_t count = 0;
    std::vector<LostCharacter> first;  // the first kLostCharactersShown of them, in the text's order
    bool operator==(const LostCharacters&) const = default;
};

struct LegacyOutcome {
    // The Palm database, unless `write_error` says why it could not be written: a Palm Doc text's
    // records stay where they were compressed.
    folvane_format::pdb::Gathered bytes;
    std::optional<folvane_format::pdb::WriteError> write_error;
    std::string title;                // the title the database is named with
    std::vector<std::string> images;  // every image source in reading order (dIzev only)
    std::string charset;              // "Latin-1", "Windows-1252" or "UTF-8"
    size_t records = 0;
    size_t pages = 0;
    size_t blocks = 0;
    uint32_t links = 0;  // dIzev only
    // The characters the document's charset cannot hold, when there are: a Palm Doc text's
    // Windows-1252, or the charset the run forces on a dIzev document.
    std::optional<LostCharacters> lost_characters;
    uint64_t characters_replaced = 0;  // written as "?": a Palm Doc text's, or a forced charset's
    // For each ExternalDocuments entry, whether a link was sent into its document.
    std::vector<bool> externals_applied;
};

// The document is taken whole (moved in by the page-set conversion) so that it is dropped as
// soon as its text is laid out.
std::expected<LegacyOutcome, Failure> build_document_legacy(LegacyPage document, std::string_view title,
                                                            size_t page_count,
                                                            std::span<const ExternalDocument> externals,
                                                            const BuildOptions& options);

// The plain text of inline runs: texts, a line feed per break, "[alt]" per image with an alt.
std::string runs_text(RunRange runs);
// The plain text of one block: its runs, ten hyphens for a rule, a table's cells joined with
// " | " and its rows with line feeds.
std::string layout_text(const Block& block);
// The whole text of a Palm Doc document, before its mapping to Windows-1252.
std::string palm_doc_text(const LegacyPage& document);
// The same, with the offset in it where each page's text starts (one page at 0 when the
// document names none).
std::string palm_doc_text(const LegacyPage& document, std::vector<size_t>& page_offsets);

// The records of a Palm Doc text: record 0, then the text in Windows-1252 cut into 4096-byte
// pieces, each compressed. The text is mapped in place, and its buffer holds the compressed
// records, each in the room of its own piece; a record longer than its piece is held apart.
struct PalmDocRecords {
    Bytes header;                                         // record 0
    std::string text;                                     // the text's buffer, holding the records
    std::vector<size_t> sizes;                            // of each record in the text's buffer
    std::vector<Bytes> apart;                             // a record held apart, else empty
    std::vector<folvane_format::ByteView> views() const;  // every record in order, record 0 first
};
// The records of a UTF-8 text, of which the first `ascii_end` bytes are known to be ASCII.
PalmDocRecords palm_doc_records(std::string text, size_t ascii_end = 0);

// The item model of the dIzev path, with what it gathers on the way.
struct ItemModel {
    model::Document document;  // items and the item index of each page's start
    std::vector<std::string> images;
};
ItemModel item_model(const LegacyPage& document, bool show_urls);
// The same, taking the document's texts instead of copying them.
ItemModel item_model(LegacyPage&& document, bool show_urls);

// The link target of a span: an "ext:" link as it is, "#name" for a known name, else none.
std::optional<std::string> link_target(std::string_view link,
                                       const std::unordered_set<std::string>& known_names);

DocCharset choose_charset(const model::Document& items);
std::string_view charset_name(DocCharset charset);

}  // namespace folvane::legacy
