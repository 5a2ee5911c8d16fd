// The trial of the command init prints: each part converted as that command converts it, in memory,
// and what stops it answered, round after round, by leaving out the pages that fail alone and
// cutting the parts too large for the legacy engine's tables.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "base/errors.hpp"
#include "base/timing.hpp"
#include "cli/cmdline.hpp"
#include "cli/list_run.hpp"
#include "format/try.hpp"
#include "init/run.hpp"
#include "legacy/document.hpp"

namespace folvane::init {

namespace {

// Each part names every page of the other parts by their prefixes; a part's conversion applies
// only those its links lead to (by the link as written on the css engine, from the site's folder
// in the legacy engine's walk and links). The list keeps, in each part the trial converted, the
// specifications its conversion applied: a specification that changes nothing would only be
// noted as never applied by the command. The others keep every one.
std::expected<void, diag::Message> keep_applied_specifications(const RunContext& c, const Listing& l,
                                                               Trial& t) {
    bool trimmed = false;
    for (size_t k = 0; k < t.converted.size() && k < t.written.list.size(); ++k) {
        const std::vector<bool>& applied = t.converted[k].externals_applied;
        std::vector<ixl::ExternalDocument>& externals = t.written.list[k].externals;
        if (applied.size() != externals.size()) continue;
        std::vector<ixl::ExternalDocument> kept;
        for (size_t i = 0; i < externals.size(); ++i)
            if (applied[i]) kept.push_back(std::move(externals[i]));
        trimmed = trimmed || kept.size() != externals.size();
        externals = std::move(kept);
    }
    if (!trimmed) return {};
    return rewrite_list(c, l, t.written);
}

// Of the pages a part's document gathered, those the legacy engine cannot lay out even alone,
// tried in one pass (each page tried once in the run) from the list as the trial read it.
// A page whose own values all fit in the document fits alone, where none of them is larger: only
// the pages the layout found at fault are tried, or, when it names none, every page. (What
// assembly alone would find in a page, a part cut down to it finds.)
std::expected<void, diag::Message> try_pages_alone(
    const RunContext& c, const Listing& l, const Trial& t, const cli::Options& options,
    const cli::session::ListFieldStop& stop, std::unordered_map<std::string, bool>& alone,
    const std::function<void(const progress::RunEvent&)>& show) {
    const size_t k = stop.document;
    const std::vector<std::string>& sources = t.written.list[k].sources;
    const std::vector<std::string>& suspects =
        stop.stop.faulty_pages.empty() ? stop.pages : stop.stop.faulty_pages;
    std::vector<std::string> untried;
    for (const std::string& page : suspects)
        if (!alone.contains(page) && std::find(sources.begin(), sources.end(), page) == sources.end())
            untried.push_back(page);
    if (untried.empty()) return {};
    progress::draw(c.progress,
                   progress::Step{fmt::format("trying {} {} of {} alone", untried.size(),
                                              plural(untried.size(), "page", "pages"), t.parts.names[k])});
    FOLVANE_TRY_ASSIGN(const std::vector<bool> failing,
                       cli::session::pages_failing_alone(options, l.settled.list_path, k, untried, show));
    for (size_t i = 0; i < untried.size(); ++i) alone[untried[i]] = failing[i];
    return {};
}

// The pages of the stopped part that failed alone, each left out of it by its own path. Whether
// one was.
bool leave_out_failing_alone(Trial& t, const cli::session::ListFieldStop& stop,
                             const std::unordered_map<std::string, bool>& alone) {
    bool left = false;
    for (const std::string& page : stop.pages) {
        const auto found = alone.find(page);
        if (found == alone.end() || !found->second) continue;
        std::vector<LeftOutPage>& out = t.parts.left_out[stop.document];
        if (std::any_of(out.begin(), out.end(), [&](const LeftOutPage& p) { return p.path == page; }))
            continue;
        std::vector<std::string> others;
        for (const std::string& other : stop.pages)
            if (other != page) others.push_back(other);
        if (auto pattern = legacy::exclude_pattern(page, others)) {
            out.push_back({page, std::move(*pattern)});
            left = true;
        }
    }
    return left;
}

// Into how many parts a part is cut whose document passed a field of the legacy engine's tables
// on the page `stop` names (where a value of the document's scale passed it even without the
// pages at fault, else where it passed it): the pages before that page fit, and each part is to
// hold at most
// kCutShare tenths of as many bytes, so that one cut mostly does. Two when the page is unknown.
constexpr uint64_t kCutShare = 9;
constexpr uint64_t kTenths = 10;
size_t cut_pieces(const cli::session::ListFieldStop& stop) {
    const legacy::FieldStop& s = stop.stop;
    const std::optional<std::string>& page = s.lasting_overflow_page ? s.lasting_overflow_page
                                             : s.overflow_page       ? s.overflow_page
                                                                     : s.page;
    const auto found = page ? std::find(stop.pages.begin(), stop.pages.end(), *page) : stop.pages.end();
    const auto fitted = static_cast<uint64_t>(found - stop.pages.begin());
    if (found == stop.pages.end() || fitted == 0) return 2;
    const uint64_t share = kCutShare * fitted;
    return static_cast<size_t>((kTenths * stop.pages.size() + share - 1) / share);
}

// The stopped part cut where the legacy engine's tables cannot hold it in one document, the pages
// left out of it kept out of the piece that holds them. What is said of the cut, when it could be
// made. The parts are named and written again once every stop of the trial is answered
// (`write_cut_parts`).
std::optional<std::string> cut_part(const Listing& l, const PagesRead& read, const Plan& plan, Trial& t,
                                    const cli::session::ListFieldStop& stop) {
    const size_t k = stop.document;
    Parts& p = t.parts;
    std::vector<SitePart> pieces = split_part(p.parts, k, l.pages, read.counts, read.entries, plan.toc_counts,
                                              cut_pieces(stop), read.files);
    if (pieces.size() < 2) return std::nullopt;
    std::string said =
        fmt::format("the legacy engine's tables cannot hold {} in one document: cutting it into {}",
                    p.names[k], pieces.size());
    // A page left out of the part stays out of the piece that holds it, else of the first.
    std::vector<std::vector<LeftOutPage>> left(pieces.size());
    for (LeftOutPage& page : p.left_out[k]) {
        size_t into = 0;
        for (size_t j = 1; j < pieces.size(); ++j)
            if (std::any_of(pieces[j].pages.begin(), pieces[j].pages.end(),
                            [&](size_t i) { return l.pages[i].path == page.path; }))
                into = j;
        left[into].push_back(std::move(page));
    }
    const auto at = static_cast<ptrdiff_t>(k);
    p.parts.erase(p.parts.begin() + at);
    p.parts.insert(p.parts.begin() + at, std::make_move_iterator(pieces.begin()),
                   std::make_move_iterator(pieces.end()));
    p.left_out.erase(p.left_out.begin() + at);
    p.left_out.insert(p.left_out.begin() + at, std::make_move_iterator(left.begin()),
                      std::make_move_iterator(left.end()));
    p.cut_for_legacy = true;
    return said;
}

// Once parts were cut: the parts named again, the pages that start the new ones checked, and every
// page init generates written again with the list.
std::expected<void, diag::Message> write_cut_parts(const RunContext& c, const Listing& l,
                                                   const PagesRead& read, const Plan& plan, Trial& t) {
    Parts& p = t.parts;
    const std::vector<std::string> before = p.part_pages;
    name_parts(l, p);
    std::vector<std::string> fresh;
    for (const std::string& page : p.part_pages)
        if (std::find(before.begin(), before.end(), page) == before.end()) fresh.push_back(page);
    FOLVANE_TRY(check_generated(c, l, fresh, read_files(l)));
    FOLVANE_TRY_ASSIGN(t.written.list, write_parts(c, l, read, plan, p, t.written.files));
    return {};
}

// A stop of the trial that init cannot answer, as init's own failure: its fix names what init takes,
// never an option of the command (--exclude) that init does not.
diag::Message init_failure(const cli::session::ListFieldStop& stop) {
    legacy::BuildOptions words;
    words.css_refusal = stop.refusal;
    return std::move(
        legacy::field_message(stop.stop, words, stop.stop.scale == sdoc::FieldScale::Page)
            .fix("split the table of the page it names, or move pages into subfolders so that init can split "
                 "the site into smaller documents, and run init again"));
}

}  // namespace

// The command init prints converts the list as written. Each part is converted as that command
// would, in memory: what it would write of each is what the report announces, whichever engine
// converts it. The estimate cannot tell: the css engine matches an ExternalDocuments prefix with a
// link as it is written, so a link from a page's own folder (../page.htm, sub/page.htm) to a page
// of another part, whose prefix names it from the site's folder, brings that page into the part,
// and the pages it links to in turn. A part the legacy engine cannot write, in a document the css
// engine refuses, would make the command fail without a word of how to go on. Its pages that the
// engine cannot lay out even alone are found in one pass and left out of it, each by its own
// path; a part too large for the engine's tables is cut. One trial finds every part that stops
// this way, and each is answered before the next trial; each round leaves out a page or cuts a
// part, so the trials end. A part whose document did not change keeps what it converted.
std::expected<Trial, diag::Message> try_command(const RunContext& c, const Listing& l, const PagesRead& read,
                                                const Plan& plan, Parts&& parts, Written&& written) {
    Trial t{std::move(parts), std::move(written), {}};
    const std::vector<std::string> command = {l.settled.list_path, "-o", l.start.root};
    FOLVANE_TRY_ASSIGN(const auto parsed, cli::parse_args(command));
    // The trial's documents and pages on init's own line: the conversion of a large site takes a
    // while.
    const auto trial_shown = [&](const progress::RunEvent& event) {
        if (const auto* begins = std::get_if<progress::DocumentBegins>(&event)) {
            progress::draw(c.progress,
                           progress::Step{fmt::format("trying the command: document {}/{}, {}",
                                                      begins->number, begins->count, begins->title)});
        } else {
            progress::draw(c.progress, event);
        }
    };
    // The trial's timing lines count its own conversions only.
    (void)base::take_phase_nanoseconds();
    std::vector<std::optional<cli::session::DocumentFigures>> before;
    std::unordered_map<std::string, bool> alone;  // of each page tried alone: whether it fails
    while (true) {
        cli::session::ListTrial trial =
            cli::session::try_list(parsed.options, l.settled.list_path, trial_shown, std::move(before));
        if (!trial.failure) {
            for (std::optional<cli::session::DocumentFigures>& figures : trial.converted) {
                if (!figures) throw base::InternalDefect("a part the trial passed without converting it");
                t.converted.push_back(std::move(*figures));
            }
            break;
        }
        std::vector<cli::session::ListFieldStop>& stops = trial.field_stops;
        // The command would fail where no page left out and no cut mends it: so does init.
        if (stops.empty() || stops.back().document >= t.parts.parts.size())
            return std::unexpected(std::move(*trial.failure));
        const std::vector<PartDocument> was = t.written.list;
        const auto page_scale = [](const cli::session::ListFieldStop& stop) {
            return stop.stop.scale == sdoc::FieldScale::Page;
        };
        // The pages at fault are tried alone from the list as the trial read it.
        for (const cli::session::ListFieldStop& stop : stops)
            if (page_scale(stop))
                FOLVANE_TRY(try_pages_alone(c, l, t, parsed.options, stop, alone, trial_shown));
        // A value of the document's scale is met on a page that converts alone: the part is cut
        // first, and its pages are tried alone only when it cannot be. A part whose pages were
        // left out is cut as well when its document passes a field of its scale even without what
        // those pages added; else it is converted once more first. The last part first, so that a
        // cut leaves the places of the parts before it as the trial numbered them; the cuts are
        // said in the parts' order.
        bool left_any = false;
        std::vector<std::string> cuts;  // what is said of each cut, the last part's first
        for (auto stop = stops.rbegin(); stop != stops.rend(); ++stop) {
            bool left = page_scale(*stop) && leave_out_failing_alone(t, *stop, alone);
            bool cut = false;
            if (!left || stop->stop.lasting_overflow_page)
                if (std::optional<std::string> said = cut_part(l, read, plan, t, *stop)) {
                    cuts.push_back(std::move(*said));
                    cut = true;
                }
            if (!left && !cut && !page_scale(*stop)) {
                FOLVANE_TRY(try_pages_alone(c, l, t, parsed.options, *stop, alone, trial_shown));
                left = leave_out_failing_alone(t, *stop, alone);
            }
            if (!left && !cut) return std::unexpected(init_failure(*stop));
            left_any = left_any || left;
        }
        for (auto said = cuts.rbegin(); said != cuts.rend(); ++said)
            progress::draw(c.progress, progress::Step{*said});
        if (!cuts.empty()) FOLVANE_TRY(write_cut_parts(c, l, read, plan, t));
        if (left_any)
            for (size_t k = 0; k < t.written.list.size(); ++k) {
                t.written.list[k].excludes.clear();
                for (const LeftOutPage& page : t.parts.left_out[k])
                    t.written.list[k].excludes.push_back(page.pattern);
            }
        FOLVANE_TRY(rewrite_list(c, l, t.written));
        before.assign(t.written.list.size(), std::nullopt);
        for (size_t k = 0; k < before.size() && k < was.size() && k < trial.converted.size(); ++k)
            if (was[k] == t.written.list[k]) before[k] = std::move(trial.converted[k]);
    }
    FOLVANE_TRY(keep_applied_specifications(c, l, t));
    return t;
}

}  // namespace folvane::init
