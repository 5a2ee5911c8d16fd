// The historic broken-link warning as a diagnostic.
#pragma once

#include "diag/diagnostic.hpp"
#include "diag/links.hpp"

namespace folvane::lint::links {

// L0001 "broken link in {page}" (with ":" and the line when it is known), located at the page
// without a column, with the fields "link", "target" and "reason".
diag::Diagnostic link_diagnostic(const diag::BrokenLink& link);

}  // namespace folvane::lint::links
