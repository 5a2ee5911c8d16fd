// The steps of one init run and what each makes: the listing of the site, its pages read, the plan
// of its parts, the files init writes and the trial of the command it prints. Each step returns what
// it makes and reads as const what the steps before it made.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/output.hpp"
#include "base/paths.hpp"
#include "base/run_files.hpp"
#include "base/timing.hpp"
#include "cli/list_run.hpp"
#include "crawl/identity.hpp"
#include "diag/diagnostic.hpp"
#include "dir/page_text.hpp"
#include "init/estimate.hpp"
#include "init/links.hpp"
#include "init/list.hpp"
#include "init/options.hpp"
#include "progress/progress.hpp"

namespace folvane::init {

// A page left out of the list's documents, one the command's road cannot convert even alone: its
// file (`crawl::file_identity`), that file as the site's pages name it (their positions, the first
// the page found at fault), and a pattern for each path that reaches it, each leaving out that path
// alone. The documents of the parts that hold one of its positions leave it out; a file no page of
// the site names (a part's walk reached it by a link), every document. A page the css engine converts
// alone that init set apart but whose links no document of its own can take (`unroutable`, why) is
// left out of every document too: a part that is not to reach it still does.
struct LeftOutPage {
    crawl::FileIdentity file;
    std::vector<size_t> positions;
    std::vector<std::string> patterns;
    std::optional<std::string> unroutable = std::nullopt;
    // Only some paths of the file, another of which is set apart in a document of its own.
    bool other_paths = false;
};

// Why paths of a file set apart are left out: another holds it.
inline constexpr std::string_view kHeldByAnotherPath =
    "another path of the same file is set apart in a document of its own, which holds it once";

// What every step of one init run is given: its options, whom to ask, where its progress and its
// notes go, and the run's journal, which notes what it writes and takes it back when the run fails.
// Each step returns what it makes, and reads what the steps before it made.
struct RunContext {
    const InitOptions& options;
    const Asker* asker;
    progress::Progress& progress;
    const std::function<void(const diag::Message&)>& said;
    base::output::Journal& journal;
};

// With the timings on, when the run and its step began.
struct StepClock {
    std::optional<base::MonotonicClock::time_point> began;
    std::optional<base::MonotonicClock::time_point> step_began;
};

// The start page, its folder, and the title and charset read from it.
struct StartPage {
    std::string start;         // the start page, absolute
    std::string root;          // its folder, the site's root
    std::string default_name;  // the folder's name, as the pages init writes show it
    DefaultName name_default;
    std::optional<std::string> start_title;
    uint8_t charset = dir::kCharsetUtf8;
};

// The document's values and the list's path.
struct Settled {
    InitValues values;
    std::string list_path;
};

// The table of contents, given or found beside the start page, and whether init generates one.
struct Contents {
    std::optional<std::string> toc;
    std::optional<std::string> toc_identity;
    bool generate = false;
};

// What the listing of the site found: its start page, the values, its table of contents and its
// pages.
struct Listing {
    StartPage start;
    Settled settled;
    Contents contents;
    Pages pages;
};

// Each page's title and counts, and those of its entry in a table of contents.
struct PagesRead {
    std::vector<SitePage> pages;
    // Of each file, the position of its first page, by its identity (`crawl::file_identity`).
    std::unordered_map<crawl::FileIdentity, size_t, crawl::FileIdentityHash> files;
    size_t folders = 0;
};

// The counts the site is split by, and the paths of the contents and bookmarks pages.
struct Plan {
    std::optional<size_t> start;  // the start page among the site's pages
    PageCounts toc_counts;
    uint64_t threshold = 0;
    PageCounts site;
    std::string contents_path;
    std::string bookmarks_path;
};

// The parts the site is cut into, each with its name and the page that starts it; the trial of the
// command cuts a part again, sets pages apart and leaves pages out.
struct Parts {
    std::vector<SitePart> parts;
    std::vector<LeftOutPage> left_out;
    // Whether a part was cut because the legacy engine's tables could not hold it.
    bool cut_for_legacy = false;

