#include "cli/legacy_failure.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "base/console.hpp"
#include "base/paths.hpp"
#include "base/shell.hpp"
#include "crawl/leave_out.hpp"
#include "lint/emit.hpp"
#include "progress/progress.hpp"
#include "sdoc/legacy_tables.hpp"

namespace folvane::cli {
namespace {

// How a failure of the engine begins: with the option that chose it, or with the engine itself.
std::string_view failure_head(const FailureContext& context) {
    return context.engine_given ? sdoc::kLegacyPrefix : sdoc::kLegacyChosenPrefix;
}

// The css engine's refusal of the document as a failure of the legacy engine names it: what made the
// run take this engine.
void add_refusal(diag::Message& m, const FailureContext& context) {
    if (context.css_refusal)
        m.item("reason", "the css engine refused this document: " + context.css_refusal->reason());
}

// What a run found of the pages a stop names at fault, each converted alone as the document's own
// road converts one page: of each page that fails alone, every path by which the document reached
// its file, its own first (a page at fault that is not here converts alone: its value is of the
// document's scale); the path of every other file of the document, which a pattern leaving out a
// failing page must not match; and whether the css engine converts each failing page alone.
struct Judged {
    std::vector<std::vector<std::string>> failing;
    std::vector<std::string> others;
    std::vector<bool> css_alone;  // of each failing page
};

// What a stop says alone: its page as the only page at fault, by its own path.
Judged untried(const legacy::FieldStop& stop, std::span<const std::string> page_paths) {
    Judged judged;
    if (stop.page) judged.failing.push_back({*stop.page});
    for (const std::string& path : page_paths)
        if (path != stop.page) judged.others.push_back(path);
    return judged;
}

// The pages named one after another, as a message shows each.
std::string shown_pages(std::span<const std::string> pages) {
    std::string text;
    for (const std::string& page : pages)
        text += (text.empty() ? "" : ", ") + base::paths::display_form(page);
    return text;
}

// Why a document is too large, where no page alone is, as the run found it: a value counted over
// every page, or fields the document passes even without the pages that fail alone, or a page's own
// value met where not every page at fault fails alone (`judged`: each tried alone, read in its own
// charset). The pages at fault are named: those that convert alone, whose values pass their fields
// only in this document (in its charset, which another page may set), and those that fail alone.
std::string document_cause(const legacy::FieldStop& stop, const Judged* judged) {
    if (stop.scale == sdoc::FieldScale::Document)
        return "the value is counted over every page of the document";
    if (stop.lasting_overflow_page)
        return "the document passes the legacy engine's fields even without the pages that fail alone";
    std::vector<std::string> failing;
    std::vector<std::string> converting;
    if (judged != nullptr)
        for (const std::string& page : stop.faulty_pages) {
            const bool fails =
                std::any_of(judged->failing.begin(), judged->failing.end(),
                            [&](const std::vector<std::string>& names) { return names.front() == page; });
            (fails ? failing : converting).push_back(page);
        }
    if (converting.empty() && failing.empty()) return "the run found no page at fault that fails alone";
    std::string cause;
    if (converting.size() == 1)
        cause = fmt::format(
            "{} converts alone, read in its own charset: its value passes the field only in this document",
            shown_pages(converting));
    else if (!converting.empty())
        cause = fmt::format(
            "{} convert alone, each read in its own charset: their values pass their fields only in this "
            "document",
            shown_pages(converting));
    if (!failing.empty())
        cause += fmt::format("{}{} {} alone", cause.empty() ? "" : "; ", shown_pages(failing),
                             failing.size() == 1 ? "fails" : "fail");
    return cause;
}

// The words of a document too large for the engine's tables, with the cause the run found.
diag::Message document_message(const legacy::FieldStop& stop, const FailureContext& context,
                               const Judged* judged) {
    const std::string reason = sdoc::field_error_reason(stop.overflow);
    diag::Message m = diag::Message::of(
        "P0021", fmt::format("{}the document is too large for the legacy engine's tables: {}",
                             failure_head(context), reason));
    m.item("cause", document_cause(stop, judged));
    add_refusal(m, context);
    return m;
}

std::string excludes_text(const crawl::LeaveOutPlan& plan) {
    std::string text;
    for (const std::string& pattern : plan.patterns)
        text += (text.empty() ? "--exclude " : " --exclude ") + base::shell_quoted(pattern);
    return text;
}

// The fix of pages that fail alone in a document the css engine refused. The pages the css engine
// converts alone (`css_alone`, of those the patterns leave out) are kept by init, which sets them
// apart: named, unless they are every page left out.
std::string leave_out_fix(const crawl::LeaveOutPlan& plan, std::span<const std::string> css_alone) {
    constexpr std::string_view kRefused = "the css engine already refused this document";
    const size_t kept = plan.to_split.size();
    const size_t unnamed = kept - plan.given;
    if (plan.left == 0 && unnamed == 0)
        return fmt::format("split the {}: {}", plan.given > 1 ? "tables" : "table", kRefused);
    if (plan.left == 0)
        return fmt::format(
            "split {}: no --exclude pattern leaves {} out alone, as another page's path reads "
            "the same to a pattern, and {}",
            kept == 1 ? "its table" : "their tables", kept == 1 ? "this page" : "them", kRefused);
    const bool one = plan.left == 1;
    std::string fix = fmt::format("leave the {} out with {}, or split {}", one ? "page" : "pages",
                                  excludes_text(plan), one ? "its table" : "their tables");
    if (kept != 0)
        fix += fmt::format(
            " (and split the {} of the {} that the run was given or that no pattern leaves out "
            "alone)",
            kept == 1 ? "table" : "tables", kept == 1 ? "page" : "pages");
    fix = fmt::format("{}: {}", fix, kRefused);
    if (css_alone.empty()) return fix;
    const bool all = css_alone.size() == plan.left;
    const std::string pages = !all  ? shown_pages(css_alone)
                              : one ? std::string("this page")
                                    : std::string("each of these pages");
    return fmt::format(
        "{}; the css engine converts {} alone: folvane-builder init keeps {}", fix, pages,
        css_alone.size() == 1 ? "it, in a document of its own" : "them, in documents of their own");
}

// The fix of a document too large even without the pages that fail alone, or whose value, counted
// over all its pages, passed its field where the page that met it fits alone: no page left out and
// no table split mends it, fewer pages do, or the css engine where it has not refused the document.
// Where a run finds the pages that fail alone only as far as the engine's first stop, init finds
// every one: the fix names none of them to leave out, and init leaves them out.
std::string document_fix(const FailureContext& context, const crawl::LeaveOutPlan& plan) {
    std::string fix;
    if (!context.css_refusal)
        fix =
            "convert with the css engine (without --engine legacy, --charset or --show-urls), which splits "
            "tables like zAdozA, or ";
    if (!plan.to_split.empty())
        fix += fmt::format(
            "split the {} of the {} that fail{} alone and ", plan.to_split.size() == 1 ? "table" : "tables",
            plan.to_split.size() == 1 ? "page" : "pages", plan.to_split.size() == 1 ? "s" : "");
    return fix +
           "convert fewer pages in each document: folvane-builder init splits a site into documents the "
           "legacy engine can write, and leaves out the pages that fail alone (a list's document can be "
           "split into several the same way)";
}

// Each page whose table is to be split, where no pattern leaves it out, but the page the message is
// located at: one value of a list.
void add_tables_to_split(diag::Message& m, const crawl::LeaveOutPlan& plan,
                         const std::optional<std::string>& located) {
    for (const std::string& page : plan.to_split)
        if (page != located) m.item("table to split", base::paths::display_form(page));
}

diag::Message field_failure(const legacy::FieldStop& stop, const FailureContext& context,
                            std::span<const std::string> page_paths, std::span<const std::string> start_pages,
                            const Judged* verdict) {
    const Judged judged = verdict ? *verdict : untried(stop, page_paths);
    const crawl::LeaveOutPlan plan =
        crawl::plan_leave_out(judged.failing, crawl::OtherPaths(judged.others), start_pages);
    // The failure is the page's while every page at fault fails alone and leaving them out mends the
    // document; a value met on a page that converts alone is the document's.
    const auto fails_alone = [&](const std::string& page) {
        return std::any_of(judged.failing.begin(), judged.failing.end(),
                           [&](const std::vector<std::string>& names) { return names.front() == page; });
    };
    const bool page_at_fault =
        stop.scale == sdoc::FieldScale::Page &&
        (!verdict || (!judged.failing.empty() && !stop.lasting_overflow_page &&
                      std::all_of(stop.faulty_pages.begin(), stop.faulty_pages.end(), fails_alone)));
    if (!page_at_fault) {
        diag::Message m = document_message(stop, context, verdict ? &judged : nullptr);
        add_tables_to_split(m, plan, std::nullopt);
        return std::move(m.command_fix(document_fix(context, plan)));
    }
    const std::string reason = sdoc::field_error_reason(stop.overflow);
    if (!stop.page && !context.css_refusal)
        return diag::Message::of("P0021", sdoc::legacy_error_text(reason, failure_head(context)));
    diag::Message m = field_message(stop, context, true);
    if (!context.css_refusal) return std::move(m.fix(std::string(sdoc::kLegacyFix)));
    add_tables_to_split(m, plan, stop.page);
    for (const std::string& pattern : plan.patterns) m.item("exclude", pattern);
    std::vector<std::string> css_alone;
    for (size_t k = 0; k < judged.css_alone.size() && k < plan.pages.size(); ++k)
        if (judged.css_alone[k] && !plan.pages[k].stays) css_alone.push_back(judged.failing[k].front());
    for (const std::string& page : css_alone) m.item("set apart", base::paths::display_form(page));
    return std::move(m.command_fix(leave_out_fix(plan, css_alone)));
}

std::vector<std::string> absolute_paths(std::span<const std::string> paths) {
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const std::string& path : paths) out.push_back(base::paths::absolute_path(path));
    return out;
}

FailureContext context_of(const LegacyRequest& request) {
    return FailureContext{request.options.engine_given, request.css_refusal};
}

// The pages the run was given, which its walk never leaves out: a list document's sources, else the
// command line's.
std::vector<std::string> given_pages(const LegacyRequest& request) {
    return absolute_paths(request.start_pages.empty() ? std::span(request.options.inputs)
                                                      : request.start_pages);
}

diag::Message words_of(const legacy::Failure& failure, const FailureContext& context,
                       std::span<const std::string> page_paths, std::span<const std::string> start_pages) {
    if (const legacy::FieldStop* stop = failure.field_stop())
        return field_failure(*stop, context, page_paths, start_pages, nullptr);
    if (const legacy::NoText* none = failure.no_text()) {
        // After a css refusal the refusal comes first, since that is what the user can change.
        if (context.css_refusal)
            return std::move(diag::Message::of("P0001",
                                               "the css engine does not port this document, and the "
                                               "legacy engine finds no text in it")
                                 .item("reason", context.css_refusal->reason())
                                 .item("cause", std::string(kNoText))
                                 .fix("add text to the page, or change what the reason names so that the css "
                                      "engine converts it"));
        diag::Message m = diag::Message::of("P0020", std::string(kNoText));
        if (none->start_page) m.file(base::paths::display_form(*none->start_page));
        return std::move(
            m.fix("add text to the page, or convert it with the css engine (without --engine "
                  "legacy, --charset or --show-urls), which writes a document without text"));
    }
    if (const base::Refusal* refusal = failure.refusal())
        return diag::Message::of(
            "P0021",
            fmt::format("{}{}", failure_head(context),
                        refusal->is_function() ? refusal->text() : "the code " + refusal->code_text()));
    return *failure.message();
}

}  // namespace

