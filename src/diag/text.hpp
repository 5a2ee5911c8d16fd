// The text form of a diagnostic, the block a person reads on standard error and in the progress
// line's messages.
#pragma once

#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "diag/diagnostic.hpp"

namespace folvane::diag {

// The characters the console shows escaped: the control characters, Unicode's Bidi_Control set and
// the line and paragraph separators, one set for every line the program writes.
using base::utf8::is_control;
using base::utf8::shown_escaped;

// The text with each CR LF pair, lone CR and lone LF written as the two characters '\' and 'n', so
// that a value always stays on the line of its label, and every other character the console shows
// escaped (shown_escaped) written as "\x09", "\x1B", "\u009B" or "\u202E": a name or a text that a
// page or a disk holds can neither move the console's cursor, change its colours, nor reorder or
// break the line it stands on. Every text the console shows of what the run was given passes here.
std::string escape_controls(std::string_view text);

// A text of several lines that the console shows as lines (a document's text, a message of
// several lines): each line escaped as escape_controls escapes it, the line feeds kept.
std::string escape_lines(std::string_view text);

// One name or text on a line of the console (a file name, a title): cut when long, as the
// diagnostics cut their texts, and its control characters escaped.
std::string shown_text(std::string_view text);

// A text of several lines as the console shows it, each line's control characters escaped. Up to
// its first empty line the text is a historic message (a head line, then item lines of two blanks,
// a label and ": "): a line that is not an item line continues the value before it (a name that
// held a line break) and is joined to it with "\n". Lines after an empty one (a help text) stay lines.
std::string shown_lines(std::string_view text);

// Appends a line break, two blanks, the label, ": " and the value with its control characters
// escaped.
void text_field(std::string& out, std::string_view label, std::string_view value);

// The text block of a diagnostic, without a final line break. A historic message is written in its
// words, its head carrying the code ("warning[L0001]: broken link in a.htm:3") unless the code is
// E0000, which no message has for its own, as shown_lines shows it: each line, with the lines that
// a name's line breaks made of it, cut whole as a field's value is.
std::string text_block(const Diagnostic& diagnostic);

// "file:line:column", or the file alone when the location has no position.
std::string location_text(const Location& location);

}  // namespace folvane::diag
