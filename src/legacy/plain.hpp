// Text files in the legacy engine: a text file is not HTML, so none of its characters is markup.
// Each line becomes a block of its own, kept exactly as written (tabs, form feeds, "<" and "&"
// included); CR, LF and CR LF each end one line.
#pragma once

#include <string_view>

#include "legacy/page.hpp"

namespace folvane::legacy {

// The lines of a text page (UTF-8), one Line block each; an empty line is a Line without runs.
LegacyPage read_text_page(std::string_view text);

}  // namespace folvane::legacy
