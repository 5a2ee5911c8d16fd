// The trial of the command init prints: each part converted as that command converts it, in memory,
// and what stops it answered, round after round, by leaving out the pages that fail alone, setting
// apart those the css engine converts alone and cutting the parts too large for the legacy engine's
// tables.
#include "init/trial.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "base/ascii.hpp"
#include "base/errors.hpp"
#include "base/paths.hpp"
#include "base/timing.hpp"
#include "cli/cmdline.hpp"
#include "cli/legacy_failure.hpp"
#include "crawl/leave_out.hpp"
#include "dir/page_text.hpp"
#include "format/try.hpp"
#include "legacy/document.hpp"
#include "link/externals.hpp"
#include "link/url.hpp"

namespace folvane::init {

namespace {

// Each part names the pages of the other parts its pages link to by their prefixes (every folder of
// another part it names whole); a part's conversion applies only those its links lead to (by the
// link as written on the css engine, from the site's folder in the legacy engine's walk and links).
// The list keeps, in each part the trial converted, the specifications its conversion applied: a
// specification that changes nothing would only be noted as never applied by the command. The
// others keep every one.
std::expected<void, diag::Message> keep_applied_specifications(const RunContext& c, TrialState& s) {
    Trial& t = s.trial;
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
    return rewrite_list(c, s.listing, t.written);
}

// What the user can do of a page the command's road cannot convert even alone that init cannot
// leave out: the page named at its table, or the failure that stopped it, with why and how to go on.
diag::Message cannot_leave_out(const AtFault& fault, const cli::session::PageAlone& alone,
                               const std::optional<diag::CssRefusal>& refusal, std::string_view cause,
                               std::string_view fix) {
    const auto* failed = std::get_if<cli::OtherFailureAlone>(&alone);
    diag::Message m = failed ? failed->failure : diag::Message::of("P0021", "");
    if (const auto* field = std::get_if<cli::FieldStopAlone>(&alone)) {
        legacy::FieldStop stop = field->stop;
        if (!stop.page) stop.page = fault.path;
        m = cli::field_message(stop, cli::FailureContext{false, refusal}, true);
    }
    return std::move(m.item("cause", std::string(cause)).fix(std::string(fix)));
}

// The site's positions of a file: its first page and every other page that is the same file.
std::vector<size_t> positions_of(const PagesRead& read, std::optional<size_t> first) {
    std::vector<size_t> out;
    if (!first) return out;
    for (size_t k = *first; k < read.pages.size(); ++k)
        if (read.pages[k].file == *first) out.push_back(k);
    return out;
}

// The paths a pattern that leaves a page out must not match but those of the page's own file: the
// site's pages.
crawl::OtherPaths site_paths(const Listing& l) {
    std::vector<std::string> paths;
    for (const dir::WalkEntry& page : l.pages) paths.push_back(page.path);
    return crawl::OtherPaths(paths);
}

// A file's identity, by the position of its first page among the site's pages.
std::optional<crawl::FileIdentity> identity_of(const PagesRead& read, size_t first) {
    const auto found = std::find_if(read.files.begin(), read.files.end(),
                                    [&](const auto& entry) { return entry.second == first; });
    if (found == read.files.end()) return std::nullopt;
    return found->first;
}

// The paths a pattern that leaves a page out must not match but those of the page's own file: the
// site's pages, and those the stopped part's walk read.
crawl::OtherPaths other_paths(const Listing& l, const cli::session::ListFieldStop& stop) {
    std::vector<std::string> paths = stop.pages;
    for (const dir::WalkEntry& page : l.pages) paths.push_back(page.path);
    return crawl::OtherPaths(paths);
}

// What leaving a file out came to: done anew, done already, or why it cannot be.
enum class LeftAnew : uint8_t { Anew, Already, StartPage, Unnamed };

// A file left out of the list's documents by every path that reaches it: the site's pages of that
// file (its first page at `position`, when the site lists it) and `names`, the other paths a walk
// reached it by, as the one plan of leaving pages out says (`crawl::plan_leave_out`). The start page
// is never left out, nor a page no pattern names alone. A page set apart whose links no document of
// its own can take is left out of every document, and `unroutable` says why.
LeftAnew leave_out_file(TrialState& s, const crawl::FileIdentity& file, std::optional<size_t> position,
                        std::vector<std::string> names, const crawl::OtherPaths& others,
                        std::optional<std::string> unroutable = std::nullopt) {
    const Listing& l = s.listing;
    Parts& p = s.trial.parts;
    if (std::any_of(p.left_out.begin(), p.left_out.end(),
                    [&](const LeftOutPage& page) { return page.file == file && !page.other_paths; }))
        return LeftAnew::Already;
    const std::vector<size_t> positions = positions_of(s.read, position);
    for (size_t k : positions)
        if (std::find(names.begin(), names.end(), l.pages[k].path) == names.end())
            names.push_back(l.pages[k].path);
    std::vector<std::string> start;
    if (s.plan.start) start.push_back(l.pages[*s.plan.start].path);
    const std::vector<std::vector<std::string>> failing = {names};
    crawl::LeaveOutPlan planned = crawl::plan_leave_out(failing, others, start);
    if (planned.pages.front().stays == crawl::Stays::Given) return LeftAnew::StartPage;
    if (planned.pages.front().stays == crawl::Stays::Unnamed) return LeftAnew::Unnamed;
    p.left_out.push_back(LeftOutPage{file, positions, std::move(planned.patterns), std::move(unroutable)});
    return LeftAnew::Anew;
}

// A page that fails alone left out of the list's documents by every path that reaches its file: the
// site's pages of that file and the paths by which the part's walk reached it. The start page is
// never left out, nor a page no pattern names alone: init says why at once. Whether the file is left
// out anew (a file left out already and found at fault again is not).
std::expected<bool, diag::Message> leave_out(TrialState& s, const cli::session::ListFieldStop& stop,
                                             const crawl::OtherPaths& others, const AtFault& fault) {
    switch (leave_out_file(s, fault.file, fault.position, fault.names, others)) {
        case LeftAnew::Anew:
            return true;
        case LeftAnew::Already:
            return false;
        case LeftAnew::StartPage:
            return std::unexpected(
                cannot_leave_out(fault, s.roads.at(fault.file), stop.refusal,
                                 "the start page is in every list init writes, and no document can hold it",
                                 "split the table of the start page, and run init again"));
        case LeftAnew::Unnamed:
            break;
    }
    return std::unexpected(
        cannot_leave_out(fault, s.roads.at(fault.file), stop.refusal,
                         "no --exclude pattern leaves this page out alone: another page's path reads "
                         "the same to a pattern",
                         "rename the page, or split its table, and run init again"));
}

// Each file's pages among `pieces` moved to the first piece that holds one of them; a piece left
// with no page goes.
void gather_files(const TrialState& s, std::vector<SitePart>& pieces) {
    std::unordered_map<size_t, size_t> piece_of;  // of each file (its first page), the first piece
    for (size_t i = 0; i < pieces.size(); ++i) {
        std::vector<size_t> moved;
        for (size_t page : pieces[i].pages) {
            const auto [at, fresh] = piece_of.try_emplace(s.read.pages[page].file, i);
            if (!fresh && at->second != i) moved.push_back(page);
        }
        if (moved.empty()) continue;
        for (size_t page : moved) {
            const size_t into = piece_of.at(s.read.pages[page].file);
            take_pages(pieces[into], std::span(&page, 1), s.site(), kStartPageCounts);
        }
        if (auto split = move_pages(pieces[i], moved, s.site(), kStartPageCounts)) {
            pieces[i] = std::move(split->first);
        } else {
            pieces[i].pages.clear();
        }
    }
    std::erase_if(pieces, [](const SitePart& piece) { return piece.pages.empty(); });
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

// The stopped part (named `name` when the trial converted it) cut where the legacy engine's tables
// cannot hold it in one document, when it can be cut. The parts are named and written again once
// every stop of the trial is answered (`write_cut_parts`).
std::optional<PartCut> cut_part(TrialState& s, const cli::session::ListFieldStop& stop,
                                const std::string& name) {
    Parts& p = s.trial.parts;
    const size_t k = stop.document;
    const std::vector<bool> left = p.left(s.read.pages.size());
    std::vector<SitePart> pieces =
        split_part(p.parts, k, s.site(), s.plan.toc_counts, cut_pieces(stop), s.plan.start, &left);
    if (pieces.size() < 2) return std::nullopt;
    // The pages left out of a part after the first go to the first part, as those of a part that goes
    // do: a piece of them and one other page would be a document of that page with their patterns.
    if (k != 0) {
        std::vector<size_t> lefts;
        for (size_t page : pieces.front().pages)
            if (left[page]) lefts.push_back(page);
        if (lefts.size() == pieces.front().pages.size()) {
            pieces.erase(pieces.begin());
        } else if (!lefts.empty()) {
            if (auto split = move_pages(pieces.front(), lefts, s.site(), kStartPageCounts))
                pieces.front() = std::move(split->first);
            else
                lefts.clear();
        }
        if (!lefts.empty()) take_pages(p.parts.front(), lefts, s.site(), s.plan.toc_counts);
    }
    // The pieces of a part set apart are set apart too: their pages' links name the others as written.
    // And each file is in one of them, by every path of it the part held: one file is in one
    // document, which reads it once.
    if (p.parts[k].apart) gather_files(s, pieces);
    for (SitePart& piece : pieces) piece.apart = p.parts[k].apart;
    if (pieces.size() < 2) return std::nullopt;
    PartCut cut{name, pieces.size()};
    // Its first piece stands in its place: its name and start page stay with it until the parts are
    // named again.
    pieces.front().name = std::move(p.parts[k].name);
    pieces.front().start_page = std::move(p.parts[k].start_page);
    const auto at = static_cast<ptrdiff_t>(k);
    p.parts.erase(p.parts.begin() + at);
    p.parts.insert(p.parts.begin() + at, std::make_move_iterator(pieces.begin()),
                   std::make_move_iterator(pieces.end()));
    p.cut_for_legacy = true;
    return cut;
}

// Part `k` without the pages `moved` takes, which go to a part of their own at the end: its name and
// start page stay with it until the parts are named again. Whether it could be done.
bool move_to_new_part(TrialState& s, size_t k, std::span<const size_t> moved, bool apart) {
    Parts& p = s.trial.parts;
    const PageCounts own_start = k == 0 ? s.plan.toc_counts : kStartPageCounts;
    auto split = move_pages(p.parts[k], moved, s.site(), own_start);
    if (!split) return false;
    split->first.name = std::move(p.parts[k].name);
    split->first.start_page = std::move(p.parts[k].start_page);
    p.parts[k] = std::move(split->first);
    split->second.apart = apart;
    p.parts.push_back(std::move(split->second));
    return true;
}

// The positions of part `k` that are one of the files at `found` (each a file's first page).
std::vector<size_t> in_part(const TrialState& s, size_t k, std::optional<size_t> first) {
    const std::vector<size_t>& held = s.trial.parts.parts[k].pages;
    std::vector<size_t> out;
    for (size_t position : positions_of(s.read, first))
        if (std::binary_search(held.begin(), held.end(), position)) out.push_back(position);
    return out;
}

// The part set apart, other than `k`, that holds a page of the file whose first page is `first`.
std::optional<size_t> apart_holder(const TrialState& s, size_t k, std::optional<size_t> first) {
    const std::vector<SitePart>& parts = s.trial.parts.parts;
    for (size_t j = 0; j < parts.size(); ++j)
        if (j != k && parts[j].apart && !in_part(s, j, first).empty()) return j;
    return std::nullopt;
}

// The paths `positions` of a file that another of its paths set apart already, left out of every
// document: one file is in one document, which holds it by the path it was set apart by, and a part
// that holds another path would stop on it again. Whether any was left out anew.
bool leave_out_other_paths(TrialState& s, std::span<const size_t> positions) {
    const Listing& l = s.listing;
    Parts& p = s.trial.parts;
    const std::vector<bool> left = p.left(l.pages.size());
    std::vector<size_t> fresh;
    for (size_t k : positions)
        if (!left[k]) fresh.push_back(k);
    if (fresh.empty()) return false;
    std::vector<std::string> names;
    for (size_t k : fresh) names.push_back(l.pages[k].path);
    std::vector<std::string> start;
    if (s.plan.start) start.push_back(l.pages[*s.plan.start].path);
    const std::vector<std::vector<std::string>> failing = {names};
    crawl::LeaveOutPlan planned = crawl::plan_leave_out(failing, site_paths(l), start);
    if (planned.pages.front().stays) return false;
    const std::optional<crawl::FileIdentity> file = identity_of(s.read, s.read.pages[fresh.front()].file);
    if (!file) return false;
    p.left_out.push_back(LeftOutPage{*file, std::move(fresh), std::move(planned.patterns),
                                     std::string(kHeldByAnotherPath), true});
    return true;
}

// What setting pages apart from a part did: the parts it made, and the files whose paths it left out
// as another of their paths was set apart already.
struct SetApart {
    size_t made = 0;
    size_t paths_left = 0;  // files whose paths of this part were left out
};

// Pages of part `k` that the css engine converts alone (of each file, its pages in the part, in the
// order they were found) set apart: a file set apart already by another path is left out by the
// paths of this part, so that one file is in one document whatever paths lead to it; the others to a part of
// their own for each folder, with the pages their prefixes would take too (`taken_with`), so that
// each part names them alone. How many parts were made (none, where the part holds these pages
// alone: it is theirs) and files whose paths it left out; nothing when none of the pages is in the part.
std::optional<SetApart> set_folders_apart(TrialState& s, size_t k,
                                          std::span<const std::vector<size_t>> files) {
    const Listing& l = s.listing;
    Parts& p = s.trial.parts;
    const Site site = s.site();
    const Spellings spellings(site);
    SetApart out;
    bool any = false;
    // One part for each folder, in the order the pages were found.
    std::vector<std::pair<std::string, std::vector<size_t>>> folders;
    for (const std::vector<size_t>& positions : files) {
        if (positions.empty()) continue;
        any = true;
        if (apart_holder(s, k, s.read.pages[positions.front()].file)) {
            if (leave_out_other_paths(s, positions)) {
                ++out.paths_left;
                continue;
            }
        }
        const std::string folder = base::paths::lower_case(l.pages[positions.front()].folder);
        auto group =
            std::find_if(folders.begin(), folders.end(), [&](const auto& g) { return g.first == folder; });
        if (group == folders.end()) group = folders.insert(folders.end(), {folder, {}});
        group->second.insert(group->second.end(), positions.begin(), positions.end());
    }
    if (!any) return std::nullopt;
    // Each folder's pages with those their prefixes would take too; a page two of them would take
    // goes with the first. A page set apart in another folder keeps a part of its own, though a link
    // written from its own folder spells it as one of these (the links of every folder that write
    // "quickreference.html" name one page alone: the others lead nowhere, as the report says), and
    // a page left out goes with none: no document holds it.
    const std::vector<bool> left = p.left(l.pages.size());
    std::vector<bool> set_apart_here(l.pages.size());
    for (const auto& [folder, positions] : folders)
        for (size_t q : positions) set_apart_here[q] = true;
    std::vector<std::vector<size_t>> groups;
    std::vector<size_t> group_of(l.pages.size(), groups.max_size());
    for (const auto& [folder, positions] : folders) {
        std::vector<size_t> with = taken_with(site, spellings, positions, p.parts[k].pages, s.plan.start);
        std::erase_if(with, [&](size_t q) {
            return left[q] ||
                   (set_apart_here[q] && std::find(positions.begin(), positions.end(), q) == positions.end());
        });
        size_t into = groups.size();
        for (size_t q : with)
            if (group_of[q] < groups.size()) {
                into = group_of[q];
                break;
            }
        if (into == groups.size()) groups.emplace_back();
        for (size_t q : with)
            if (group_of[q] >= groups.size() || group_of[q] == into) {
                if (group_of[q] != into) groups[into].push_back(q);
                group_of[q] = into;
            }
    }
    for (const std::vector<size_t>& positions : groups) {
        if (move_to_new_part(s, k, positions, true))
            ++out.made;
        else
            p.parts[k].apart = true;
    }
    return out;
}

// Pages the css engine converts alone, in a part whose document it refuses and the legacy engine
// cannot write: set apart in a part of their own for each folder, which names the pages of the
// others as its links are written, so that the css engine converts it without the pages its links
// lead to. Such a part that still stops is cut into its pages; a page alone in its part whose
// document the css engine still refuses is one the command's road cannot convert in any part init
// makes: it is left out. When the start page is such a page, the other pages leave its part
// instead. What was done, when anything was.
std::expected<std::optional<Answer>, diag::Message> set_apart(TrialState& s,
                                                              const cli::session::ListFieldStop& stop,
                                                              std::span<const AtFault* const> css_alone,
                                                              const std::string& name) {
    const size_t k = stop.document;
    const PagesRead& read = s.read;
    Parts& p = s.trial.parts;
    // The legacy engine's tables cannot hold them where the css engine refuses the document.
    p.cut_for_legacy = true;
    if (s.plan.start && std::any_of(css_alone.begin(), css_alone.end(), [&](const AtFault* fault) {
            return fault->position && read.pages[*fault->position].file == read.pages[*s.plan.start].file;
        })) {
        std::vector<size_t> rest;
        for (size_t position : p.parts[k].pages)
            if (read.pages[position].file != read.pages[*s.plan.start].file) rest.push_back(position);
        if (!move_to_new_part(s, k, rest, false)) return std::nullopt;
        return OthersSetApart{name};
    }
    if (p.parts[k].apart) {
        if (p.parts[k].files < 2) {
            FOLVANE_TRY(leave_out(s, stop, other_paths(s.listing, stop), *css_alone.front()));
            return LonePageLeftOut{name};
        }
        const Site site = s.site();
        const Spellings spellings(site);
        size_t moved = 0;
        for (size_t i = 1; i < css_alone.size(); ++i)
            if (move_to_new_part(s, k,
                                 taken_with(site, spellings, in_part(s, k, css_alone[i]->position),
                                            p.parts[k].pages, s.plan.start),
                                 true))
                ++moved;
        // Its pages cannot be set apart from one another (a prefix naming one takes the others): the
        // part is cut another way, or init says why it cannot.
        if (moved == 0) return std::nullopt;
        return EachPageSetApart{name};
    }
    std::vector<std::vector<size_t>> files;
    for (const AtFault* fault : css_alone) files.push_back(in_part(s, k, fault->position));
    const std::optional<SetApart> set = set_folders_apart(s, k, files);
    if (!set) return std::nullopt;
    if (set->made == 0 && set->paths_left > 0) return OtherPathsLeftOut{name, set->paths_left};
    return PagesSetApart{name, css_alone.size(), std::max<size_t>(set->made, 1)};
}

// A part after the first whose pages are all left out would be a document of its start page alone:
// it goes, and its pages, still left out, go to the first part, whose document leaves them out and
// by which the others name them.
void drop_emptied_parts(TrialState& s) {
    Parts& p = s.trial.parts;
    const std::vector<bool> left = p.left(s.read.pages.size());
    for (size_t k = p.parts.size(); k-- > 1;) {
        const std::vector<size_t>& pages = p.parts[k].pages;
        if (pages.empty() ||
            !std::all_of(pages.begin(), pages.end(), [&](size_t page) { return left[page]; }))
            continue;
        take_pages(p.parts.front(), pages, s.site(), s.plan.toc_counts);
        p.parts.erase(p.parts.begin() + static_cast<ptrdiff_t>(k));
    }
}

// Once parts were cut or dropped: the parts named again, the pages that start the new ones checked,
// every page init generates written again with the list, and the start pages of parts that are no
// more taken back.
std::expected<void, diag::Message> write_cut_parts(const RunContext& c, TrialState& s) {
    const Listing& l = s.listing;
    Parts& p = s.trial.parts;
    std::vector<std::string> before;
    for (const SitePart& part : p.parts)
        if (!part.start_page.empty()) before.push_back(part.start_page);
    drop_emptied_parts(s);
    name_parts(l, p);
    std::vector<std::string> fresh;
    for (const SitePart& part : p.parts)
        if (!part.start_page.empty() &&
            std::find(before.begin(), before.end(), part.start_page) == before.end())
            fresh.push_back(part.start_page);
    if (!fresh.empty()) {
        base::run_files::Inputs inputs(read_files(l));
        FOLVANE_TRY(check_generated(c, l, fresh, inputs));
    }
    FOLVANE_TRY_ASSIGN(s.trial.written.list, write_parts(c, l, s.read, s.plan, p));
    for (const std::string& page : before)
        if (std::none_of(p.parts.begin(), p.parts.end(),
                         [&](const SitePart& part) { return part.start_page == page; }))
            c.journal.take_back(page);
    return {};
}

// A stop of the trial that init cannot answer, as init's own failure: its fix names what init takes,
// never an option of the command (--exclude) that init does not.
diag::Message init_failure(const cli::session::ListFieldStop& stop) {
    return std::move(cli::field_message(stop.stop, cli::FailureContext{false, stop.refusal},
                                        stop.stop.scale == sdoc::FieldScale::Page)
                         .fix("split the table of the page it names, and run init again"));
}

// At most this many pages are named by a check that fails; the count says how many more.
constexpr size_t kNamedFaults = 20;
// The rounds of a trial, at most, for each page of the site (`run_trial`).
constexpr size_t kRoundsPerPage = 4;

// What the trial's documents hold: the parts that export each name (compared as the documents
// compare it), the names each part exports, the pages left out and the part of each page.
struct Holdings {
    std::unordered_map<std::string, std::vector<size_t>> holders;
    std::vector<std::unordered_set<std::string>> exported;
    std::vector<bool> left;
    std::vector<size_t> part_of;  // the number of parts for a page of none
};

// What the documents the trial converted hold, read back from each: a document that exports no name
// holds none. Every part was converted.
Holdings holdings_of(const TrialState& s) {
    const Listing& l = s.listing;
    const Trial& t = s.trial;
    const Parts& p = t.parts;
    if (t.converted.size() != p.parts.size() || t.written.list.size() != p.parts.size())
        throw base::InternalDefect("the parts checked before each was converted");
    Holdings h;
    h.exported.resize(p.parts.size());
    for (size_t k = 0; k < p.parts.size(); ++k) {
        if (!t.converted[k].exported) continue;
        for (const std::string& name : *t.converted[k].exported) {
            std::string compared = Spellings::compared(name);
            std::vector<size_t>& holders = h.holders[compared];
            if (holders.empty() || holders.back() != k) holders.push_back(k);
            h.exported[k].insert(std::move(compared));
        }
    }
    h.left = p.left(l.pages.size());
    h.part_of = p.part_of(l.pages.size());
    return h;
}

// A page the documents would hold wrong, and what is wrong with it.
struct HeldWrong {
    size_t page = 0;
    bool twin = false;  // else in no document
};

constexpr std::string_view kInNoDocument = "in no document";
constexpr std::string_view kTwin =
    "another page's name differs from its own only in letter case, and the documents name both alike";

// The pages at fault: every file in a document, by one of its pages, and no two files under one name;
// and the pages held by more than one document.
std::vector<HeldWrong> pages_held_wrong(const TrialState& s, const Holdings& h, Trial::HeldAgain& again) {
    const Listing& l = s.listing;
    const PagesRead& read = s.read;
    std::vector<HeldWrong> faults;
    std::vector<bool> file_held(l.pages.size());
    std::vector<size_t> doubled;
    std::unordered_map<std::string, size_t> named;  // the files each name is a page of
    for (size_t k = 0; k < l.pages.size(); ++k)
        if (read.pages[k].file == k) ++named[Spellings::compared(dir::href_of(l.pages[k]))];
    again = {};
    for (size_t k = 0; k < l.pages.size(); ++k) {
        const std::string name = Spellings::compared(dir::href_of(l.pages[k]));
        const auto found = h.holders.find(name);
        if (found == h.holders.end()) continue;
        file_held[read.pages[k].file] = true;
        if (found->second.size() < 2) continue;
        // Two files one name: the documents, which name their pages with letters folded, cannot tell
        // which a link reaches. One file in two documents: a part's walk reached a page of another
        // part by a link from its own folder, which no prefix takes, and its document holds it whole
        // so that the link reaches it.
        if (named[name] > 1) {
            doubled.push_back(k);
        } else if (!h.left[k]) {
            ++again.pages;
            again.most = std::max<uint64_t>(again.most, found->second.size());
        }
    }
    for (size_t k = 0; k < l.pages.size(); ++k)
        if (!h.left[k] && !file_held[read.pages[k].file] && read.pages[k].file == k)
            faults.push_back({k, false});
    for (size_t k : doubled) faults.push_back({k, true});
    return faults;
}

// The pages of other parts that links of a part the css engine converts cannot reach, as the engine
// matches those links with the part's specifications: each page counted once a part.
uint64_t linked_nowhere(const TrialState& s, const Holdings& h) {
    const Listing& l = s.listing;
    const Trial& t = s.trial;
    const Parts& p = t.parts;
    uint64_t count = 0;
    for (size_t k = 0; k < p.parts.size(); ++k) {
        if (!t.converted[k].css) continue;
        std::vector<link::ExternalSpec> specs;
        for (const ixl::ExternalDocument& spec : t.written.list[k].externals)
            specs.push_back({spec.path, spec.prefix, link::kKeepPrefix, 0});
        std::vector<bool> said(l.pages.size());
        const auto judge = [&](std::string_view words, size_t target) {
            const size_t j = h.part_of[target];
            if (j == k || j >= p.parts.size() || h.left[target] || said[target]) return;
            const auto match = link::externals::match_prefix(specs, words);
            // A link no prefix takes brings its page into this part: the pages' own check says so.
            if (!match) return;
            if (specs[match->spec].document == p.parts[j].name &&
                h.exported[j].contains(Spellings::compared(words.substr(match->position))))
                return;
            said[target] = true;
            ++count;
        };
        for (size_t page : p.parts[k].pages)
            if (!h.left[page])
                for (const WrittenLink& link : s.read.pages[page].written) judge(link.text, link.target);
        if (k == 0 && l.contents.generate)
            for (size_t target = 0; target < l.pages.size(); ++target)
                judge(dir::href_escape(dir::href_of(l.pages[target])), target);
    }
    return count;
}

// The part whose document's names could not be read back, if any: the check cannot tell which
// pages it holds.
std::optional<size_t> unread_part(const Trial& t) {
    for (size_t k = 0; k < t.converted.size(); ++k)
        if (!t.converted[k].exported) return k;
    return std::nullopt;
}

// The pages the documents would hold wrong that init cannot answer by leaving a page out: init's
// failure, each page and what is wrong with it named (the first kNamedFaults), with the fix that fits
// what is wrong.
diag::Message held_wrong(const TrialState& s, std::span<const HeldWrong> faults) {
    const Listing& l = s.listing;
    diag::Message failure = diag::Message::of(
        "E0054",
        fmt::format("the documents of the list would not hold the site as init says: {} {} at fault{}",
                    faults.size(), plural(faults.size(), "page", "pages"),
                    faults.size() > kNamedFaults ? fmt::format(" (the first {} named)", kNamedFaults) : ""));
    bool twins = false;
    bool unheld = false;
    for (size_t i = 0; i < faults.size(); ++i) {
        (faults[i].twin ? twins : unheld) = true;
        if (i < kNamedFaults)
            failure.item("page at fault", shown(l.pages[faults[i].page].path))
                .item("fault", std::string(faults[i].twin ? kTwin : kInNoDocument));
    }
    // A document whose names could not be read back holds none as far as the check can tell: that is
    // the cause, not the prefixes.
    if (const std::optional<size_t> unread = unread_part(s.trial))
        return std::move(
            failure
                .item("cause",
                      fmt::format("the names {} exports could not be read back from its bytes, so the check "
                                  "cannot tell which pages it holds",
                                  s.trial.parts.parts[*unread].name))
                .fix("convert the list with the printed command and read its documents with folvane-builder "
                     "info, then run init again"));
    std::string fix;
    if (twins) fix = "rename one of each two pages whose names differ only in letter case";
    if (unheld)
        fix += fmt::format("{}rename the pages in no document with ASCII letters, digits, '.', '_' and '-'",
                           fix.empty() ? "" : "; ");
    return std::move(
        failure
            .item("cause",
                  "the ExternalDocuments prefixes of the parts, matched with the links as the pages write "
                  "them, cannot send each link to the one document that holds its page")
            .fix(fix + ", and run init again"));
}

// Of the pages held wrong (or their twins), those the css engine converts alone, which init set
// apart: each left out of every document, as a page that fails alone is, as no document of its own can
// hold it as its links name it. How many were left out anew.
size_t leave_out_held_wrong(TrialState& s, std::span<const HeldWrong> faults) {
    const Listing& l = s.listing;
    const PagesRead& read = s.read;
    const Parts& p = s.trial.parts;
    // A page's twins: the pages whose name reads as its own.
    std::unordered_map<std::string, std::vector<size_t>> named;
    for (const HeldWrong& fault : faults)
        if (fault.twin) named[Spellings::compared(dir::href_of(l.pages[fault.page]))];
    for (size_t k = 0; k < l.pages.size() && !named.empty(); ++k)
        if (const auto found = named.find(Spellings::compared(dir::href_of(l.pages[k])));
            found != named.end())
            found->second.push_back(k);
    const crawl::OtherPaths others = site_paths(l);
    const std::vector<size_t> part_of = p.part_of(l.pages.size());
    size_t left = 0;
    for (const HeldWrong& fault : faults) {
        std::vector<size_t> candidates = {fault.page};
        if (fault.twin) candidates = named.at(Spellings::compared(dir::href_of(l.pages[fault.page])));
        for (size_t k : candidates) {
            const size_t j = part_of[k];
            const std::optional<crawl::FileIdentity> file = identity_of(read, read.pages[k].file);
            if (j >= s.trial.parts.parts.size() || !file) continue;
            const auto road = s.roads.find(*file);
            if (road == s.roads.end() ||
                !std::holds_alternative<cli::session::CssConvertsAlone>(road->second))
                continue;
            if (leave_out_file(s, *file, read.pages[k].file, {}, others,
                               std::string(fault.twin ? kTwin : kInNoDocument)) == LeftAnew::Anew)
                ++left;
        }
    }
    return left;
}

// What the check of the parts found: the pages held wrong, and, where none is, how many pages of
// other parts links lead nowhere to and how many pages more than one document holds.
struct Checked {
    std::vector<HeldWrong> faults;
    uint64_t linked_nowhere = 0;
    Trial::HeldAgain held_again;
};

// What the trial's documents hold, against what the list says they hold: every page of the site in
// a document, or left out, and no two of its files under one name; and each link of a part's page to
// a page another part holds sent to that part's document by a name it exports (the words the css
// engine keeps of the link after an ExternalDocuments prefix). The parts export every page, so their
// names, read back from the documents the trial converted, are what each holds. A site of one
// document has nothing to check.
Checked check_parts(const TrialState& s) {
    Checked out;
    if (s.trial.parts.parts.size() < 2) return out;
    const Holdings h = holdings_of(s);
    out.faults = pages_held_wrong(s, h, out.held_again);
    if (out.faults.empty()) out.linked_nowhere = linked_nowhere(s, h);
    return out;
}

// What a part's conversion reads besides its entry in the list: the pages it holds that are not left
// out, which its start page links. (The first part's generated contents page lists every page not
// left out: a page of another part left out takes a line from it, which is not worth converting the
// part again for.)
std::vector<std::vector<size_t>> conversion_inputs(const TrialState& s) {
    const Parts& p = s.trial.parts;
    const std::vector<bool> left = p.left(s.read.pages.size());
    std::vector<std::vector<size_t>> out;
    for (const SitePart& part : p.parts) {
        std::vector<size_t>& held = out.emplace_back();
        for (size_t k : part.pages)
            if (!left[k]) held.push_back(k);
    }
    return out;
}

// The words a part's conversion may match an ExternalDocuments prefix with, in ASCII lower case and
// sorted: each link of the pages it held (its own, and those of other parts its walk reached, which
// its document `exported`) to a page of the site as written, and the place of every page they link
// to, and of its own pages, from the site's folder, plain and as a generated page writes it (the
// legacy engine's walk matches a link from the site's folder); the first part's contents page links
// every page.
std::vector<std::string> part_words(const TrialState& s, size_t k,
                                    const std::optional<std::vector<std::string>>& exported) {
    const Listing& l = s.listing;
    std::vector<size_t> pages = s.trial.parts.parts[k].pages;
    if (exported) {
        std::unordered_set<std::string> names;
        for (const std::string& name : *exported) names.insert(Spellings::compared(name));
        for (size_t page = 0; page < l.pages.size(); ++page)
            if (names.contains(Spellings::compared(dir::href_of(l.pages[page])))) pages.push_back(page);
    }
    std::vector<std::string> out;
    const auto place = [&](size_t page) {
        const std::string href = dir::href_of(l.pages[page]);
        out.push_back(base::ascii::lowered(dir::href_escape(href)));
        out.push_back(base::ascii::lowered(href));
    };
    if (k == 0 && l.contents.generate)
        for (size_t page = 0; page < l.pages.size(); ++page) place(page);
    if (s.plan.start) place(*s.plan.start);
    for (size_t page : pages) {
        place(page);
        for (const WrittenLink& link : s.read.pages[page].written) {
            out.push_back(base::ascii::lowered(link.text));
            place(link.target);
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The specifications of a list entry that may take one of `words` (sorted), in their order: as the
// prefix match compares a prefix with the start of a link, letters folded.
std::vector<ixl::ExternalDocument> taking(std::span<const ixl::ExternalDocument> specs,
                                          std::span<const std::string> words) {
    std::vector<ixl::ExternalDocument> out;
    for (const ixl::ExternalDocument& spec : specs) {
        const std::string prefix = base::ascii::lowered(spec.prefix);
        const auto at = std::lower_bound(words.begin(), words.end(), prefix);
        if (at != words.end() && at->starts_with(prefix)) out.push_back(spec);
    }
    return out;
}

// What an earlier round converted of a part, kept where the part reads what it read then: the same
// entry in the list but for specifications that take none of its links, and the same pages. Its
// applied specifications are found again by their words and document in the entry as it is now.
std::optional<cli::session::DocumentFigures> kept_conversion(const TrialState& s, size_t k,
                                                             const PartDocument& was, bool same_pages,
                                                             cli::session::DocumentFigures& converted) {
    const PartDocument& now = s.trial.written.list[k];
    if (!same_pages) return std::nullopt;
    if (was == now) return std::move(converted);
    PartDocument was_rest = was;
    PartDocument now_rest = now;
    was_rest.externals.clear();
    now_rest.externals.clear();
    if (was_rest != now_rest) return std::nullopt;
    const std::vector<std::string> words = part_words(s, k, converted.exported);
    if (taking(was.externals, words) != taking(now.externals, words)) return std::nullopt;
    // A conversion that did not say which it applied keeps every specification of the entry.
    if (converted.externals_applied.size() != was.externals.size()) {
        converted.externals_applied.clear();
        return std::move(converted);
    }
    std::vector<bool> applied(now.externals.size());
    if (!was.externals.empty())
        for (size_t i = 0; i < now.externals.size(); ++i)
            for (size_t j = 0; j < was.externals.size(); ++j)
                if (converted.externals_applied[j] && was.externals[j] == now.externals[i]) applied[i] = true;
    converted.externals_applied = std::move(applied);
    return std::move(converted);
}

// The parts as a round leaves them, to tell a round that brings them back to where an earlier one
// had them: each part's pages, then the pages left out.
std::vector<std::vector<size_t>> parts_state(const Parts& p) {
    std::vector<std::vector<size_t>> out;
    for (const SitePart& part : p.parts) out.push_back(part.pages);
    std::vector<size_t> left;
    for (const LeftOutPage& page : p.left_out)
        left.insert(left.end(), page.positions.begin(), page.positions.end());
    std::sort(left.begin(), left.end());
    out.push_back(std::move(left));
    // A file the site's listing does not hold is left out by no position.
    out.push_back({p.left_out.size()});
    return out;
}

}  // namespace

TrialRoad command_road(const cli::Options& options, std::string_view list_path,
                       std::function<void(const progress::RunEvent&)> shown) {
    const std::string path(list_path);
    return {[=](TrialRoad::Converted before) {
                return cli::session::try_list(options, path, shown, std::move(before));
            },
            [=](size_t document, std::span<const std::string> pages) {
                return cli::session::pages_alone(options, path, document, pages, shown);
            }};
}

std::vector<AtFault> pages_at_fault(const TrialState& s, const cli::session::ListFieldStop& stop) {
    const legacy::FieldStop& field = stop.stop;
    // What assembly alone would find in a page, a part cut down to it finds.
    const std::vector<std::string>& suspects =
        field.faulty_pages.empty() && field.scale == sdoc::FieldScale::Page ? stop.pages : field.faulty_pages;
    const std::vector<SitePart>& parts = s.trial.parts.parts;
    std::vector<AtFault> out;
    std::unordered_set<crawl::FileIdentity, crawl::FileIdentityHash> files;
    for (const std::string& page : suspects) {
        if (page == s.plan.contents_path || page == s.plan.bookmarks_path ||
            std::any_of(parts.begin(), parts.end(),
                        [&](const SitePart& part) { return part.start_page == page; }))
            continue;
        AtFault fault{page, {page}, crawl::file_identity(page), std::nullopt};
        if (!files.insert(fault.file).second) continue;
        if (const auto others = stop.other_names.find(page); others != stop.other_names.end())
            fault.names.insert(fault.names.end(), others->second.begin(), others->second.end());
        if (const auto found = s.read.files.find(fault.file); found != s.read.files.end())
            fault.position = found->second;
        out.push_back(std::move(fault));
    }
    return out;
}

std::expected<void, diag::Message> judge_alone(TrialState& s, const TrialRoad& road,
                                               std::span<const cli::session::ListFieldStop> stops,
                                               std::span<const std::vector<AtFault>> faults,
                                               progress::Progress& progress) {
    for (size_t i = 0; i < stops.size(); ++i) {
        std::vector<std::string> untried;
        std::vector<crawl::FileIdentity> files;
        for (const AtFault& fault : faults[i]) {
            if (s.roads.contains(fault.file) ||
                std::find(files.begin(), files.end(), fault.file) != files.end())
                continue;
            untried.push_back(fault.path);
            files.push_back(fault.file);
        }
        if (untried.empty()) continue;
        const size_t k = stops[i].document;
        progress::draw(progress, progress::Step{fmt::format("trying {} {} of {} alone", untried.size(),
                                                            plural(untried.size(), "page", "pages"),
                                                            s.trial.parts.parts[k].name)});
        FOLVANE_TRY_ASSIGN(std::vector<cli::session::PageAlone> alone, road.alone(k, untried));
        if (alone.size() != untried.size()) throw base::InternalDefect("a page tried alone on no road");
        for (size_t u = 0; u < untried.size(); ++u) s.roads.emplace(files[u], std::move(alone[u]));
    }
    return {};
}

std::expected<Answered, diag::Message> answer(TrialState& s, const cli::session::ListFieldStop& stop,
                                              std::span<const AtFault> faults) {
    // The part as the trial converted it; its place may change hands as it is answered.
    const std::string name = s.trial.parts.parts[stop.document].name;
    Answered out;
    bool converts_alone = false;
    std::vector<const AtFault*> css_alone;
    std::optional<crawl::OtherPaths> others;  // made once a page is to be left out
    size_t unroutable = 0;
    for (const AtFault& fault : faults) {
        const cli::session::PageAlone& road = s.roads.at(fault.file);
        if (std::holds_alternative<cli::FieldStopAlone>(road) ||
            std::holds_alternative<cli::OtherFailureAlone>(road)) {
            if (!others) others.emplace(other_paths(s.listing, stop));
            FOLVANE_TRY_ASSIGN(const bool left, leave_out(s, stop, *others, fault));
            out.changed = out.changed || left;
        } else if (std::holds_alternative<cli::session::CssConvertsAlone>(road)) {
            // A page set apart already that this part's walk still reached, by a link no prefix of
            // its list takes: its links cannot be sent to a document of its own, and it is left out,
            // as the page that fails alone it is on this road.
            if (in_part(s, stop.document, fault.position).empty() &&
                apart_holder(s, stop.document, fault.position)) {
                if (!others) others.emplace(other_paths(s.listing, stop));
                const LeftAnew left =
                    leave_out_file(s, fault.file, fault.position, fault.names, *others,
                                   "a part that is not to hold it reaches it by a link that no "
                                   "ExternalDocuments prefix takes");
                if (left == LeftAnew::Anew) ++unroutable;
                if (left == LeftAnew::Anew || left == LeftAnew::Already) continue;
            }
            css_alone.push_back(&fault);
        } else {
            converts_alone = true;
        }
    }
    if (unroutable > 0) {
        out.said.push_back(ApartLeftOut{name, unroutable, ApartLeftOut::Why::Reached});
        out.changed = true;
    }
    if (!css_alone.empty()) {
        FOLVANE_TRY_ASSIGN(std::optional<Answer> apart, set_apart(s, stop, css_alone, name));
        if (apart) {
            out.said.push_back(std::move(*apart));
            out.changed = true;
        }
    }
    if (!out.changed || converts_alone || stop.stop.scale == sdoc::FieldScale::Document ||
        stop.stop.lasting_overflow_page) {
        if (std::optional<PartCut> cut = cut_part(s, stop, name)) {
            out.said.push_back(std::move(*cut));
            out.changed = true;
        }
    }
    // Pages the css engine converts alone that init can neither set apart nor cut away from the rest:
    // left out, as pages that fail alone on this road are, rather than the site refused.
    if (!out.changed && !css_alone.empty()) {
        if (!others) others.emplace(other_paths(s.listing, stop));
        size_t left = 0;
        for (const AtFault* fault : css_alone)
            if (leave_out_file(s, fault->file, fault->position, fault->names, *others,
                               "no part of its own can hold it without pages its prefix would take "
                               "too") == LeftAnew::Anew)
                ++left;
        if (left > 0) {
            out.said.push_back(ApartLeftOut{name, left, ApartLeftOut::Why::NoPart});
            out.changed = true;
        }
    }
    return out;
}

std::vector<Answer> set_judged_apart(TrialState& s, const std::vector<bool>& converted) {
    const PagesRead& read = s.read;
    Parts& p = s.trial.parts;
    // The pages that stay where they are: those of the parts converted, and those left out.
    std::vector<bool> stay = p.left(read.pages.size());
    for (size_t k = 0; k < converted.size() && k < stay.size(); ++k)
        if (converted[k]) stay[k] = true;
    std::vector<size_t> firsts;
    for (const auto& [file, alone] : s.roads) {
        if (!std::holds_alternative<cli::session::CssConvertsAlone>(alone)) continue;
        const auto found = read.files.find(file);
        if (found == read.files.end()) continue;
        if (s.plan.start && read.pages[*s.plan.start].file == found->second) continue;
        firsts.push_back(found->second);
    }
    // The files in the order of the site's pages, as the pages of a stop are found.
    std::sort(firsts.begin(), firsts.end());
    std::vector<Answer> out;
    const size_t before = p.parts.size();
    for (size_t k = 0; k < before; ++k) {
        if (p.parts[k].apart) continue;
        std::vector<std::vector<size_t>> files;
        for (size_t first : firsts) {
            std::vector<size_t> held = in_part(s, k, first);
            std::erase_if(held, [&](size_t position) { return stay[position]; });
            if (!held.empty()) files.push_back(std::move(held));
        }
        // A part that holds nothing else is already theirs.
        size_t held = 0;
        for (const std::vector<size_t>& positions : files) held += positions.size();
        if (files.empty() || held == p.parts[k].pages.size()) continue;
        const std::string name = p.parts[k].name;
        if (const std::optional<SetApart> set = set_folders_apart(s, k, files)) {
            if (set->made > 0) out.push_back(PagesSetApart{name, files.size() - set->paths_left, set->made});
            if (set->paths_left > 0) out.push_back(OtherPathsLeftOut{name, set->paths_left});
        }
    }
    return out;
}

std::expected<void, diag::Message> run_trial(const RunContext& c, TrialState& s, const TrialRoad& road) {
    Trial& t = s.trial;
    std::vector<std::optional<cli::session::DocumentFigures>> before;
    // Each round leaves a file out, sets one apart or leaves out another path to one set apart,
    // leaves out one set apart, or cuts a part: at most kRoundsPerPage a page of the site, and the parts cut
    // are no more than its pages. A round that brings the parts back to where an earlier one had
    // them would go round for ever: it ends the trial, as does the bound.
    const size_t bound = kRoundsPerPage * (s.read.pages.size() + 1);
    std::set<std::vector<std::vector<size_t>>> seen = {parts_state(t.parts)};
    for (size_t round = 1;; ++round) {
        cli::session::ListTrial trial = road.list(std::move(before));
        const std::vector<PartDocument> was = t.written.list;
        const std::vector<std::vector<size_t>> was_read = conversion_inputs(s);
        std::vector<std::vector<Answer>> done;
        std::optional<diag::Message>
            looped;  // the failure a round that goes back to an earlier state ends with
        if (!trial.failure) {
            t.converted.clear();
            for (std::optional<cli::session::DocumentFigures>& figures : trial.converted) {
                if (!figures) throw base::InternalDefect("a part the trial passed without converting it");
                t.converted.push_back(std::move(*figures));
            }
            Checked checked = check_parts(s);
            if (checked.faults.empty()) {
                t.linked_nowhere = checked.linked_nowhere;
                t.held_again = checked.held_again;
                break;
            }
            // A page set apart that the documents would hold wrong is left out, as its links cannot
            // be sent to a document of its own; what leaving out cannot answer ends init, and so does
            // a document whose names could not be read back: no page is left out on a check it could
            // not make.
            const size_t left = unread_part(t) ? 0 : leave_out_held_wrong(s, checked.faults);
            if (left == 0) return std::unexpected(held_wrong(s, checked.faults));
            done.push_back({ApartLeftOut{"", left, ApartLeftOut::Why::HeldWrong}});
            looped = held_wrong(s, checked.faults);
            trial.converted.clear();
            for (cli::session::DocumentFigures& figures : t.converted)
                trial.converted.push_back(std::move(figures));
            t.converted.clear();
        } else {
            const std::vector<cli::session::ListFieldStop>& stops = trial.field_stops;
            // The command would fail where no page left out and no cut mends it: so does init.
            if (stops.empty() || stops.back().document >= t.parts.parts.size())
                return std::unexpected(std::move(*trial.failure));
            std::vector<std::vector<AtFault>> faults;
            for (const cli::session::ListFieldStop& stop : stops) faults.push_back(pages_at_fault(s, stop));
            // The pages at fault are tried alone from the list as the trial read it.
            FOLVANE_TRY(judge_alone(s, road, stops, faults, c.progress));
            // The pages of the parts this trial converted stay where they are.
            std::vector<bool> converted(s.read.pages.size());
            for (size_t k = 0; k < trial.converted.size() && k < t.parts.parts.size(); ++k)
                if (trial.converted[k])
                    for (size_t page : t.parts.parts[k].pages) converted[page] = true;
            // The last part first, so that a cut leaves the places of the parts before it as the trial
            // numbered them; what is said, in the parts' order.
            done.resize(stops.size());
            for (size_t i = stops.size(); i-- > 0;) {
                FOLVANE_TRY_ASSIGN(Answered answered, answer(s, stops[i], faults[i]));
                if (!answered.changed) return std::unexpected(init_failure(stops[i]));
                done[i] = std::move(answered.said);
            }
            // A page judged alone in this round or an earlier one is set apart from every part to be
            // tried again that holds it, rather than found again as each such part stops on it.
            done.push_back(set_judged_apart(s, converted));
            looped = init_failure(stops.back());
        }
        for (const std::vector<Answer>& answers : done)
            for (const Answer& a : answers) progress::draw(c.progress, progress::Step{said(a)});
        FOLVANE_TRY(write_cut_parts(c, s));
        if (!seen.insert(parts_state(t.parts)).second)
            return std::unexpected(std::move(
                looped->item("cause",
                             "answering it brings init's parts back to where an earlier round of its "
                             "trial had them")));
        if (round == bound)
            return std::unexpected(std::move(looped->item(
                "cause", fmt::format("init's trial of its command did not end in {} rounds, {} for each page "
                                     "of the site",
                                     bound, kRoundsPerPage))));
        FOLVANE_TRY(rewrite_list(c, s.listing, t.written));
        // A part that reads what it read keeps its conversion.
        const std::vector<std::vector<size_t>> now_read = conversion_inputs(s);
        before.assign(t.written.list.size(), std::nullopt);
        for (size_t k = 0; k < before.size() && k < was.size() && k < trial.converted.size(); ++k)
            if (trial.converted[k])
                before[k] = kept_conversion(s, k, was[k], was_read[k] == now_read[k], *trial.converted[k]);
    }
    FOLVANE_TRY(keep_applied_specifications(c, s));
    return {};
}

// The command init prints converts the list as written. Each part is converted as that command
// would, in memory: what it would write of each is what the report announces, whichever engine
// converts it. The estimate cannot tell: the css engine matches an ExternalDocuments prefix with a
// link as it is written, so a link from a page's own folder (../page.htm, sub/page.htm) to a page
// of another part, whose prefix names it from the site's folder, brings that page into the part,
// and the pages it links to in turn. A part the legacy engine cannot write, in a document the css
// engine refuses, would make the command fail without a word of how to go on. Its pages at fault
// are each tried alone on the road the command takes, once per file in the run: a page that fails
// alone is left out by every path that reaches it, one the css engine converts alone is set apart
// where it does, and a part too large for the engine's tables is cut. One trial finds every part
// that stops this way, and each is answered before the next trial; each round leaves out or sets
// apart a page or cuts a part, so the trials end. A part whose document did not change keeps what it
// converted.
std::expected<Trial, diag::Message> try_command(const RunContext& c, const Listing& l, const PagesRead& read,
                                                const Plan& plan, Parts&& parts, Written&& written) {
    std::vector<std::string> command;
    for (const CommandWord& word : command_words(l)) command.push_back(word.text);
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
    TrialState s{l, read, plan, Trial{std::move(parts), std::move(written), {}}, {}};
    FOLVANE_TRY(run_trial(c, s, command_road(parsed.options, l.settled.list_path, trial_shown)));
    return std::move(s.trial);
}

}  // namespace folvane::init
