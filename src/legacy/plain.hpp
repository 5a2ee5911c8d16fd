// Text files in the legacy engine: a text file is not HTML, so none of its characters is markup.
// Its whole text is kept exactly as written (tabs, form feeds, "<" and "&" included); CR, LF and
// CR LF each end one line, written as LF. A dIzev document makes a paragraph of each line.
#pragma once

#include <string>
#include <string_view>

#include "legacy/page.hpp"

namespace folvane::legacy {

// The text with each CR LF and each lone CR written as LF (in place: the text only shrinks).
std::string with_lf_line_ends(std::string text);

// A text page (UTF-8): one PlainText block holding its text with LF line ends. The text is
// taken, not copied: a large file is held once. With `note_lost`, the lines of its first
// characters that Windows-1252 cannot hold too (LegacyPage::lost_lines).
LegacyPage read_text_page(std::string text, bool note_lost = false);

}  // namespace folvane::legacy
