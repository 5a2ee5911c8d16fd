// The legacy engine as the runs call it.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/engine.hpp"

namespace folvane::cli {

// Converts the request's pages with the legacy engine: each page read is shown to the request's
// sink, its broken links are found with the request's filters (each target looked up on disk once
// per document), and the events go to the request's output.
std::expected<ConvertedFile, legacy::Failure> build_legacy(const LegacyRequest& request);

// Of each of `pages`, what stopped the legacy engine on a value too wide for its fields when it
// converted that page alone as `like` converts its pages (its options, filters and title; the page
// read in its own charset), none when nothing did: such a page is one no document can hold. Nothing
// of the trials is shown or judged; `shown` receives the progress of each page as it is tried.
std::vector<std::optional<legacy::FieldStop>> fail_alone(
    const LegacyRequest& like, std::span<const std::string> pages,
    const std::function<void(const RunEvent&)>& shown = {});

// The failure of the legacy conversion `request` made, as the run says it: a value too wide for the
// engine's fields, met on pages at fault of a document of several pages, is worded after each of
// those pages is converted alone (`fail_alone`): a page that fails alone is left out by every path
// that reaches its file, and a value met on a page that converts alone is the document's.
diag::Message judged_failure(const LegacyRequest& request, legacy::Failure failure,
                             const std::function<void(const RunEvent&)>& shown = {});

}  // namespace folvane::cli
