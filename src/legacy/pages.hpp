// The legacy engine's conversion of a page set into one document: every page is read, shown to
// the run's page checks and checked for broken links, read by the legacy reader, and joined
// into one document whose links and anchors are rewritten into the document's own notation;
// then the database is built, and the characters its charset cannot hold and the images that the
// engine leaves out are reported.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "diag/diagnostic.hpp"
#include "dom/charset/page.hpp"
#include "legacy/document.hpp"
#include "progress/event.hpp"

namespace folvane::legacy {

// What the run lends the conversion of one document.
class PagesRun {
  public:
    virtual ~PagesRun() = default;
    // A progress step, the "converting" stage, a diagnostic or a message of the run.
    virtual void event(const progress::RunEvent& event) = 0;
    // Shows a page to the run's page checks (through the filter that judges each page once):
    // its bytes, its absolute path, its number in the set from 0, and whether it is a text file
    // (no markup: the page checks do not read it). `owner` keeps the bytes alive for the checks
    // that hold it past the call.
    virtual void show_page(std::span<const uint8_t> bytes, std::string_view absolute_path, uint64_t number,
                           bool text, std::shared_ptr<const void> owner) = 0;
    // The broken-link diagnostics of one page, in the order of its links, found with the run's
    // page filters from the start folder of the set; `charset`: the one the page is read in; `place`,
    // where an offset of its text stands, by the rule of the engine's other places in the page.
    virtual std::vector<diag::Diagnostic> broken_links(
        const std::optional<std::string>& start_folder, std::string_view path, std::string_view text,
        dom::charset::EncodingId charset, const std::function<diag::Position(size_t offset)>& place) = 0;
    // The characters the built document's charset cannot hold, told before the images the engine
    // leaves out: the run words the warning, with the fix its command line offers.
    virtual void lost_characters(const LostCharacters& lost) = 0;
};

struct PagesOptions {
    BuildOptions build;  // its charset none: the first page's
    bool quiet = false;
    bool json = false;  // diagnostics as JSON
};

// Text form: at most this many broken links and images are reported one by one.
inline constexpr uint64_t kShownLimit = 100;

// The pages in reading order (the first is the start page). Gives the built document or the
// message of its failure.
std::expected<LegacyOutcome, Failure> build_pages(std::span<const std::string> paths,
                                                  const std::optional<std::string>& title,
                                                  std::span<const ExternalDocument> externals,
                                                  const PagesOptions& options, PagesRun& run);

// One page as read, before the pages are joined.
struct ReadPage {
    std::string path;  // absolute
    LegacyPage page;
    dom::charset::EncodingId charset = dom::charset::EncodingId::Utf8;  // the one it is read in
};

// Joins the pages into one document: links and anchors rewritten into the document's notation,
// a start anchor in front of each page's first runs, each page's start and link name recorded,
// and the first page's title kept. `start_folder` is the folder of the first page.
LegacyPage join_pages(std::vector<ReadPage> pages, const std::optional<std::string>& start_folder,
                      std::span<const ExternalDocument> externals);

// A charset that a page declares and that the program cannot decode: its name as written, where
// the <meta> that names it starts, and the name under which iconv knows it (empty when iconv knows
// none, or the program no charset of that name).
struct UndecodedCharset {
    std::string name;
    diag::Position position;
    std::string iconv;
    bool operator==(const UndecodedCharset&) const = default;
};

// The first sequence of a page read in an 8-bit or double-byte charset that is no character of it:
// where it stands (the column counting bytes, as in a page read in 8 bits), the charset as the page
// names it, and the name iconv knows it by (empty when none).
struct NoCharacter {
    diag::Position position;
    std::string charset;
    std::string iconv;
    bool operator==(const NoCharacter&) const = default;
};

// A page's bytes as text, read by the program's one charset rule (`dom::charset::decode_page`).
struct DecodedPage {
    std::string text;
    dom::charset::EncodingId read_in = dom::charset::EncodingId::Utf8;
    // UTF-8 for a page read as UTF-8 or UTF-16; none for a page read in another charset, whose
    // document charset follows what the text holds.
    std::optional<DocCharset> charset;
    // The charset the page declares when the program cannot decode it: the page is read in
    // Windows-1252.
    std::optional<UndecodedCharset> undecoded;
    // In a page that says it is UTF-8 (its byte order mark or its <meta>) but holds bytes that are
    // not, where the first of them stands (the column counting UTF-16 units, as in a page read as
    // UTF-8): each such sequence is read as U+FFFD.
    std::optional<diag::Position> ill_formed;
    // In a page read in another charset, the first sequence that is no character of it: each such
    // sequence is read as U+FFFD.
    std::optional<NoCharacter> no_character;
    uint64_t replaced = 0;  // the sequences read as U+FFFD (`dom::charset::PageText::replaced`)
};
DecodedPage charset_auto(std::span<const uint8_t> bytes);
// The same, taking the bytes: a page kept as read (UTF-8 or ASCII, most pages) is not copied.
DecodedPage charset_auto(std::string bytes);

// The warning on a page whose declared charset the program cannot decode; `shown`: the page as the
// run shows it.
diag::Diagnostic undecoded_charset_warning(std::string shown, const UndecodedCharset& undecoded);
// The warning on a page that says it is UTF-8 and holds bytes that are not.
diag::Diagnostic ill_formed_utf8_warning(std::string shown, diag::Position first);
// The warning on a page that holds bytes that are no character of the other charset it is read in.
diag::Diagnostic no_character_warning(std::string shown, const NoCharacter& first);

}  // namespace folvane::legacy
