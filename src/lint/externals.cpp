/*
 * Checks the links from one converted document to other documents and returns what it finds as
 * diagnostics. Each specification is judged on its own first. The targets are then taken one
 * document at a time: that document is located, its exported names are read, and each target is
 * looked up among them. The captured links, grouped by target, decide whether a finding is placed
 * at the links themselves or on the list. The caller's ExportsBook supplies the documents
 * converted in memory and keeps what was read from files, so a later check with the same book uses
 * it again.
 */
#include "lint/externals.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "base/ascii.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "link/url.hpp"

namespace folvane::lint::externals {
namespace {

namespace names = folvane_format::read::names;
using base::utf8::decode_lossy;

// The key under which the other document exports a page: the page key the engine makes of it,
// in ASCII lower case. None past the engine's bound: such a page is never exported.
std::optional<std::string> export_key(std::string_view page) {
    // A page that already has a scheme keeps it in its key; the prefix added and cut off below is
    // for names without one.
    if (link::scheme_index(page).length != 0) {
        auto key = link::normalise_file_name(page);
        if (!key) return std::nullopt;
        return base::ascii::lowered(std::move(*key));
    }
    auto key = link::normalise_file_name(std::string("file://").append(page));
    if (!key || key->size() < 7) return std::nullopt;
    return base::ascii::lowered(key->substr(7));
}

// An empty folder gets the key of ".", so an empty output folder and a path without a parent
// compare as the same place in find_document.
std::string folder_key(std::string_view folder) {
    return names::path_key(folder.empty() ? "." : folder);
}

std::string shown_folder(std::string_view folder) {
    return folder.empty() ? std::string(".") : base::paths::display_form(folder);
}

// Places the finding on the list file, for problems that have no captured link to point at. The
// diagnostic is taken by value, so callers hand theirs over with std::move.
diag::Diagnostic on_list(diag::Diagnostic d, const ExternalsInput& input) {
    d.at(input.list);
    return d;
}

// Builds the L0302 of one specification. The index counts from 0 and is shown from 1, so index 0
// reads "specification 1". Prefix and Path are decoded for display here, while the tests in
// judge_specification look at the raw bytes of the Prefix.
diag::Diagnostic malformed(const ExternalsInput& input, const ExternalDocument& s, size_t index,
                           std::string_view cause, std::string_view fix) {
    diag::Diagnostic d = diag::Diagnostic::of(
        "L0302",
        fmt::format("the ExternalDocuments specification {} (Prefix '{}', Path '{}') of the document '{}' "
                    "is malformed",
                    index + 1, decode_lossy(s.prefix), decode_lossy(s.path), input.title));
    spec_fields(d, s, index);
    d.cause = std::string(cause);
    d.fix = std::string(fix);
    return on_list(std::move(d), input);
}

// The rules of one ExternalDocuments Specification element of the list, first that applies:
// L0302 for a malformed one, L0301 for one that no link matched.
std::optional<diag::Diagnostic> judge_specification(const ExternalsInput& input, size_t index) {
    // The index must be below the number of specifications, as it is not checked here; the loop in
    // check keeps to that.
    const ExternalDocument& s = input.specifications[index];
    const std::string_view prefix = s.prefix;
    // This test has to stay ahead of those that call prefix.front(), which is undefined on an
    // empty string.
    if (prefix.empty())
        return malformed(input, s, index, "it has no Prefix: FUN_1000e170 skips it, no link ever matches it",
                         "give the Prefix the links to the other document start with");
    if (s.path.empty())
        return malformed(input, s, index, "it has no Path: FUN_1000e170 skips it, no link ever matches it",
                         "give as Path the name of the other document (its .pdb file without the extension)");
    // A backslash in first place is reported here, with the advice on leading characters; the next
    // test therefore concerns one further in, as in "sub\page".
    if (prefix.front() == '.' || prefix.front() == '/' || prefix.front() == '\\')
        return malformed(
            input, s, index,
            "the Prefix starts with '.', '/' or '\\': FUN_1000e170 skips these bytes at the start of the "
            "link, never of the prefix, so no link matches it",
            "write the Prefix without its leading './', '../' or '/' (for example sub/ rather than "
            "./sub/)");
    if (prefix.find('\\') != std::string_view::npos)
        return malformed(
            input, s, index,
            "the Prefix holds a '\\': the link is matched after its cleanup, which writes '\\' as '/' "
            "(FUN_1001d630), so no link matches it",
            "write '/' in the Prefix");
    // Not the control characters of the console: the bytes the link's cleanup drops, the C0 controls,
    // whatever charset the Prefix is in.
    const bool control = std::any_of(prefix.begin(), prefix.end(), [](char c) {
        return base::utf8::is_c0_control(static_cast<uint8_t>(c));
    });
    // A space counts at the start alone, a control character anywhere: " docs/" and a Prefix with
    // a tab in its middle are reported, "my docs/" passes.
    if (prefix.front() == ' ' || control)
        return malformed(
            input, s, index,
            "the Prefix starts with a space or holds a control character: the cleanup of the link drops "
            "its leading spaces, tabs and line breaks before matching (FUN_1001d630)",
            "write the Prefix as the links write it, without leading space nor control character");
    const std::string path = decode_lossy(s.path);
    // is_document_name accepts "other.pdb", since a dot inside a name is allowed, so the extension
    // needs its own test. It is made on a lower-cased copy, which also catches "Other.PDB".
    if (!is_document_name(path) || base::ascii::lowered(path).ends_with(".pdb"))
        return malformed(
            input, s, index,
            "the Path is not a document name: the reader looks for <Path>.pdb next to this document, so "
            "a folder, a drive or a .pdb extension in it leads nowhere",
            "give as Path the name of the other document, its .pdb file without the folder and without "
            "the extension");
    // The counts run parallel to the specifications, and an index past their end is taken as no
    // match. With counts {2, 0} and three specifications, the first returns here and the other two
    // get L0301.
    if (index < input.captured.counts.size() && input.captured.counts[index] != 0) return std::nullopt;
    diag::Diagnostic d = diag::Diagnostic::of(
        "L0301",
        fmt::format("the ExternalDocuments specification {} (Prefix '{}', Path '{}') of the document '{}' "
                    "is never applied: no link of its pages starts with the prefix",
                    index + 1, decode_lossy(s.prefix), path, input.title));
    spec_fields(d, s, index);
    d.cause =
        "FUN_1000e170 matches the prefix, A-Z folded, against the start of each href of an <a> (its leading "
        "'.', '/' "
        "and '\\' skipped), the first specification of the list that matches winning: no link matched this "
        "one";
    d.fix =
        "nothing if no page links there; else write the Prefix as the links start (a relative link from the "
        "pages), or remove the specification";
    return on_list(std::move(d), input);
}

// Where the other document is: a document of the run converted in memory into the output folder,
// else its file there, written in any letter case.
std::optional<std::string> find_document(const ExternalsInput& input, std::string_view name,
                                         const ExportsBook& book) {
    // The ".pdb" is added before lower-casing, so the comparisons below are made on whole file
    // names, with both sides folded.
    const std::string wanted = base::paths::lower_case(std::string(name) + ".pdb");
    const std::string folder = folder_key(input.output);
    // Documents of this run are searched before the disk, so a file left there by an earlier
    // conversion does not hide the new result. The path is returned as the book spells it, because
    // exports_of looks it up under that string.
    for (const std::string& path : book.converted.order()) {
        const std::optional<std::string> parent = base::paths::parent(path);
        if (folder_key(parent.value_or(".")) == folder &&
            base::paths::lower_case(base::paths::file_name(path)) == wanted)
            return path;
    }
    // The exact spelling is tried before the folder is scanned: where "Other.pdb" and "other.pdb"
    // can exist side by side, the one written as in the Path wins. A folder of that name does not
    // count.
    const std::string exact = base::paths::join(input.output, std::string(name) + ".pdb");
    if (base::paths::exists(exact) && !base::paths::is_folder(exact)) return exact;
    auto entries = base::paths::list_folder(input.output.empty() ? "." : input.output);
    // A folder that cannot be listed ends like a missing document, so judge_document reports L0305
    // for both.
    if (!entries) return std::nullopt;
    for (const base::paths::FolderEntry& e : *entries)
        if (!e.is_folder && base::paths::lower_case(e.name) == wanted)
            return base::paths::child(input.output, e.name);
    return std::nullopt;
}

// Returns the names from the book, reading the file on the first request alone. The reference
// points into the book, which must outlive its use.
const names::ExportedNames& exports_of(const std::string& path, ExportsBook& book) {
    if (const names::ExportedNames* known = book.converted.find(path)) return *known;
    if (auto it = book.read.find(path); it != book.read.end()) return it->second;
    // Only a regular file is read: a FIFO or a device behind the name is a document that cannot be read.
    auto bytes = base::paths::read_regular_file(path);
    // A failed read becomes an Unreadable value with the error text and is stored like a good
    // result, so the file is not tried again with this book.
    names::ExportedNames found =
        bytes ? names::lowercase_set(*bytes) : names::Unreadable{bytes.error().text()};
    return book.read.emplace(path, std::move(found)).first->second;
}

// Builds a finding about another document as a whole rather than one target, hence its place on
// the list and the single "other" field.
diag::Diagnostic about_other(const char* code, std::string message, std::string other, std::string cause,
                             std::string fix, const ExternalsInput& input) {
    diag::Diagnostic d = diag::Diagnostic::of(code, std::move(message));
    d.set_field("other", std::move(other));
    d.cause = std::move(cause);
    d.fix = std::move(fix);
    return on_list(std::move(d), input);
}

using GroupKey = std::tuple<std::string, std::string, std::string>;  // (Path, page, anchor)

}  // namespace

// Accepts a bare name that can be joined to the output folder without leading out of it: no
// separator, drive colon or NUL, and neither "." nor "..".
bool is_document_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The length 4 is given because the set ends in a NUL, which a string_view built from the
    // literal alone would leave out.
    return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

void spec_fields(diag::Diagnostic& d, const ExternalDocument& specification, size_t index) {
    d.set_field("prefix", decode_lossy(specification.prefix));
    d.set_field("path", decode_lossy(specification.path));
    d.set_field("specification", std::to_string(index + 1));
}

// Words the finding for a target already known not to be reached; it makes no lookup itself. With
// page_exported the anchor is at fault (L0304), otherwise the page (L0303). A null link means that
// no captured link leads to the target, and the "link" field is then left out. The caller sets the
// position.
diag::Diagnostic check_targets(std::string_view title, const Target& target, std::string_view other,
                               bool page_exported, const std::string* link) {
    const std::string name = decode_lossy(target.document);
    const std::string page = decode_lossy(target.page);
    const std::string anchor = decode_lossy(target.anchor);
    diag::Diagnostic d;
    if (page_exported) {
        d = diag::Diagnostic::of(
            "L0304",
            fmt::format("the anchor '#{}' of the page '{}' is not exported by '{}'", anchor, page, name));
        d.cause = fmt::format(
            "{} exports the page {} but no anchor '{}' in it (names compared byte for byte, letter "
            "case included): the link reaches the top of the page at best",
            other, page, anchor);
        d.fix = fmt::format(
            "add id=\"{0}\" (or <a name=\"{0}\">) to the page of '{1}' the link must reach and convert "
            "it again, or correct the fragment of the link",
            anchor, name);
    } else {
        d = diag::Diagnostic::of("L0303", fmt::format("the page '{}' is not exported by '{}'", page, name));
        d.cause = fmt::format(
            "{} exports no page named {} (its names are relative to its own start page): the link "
            "leads nowhere in it",
            other, page);
        d.fix = fmt::format(
            "correct the link or the Prefix of its specification so that the page is the one '{0}' "
            "holds, or add the page to the sources of '{0}'",
            name);
    }
    // The shared fields are set after the branches, since each branch assigns d as a whole and
    // would overwrite anything set earlier.
    d.document = std::string(title);
    if (link) d.set_field("link", *link);
    d.set_field("other", std::string(other));
    d.set_field("page", page);
    if (page_exported) d.set_field("anchor", anchor);
    return d;
}

namespace {

using Groups = std::map<GroupKey, std::vector<const ExternalLink*>>;

// The captured links to each target, as the diagnostics on a target are told at each link to it.
Groups groups_of(const ExternalsInput& input) {
    Groups groups;
    for (const ExternalLink& link : input.captured.links) {
        // A link whose specification index is out of range has no Path to form a key with, so it
        // joins no group.
        if (link.specification >= input.specifications.size()) continue;
        // The key holds the raw Path, page and anchor, which must equal a Target's three strings
        // byte for byte for judge_targets to find the group. The stored pointers refer to
        // input.captured.links, so the input must stay unchanged while the groups are in use.
        groups[{input.specifications[link.specification].path, link.page, link.anchor}].push_back(&link);
    }
    return groups;
}

// The targets of `document` that its exported names do not reach, told at each link to them.
void judge_targets(const ExternalsInput& input, const Groups& groups, const std::string& document,
                   const std::string& other, const names::ExportMap& map,
                   std::vector<diag::Diagnostic>& out) {
    // Dereferenced without a test: check returns before this point when the targets hold an error.
    const std::vector<Target>& targets = *input.targets;
    for (const Target& t : targets) {
        if (t.document != document) continue;
        const std::optional<std::string> key = export_key(t.page);
        // A page without a key counts as not found, which leads to L0303. The page is looked up in
        // lower case, while the anchor is compared as written.
        const auto page = key ? map.find(*key) : map.end();
        // An exported page holds the empty leaf name: a link without fragment reaches it.
        if (page != map.end() && page->second.contains(t.anchor)) continue;
        // Chooses between the two codes. If the page exports "" and "intro", the anchor "setup"
        // gives L0304. A page that is absent, or one that lacks the empty name, gives L0303.
        const bool page_exported = !t.anchor.empty() && page != map.end() && page->second.contains("");
        const auto group = groups.find({t.document, t.page, t.anchor});
        // With no captured link there is no page position to give, so the target is reported once,
        // on the list.
        if (group == groups.end()) {
            out.push_back(on_list(check_targets(input.title, t, other, page_exported, nullptr), input));
            continue;
        }
        // Three links to the same unreached target give three findings, each with the position and
        // excerpt of its own link.
        for (const ExternalLink* link : group->second) {
            diag::Diagnostic d = check_targets(input.title, t, other, page_exported, &link->link);
            d.at(link->file, diag::Position{link->line, link->column});
            d.excerpt = link->excerpt;
            out.push_back(std::move(d));
        }
    }
}

// The links to one other document: that document found and read, then its targets judged.
void judge_document(const ExternalsInput& input, ExportsBook& book, const Groups& groups,
                    const std::string& document, std::vector<diag::Diagnostic>& out) {
    const std::vector<Target>& targets = *input.targets;
    const std::string name = decode_lossy(document);
    if (!is_document_name(name)) return;  // its specification has its L0302 already
    size_t n = 0;
    // Counts entries of the target list, not links, and compares the raw name; the decoded one
    // serves for messages and for the file search.
    for (const Target& t : targets)
        if (t.document == document) ++n;
    const std::optional<std::string> found = find_document(input, name, book);
    if (!found) {
        const std::string other = base::paths::display_form(base::paths::join(input.output, name + ".pdb"));
        out.push_back(about_other(
            "L0305",
            fmt::format(
                "the other document '{}' that '{}' links to is not in the output folder: its {} targets "
                "are not checked",
                name, input.title, n),
            other,
            fmt::format("no {}.pdb in {}: it is written by another list, or later", name,
                        shown_folder(input.output)),
            fmt::format("convert '{}' into the same folder, then convert again to check the links to it",
                        name),
            input));
        return;
    }
    const std::string other = base::paths::display_form(*found);
    const names::ExportedNames& exported = exports_of(*found, book);
    if (const auto* unreadable = std::get_if<names::Unreadable>(&exported)) {
        out.push_back(about_other(
            "L0306",
            fmt::format(
                "the other document '{}' that '{}' links to cannot be read: its targets are not checked",
                name, input.title),
            other, unreadable->message,
            fmt::format(
                "convert '{}' again into the output folder (an dIzev .pdb written by zAdozA or Folvane "
                "Builder)",
                name),
            input));
        return;
    }
    // One finding stands for all targets of the document here, instead of one for each of them.
    if (std::holds_alternative<names::NoExportRecord>(exported)) {
        out.push_back(about_other(
            "L0306",
            fmt::format(
                "the other document '{}' that '{}' links to exports no name: none of its {} targets can "
                "be reached",
                name, input.title, n),
            other,
            "it has no 04 0f record: a link of another document reaches a page or an anchor only by the "
            "names the "
            "document exports",
            fmt::format(
                "convert '{}' with <Targets><Export value=\"all\"/></Targets> in its entry of the list",
                name),
            input));
        return;
    }
    // The other two outcomes have returned above, so the names are an ExportMap here; std::get
    // would throw on another alternative. A new alternative needs its own branch before this line.
    judge_targets(input, groups, document, other, std::get<names::ExportMap>(exported), out);
}

}  // namespace

// Findings come in a fixed order: specifications as listed, then targets document by document. The
// book is changed by the call, as files read on the way are added to it.
std::vector<diag::Diagnostic> check(const ExternalsInput& input, ExportsBook& book) {
    std::vector<diag::Diagnostic> out;
    for (size_t i = 0; i < input.specifications.size(); ++i)
        if (auto d = judge_specification(input, i)) out.push_back(std::move(*d));

    // This comes after the specifications are judged, so their findings are still returned when
    // the targets could not be read.
    if (!input.targets) {
        diag::Diagnostic d = diag::Diagnostic::of(
            "L0306",
            fmt::format("the links of '{}' to other documents cannot be judged: its own 04 10 records do "
                        "not read",
                        input.title));
        d.cause = input.targets.error();
        d.fix = "convert the document again; report the defect if it stays";
        out.push_back(on_list(std::move(d), input));
        return out;
    }
    const Groups groups = groups_of(input);
    // A vector with a linear search keeps the order of first appearance, which a sorted set would
    // lose: targets in B, A, B give B, then A, each judged once.
    std::vector<std::string> documents;  // in the order of their first target
    for (const Target& t : *input.targets)
        if (std::find(documents.begin(), documents.end(), t.document) == documents.end())
            documents.push_back(t.document);
    for (const std::string& document : documents) judge_document(input, book, groups, document, out);
    return out;
}

}  // namespace folvane::lint::externals
