// The two kinds of failure that are not ordinary error values, for the program's own modules.
// The document-format library raises them too, so they are defined there.
#pragma once

#include "format/errors.hpp"

namespace folvane::base {

using folvane_format::InternalDefect;
using folvane_format::kBuilderSlotReason;
using folvane_format::Refusal;

}  // namespace folvane::base
