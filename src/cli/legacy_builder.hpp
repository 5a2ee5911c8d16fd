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

}  // namespace folvane::cli
