// Engine choice: the options of one conversion, the texts of a css failure and of a fall back, the
// report keys of a fall back, and what the legacy engine is given (the legacy run is
// cli/legacy_run.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/finish.hpp"
#include "cli/options.hpp"
#include "cli/output_writer.hpp"
#include "cli/sinks.hpp"
#include "crawl/links.hpp"
#include "crawl/patterns.hpp"
#include "crawl/walk.hpp"
#include "diag/refusal.hpp"
#include "document/convert.hpp"
#include "image/page.hpp"
#include "legacy/document.hpp"

namespace folvane::cli {

// The input of one css conversion.
using document::out::RunOptions;
// The css conversion of the pages of the command line.
RunOptions run_options_of(const Options& options);

// Whether an --exclude value's part before its first ":" is "WC" or "RE" (either case): such a value
// goes on unchanged; any other value becomes a wildcard pattern behind "WC::".
bool prefixed_pattern(std::string_view value);
std::vector<std::string> exclude_patterns(std::span<const std::string> values);

// An item line of a message ("file", "element", ...), owning its text.
struct FailureItem {
    diag::Label label;
    std::string value;
    std::optional<diag::Position> position;  // in the file of a "file" item
};

// Adds the items of where a refusal stands to its message.
void add_place(diag::Message& message, std::span<const FailureItem> where);

// The failure of a css run; the run may fall back to the legacy engine from a refusal.
struct CssFailure {
    // The failure with its code; for a refusal, its words are "--engine css: " and the refusal.
    diag::Message message;
    // Where a refusal stands ("file", with the line and column of its element when known,
    // "element", "link"), for the messages; the report's refusal key is the text alone.
    std::vector<FailureItem> where;
    // How to keep the css engine, when the refusal allows a way.
    std::optional<std::string> keep_css;
    // The refusal, for a failure the run may fall back from (the report's refusal key, and the
    // reason a fall back names); none for any other failure.
    std::optional<diag::CssRefusal> refusal;
};

// The message that ends a run on the failure: its text, then where it stands and the fix.
diag::Message failure_message(const CssFailure& failure);

// Whether the run falls back to the legacy engine from the failure: no engine was given and the
// failure allows it.
bool legacy_chosen(const CssFailure& failure, bool engine_given);

// P0003, or nothing when the run does not fall back (legacy_chosen).
std::optional<diag::Message> legacy_chosen_warning(const CssFailure& failure, bool engine_given);

inline constexpr std::string_view kTextPageMessage =
    "the css engine does not port this document, which holds a text page";
// The legacy engine converts text pages, but guesses each one's charset where the list names it.
inline constexpr std::string_view kTextPageFix =
    "the legacy engine reads no CharSet of a list and guesses each text page's: remove the CharSet "
    "from the document's Source, or the text page from the document";

// P0006 after a css refusal when the pages to convert hold a text page that the legacy engine
// cannot read as the css engine does (a list's Source/CharSet names its charset, which the legacy
// engine does not read); else nothing: the legacy engine converts text pages too.
std::optional<diag::Message> text_page_refusal(const std::optional<diag::CssRefusal>& refusal,
                                               bool has_text_page);

struct FallbackKeys {
    std::optional<std::string> fallback_reason;
    std::optional<std::string> refusal;
    bool operator==(const FallbackKeys&) const = default;
};
FallbackKeys fallback_keys(const Options& options, const std::optional<diag::CssRefusal>& refusal);

// What the legacy engine's page-set conversion is given.
struct LegacyRequest {
    std::span<const std::string> pages;       // reading order; the first is the start page
    const std::optional<std::string>& title;  // -t
    const std::vector<ExternalDocument>& externals;
    const crawl::PageFilters& filters;  // depth 0, the run's patterns and prefixes
    const Options& options;
    RunOutputCell& output;  // progress, stage, diagnostic and message events
    image::PageSink& sink;  // the run's Once filter and what it wraps
    // The sealed record of a list document's <Messages> texts; none for the command line's.
    std::optional<folvane_format::Bytes> messages_record = std::nullopt;
    // The css engine's refusal of this document, when it refused it before: its fix is no way on
    // for a legacy failure.
    std::optional<diag::CssRefusal> css_refusal = std::nullopt;
    const crawl::LinksByPage* page_links = nullptr;  // what the link walk found, if it walked
    // The other paths by which the link walk reached the pages' files, if it walked: a page that
    // fails alone is left out by each.
    const crawl::OtherNames* other_names = nullptr;
    // The pages the walk started from, which no --exclude leaves out: a list document's sources;
    // none for the command line's pages (`options.inputs`).
    std::span<const std::string> start_pages = {};
    // Where the engine's events go to be written in page order with the checks of the pages (a lint
    // session's turn); `output` takes them when this is empty.
    std::function<void(const RunEvent&)> in_turn = {};
    // Whether the css engine converts a page alone as it would convert this document's pages: set
    // where the css engine refused the document, so that a failure's fix says which pages that
    // engine keeps.
    std::function<bool(const std::string&)> css_converts_alone = {};
};
// The legacy engine a run calls: `build_legacy` (cli/legacy_builder.hpp), or a stand-in in tests.
using LegacyBuilder = std::function<std::expected<ConvertedFile, legacy::Failure>(const LegacyRequest&)>;

}  // namespace folvane::cli