diag::Message field_message(const legacy::FieldStop& stop, const FailureContext& context,
                            bool page_at_fault) {
    if (!page_at_fault) return document_message(stop, context, nullptr);
    const std::string reason = sdoc::field_error_reason(stop.overflow);
    // The file is located at the table's <table> tag, as a diagnostic of the page would be.
    diag::Message m = diag::Message::of("P0021", fmt::format("{}{}", failure_head(context), reason));
    if (stop.page) m.file(base::paths::display_form(*stop.page), stop.table);
    add_refusal(m, context);
    return m;
}

diag::Message failure_message(const legacy::Failure& failure, const FailureContext& context) {
    return words_of(failure, context, {}, {});
}

std::vector<AloneVerdict> fail_alone(const LegacyBuilder& engine, const LegacyRequest& like,
                                     std::span<const std::string> pages,
                                     const std::function<void(const RunEvent&)>& shown) {
    // What the trials say of the pages is the run's own, said once; each page's progress is shown.
    lint::Emitter emitter;
    base::CapturedConsole console;
    progress::Progress progress(console, false);
    RunOutput quiet(progress, emitter, console);
    quiet.keep = [](const RunEvent&) { return false; };
    const FailureContext context = context_of(like);
    std::vector<AloneVerdict> verdicts(pages.size());
    for (size_t k = 0; k < pages.size(); ++k) {
        if (shown) shown(progress::PageProgress{k + 1, pages.size(), base::paths::display_form(pages[k])});
        NullSink below;
        SeenPages seen;
        Once once(below, seen);
        RunOutputCell cell(quiet);
        LegacyRequest request{
            pages.subspan(k, 1), like.title, like.externals, like.filters, like.options, cell, once};
        request.messages_record = like.messages_record;
        request.start_pages = like.start_pages;
        auto converted = engine(request);
        if (converted) continue;
        if (const legacy::FieldStop* stop = converted.error().field_stop())
            verdicts[k] = FieldStopAlone{*stop};
        else
            verdicts[k] = OtherFailureAlone{
                words_of(converted.error(), context, pages.subspan(k, 1), given_pages(like))};
    }
    return verdicts;
}