    // Of each of the site's `pages` positions: whether it is left out.
    std::vector<bool> left(size_t pages) const {
        std::vector<bool> out(pages);
        for (const LeftOutPage& page : left_out)
            for (size_t k : page.positions) out[k] = true;
        return out;
    }
    // Of each position: the part that holds it, the number of parts for a position none holds.
    std::vector<size_t> part_of(size_t pages) const {
        std::vector<size_t> out(pages, parts.size());
        for (size_t j = 0; j < parts.size(); ++j)
            for (size_t k : parts[j].pages) out[k] = j;
        return out;
    }
};

// The list this run wrote: the documents it holds. The files the run wrote are its journal's.
struct Written {
    std::vector<PartDocument> list;
    size_t list_bytes = 0;  // of the list as last written
};

// What the trial of the command leaves: the parts as it cut them, the files as it wrote them again,
// and what the command writes of each part.
struct Trial {
    Parts parts;
    Written written;
    std::vector<cli::session::DocumentFigures> converted;
    // The pages of other parts that a link of a part the css engine converts names by words no
    // document exports: the link leads nowhere in its document.
    uint64_t linked_nowhere = 0;
    // The pages held by more than one document, as a part's walk reaches a page of another part by a
    // link from its own folder, which no prefix takes: there, the link reaches it. `most`: the
    // documents that hold one page at the most.
    struct HeldAgain {
        uint64_t pages = 0;
        uint64_t most = 0;
    } held_again = {};
};

inline std::string_view plural(uint64_t n, std::string_view one, std::string_view many) {
    return n == 1 ? one : many;
}

// A path as the report and the progress line show it: its bytes, which the console escapes where
// the line is drawn and the shell words of the command quote. Never the path the trial converts:
// that is the path itself.
inline std::string shown(std::string_view path) {
    return base::paths::display_form(path);
}

// The command init prints, which its trial converts the list by: the list, converted into the
// site's folder.
inline std::vector<CommandWord> command_words(const Listing& l) {
    return {{l.settled.list_path}, {"-o", false}, {l.start.root}};
}

// The site as the split reads it.
inline Site site_of(const Listing& l, const PagesRead& read) {
    return {l.pages, read.pages};
}

inline std::vector<size_t> every_position(const Pages& pages) {
    std::vector<size_t> out(pages.size());
    std::iota(out.begin(), out.end(), size_t{0});
    return out;
}

// Each part's name and, after the first, the path of the page that starts it, from its place.
void name_parts(const Listing& l, Parts& p);

// The files init writes (files.cpp).

// The files init reads, which none it writes takes the place of.
std::vector<std::string> read_files(const Listing& l);
// The pages init generates, before it writes them: none is a page it reads, --force or not, nor
// the list's place; none is there already unless --force, and then only one init wrote.
std::expected<void, diag::Message> check_generated(const RunContext& c, const Listing& l,
                                                   std::span<const std::string> generated,
                                                   base::run_files::Inputs& inputs);
// Every file is checked before any is written.
std::expected<void, diag::Message> check_outputs(const RunContext& c, const Listing& l, const Plan& plan,
                                                 const Parts& parts);
// What a run that failed or was stopped leaves of the files it wrote, each named before the fix.
diag::Message naming_left_files(diag::Message message, std::span<const base::output::WrittenFile> files);
// The first part's document, with the contents and bookmarks pages written when init generates
// them; then the other parts', each with the page that starts it. The list's documents.
std::expected<std::vector<PartDocument>, diag::Message> write_parts(const RunContext& c, const Listing& l,
                                                                    const PagesRead& read, const Plan& plan,
                                                                    const Parts& p);
// Each list document's exclude patterns: those of every page left out of whose names its part holds
// one (`part_of`: `Parts::part_of`).
void add_left_out(std::vector<PartDocument>& list, const Parts& p, const std::vector<size_t>& part_of);
// The list itself, in a folder made for it when there is none. Its size.
std::expected<size_t, diag::Message> write_list_file(const RunContext& c, const Listing& l,
                                                     const std::vector<PartDocument>& list);
// The list written again over init's own, once the trial has changed what it holds.
std::expected<void, diag::Message> rewrite_list(const RunContext& c, const Listing& l, Written& w);

// The trial of the command init prints (trial.cpp): each part converted as that command converts it,
// in memory, and the parts cut and the pages left out until each converts.
std::expected<Trial, diag::Message> try_command(const RunContext& c, const Listing& l, const PagesRead& read,
                                                const Plan& plan, Parts&& parts, Written&& written);

// What the report says of the run (report.cpp).
InitOutcome outcome(const Listing& l, const PagesRead& read, const Plan& plan, uint64_t unreached,
                    const Trial& t);

}  // namespace folvane::init
