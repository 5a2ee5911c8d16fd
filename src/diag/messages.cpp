/*
 * Builds the ready-made messages for files and folders that cannot be read, for a document with
 * too many records and for a lost standard output. The file failures all go through `file_error`,
 * which puts the file first, then what refers to it, then the fix. Where the failure comes as a
 * `FileError`, its text goes into the words in brackets and its own fix, when it has one, replaces
 * the general advice given here. The display strings are taken by value and moved into the
 * message.
 */
#include "diag/messages.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/utf8.hpp"
#include "diag/text.hpp"
#include "format/pdb.hpp"

namespace folvane::diag {

// The number has at least four hex digits: 0x41 gives U+0041 "A", and 0x1F600 keeps its five
// digits.
std::string shown_character(char32_t c) {
    std::string out = fmt::format("U+{:04X}", static_cast<uint32_t>(c));
    // A surrogate or a value above 0x10FFFF has no UTF-8 form, so appending it would spoil the
    // output text; such a value is shown by its number alone, as is one that `shown_escaped` picks
    // out.
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    if (!shown_escaped(c) && !surrogate && c <= 0x10FFFF) {
        out += " \"";
        base::utf8::append(out, c);
        out += '"';
    }
    return out;
}

Message file_error(std::string_view code, std::string words, std::string file_display,
                   std::optional<std::string> referenced_by, std::string fix) {
    Message m = Message::of(code, std::move(words));
    m.file(std::move(file_display));
    // Without a referrer the item is left out, not written empty.
    if (referenced_by) m.item("referenced by", std::move(*referenced_by));
    return std::move(m.fix(std::move(fix)));
}

Message file_error(std::string_view code, std::string words, std::string file_display, Location referenced_by,
                   std::string fix) {
    Message m = Message::of(code, std::move(words));
    m.file(std::move(file_display));
    m.referenced_by(std::move(referenced_by.file), referenced_by.position);
    return std::move(m.fix(std::move(fix)));
}

Message too_many_records(uint64_t records, std::string file_display, std::string fix) {
    return file_error("E0016",
                      fmt::format("the document needs {} records, more than the {} a .pdb can hold", records,
                                  folvane_format::pdb::MAX_RECORDS),
                      std::move(file_display), std::nullopt, std::move(fix));
}

namespace {

// The failure's own fix where it has one, else the message's.
std::string fix_of(const base::paths::FileError& error, std::string_view otherwise) {
    // An empty string means that the failure has no advice of its own.
    std::string own = error.fix();
    return own.empty() ? std::string(otherwise) : own;
}

}  // namespace

Message start_folder_unreadable(std::string folder_display, const base::paths::FileError& error) {
    return file_error(
        "E0040", fmt::format("cannot read folder ({})", error.text()), std::move(folder_display),
        std::nullopt,
        fix_of(error, "check that the folder of the start page and its subfolders are readable"));
}

Message ixl_unreadable(std::string list_display, const base::paths::FileError& error) {
    return file_error("E0009", fmt::format("cannot read the list ({})", error.text()),
                      std::move(list_display), "command line",
                      fix_of(error, "check the path of the .ixl file and that it is readable"));
}

Message pdb_path_error(std::string pdb_display, const base::paths::FileError& error) {
    return file_error("E0036", fmt::format("cannot read the document ({})", error.text()),
                      std::move(pdb_display), "command line",
                      fix_of(error, "check the path of the .pdb file"));
}

// For a reason given as plain text: there is no failure to ask for a fix, so the advice is fixed.
// The code and the opening words match the overload above.
Message pdb_path_error(std::string pdb_display, std::string_view reason) {
    return file_error("E0036", fmt::format("cannot read the document ({})", reason), std::move(pdb_display),
                      "command line", "check the path of the .pdb file");
}

Message page_unreadable(std::string page_display, const base::paths::FileError& error) {
    return file_error(
        "E0007", fmt::format("cannot read page ({})", error.text()), std::move(page_display), std::nullopt,
        fix_of(error, "check that the file exists and is readable, or remove it from the pages to convert"));
}

// The labels returned are of role List, so several files in one state become values of one array
// in the JSON form, in the order they are added. `written` leaves the switch for the last return,
// which also gives an answer for a value outside the enumerators.
Item left_item(const LeftFile& file) {
    using State = base::output::WrittenFile::State;
    switch (file.state) {
        case State::written:
            break;
        case State::replaced:
            return {"replaced", file.path_display};
        case State::put_back:
            return {"put back", file.path_display};
        case State::kept_aside:
            return {"kept aside", file.path_display};
    }
    return {"written", file.path_display};
}

Message standard_output_lost(std::string_view system_error, std::span<const LeftFile> files,
                             size_t taken_back) {
    constexpr std::string_view kFix =
        "keep standard output open to the end of the command (a reader that stops early, such as head, "
        "closes it; a full disk refuses it)";
    using State = base::output::WrittenFile::State;
    // Only written and replaced files count as staying; one put back or kept aside does not.
    const auto staying = static_cast<size_t>(std::count_if(files.begin(), files.end(), [](const LeftFile& f) {
        return f.state == State::written || f.state == State::replaced;
    }));
    // The order of the tests matters: with no files and nothing taken back, `staying` is 0 too, so
    // that case must come first. No files with `taken_back` 2 gives "what it wrote is taken back";
    // two replaced and one put back give "after writing 2 files".
    const std::string stopped = files.empty() && taken_back == 0 ? "stopped; it wrote no file"
                                : staying == 0                   ? "stopped; what it wrote is taken back"
                                : staying == 1                   ? "stopped after writing 1 file"
                                               : fmt::format("stopped after writing {} files", staying);
    Message m = Message::of("E0035", fmt::format("standard output cannot be written ({}): the command {}",
                                                 system_error, stopped));
    // Every file is named, also those the count leaves out, so the items can outnumber the files
    // in the words.
    for (const LeftFile& file : files) m.items.push_back(left_item(file));
    return std::move(
        m.fix(staying == 0 ? std::string(kFix) : fmt::format("{}; the files named are whole", kFix)));
}

}  // namespace folvane::diag
