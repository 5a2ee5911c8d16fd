/*
 * Writes the plain text of a message, a severity line and then one line per item, and takes such a
 * text apart again. The builders choose the words and the fix, and reach with_items directly or
 * through file_error, so layout and escaping are decided in one place. lines_of and item_line are
 * the way back. Items and the results of these two are views, so the text they point into must
 * outlive them.
 */
#include "diag/historic.hpp"

#include <fmt/format.h>

#include <vector>

#include "base/utf8.hpp"
#include "diag/text.hpp"

namespace folvane::diag {

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (true) {
        const size_t nl = text.find('\n', start);
        // What follows the last break is a line even when empty: an empty text gives one empty
        // line, and "a\n" gives "a" and an empty one. A carriage return at the very end stays, as
        // no line feed follows it.
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        size_t end = nl;
        // The test against start keeps an empty line from looking at the character before it,
        // which at the start of the text would be out of range.
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = nl + 1;
    }
    return lines;
}

std::optional<Item> item_line(std::string_view line) {
    if (!line.starts_with("  ")) return std::nullopt;
    const std::string_view rest = line.substr(2);
    if (rest.empty() || rest.front() == ' ' || rest.front() == '\t') return std::nullopt;
    // The first ": " splits, so "  file: a: b" gives the label "file" and the value "a: b". An
    // empty label makes no item, but an empty value does.
    const size_t sep = rest.find(": ");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    return Item{rest.substr(0, sep), rest.substr(sep + 2)};
}

std::string with_items(std::string_view severity, std::string_view message, std::span<const Item> items) {
    std::string out = fmt::format("{}: {}", severity, escape_controls(message));
    for (const Item& item : items)
        fmt::format_to(std::back_inserter(out), "\n  {}: {}", item.label, escape_controls(item.value));
    return out;
}

std::string with_items(std::string_view severity, std::string_view message,
                       std::initializer_list<Item> items) {
    return with_items(severity, message, std::span<const Item>(items.begin(), items.size()));
}

std::string shown_character(char32_t c) {
    std::string out = fmt::format("U+{:04X}", static_cast<uint32_t>(c));
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    // A value past U+10FFFF has no UTF-8 form either, so it too is shown as its number alone.
    if (!shown_escaped(c) && !surrogate && c <= 0x10FFFF) {
        out += " \"";
        base::utf8::append(out, c);
        out += '"';
    }
    return out;
}

std::string file_error(std::string_view message, std::string_view file_display,
                       std::optional<std::string_view> referenced_by, std::string_view fix) {
    if (referenced_by) {
        return with_items("error", message,
                          {{"file", file_display}, {"referenced by", *referenced_by}, {"fix", fix}});
    }
    return with_items("error", message, {{"file", file_display}, {"fix", fix}});
}

// The count is only worded here; comparing it with the limit is left to the caller.
std::string too_many_records(uint64_t records, std::string_view file_display, std::string_view fix) {
    return file_error(
        fmt::format("the document needs {} records, more than the 65535 a .pdb can hold", records),
        file_display, std::nullopt, fix);
}

std::string start_folder_unreadable(std::string_view folder_display, std::string_view system_error) {
    return file_error(fmt::format("cannot read folder ({})", system_error), folder_display, std::nullopt,
                      "check that the folder of the start page and its subfolders are readable");
}

std::string ixl_unreadable(std::string_view list_display, std::string_view system_error) {
    // "command line" takes the place of a referring file, since the path was given there and not
    // in a page.
    return file_error(fmt::format("cannot read the list ({})", system_error), list_display, "command line",
                      "check the path of the .ixl file and that it is readable");
}

std::string pdb_path_error(std::string_view pdb_display, std::string_view system_error) {
    return file_error(fmt::format("cannot read the document ({})", system_error), pdb_display, "command line",
                      "check the path of the .pdb file");
}

std::string page_unreadable(std::string_view page_display, std::string_view system_error) {
    return file_error(fmt::format("cannot read page ({})", system_error), page_display, std::nullopt,
                      "check that the file exists and is readable, or remove it from the pages to convert");
}

std::string standard_output_lost(std::string_view system_error, std::span<const LeftFile> files) {
    constexpr std::string_view kFix =
        "keep standard output open to the end of the command (a reader that stops early, such as head, "
        "closes it; a full disk refuses it)";
    std::vector<Item> items;
    for (const LeftFile& file : files)
        items.push_back({file.replaced ? "replaced" : "written", file.path_display});
    // Held in a local because the item keeps only a view of it, which with_items reads at the end.
    const std::string fix =
        files.empty() ? std::string(kFix) : fmt::format("{}; the files named are whole", kFix);
    items.push_back({"fix", fix});
    // With no file the text says so and the fix stands alone; one file is worded in the singular,
    // and two give "stopped after writing 2 files".
    const std::string stopped = files.empty() ? "stopped; it wrote no file"
                                : files.size() == 1
                                    ? "stopped after writing 1 file"
                                    : fmt::format("stopped after writing {} files", files.size());
    return with_items(
        "error", fmt::format("standard output cannot be written ({}): the command {}", system_error, stopped),
        items);
}

}  // namespace folvane::diag
