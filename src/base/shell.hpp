// Texts the program prints for a user to paste into a shell.
#pragma once

#include <string>
#include <string_view>

namespace folvane::base {

// The text as one word of a shell, on one line that a terminal draws as it reads.
// - A word of characters that a line may hold as themselves goes in single quotes, inside which a
//   POSIX shell expands nothing ("$", "`" and "\" stay as they are); a single quote closes the
//   quotes, is escaped and opens them again.
// - A word that holds a character no line holds as itself (utf8::shown_escaped: a control, a
//   bidirectional control, U+2028, U+2029) or bytes that are not UTF-8 goes in the quotes $'…'
//   of bash, zsh, ksh93 and POSIX.1-2024's sh: each such byte as "\xNN" (two digits, which those
//   shells read whole), a line feed, a carriage return and a tab as "\n", "\r" and "\t", a backslash
//   as "\\" and a single quote as "\x27", every other character as it is. Pasted, the word is the
//   text's bytes again; printed, it neither drives the terminal nor breaks or reorders its line.
std::string shell_quoted(std::string_view text);

}  // namespace folvane::base
