// The link-target records (04 10) of a document: for each other document that its links reach,
// the document's Path, under it the target pages and under each page the target anchors, in the
// order in which the final flush numbered the targets.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "base/errors.hpp"
#include "css_engine/targets.hpp"
#include "format/bytes.hpp"

namespace folvane::document::link_names {

inline constexpr size_t kMaxKey = 4096;

// The sealed records in order; none without targets.
std::expected<std::vector<folvane_format::Bytes>, base::Refusal> write(
    const std::optional<css_engine::targets::ExternalTargets>& targets);

}  // namespace folvane::document::link_names
