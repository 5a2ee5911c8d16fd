// What one init run is given (its options, read from the command line) and what it gives back (its
// outcome, which the report words): the types every room of init shares, below the steps of a run
// (`init/run.hpp`) and the command that parses and reports (`init/command.hpp`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/list_run.hpp"
#include "init/estimate.hpp"
#include "init/values.hpp"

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

// A word of the command init prints, after the program's name: a path, which the report quotes for
// the shell, or one of the command's options, which it reads as written.
struct CommandWord {
    std::string text;
    bool path = true;
};

struct InitOutcome {
    std::string list_path;
    InitValues values;
    // The command to paste, each path as the report shows it (`shown`).
    std::vector<CommandWord> command;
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
    // A page init set apart whose links no document of its own could take is left out too, and
    // `unroutable` says why.
    struct LeftOut {
        std::string part;
        std::vector<std::string> patterns;
        std::optional<std::string> unroutable = std::nullopt;
        bool other_paths = false;  // only the paths of a file that another of its paths holds
    };
    std::vector<LeftOut> left_out;
    // What the printed command writes of each part, as init converted them in memory, part 1
    // first: fewer than the parts when the command stops at one, none when it was not tried.
    std::vector<cli::session::DocumentFigures> converted;
    // The pages of other parts to which the links of a part lead nowhere in its document.
    uint64_t linked_nowhere = 0;
    // The pages held by more than one document so that links reach them, and by how many at most.
    uint64_t held_again = 0;
    uint64_t held_again_most = 0;
};

}  // namespace folvane::init
