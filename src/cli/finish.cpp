/*
 * Turns a converted document into a file on disk, or into an error that says how to split it.
 * name_document fills the name that held_title and name_warning read, so it has to run before
 * finish_document. finish_document refuses what is too large, then makes the folder, writes
 * through the run's journal, and reports last. The advice in a refusal depends on the kind of
 * document: a site is cut into linked documents, a Palm Doc text into separate files.
 */
#include "cli/finish.hpp"

#include <fmt/format.h>

#include "base/folders.hpp"
#include "base/paths.hpp"
#include "base/shell.hpp"
#include "base/timing.hpp"
#include "base/utf8.hpp"
#include "cli/help.hpp"
#include "cli/human_console.hpp"
#include "cli/output_file.hpp"
#include "cli/paths.hpp"
#include "diag/messages.hpp"
#include "diag/text.hpp"
#include "format/pdb.hpp"
#include "format/pdb_parse.hpp"
#include "format/try.hpp"

namespace folvane::cli::session {
namespace {

constexpr uint64_t kMaxRecords = folvane_format::pdb::MAX_RECORDS;

constexpr std::string_view kNameFix =
    "give the document a title that Windows-1252 holds (-t, or the <Title> of its list): the name is "
    "what a handheld lists, and the document's text keeps every character";

// 65534 text records of 4096 bytes after record 0.
constexpr std::string_view kSplitText =
    "split the text into files of at most 256 MiB (a Palm Doc text holds 65534 records of 4096 bytes) and "
    "convert each into a .pdb of its own";
constexpr std::string_view kSplitPages =
    "split the pages into several documents linked with ExternalDocuments (see the .ixl), as zAdozA lists do";

// Builds a command the user can paste, from the output's name and, when known, the start page. For
// site.pdb the list is site_split.ixl, a name of its own so that it does not collide with a
// site.ixl. `records` is a divisor below and must not be zero.
std::string split_advice(uint64_t records, std::string_view output,
                         const std::optional<std::string>& start_page) {
    const std::string name = base::utf8::decode_lossy(base::paths::file_stem(output));
    const std::string list_name = name + "_split.ixl";
    std::string start_argument = "<index.htm>";
    std::string list_path = list_name;
    // Without a start page the placeholder and the bare list name stay. With one, its path is made
    // absolute before the folder is taken, so that even a bare index.htm gives the list a folder.
    if (start_page) {
        start_argument = base::shell_quoted(display_path(*start_page));
        const std::string folder = base::paths::parent(absolute_path(*start_page)).value_or(std::string());
        list_path = display_path(base::paths::join(folder, list_name));
    }
    // The threshold shrinks as the count grows, and is cut down to whole thousands: 65536 records
    // give 54931, then 54000; 80000 give 45000. Past 3600000 records the quotient is under 1000
    // and would be cut to 0, so 1000 is the floor.
    uint64_t maximum = 3600000000ULL / records;
    maximum -= maximum % 1000;
    if (maximum < 1000) maximum = 1000;
    return fmt::format(
        "split the site into several documents: run `folvane-builder init {} --name {} --max-records {} -o "
        "{}` "
        "(a value under the {} default; if init already wrote sommaire.htm, bookmarks.htm or "
        "sommaire_part_<k>.htm beside "
        "the start page, add --force: they are regenerated, and the list named by -o stays separate from "
        "yours) and "
        "convert the new list {}: it writes {}, {}_part_2, {}_part_3\u2026 one group of folders each, linked "
        "to one "
        "another; or split the .ixl by hand the same way: one <zAdozADocument> per group of folders, each "
        "with "
        "<Targets><Export value=\"all\"/>, and in its <LinkOptions><ExternalDocuments> one <Specification> "
        "per folder of "
        "the other documents (<Path> = the name of that document, <Prefix> = the folder from the start "
        "page's folder, "
        "followed by /, <KeepPrefix value=\"yes\"/>, <Lookup value=\"ByName\"/>); then copy all the .pdb "
        "files together "
        "to the device",
        start_argument, base::shell_quoted(name), maximum, base::shell_quoted(list_path),
        kInitDefaultMaxRecords, list_name, name, name, name);
}

}  // namespace

// The name is computed before the title is moved away. The count is added to, not set: a second
// call would count the name's lost characters twice, and a count of the text's assigned afterwards
// would erase them.
void name_document(ConvertedFile& document, std::string title) {
    document.name = folvane_format::pdb::database_name(title);
    document.title = std::move(title);
    document.characters_replaced += document.name.not_held;
}

std::string held_title(const ConvertedFile& document) {
    // Decoded from the name's field, not copied from `title`, so it shows what the name really
    // kept.
    return folvane_format::pdb::title_of(document.name.field);
}

std::optional<diag::Diagnostic> name_warning(const ConvertedFile& document) {
    const folvane_format::pdb::DatabaseName& name = document.name;
    if (!name.first_not_held) return std::nullopt;
    diag::Diagnostic d = diag::Diagnostic::of(
        "P0027", fmt::format("the document's name cannot hold {} {} of its title", name.not_held,
                             name.not_held == 1 ? "character" : "characters"));
    d.set_field("title", document.title);
    d.set_field("name", held_title(document));
    d.cause = "a Palm database's name is in Windows-1252; the first: " +
              diag::shown_character(*name.first_not_held);
    d.fix = std::string(kNameFix);
    return d;
}

// The advice is built only past the limit, where the count cannot be the zero that its division
// does not allow.
std::expected<void, diag::Message> record_limit(uint64_t records, std::string_view output,
                                                const std::optional<std::string>& start_page) {
    if (records <= kMaxRecords) return {};
    return std::unexpected(
        diag::too_many_records(records, display_path(output), split_advice(records, output, start_page)));
}

diag::Message past_4_gib(std::string_view output, bool palm_doc) {
    return diag::file_error("E0017", "the document's data ends past the 4 GiB a .pdb can address",
                            display_path(output), std::nullopt,
                            palm_doc ? std::string(kSplitText) : std::string(kSplitPages));
}

// The order of the tests picks the message. A Palm Doc over the limit is answered first, so
// record_limit, whose advice is for sites, sees only counts that pass for that format. The write
// error comes last and matters only when the document's own count fits.
std::expected<void, diag::Message> fits_a_pdb(std::string_view output, const ConvertedFile& document,
                                              const Options& options,
                                              const std::optional<std::string>& start_page) {
    using WriteReason = folvane_format::pdb::WriteError::Reason;
    // A Palm Doc text is one text, not a site: what splits a site does not apply to it.
    if (options.format_doc && document.records > kMaxRecords)
        return std::unexpected(
            diag::too_many_records(document.records, display_path(output), std::string(kSplitText)));
    FOLVANE_TRY(record_limit(document.records, output, start_page));
    if (document.write_error) {
        // The count shown here is the writer's, not the document's. A reason other than
        // TooManyRecords falls through to the 4 GiB message.
        if (document.write_error->reason == WriteReason::TooManyRecords)
            return std::unexpected(diag::too_many_records(
                document.write_error->records, display_path(output),
                options.format_doc ? std::string(kSplitText)
                                   : split_advice(document.write_error->records, output, start_page)));
        return std::unexpected(past_4_gib(output, options.format_doc));
    }
    return {};
}

std::expected<void, diag::Message> finish_document(std::string_view output, const ConvertedFile& document,
                                                   const Options& options, base::output::Journal& journal,
                                                   const std::optional<std::string>& start_page,
                                                   RunOutput& run_output, base::Console& console) {
    // Tested before the disk is touched: a document that cannot fit leaves no folder behind.
    FOLVANE_TRY(fits_a_pdb(output, document, options, start_page));
    // The run's journal takes the folders made here away again when the document is not written
    // into them.
    if (const auto folder = base::paths::parent(output); folder && !folder->empty())
        if (auto made = base::folders::create_noting(journal, *folder); !made)
            return std::unexpected(folder_not_made(*folder, made.error()));
    FOLVANE_TRY(check_output_path(output, options.force));

    const std::string writing = fmt::format("writing {}", base::paths::display_form(output));
    run_output(progress::Step{writing});
    {
        base::TimingSpan span(base::Phase::Write);
        FOLVANE_TRY(cli::write_output_file(journal, output, document.bytes.pieces(), options.force));
    }
    const std::string shown = base::paths::display_form(output);
    run_output(progress::Done{document.bytes.size(), shown});
    // Quiet alone silences the warning, but JSON diagnostics still carry it when both options are
    // set.
    if (!options.quiet || options.diagnostics_json)
        if (const std::optional<diag::Diagnostic> warning = name_warning(document))
            run_output(progress::DiagnosticEvent{*warning});
    if (!options.quiet && !options.diagnostics_json) {
        // Carries its own comma and space, so that without blocks the line closes up: "5 pages, 12
        // blocks, 30 links" or "5 pages, 30 links".
        const std::string blocks = document.blocks ? fmt::format("{} blocks, ", *document.blocks) : "";
        HumanConsole human(options, console);
        base::write_out_or_stop(
            human,
            fmt::format("Title: {}\nWrote {}: {} bytes, {} records ({} pages, {}{} links, {} format, {})\n",
                        diag::shown_text(held_title(document)), diag::shown_text(shown),
                        document.bytes.size(), document.records, document.pages, blocks, document.links,
                        options.format_doc ? "Palm Doc" : "dIzev", document.charset));
    }
    return {};
}

}  // namespace folvane::cli::session
