// The trial of the command init prints, step by step: its state (the site as init read it and the
// parts it owns), the road it converts by, the pages at fault of each document that stops, what the
// trial does to answer each stop, and the check of its parts once the command converts them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "cli/list_run.hpp"
#include "crawl/identity.hpp"
#include "diag/diagnostic.hpp"
#include "init/run.hpp"
#include "progress/progress.hpp"

namespace folvane::init {

// What the trial converts by: the list as the printed command converts it, keeping what an earlier
// trial converted of the documents whose entry did not change (`cli::session::try_list`), and pages
// alone as document `document` of the list converts its pages (`cli::session::pages_alone`).
struct TrialRoad {
    using Converted = std::vector<std::optional<cli::session::DocumentFigures>>;
    std::function<cli::session::ListTrial(Converted before)> list;
    std::function<std::expected<std::vector<cli::session::PageAlone>, diag::Message>(
        size_t document, std::span<const std::string> pages)>
        alone;
};

// The printed command's own road: the list at `list_path` under `options`, the conversions' events
// given to `shown`.
TrialRoad command_road(const cli::Options& options, std::string_view list_path,
                       std::function<void(const progress::RunEvent&)> shown);

// What the trial knows of a file it tried alone, by the file's identity.
using Roads = std::unordered_map<crawl::FileIdentity, cli::session::PageAlone, crawl::FileIdentityHash>;

// The trial's state: the site as init listed, read and planned it, which no step changes; what the
// trial owns and changes (the parts, the list as last written, what the command converts); and the
// road each file tried alone took, so that no file is tried alone twice.
struct TrialState {
    const Listing& listing;
    const PagesRead& read;
    const Plan& plan;
    Trial trial;
    Roads roads;

    Site site() const { return site_of(listing, read); }
};

// A page at fault in a stopped part's document: its path there, the paths by which its walk reached
// the same file, the file's identity, and the position of the file's first page among the site's
// pages (none when the site lists no page of it).
struct AtFault {
    std::string path;
    std::vector<std::string> names;
    crawl::FileIdentity file;
    std::optional<size_t> position;
};

// What the trial did to answer a stop, as its line names it (`said`, report.cpp).
// A part the legacy engine's tables cannot hold in one document, cut into `pieces` parts.
struct PartCut {
    std::string part;
    size_t pieces = 0;
};
// Pages the css engine converts alone set apart from `part`, in `parts` parts of their own.
struct PagesSetApart {
    std::string part;
    size_t pages = 0;
    size_t parts = 0;
};
// The start page converts alone: the other pages of `part` set apart from it.
struct OthersSetApart {
    std::string part;
};
// A part of pages set apart that the css engine still refuses, cut into its pages.
struct EachPageSetApart {
    std::string part;
};
// A part set apart whose one page the css engine refuses even alone: the page left out.
struct LonePageLeftOut {
    std::string part;
};
// Pages the css engine converts alone whose file another of its paths set apart already: left out by
// these paths, so that the file is in one document.
struct OtherPathsLeftOut {
    std::string part;
    size_t pages = 0;
};
// Pages the css engine converts alone left out, as pages that fail alone are, because no document of
// their own can take their links: `part` still reaches them by links no prefix takes, the documents
// would not hold them as init says, or no part of their own can be cut from `part`.
struct ApartLeftOut {
    enum class Why : uint8_t { Reached, HeldWrong, NoPart };
    std::string part;
    size_t pages = 0;
    Why why = Why::Reached;
};
using Answer = std::variant<PartCut, PagesSetApart, OthersSetApart, EachPageSetApart, LonePageLeftOut,
                            OtherPathsLeftOut, ApartLeftOut>;
std::string said(const Answer& answer);

// What answering a stop changed: whether the parts or the pages left out did, and what is said.
struct Answered {
    bool changed = false;
    std::vector<Answer> said;
};

// The pages the layout found at fault in the stopped part's document, each file once: or, when it
// names none for a value of the page's scale, every page. The pages init generates are never at
// fault.
std::vector<AtFault> pages_at_fault(const TrialState& s, const cli::session::ListFieldStop& stop);

// The pages at fault of the stops that no earlier round tried, each tried alone on the road.
std::expected<void, diag::Message> judge_alone(TrialState& s, const TrialRoad& road,
                                               std::span<const cli::session::ListFieldStop> stops,
                                               std::span<const std::vector<AtFault>> faults,
                                               progress::Progress& progress);

// One stop answered from the roads its pages at fault took alone: those that fail alone left out,
// those the css engine converts alone set apart, and the part cut where its document is too large
// even without them.
std::expected<Answered, diag::Message> answer(TrialState& s, const cli::session::ListFieldStop& stop,
                                              std::span<const AtFault> faults);

// The pages the css engine converted alone in this round or an earlier one, set apart at once from
// every part that holds them with other pages, so that no part is tried again only to stop on them;
// the pages `converted` marks (by position: those of the parts this round converted) and those left
// out stay. What is said of each part they leave.
std::vector<Answer> set_judged_apart(TrialState& s, const std::vector<bool>& converted);

// The whole trial on `road`: the list converted, its stops answered and the files written again,
// round after round until every part converts; then its parts checked against the site.
std::expected<void, diag::Message> run_trial(const RunContext& c, TrialState& s, const TrialRoad& road);

}  // namespace folvane::init
