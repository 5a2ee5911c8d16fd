// The options of the default command (convert, crawl, info and check) and the small functions
// of them that the runs share.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diag/diagnostic.hpp"
#include "format/names.hpp"
#include "link/externals.hpp"

namespace folvane::cli {

using folvane_format::DocCharset;

using link::externals::ExternalDocument;

struct Options {
    std::vector<std::string> inputs;
    std::vector<std::string> exclude_patterns;
    std::vector<ExternalDocument> externals;
    std::optional<std::string> output;
    std::optional<std::string> title;
    std::optional<std::string> screenshot;
    std::optional<std::string> info_path;
    std::optional<uint32_t> depth;
    bool format_doc = false;
    bool quiet = false;
    bool show_urls = false;
    bool force = false;
    bool export_names = false;
    bool crawl = false;
    bool follow = false;
    bool engine_css = true;
    bool engine_given = false;
    bool diagnostics_json = false;
    // Standard output holds the report lines (--report json): the lines a person reads go to
    // standard error (cli/human_console.hpp).
    bool report_json = false;
    std::optional<DocCharset> charset;  // absent: auto
    std::optional<uint64_t> run_date;   // seconds since 1970, from SOURCE_DATE_EPOCH; absent: the clock

    bool operator==(const Options&) const = default;
};

// What the command line asked for besides a run: a text to print, after which the process ends
// with status 0.
enum class Shown : uint8_t { Nothing, Help, Version };

struct Parsed {
    Options options;
    Shown shown = Shown::Nothing;
};

// Parses the arguments (without the program's name and without a leading "check"). Stops at the
// first failure.
std::expected<Parsed, diag::Message> parse_args(std::span<const std::string> args);

// "--depth needs a value", "-o needs a value", "info needs a value": E0003, whatever the option's
// spelling. Every command's option without its value is told by this one.
diag::Message needs_a_value(std::string_view option);

// Each argument that is not taken as a value, paired with the value it takes (none at the end of
// the list or for an option without value), in order. Checks nothing.
std::vector<std::pair<std::string_view, std::optional<std::string_view>>> option_values(
    std::span<const std::string> args);

// The value of --diagnostics: whether it chooses json ("text" or "json", letters in any case).
std::expected<bool, diag::Message> diagnostics_format(std::string_view value);

// Whether the last `--diagnostics` that has a value chose json.
bool diagnostics_json(std::span<const std::string> args);

// Whether --no-group appears as an option (not as a value).
bool grouping_off(std::span<const std::string> args);
// Whether some --report option has the value json (letters in any case).
bool report_json(std::span<const std::string> args);

enum class Keyword : uint8_t { Text, Json };
// "text" or "json", ASCII letters in any case.
std::optional<Keyword> keyword_eq(std::string_view value);

// The options present that the css engine does not port, in a fixed order.
std::vector<std::string_view> unported_options(const Options& options);
// The same as the messages name them: "--format doc, --charset" (empty when there is none).
std::string unported_names(const Options& options);

// Whether the file name has the extension "ixl" in any letter case.
bool is_ixl_path(std::string_view path);

// The first input with its extension replaced by `extension` (added when it has none).
std::string default_output_path(const Options& options, std::string_view extension);
// The file stem of the first input, invalid sequences as U+FFFD.
std::string default_title(const Options& options);

}  // namespace folvane::cli