diag::Message judged_failure(const LegacyBuilder& engine, const LegacyRequest& request,
                             legacy::Failure failure, const std::function<void(const RunEvent&)>& shown) {
    const FailureContext context = context_of(request);
    const std::vector<std::string> page_paths = absolute_paths(request.pages);
    const std::vector<std::string> given = given_pages(request);
    const legacy::FieldStop* stop = failure.field_stop();
    // A document of one page is that page's own: its failure is the page's.
    if (stop == nullptr || request.pages.size() < 2) return words_of(failure, context, page_paths, given);
    const std::vector<std::string>& suspects = stop->faulty_pages;
    if (shown && !suspects.empty())
        shown(progress::Step{
            fmt::format("trying {} {} alone", suspects.size(), suspects.size() == 1 ? "page" : "pages")});
    const std::vector<AloneVerdict> verdicts = fail_alone(engine, request, suspects, shown);
    const auto names_of = [&](const std::string& page) {
        std::vector<std::string> names = {page};
        if (request.other_names != nullptr)
            if (const auto found = request.other_names->find(page); found != request.other_names->end())
                names.insert(names.end(), found->second.begin(), found->second.end());
        return names;
    };
    // A page that fails alone, for whatever reason, is one no document on this road holds.
    Judged judged;
    std::unordered_set<std::string> left;
    for (size_t k = 0; k < suspects.size(); ++k) {
        if (std::holds_alternative<LegacyConvertsAlone>(verdicts[k])) continue;
        judged.failing.push_back(names_of(suspects[k]));
        left.insert(suspects[k]);
        judged.css_alone.push_back(request.css_converts_alone && request.css_converts_alone(suspects[k]));
    }
    for (const std::string& page : page_paths) {
        if (left.contains(page)) continue;
        for (std::string& name : names_of(page)) judged.others.push_back(std::move(name));
    }
    return field_failure(*stop, context, page_paths, given, &judged);
}

}  // namespace folvane::cli
