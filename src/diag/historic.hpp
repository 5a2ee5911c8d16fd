// Builders of the historic messages: the plain texts that the runs report as their errors and
// warnings ("error: input file not found" and its item lines). The text form writes such a text
// unchanged; the JSON form turns it into a Diagnostic that keeps it as historic_text.
//
// Paths in these messages are shown absolute and free of "." and ".." parts; the builders take the
// path already in that display form (cli::display_path) so that this module needs no file system.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace folvane::diag {

struct Item {
    std::string_view label;
    std::string_view value;
};

// The lines of a historic message: the text split at each "\r\n" or "\n" (the break is no part of
// a line).
std::vector<std::string_view> lines_of(std::string_view text);

// An item line of a historic message: two blanks, a label that does not start with a blank, ": " and
// the value. None for any other line (a line that continues the value before it).
std::optional<Item> item_line(std::string_view line);

// The severity word ("error", "warning" or "note"), ": ", the message, then per item a line break,
// two blanks, the label, ": " and the value. The message and the values are written with their
// control characters escaped (escape_controls): a name's line break followed by two blanks, a label
// and ": " would otherwise read as an item line of its own, and the text's only line breaks are
// those that end its lines.
std::string with_items(std::string_view severity, std::string_view message, std::span<const Item> items);
std::string with_items(std::string_view severity, std::string_view message,
                       std::initializer_list<Item> items);

// A character as a message names it: its code point and, but for a character the console shows
// escaped (shown_escaped) or a lone surrogate (which a terminal would act on, or UTF-8 cannot hold),
// itself in double quotes: U+2264 "≤".
std::string shown_character(char32_t c);

// An error about a file: the items "file", "referenced by" (only when given) and "fix".
std::string file_error(std::string_view message, std::string_view file_display,
                       std::optional<std::string_view> referenced_by, std::string_view fix);

// The document to write needs more records than a Palm database holds.
std::string too_many_records(uint64_t records, std::string_view file_display, std::string_view fix);
// `system_error` is the operating system's text of the failure.
std::string start_folder_unreadable(std::string_view folder_display, std::string_view system_error);
std::string ixl_unreadable(std::string_view list_display, std::string_view system_error);
std::string pdb_path_error(std::string_view pdb_display, std::string_view system_error);
std::string page_unreadable(std::string_view page_display, std::string_view system_error);

// A file a command wrote whole: "written", or "replaced" when it took the place of one.
struct LeftFile {
    std::string_view path_display;
    bool replaced = false;
};
// Standard output refused a write: the command stopped there, and names each file it had written.
std::string standard_output_lost(std::string_view system_error, std::span<const LeftFile> files);

}  // namespace folvane::diag
