// The link entries of section 5 and the page names of the name chunks.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "format/names.hpp"
#include "sdoc/model.hpp"

namespace folvane::sdoc {

// Each model link with its target numbered: an anchor's number, or 0x40000000 + the leaf number
// of an "ext:" target; links whose target has no number are left out. The model's resolved
// links follow, unchanged.
std::vector<ResolvedLink> link_entries(const std::vector<ModelLink>& links,
                                       const std::vector<ResolvedLink>& resolved, const AnchorMap& anchors,
                                       const folvane_format::TargetNumbers& targets);

// One group per page whose page key "p<i>:" is in the anchor map, with the anchors "p<i>:<name>"
// of that page sorted by name, then number.
std::vector<folvane_format::NameGroup> page_names(std::span<const std::string> names,
                                                  const AnchorMap& anchors);

}  // namespace folvane::sdoc
