// The code catalogue under the name the checks and the runs use: lint::codes::severity_of(...).
#pragma once

#include "diag/codes.hpp"

namespace folvane::lint {
namespace codes = diag::codes;
}  // namespace folvane::lint
