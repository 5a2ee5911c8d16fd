// The trial of the command init prints: each part converted as that command converts it, in memory,
// and what stops it answered, round after round, by leaving out the pages that fail alone, setting
// apart those the css engine converts alone and cutting the parts too large for the legacy engine's
// tables.
#include "init/trial.hpp"

#include <fmt/format.h>

#include <algorithm>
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
// site's pages, and those the stopped part's walk read.
crawl::OtherPaths other_paths(const Listing& l, const cli::session::ListFieldStop& stop) {
    std::vector<std::string> paths = stop.pages;
    for (const dir::WalkEntry& page : l.pages) paths.push_back(page.path);
    return crawl::OtherPaths(paths);
}

// A page that fails alone left out of the list's documents by every path that reaches its file: the
// site's pages of that file and the paths by which the part's walk reached it, as the one plan of
// leaving pages out says (`crawl::plan_leave_out`). The start page is never left out, nor a page no
// pattern names alone: init says why at once. Whether the file is left out anew (a file left out
// already and found at fault again is not).
std::expected<bool, diag::Message> leave_out(TrialState& s, const cli::session::ListFieldStop& stop,
                                             const crawl::OtherPaths& others, const AtFault& fault) {
    const Listing& l = s.listing;
    Parts& p = s.trial.parts;
    if (std::any_of(p.left_out.begin(), p.left_out.end(),
                    [&](const LeftOutPage& page) { return page.file == fault.file; }))
        return false;
    const cli::session::PageAlone& alone = s.roads.at(fault.file);
    const std::vector<size_t> positions = positions_of(s.read, fault.position);
    std::vector<std::string> names = fault.names;
    for (size_t k : positions)
        if (std::find(names.begin(), names.end(), l.pages[k].path) == names.end())
            names.push_back(l.pages[k].path);
    std::vector<std::string> start;
    if (s.plan.start) start.push_back(l.pages[*s.plan.start].path);
    const std::vector<std::vector<std::string>> failing = {names};
    crawl::LeaveOutPlan planned = crawl::plan_leave_out(failing, others, start);
    if (planned.pages.front().stays == crawl::Stays::Given)
        return std::unexpected(
            cannot_leave_out(fault, alone, stop.refusal,
                             "the start page is in every list init writes, and no document can hold it",
                             "split the table of the start page, and run init again"));
    if (planned.pages.front().stays == crawl::Stays::Unnamed)
        return std::unexpected(
            cannot_leave_out(fault, alone, stop.refusal,
                             "no --exclude pattern leaves this page out alone: another page's path reads "
                             "the same to a pattern",
                             "rename the page, or split its table, and run init again"));
    p.left_out.push_back(LeftOutPage{fault.file, positions, std::move(planned.patterns)});
    return true;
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
    std::vector<SitePart> pieces =
        split_part(p.parts, k, s.site(), s.plan.toc_counts, cut_pieces(stop), s.plan.start);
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

// Pages of part `k` that the css engine converts alone (of each file, its pages in the part, in the
// order they were found) set apart: a part of their own for each folder, with the pages their
// prefixes would take too (`taken_with`), so that each part names them alone. How many parts were
// made (none, where the part holds these pages alone: it is theirs); nothing when none of the pages
// is in the part.
std::optional<size_t> set_folders_apart(TrialState& s, size_t k, std::span<const std::vector<size_t>> files) {
    const Listing& l = s.listing;
    Parts& p = s.trial.parts;
    // One part for each folder, in the order the pages were found.
    std::vector<std::pair<std::string, std::vector<size_t>>> folders;
    for (const std::vector<size_t>& positions : files) {
        if (positions.empty()) continue;
        const std::string folder = base::paths::lower_case(l.pages[positions.front()].folder);
        auto group =
            std::find_if(folders.begin(), folders.end(), [&](const auto& g) { return g.first == folder; });
        if (group == folders.end()) group = folders.insert(folders.end(), {folder, {}});
        group->second.insert(group->second.end(), positions.begin(), positions.end());
    }
    if (folders.empty()) return std::nullopt;
    // Each folder's pages with those their prefixes would take too; a page two of them would take
    // goes with the first.
    const Site site = s.site();
    const Spellings spellings(site);
    std::vector<std::vector<size_t>> groups;
    std::vector<size_t> group_of(l.pages.size(), groups.max_size());
    for (const auto& [folder, positions] : folders) {
        const std::vector<size_t> with =
            taken_with(site, spellings, positions, p.parts[k].pages, s.plan.start);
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
    size_t set = 0;
    for (const std::vector<size_t>& positions : groups) {
        if (move_to_new_part(s, k, positions, true))
            ++set;
        else
            p.parts[k].apart = true;
    }
    return set;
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
    const std::optional<size_t> set = set_folders_apart(s, k, files);
    if (!set) return std::nullopt;
    return PagesSetApart{name, css_alone.size(), std::max<size_t>(*set, 1)};
}

// A part after the first whose pages are all left out would be a document of its start page alone:
// it goes, and its pages, still left out, go to the first part, whose document leaves them out and
// by which the others name them.
void drop_emptied_parts(TrialState& s) {
    Parts& p = s.trial.parts;
    std::vector<bool> left(s.read.pages.size());
    for (const LeftOutPage& page : p.left_out)
        for (size_t k : page.positions) left[k] = true;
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

// What the trial's documents hold: the parts that export each name (compared as the documents
// compare it), the names each part exports, the pages left out and the part of each page.
struct Holdings {
    std::unordered_map<std::string, std::vector<size_t>> holders;
    std::vector<std::unordered_set<std::string>> exported;
    std::vector<bool> left;
    std::vector<size_t> part_of;  // the number of parts for a page of none
};

// None when the trial did not convert every part, or a document exported nothing to read back.
std::optional<Holdings> holdings_of(const TrialState& s) {
    const Listing& l = s.listing;
    const Trial& t = s.trial;
    const Parts& p = t.parts;
    if (p.parts.size() < 2 || t.converted.size() != p.parts.size() || t.written.list.size() != p.parts.size())
        return std::nullopt;
    Holdings h;
    h.exported.resize(p.parts.size());
    for (size_t k = 0; k < p.parts.size(); ++k) {
        if (!t.converted[k].exported) return std::nullopt;
        for (const std::string& name : *t.converted[k].exported) {
            std::string compared = Spellings::compared(name);
            h.holders[compared].push_back(k);
            h.exported[k].insert(std::move(compared));
        }
    }
    h.left.resize(l.pages.size());
    for (const LeftOutPage& page : p.left_out)
        for (size_t k : page.positions) h.left[k] = true;
    h.part_of.assign(l.pages.size(), p.parts.size());
    for (size_t j = 0; j < p.parts.size(); ++j)
        for (size_t page : p.parts[j].pages) h.part_of[page] = j;
    return h;
}

// The pages at fault, and what is wrong with each: every file in a document, by one of its pages,
// and no two files under one name.
std::vector<std::pair<size_t, std::string>> pages_held_wrong(const TrialState& s, const Holdings& h) {
    const Listing& l = s.listing;
    const PagesRead& read = s.read;
    std::vector<std::pair<size_t, std::string>> faults;
    std::vector<bool> file_held(l.pages.size());
    std::vector<size_t> doubled;
    std::unordered_map<std::string, size_t> named;  // the files each name is a page of
    for (size_t k = 0; k < l.pages.size(); ++k)
        if (read.pages[k].file == k) ++named[Spellings::compared(dir::href_of(l.pages[k]))];
    for (size_t k = 0; k < l.pages.size(); ++k) {
        const std::string name = Spellings::compared(dir::href_of(l.pages[k]));
        const auto found = h.holders.find(name);
        if (found == h.holders.end()) continue;
        file_held[read.pages[k].file] = true;
        // Two files one name: the documents, which name their pages with letters folded, cannot tell
        // which a link reaches. (A page a part's walk reaches by a link from its own folder may be in
        // that part's document too: the estimate cannot tell, and the document holds it whole.)
        if (found->second.size() > 1 && named[name] > 1) doubled.push_back(k);
    }
    for (size_t k = 0; k < l.pages.size(); ++k)
        if (!h.left[k] && !file_held[read.pages[k].file] && read.pages[k].file == k)
            faults.emplace_back(k, "in no document");
    for (size_t k : doubled)
        faults.emplace_back(k,
                            "another page's name differs from its own only in letter case, and the documents "
                            "name both alike");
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

// What the trial's documents hold, against what the list says they hold: every page of the site in
// a document, or left out, and no two of its files under one name; and each link of a part's page to a page
// another part holds sent to that part's document by a name it exports (the words the css engine keeps of the
// link after an ExternalDocuments prefix). The parts export every page, so their names, read back from the
// documents the trial converted, are what each holds. A page in no document ends init, as its command would
// lose it; the pages of other parts whose links lead nowhere are counted, for the report to say.
std::expected<uint64_t, diag::Message> check_parts(const TrialState& s) {
    const std::optional<Holdings> h = holdings_of(s);
    if (!h) return 0;
    const Listing& l = s.listing;
    const std::vector<std::pair<size_t, std::string>> faults = pages_held_wrong(s, *h);
    if (faults.empty()) return linked_nowhere(s, *h);
    diag::Message failure = diag::Message::of(
        "E0054", fmt::format("the documents of the list would not hold the site as init says: {} {} at fault",
                             faults.size(), plural(faults.size(), "page", "pages")));
    for (size_t i = 0; i < faults.size() && i < kNamedFaults; ++i)
        failure.item("page", shown(l.pages[faults[i].first].path)).item("reason", faults[i].second);
    if (faults.size() > kNamedFaults)
        failure.item("reason", fmt::format("and {} more", faults.size() - kNamedFaults));
    return std::unexpected(std::move(
        failure
            .item("cause",
                  "the ExternalDocuments prefixes of the parts, matched with the links as the pages write "
                  "them, cannot send each link to the one document that holds its page")
            .fix("rename the pages named so that no name starts as another's, or write their links from "
                 "the site's folder, and run init again")));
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
    for (const AtFault& fault : faults) {
        const cli::session::PageAlone& road = s.roads.at(fault.file);
        if (std::holds_alternative<cli::FieldStopAlone>(road) ||
            std::holds_alternative<cli::OtherFailureAlone>(road)) {
            if (!others) others.emplace(other_paths(s.listing, stop));
            FOLVANE_TRY_ASSIGN(const bool left, leave_out(s, stop, *others, fault));
            out.changed = out.changed || left;
        } else if (std::holds_alternative<cli::session::CssConvertsAlone>(road)) {
            css_alone.push_back(&fault);
        } else {
            converts_alone = true;
        }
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
    return out;
}

std::vector<Answer> set_judged_apart(TrialState& s, const std::vector<bool>& converted) {
    const PagesRead& read = s.read;
    Parts& p = s.trial.parts;
    // The pages that stay where they are: those of the parts converted, and those left out.
    std::vector<bool> stay = converted;
    stay.resize(read.pages.size());
    for (const LeftOutPage& page : p.left_out)
        for (size_t position : page.positions) stay[position] = true;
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
        if (const std::optional<size_t> set = set_folders_apart(s, k, files); set && *set > 0)
            out.push_back(PagesSetApart{name, files.size(), *set});
    }
    return out;
}

std::expected<void, diag::Message> run_trial(const RunContext& c, TrialState& s, const TrialRoad& road) {
    Trial& t = s.trial;
    std::vector<std::optional<cli::session::DocumentFigures>> before;
    while (true) {
        cli::session::ListTrial trial = road.list(std::move(before));
        if (!trial.failure) {
            for (std::optional<cli::session::DocumentFigures>& figures : trial.converted) {
                if (!figures) throw base::InternalDefect("a part the trial passed without converting it");
                t.converted.push_back(std::move(*figures));
            }
            break;
        }
        const std::vector<cli::session::ListFieldStop>& stops = trial.field_stops;
        // The command would fail where no page left out and no cut mends it: so does init.
        if (stops.empty() || stops.back().document >= t.parts.parts.size())
            return std::unexpected(std::move(*trial.failure));
        const std::vector<PartDocument> was = t.written.list;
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
        std::vector<std::vector<Answer>> done(stops.size());
        for (size_t i = stops.size(); i-- > 0;) {
            FOLVANE_TRY_ASSIGN(Answered answered, answer(s, stops[i], faults[i]));
            if (!answered.changed) return std::unexpected(init_failure(stops[i]));
            done[i] = std::move(answered.said);
        }
        // A page judged alone in this round or an earlier one is set apart from every part to be
        // tried again that holds it, rather than found again as each such part stops on it.
        done.push_back(set_judged_apart(s, converted));
        for (const std::vector<Answer>& answers : done)
            for (const Answer& a : answers) progress::draw(c.progress, progress::Step{said(a)});
        FOLVANE_TRY(write_cut_parts(c, s));
        FOLVANE_TRY(rewrite_list(c, s.listing, t.written));
        before.assign(t.written.list.size(), std::nullopt);
        for (size_t k = 0; k < before.size() && k < was.size() && k < trial.converted.size(); ++k)
            if (was[k] == t.written.list[k]) before[k] = std::move(trial.converted[k]);
    }
    FOLVANE_TRY_ASSIGN(t.linked_nowhere, check_parts(s));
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
    TrialState s{l, read, plan, Trial{std::move(parts), std::move(written), {}}, {}};
    FOLVANE_TRY(run_trial(c, s, command_road(parsed.options, l.settled.list_path, trial_shown)));
    return std::move(s.trial);
}

}  // namespace folvane::init
