// The init command: reads its options, sets a site up for conversion (lists its pages, settles
// the list's values, finds or generates a table of contents, estimates the records and splits
// the site into parts, writes the generated pages and the list) and prints its report.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.hpp"
#include "cli/help.hpp"
#include "cli/list_run.hpp"
#include "init/estimate.hpp"
#include "init/values.hpp"
#include "progress/progress.hpp"

namespace folvane::init {

struct InitOptions {
    std::optional<std::string> start_page;
    std::optional<std::string> output;
    GivenValues values;
    std::optional<std::string> toc;
    bool no_toc = false;
    bool force = false;
    std::optional<uint64_t> max_records;
    bool diagnostics_json = false;  // --diagnostics json
};

enum class Parsed : uint8_t { Run, Help };
std::expected<Parsed, diag::Message> parse_options(std::span<const std::string> args, InitOptions& options);

struct InitOutcome {
    std::string list_path;
    InitValues values;
    std::string root_folder;
    std::vector<PartSummary> parts;
    std::vector<std::string> percent_names;
    std::optional<std::string> generated_contents;
    std::optional<std::string> generated_bookmarks;
    uint64_t pages = 0;
    uint64_t folders = 0;
    uint64_t unreached = 0;
    uint64_t estimate = 0;
    uint64_t threshold = kDefaultThreshold;
    bool cut_by_tables = false;
    // Whether init cut a part in two because the legacy engine's tables could not hold it.
    bool cut_for_legacy = false;
    // The pages left out of a part so that the printed command converts it, each a page the
    // command's road cannot convert even alone: the part's name, and the --exclude pattern of each
    // path that reaches the page, which its list document was given.
    struct LeftOut {
        std::string part;
        std::vector<std::string> patterns;
    };
    std::vector<LeftOut> left_out;
    // What the printed command writes of each part, as init converted them in memory, part 1
    // first: fewer than the parts when the command stops at one, none when it was not tried.
    std::vector<cli::session::DocumentFigures> converted;
    // The pages of other parts to which the links of a part lead nowhere in its document.
    uint64_t linked_nowhere = 0;
};

// Its notes go to `said` as they are made.
std::expected<InitOutcome, diag::Message> run(const InitOptions& options, const Asker* asker,
                                              progress::Progress& progress,
                                              const std::function<void(const diag::Message&)>& said);

// The report's lines; its warnings are messages of their own, said before it.
std::string report(const InitOutcome& outcome);
std::vector<diag::Message> report_warnings(const InitOutcome& outcome);

bool is_bookmarks_name(std::string_view name);

// The whole command, as `main` calls it with the arguments after "init".
int command(std::span<const std::string> args, base::Console& console);

using cli::kInitHelp;

}  // namespace folvane::init
