// What init says once it has written the list: the report's lines (the files written, the site,
// its parts and the command to paste) and the warnings said before them.
#include "init/report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "base/shell.hpp"
#include "diag/text.hpp"
#include "format/pdb.hpp"
#include "init/trial.hpp"

namespace folvane::init {

namespace {

constexpr uint64_t kPdbRecords = folvane_format::pdb::MAX_RECORDS;
constexpr size_t kPdbNameBytes = folvane_format::pdb::NAME_SIZE - 1;  // before its final zero

}  // namespace

InitOutcome outcome(const Listing& l, const PagesRead& read, const Plan& plan, uint64_t unreached,
                    const Trial& t) {
    const Parts& p = t.parts;
    InitOutcome out;
    out.list_path = shown(l.settled.list_path);
    out.values = l.settled.values;
    for (CommandWord word : command_words(l)) {
        if (word.path) word.text = shown(word.text);
        out.command.push_back(std::move(word));
    }
    // The root folder as its line names it: its name's bytes ("document" when it has none).
    const std::string_view root_last = base::paths::file_name(l.start.root);
    out.parts = part_summaries(p.parts, l.pages, root_last.empty() ? l.start.default_name : shown(root_last));
    // Each name the parts give one another once, shown with its bytes as the listing gives them: the
    // prefixes of the parts after the first, then the first part's, then its root pages.
    if (p.parts.size() > 1) {
        std::unordered_set<std::string> named;
        const auto name = [&](const std::string& text, std::optional<size_t> page) {
            if (!percent_form(text) || !named.insert(text).second) return;
            out.percent_names.push_back(page ? dir::listed_from_root(l.pages[*page])
                                             : listed_prefix(l.pages, text));
        };
        for (size_t k = 1; k <= p.parts.size(); ++k)
            for (const Prefix& prefix : p.parts[k % p.parts.size()].prefixes) name(prefix.text, prefix.page);
        for (size_t k : p.parts.front().pages)
            if (l.pages[k].folder.empty()) name(l.pages[k].name, k);
    }
    if (l.contents.generate) {
        out.generated_contents = shown(plan.contents_path);
        out.generated_bookmarks = shown(plan.bookmarks_path);
    }
    out.pages = l.pages.size();
    out.folders = read.folders;
    out.unreached = unreached;
    out.estimate = estimate(plan.site);
    out.threshold = plan.threshold;
    out.cut_by_tables =
        std::any_of(p.parts.begin(), p.parts.end(), [](const SitePart& s) { return s.cut_by_tables; });
    // Each page left out, in the part that holds its first name.
    const std::vector<size_t> part_of = p.part_of(l.pages.size());
    for (const LeftOutPage& page : p.left_out) {
        const size_t k = page.positions.empty() ? 0 : part_of[page.positions.front()];
        if (k < p.parts.size())
            out.left_out.push_back({p.parts[k].name, page.patterns, page.unroutable, page.other_paths});
    }
    out.cut_for_legacy = p.cut_for_legacy;
    out.converted = t.converted;
    out.linked_nowhere = t.linked_nowhere;
    out.held_again = t.held_again.pages;
    out.held_again_most = t.held_again.most;
    return out;
}

namespace {

std::string_view engine_name(const cli::session::DocumentFigures& f) {
    return f.css ? "css" : "legacy";
}

// What the printed command writes of part `k`, when init converted it in memory.
const cli::session::DocumentFigures* converted_part(const InitOutcome& o, size_t k) {
    return k < o.converted.size() ? &o.converted[k] : nullptr;
}

// What the printed command writes of the whole site, when init converted every part in memory.
std::string converted_line(const InitOutcome& o) {
    if (o.parts.empty() || o.converted.size() < o.parts.size()) return {};
    constexpr std::string_view kHead = "converted in memory as the command below converts it:";
    if (o.converted.size() == 1) {
        const cli::session::DocumentFigures& f = o.converted.front();
        return fmt::format("{} {} {}, {} records, by the {} engine\n", kHead, f.pages,
                           plural(f.pages, "page", "pages"), f.records, engine_name(f));
    }
    // The site's pages are counted once, on the line of its pages: a page the css engine converts
    // into several documents is counted by each of their part lines, never summed.
    uint64_t records = 0;
    for (const cli::session::DocumentFigures& f : o.converted) records += f.records;
    return fmt::format("{} {} records in {} documents\n", kHead, records, o.converted.size());
}

// The files init wrote: the list, the generated table of contents and bookmarks, and the start
// page of each part after the first.
std::string written_lines(const InitOutcome& o) {
    const size_t n = std::max<size_t>(o.parts.size(), 1);
    std::string out = fmt::format("Wrote {} (zAdozA list, {} {})\n", diag::shown_text(o.list_path), n,
                                  plural(n, "document", "documents"));
    if (o.generated_contents)
        out += fmt::format("Wrote {} (start page: table of contents)\n",
                           diag::shown_text(*o.generated_contents));
    if (o.generated_bookmarks)
        out += fmt::format("Wrote {} (dIzev bookmarks, one per folder)\n",
                           diag::shown_text(*o.generated_bookmarks));
    for (size_t k = 0; k < o.parts.size(); ++k)
        if (o.parts[k].start_page)
            out += fmt::format("Wrote {} (start page of part {})\n", diag::shown_text(*o.parts[k].start_page),
                               k + 1);
    return out;
}

// The first document's values, the pages and their folders, those no link from the start page
// reaches, and the site's estimate against the records a .pdb holds.
std::string site_lines(const InitOutcome& o) {
    // A value's line break stays on its line.
    const auto value = [](const std::string& text) { return diag::escape_controls(text); };
    std::string out =
        fmt::format("Document: name \"{}\", title \"{}\", author \"{}\", version \"{}\", copyright \"{}\"\n",
                    value(o.values.name), value(o.values.title), value(o.values.author),
                    value(o.values.version), value(o.values.copyright));
    out += fmt::format("Pages: {} in {} {}\n", o.pages, o.folders, plural(o.folders, "folder", "folders"));
    if (o.unreached > 0) {
        if (o.generated_contents)
            out += fmt::format("{} {} reachable only through {}\n", o.unreached,
                               plural(o.unreached, "page", "pages"), "sommaire.htm");
        else
            out += fmt::format("{} {} reached by no link from the start page: left out of the document\n",
                               o.unreached, plural(o.unreached, "page", "pages"));
    }
    out += fmt::format("limit: a .pdb holds at most {} records; estimated {} for this site\n", kPdbRecords,
                       o.estimate);
    return out + converted_line(o);
}

// Which of the parts hold folders and which pages set apart, when some are.
std::string apart_words(const std::vector<PartSummary>& parts) {
    const auto apart = static_cast<size_t>(
        std::count_if(parts.begin(), parts.end(), [](const PartSummary& p) { return p.apart; }));
    if (apart == 0) return {};
    return fmt::format(" ({} of folders, {} of pages the css engine converts alone, set apart)",
                       parts.size() - apart, apart);
}

// A site split into several documents: why, each part, how they link and what to copy. Each name
// is shown as the console shows every name, where its line is made.
std::string split_lines(const InitOutcome& o) {
    const bool over_tables = std::any_of(o.parts.begin(), o.parts.end(),
                                         [](const PartSummary& p) { return p.tables > kMaxTables; });
    const bool suffix = o.cut_by_tables || over_tables;
    std::string out;
    if (o.cut_by_tables)
        out += fmt::format(
            "split: over the {} table instances dIzev.exe reads of a document, the site is split into {} "
            "documents:\n",
            kMaxTables, o.parts.size());
    else if (o.cut_for_legacy)
        out += fmt::format(
            "split: too large for the tables of the legacy engine, which converts what the css engine "
            "refuses, the site is split into {} documents{}:\n",
            o.parts.size(), apart_words(o.parts));
    else
        out += fmt::format(
            "split: over the split threshold ({}, --max-records), the site is split into {} documents:\n",
            o.threshold, o.parts.size());
    const auto shown_all = [](const std::vector<std::string>& names, std::string_view tail) {
        std::string joined;
        for (const std::string& name : names)
            joined += (joined.empty() ? "" : ", ") + diag::shown_text(name) + std::string(tail);
        return joined;
    };
    for (size_t k = 0; k < o.parts.size(); ++k) {
        const PartSummary& p = o.parts[k];
        // The pages and records the command writes, when the trial converted the part; else the
        // estimate the split was made by.
        std::string holds =
            fmt::format("{} {}; estimated {} records", p.pages, plural(p.pages, "page", "pages"), p.estimate);
        if (const auto* c = converted_part(o, k))
            holds = fmt::format("{} {}, {} records by the {} engine", c->pages,
                                plural(c->pages, "page", "pages"), c->records, engine_name(*c));
        out += fmt::format("  part {}: {} - {}: {}; {}{}\n", k + 1, diag::shown_text(p.name),
                           p.apart ? "pages set apart" : "folders", shown_all(p.labels, ""), holds,
                           suffix ? fmt::format("; {} table instances", p.tables) : std::string());
    }
    if (o.linked_nowhere == 0)
        out +=
            "links between parts: automatic (ExternalDocuments and Export all in the list), nothing to do\n";
    else
        out += fmt::format(
            "links between parts: automatic (ExternalDocuments and Export all in the list), but the links to "
            "{} "
            "{} of other parts lead nowhere: they are written from their own folder, and a document names "
            "its "
            "pages from the site's folder\n",
            o.linked_nowhere, plural(o.linked_nowhere, "page", "pages"));
    if (o.held_again > 0)
        out += fmt::format("{} {} in {} documents so that links reach them\n", o.held_again,
                           plural(o.held_again, "page is", "pages are"),
                           o.held_again_most > 2 ? "several" : "two");
    std::vector<std::string> names;
    for (const PartSummary& p : o.parts) names.push_back(p.name);
    out += fmt::format("copy ALL the .pdb files together to the device: {}\n", shown_all(names, ".pdb"));
    return out;
}

// A site of one document: its margin under the limits, when it is under both.
std::string one_part_lines(const InitOutcome& o) {
    const uint64_t tables = o.parts.empty() ? 0 : o.parts.front().tables;
    // The records the command writes, when it was tried; else the estimate.
    const auto* converted = converted_part(o, 0);
    const uint64_t records = converted ? converted->records : o.estimate;
    if (o.threshold < records || tables > kMaxTables) return {};
    return fmt::format(
        "margin: {} records under the limit, {} under the split threshold ({}, --max-records): one "
        "document\n",
        records >= kPdbRecords ? 0 : kPdbRecords - records, o.threshold - records, o.threshold);
}

// init cuts a folder by its pages where it is too large for one document: only a page alone, or a
// table of contents, can be.
constexpr std::string_view kSplitPageFix = "split that page into several pages and run init again";
constexpr std::string_view kTooBigAlone = "one of its pages, or its table of contents, is too big alone";
constexpr std::string_view kMoreThanEstimated =
    "its conversion writes more records than the estimate the site was split by";

// A document of the list over the split threshold: by what the command writes of it, when it was
// tried, else by its estimate.
diag::Message over_threshold(std::string_view name, uint64_t records, bool converted, uint64_t threshold) {
    return std::move(diag::Message::of("P0028", fmt::format("the document is {} {} records, over the split "
                                                            "threshold ({}, --max-records)",
                                                            converted ? "converted into" : "estimated at",
                                                            records, threshold))
                         .item("document", std::string(name)));
}

// A document of the list that holds more table instances than dIzev.exe reads.
diag::Message over_tables(std::string_view name, uint64_t tables) {
    return std::move(diag::Message::of("E0019", fmt::format("the document has {} table instances, more than "
                                                            "the {} dIzev.exe reads",
                                                            tables, kMaxTables))
                         .item("document", std::string(name)));
}

// The pages left out in the list so that its command converts it, then that command. The name of a
// part is shown as the console shows every name; a pattern and a path are words to paste, quoted for
// the shell (base::shell_quoted), which keeps them on their line too.
std::string command_lines(const InitOutcome& o) {
    std::string out;
    for (const InitOutcome::LeftOut& page : o.left_out) {
        std::string excludes;
        for (const std::string& pattern : page.patterns)
            excludes +=
                fmt::format("{}--exclude {}", excludes.empty() ? "" : " ", base::shell_quoted(pattern));
        const std::string paths =
            page.patterns.size() > 1 ? fmt::format(" by {} paths", page.patterns.size()) : std::string();
        if (page.other_paths)
            out += fmt::format("left out of {}: {} in the list ({} {} of 1 page: {})\n",
                               diag::shown_text(page.part), excludes, page.patterns.size(),
                               plural(page.patterns.size(), "path", "paths"), *page.unroutable);
        else if (page.unroutable)
            out += fmt::format(
                "left out of {}: {} in the list (1 page{}: the css engine converts it alone, but its links "
                "cannot be sent to a document of its own: {})\n",
                diag::shown_text(page.part), excludes, paths, *page.unroutable);
        else
            out += fmt::format(
                "left out of {}: {} in the list (1 page{}, whose table the legacy engine cannot lay out "
                "even alone, in a document the css engine refuses)\n",
                diag::shown_text(page.part), excludes, paths);
    }
    out += "Convert it with:\n  folvane-builder";
    for (const CommandWord& word : o.command)
        out += " " + (word.path ? base::shell_quoted(word.text) : word.text);
    return out + "\n";
}

}  // namespace

namespace {

// The line that says what the trial did to answer a stop.
struct AnswerWords {
    std::string operator()(const PartCut& cut) const {
        return fmt::format("the legacy engine's tables cannot hold {} in one document: cutting it into {}",
                           cut.part, cut.pieces);
    }
    std::string operator()(const PagesSetApart& apart) const {
        return fmt::format("the css engine converts {} {} of {} alone: setting {} apart in {} {} of {} own",
                           apart.pages, plural(apart.pages, "page", "pages"), apart.part,
                           plural(apart.pages, "it", "them"), apart.parts,
                           plural(apart.parts, "part", "parts"), plural(apart.pages, "its", "their"));
    }
    std::string operator()(const OthersSetApart& apart) const {
        return fmt::format(
            "the css engine converts the start page alone: setting the other pages of {} apart", apart.part);
    }
    std::string operator()(const EachPageSetApart& apart) const {
        return fmt::format("the css engine refuses {}: setting each of its pages apart", apart.part);
    }
    std::string operator()(const OtherPathsLeftOut& other) const {
        return fmt::format(
            "the css engine converts {} {} of {} alone, set apart already by another path: "
            "leaving out the paths of {} to {}",
            other.pages, plural(other.pages, "page", "pages"), other.part, other.part,
            plural(other.pages, "it", "them"));
    }
    std::string operator()(const ApartLeftOut& left) const {
        const std::string_view them = plural(left.pages, "it", "them");
        switch (left.why) {
            case ApartLeftOut::Why::Reached:
                return fmt::format(
                    "{} still reaches {} {} set apart by links no prefix takes: leaving {} out", left.part,
                    left.pages, plural(left.pages, "page", "pages"), them);
            case ApartLeftOut::Why::HeldWrong:
                return fmt::format(
                    "the documents would not hold {} {} set apart as init says: leaving {} out", left.pages,
                    plural(left.pages, "page", "pages"), them);
            case ApartLeftOut::Why::NoPart:
                break;
        }
        return fmt::format(
            "the css engine converts {} {} of {} alone, but no part of {} own can hold {}: leaving {} out",
            left.pages, plural(left.pages, "page", "pages"), left.part, plural(left.pages, "its", "their"),
            them, them);
    }
    std::string operator()(const LonePageLeftOut& left) const {
        return fmt::format(
            "the css engine refuses {} even with its one page, which the legacy engine cannot lay out: "
            "leaving the page out, and the part with it",
            left.part);
    }
};

}  // namespace

std::string said(const Answer& answer) {
    return std::visit(AnswerWords{}, answer);
}

std::string report(const InitOutcome& o) {
    // The names of the site (its title, its folders, the parts and their paths) are shown as the
    // console shows every name, each where its line is made; the command to paste spells them as
    // the shell must read them.
    return written_lines(o) + site_lines(o) + (o.parts.size() > 1 ? split_lines(o) : one_part_lines(o)) +
           command_lines(o);
}

// What the report warns of: the parts still over a limit, the names a link may write as %XX, and
// the first part whose name a .pdb cuts (the names of the parts after it are no shorter, and one
// warning says what to shorten).
std::vector<diag::Message> report_warnings(const InitOutcome& o) {
    std::vector<diag::Message> out;
    if (o.parts.size() > 1) {
        for (size_t k = 0; k < o.parts.size(); ++k) {
            const PartSummary& p = o.parts[k];
            // A part the command was tried on is judged by what it writes, which no split by folder
            // can bring under the threshold when the css engine brings pages of other parts into it.
            if (const auto* c = converted_part(o, k)) {
                if (c->records > o.threshold)
                    out.push_back(std::move(
                        over_threshold(p.name, c->records, true, o.threshold)
                            .item("cause", c->css
                                               ? fmt::format("{}, or the css engine converts into it pages "
                                                             "of other parts that its links name from their "
                                                             "own folder (../page.htm), where the "
                                                             "ExternalDocuments prefixes name them from the "
                                                             "site's folder",
                                                             kMoreThanEstimated)
                                               : std::string(kMoreThanEstimated))));
            } else if (p.estimate > o.threshold) {
                out.push_back(std::move(over_threshold(p.name, p.estimate, false, o.threshold)
                                            .item("cause", std::string(kTooBigAlone))));
            }
        }
        for (const PartSummary& p : o.parts)
            if (p.tables > kMaxTables)
                out.push_back(
                    std::move(over_tables(p.name, p.tables).item("cause", std::string(kTooBigAlone))));
        // Each name on its own: a name may hold ", ". A prefix names a folder with its final '/', a
        // page file without one: the words name the one at fault.
        for (const std::string& name : o.percent_names) {
            const bool folder = name.ends_with('/');
            out.push_back(std::move(
                diag::Message::of("E0041", "the name holds characters a link may write as %XX")
                    .item(folder ? diag::Label("folder") : diag::Label("page"), name)
                    .item("cause",
                          "the list also gives its %XX form as ExternalDocuments, but a link written "
                          "another way (ISO-8859-1 %E9, everything encoded) is not seen as a link to "
                          "another part and its page is converted twice")
                    .fix(
                        fmt::format("rename the {} in ASCII (letters, digits, '.', '_' and '-') and run init "
                                    "again",
                                    folder ? "folder" : "page file"))));
        }
    } else {
        const std::string& name = o.parts.empty() ? o.values.name : o.parts.front().name;
        const uint64_t tables = o.parts.empty() ? 0 : o.parts.front().tables;
        const auto* converted = converted_part(o, 0);
        const uint64_t records = converted ? converted->records : o.estimate;
        if (o.threshold < records) {
            diag::Message m = over_threshold(name, records, converted != nullptr, o.threshold);
            m.item("cause", std::string(converted ? kMoreThanEstimated : kTooBigAlone));
            out.push_back(std::move(m.fix(fmt::format(
                "if the conversion refuses the document, {}",
                converted
                    ? "run init again with a smaller --max-records, which splits the site by its estimate"
                    : kSplitPageFix))));
        }
        if (tables > kMaxTables)
            out.push_back(std::move(over_tables(name, tables)
                                        .item("cause", std::string(kTooBigAlone))
                                        .fix(fmt::format("if dIzev.exe draws some tables with the layout of "
                                                         "another, {}",
                                                         kSplitPageFix))));
    }
    for (const PartSummary& p : o.parts)
        if (p.name.size() > kPdbNameBytes) {
            out.push_back(
                std::move(diag::Message::of(
                              "P0029", fmt::format("the name is longer than the {} bytes of a .pdb name and "
                                                   "is cut in the .pdb",
                                                   kPdbNameBytes))
                              .item("document", p.name)
                              .fix("give a shorter --name")));
            break;
        }
    return out;
}

}  // namespace folvane::init
