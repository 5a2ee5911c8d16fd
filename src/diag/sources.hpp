// Checks of what a run is given: whether a document's title can name its output file and whether
// two documents of a list would write one file, where in a list an element stands, and which page
// diagnostics describe the css conversion rather than the page.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diag/diagnostic.hpp"

namespace folvane::diag {

// The documents already written in a list run: the title of each, by its output file's display path
// in lower case. Looked up, never walked: a list of thousands of documents asks it for each.
using WrittenFiles = std::unordered_map<std::string, std::string>;

// A list's text and where its lines begin, found once: the checks of each of its documents name a
// place, and a list of thousands of documents would count its line breaks again for each.
class ListLines {
  public:
    // `wide`: the list was written in UTF-16, whose columns count 16-bit units; else a column counts
    // the bytes of its text (UTF-8, without a byte order mark).
    explicit ListLines(std::string_view text, bool wide = false);

    std::string_view text() const { return m_text; }
    // The line (counted from 1) of a byte offset: one more than the line feeds before it.
    std::size_t line_at(std::size_t offset) const;
    // The line and column (counted from 1) of a byte offset of the text, as the reader of the list
    // found an element there; an offset past the text stands at its end.
    Position position_at(std::size_t offset) const;

  private:
    std::string_view m_text;
    bool m_wide = false;
    std::vector<std::size_t> m_feeds;  // the offsets of the line feeds, ascending
};

// A document of a list as the title check sees it.
struct TitledDocument {
    std::string_view title;
    std::optional<std::size_t> title_offset;  // where its <Title> element begins in the list text
};

// Nothing when the document may be written (it is then appended to `written`), else the historic
// error: a title that cannot be a file name on Windows (checked only when `title_names_file`, the
// output file being named after the title), or an output file that an earlier document of the run
// wrote. Paths are given in their display form (cli::display_path).
std::optional<Message> check_title_file_name(const TitledDocument& document, std::string_view list_display,
                                             const ListLines& list, bool title_names_file,
                                             std::string_view output_display, WrittenFiles& written);

// What the runs hold back until the css engine's document is accepted, and drop when it is refused
// (the codes' column `Held`).
bool describes_conversion(std::string_view code);
bool describes_conversion(const Diagnostic& diagnostic);

// The verdicts on the links of a document (held as one of the `Held::Link…`), which its lint
// session gives last.
bool is_link_verdict(std::string_view code);

// Why a document's title cannot name its file, on Windows too (a control character, one of
// / \ : < > " | ? *, "." or "..", a device name such as CON), as check_title_file_name judges it;
// nothing when it can.
std::optional<std::string> title_file_name_reason(std::string_view title);

}  // namespace folvane::diag
