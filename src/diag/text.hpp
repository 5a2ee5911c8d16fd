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

// Appends a line break, two blanks, the label, ": " and the value with its control characters
// escaped.
void text_field(std::string& out, std::string_view label, std::string_view value);

// The line of one of the message's items in its text block, the line break before it included; none for
// an item the text form does not write.
std::string item_line(const Message& message, const Item& item);

// The text block of a message of the runs, without a final line break: its severity word and code
// ("warning[L0001]: ", the word alone for E0000, which no message has for its own), its words, and
// a line per item ("  file: /site/a.htm"), each line cut when long and its control characters
// escaped, so that a name's line break can never start a line; then its help, after an empty line.
std::string text_block(const Message& message);

// The text block of a diagnostic, without a final line break; that of its message when it was made
// of one.
std::string text_block(const Diagnostic& diagnostic);

// "file:line:column", or the file alone when the location has no position.
std::string location_text(const Location& location);

}  // namespace folvane::diag
