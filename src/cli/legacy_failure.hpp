// The failures of the legacy engine as the runs word them: the engine reports facts (a value too
// wide for its fields, no text, another failure), and the run says them with the fix it can offer,
// after trying alone the pages a value too wide for its fields was met on.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/engine.hpp"
#include "diag/diagnostic.hpp"
#include "diag/refusal.hpp"
#include "legacy/document.hpp"

namespace folvane::cli {

inline constexpr std::string_view kNoText = "the page has no text to convert";

// What a failure's words depend on besides its facts: whether --engine legacy chose the engine, and
// the css engine's refusal of the document, when it refused it (converting with it is then no way
// on, and what it refused is what to change).
struct FailureContext {
    bool engine_given = false;
    std::optional<diag::CssRefusal> css_refusal;
};

// The words of a value too wide for the engine's fields, without a fix: the page's, named at its
// table, when `page_at_fault`, else the document's ("the document is too large ...", with its cause);
// each with the css engine's refusal that made the run take this engine.
diag::Message field_message(const legacy::FieldStop& stop, const FailureContext& context, bool page_at_fault);

// The failure as the run says it without trying any page alone: a value too wide for the engine's
// fields names the page the stop names.
diag::Message failure_message(const legacy::Failure& failure, const FailureContext& context);

// How a page fares converted alone by the legacy engine, as its document converts its pages: it
// converts; or it fails on a value too wide for the engine's fields, and no document can hold the
// page; or it fails for another reason, said as the run says it.
struct LegacyConvertsAlone {};
struct FieldStopAlone {
    legacy::FieldStop stop;
};
struct OtherFailureAlone {
    diag::Message failure;
};
using AloneVerdict = std::variant<LegacyConvertsAlone, FieldStopAlone, OtherFailureAlone>;

// Of each of `pages`, its verdict when `engine` converts it alone as `like` converts its pages (its
// options, filters and title; the page read in its own charset). Nothing of the trials is shown or
// judged; `shown` receives the progress of each page as it is tried.
std::vector<AloneVerdict> fail_alone(const LegacyBuilder& engine, const LegacyRequest& like,
                                     std::span<const std::string> pages,
                                     const std::function<void(const RunEvent&)>& shown = {});

// The failure of the legacy conversion `request` made with `engine`, as the run says it: a value
// too wide for the engine's fields, met on pages at fault of a document of several pages, is worded
// after each of those pages is converted alone (`fail_alone`): a page that fails alone is left out by
// every path that reaches its file, and a value met on a page that converts alone is the document's.
diag::Message judged_failure(const LegacyBuilder& engine, const LegacyRequest& request,
                             legacy::Failure failure, const std::function<void(const RunEvent&)>& shown = {});

}  // namespace folvane::cli
