#include "diag/historic.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace folvane::diag {

std::string with_items(std::string_view severity, std::string_view message, std::span<const Item> items) {
    std::string out = fmt::format("{}: {}", severity, message);
    for (const Item& item : items)
        fmt::format_to(std::back_inserter(out), "\n  {}: {}", item.label, item.value);
    return out;
}

std::string with_items(std::string_view severity, std::string_view message,
                       std::initializer_list<Item> items) {
    return with_items(severity, message, std::span<const Item>(items.begin(), items.size()));
}

std::string shown_character(char32_t c) {
    std::string out = fmt::format("U+{:04X}", static_cast<uint32_t>(c));
    const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    if (!control && !surrogate && c <= 0x10FFFF) {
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

}  // namespace folvane::diag
