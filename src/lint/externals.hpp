// The checks of the links between the documents of a list: whether each ExternalDocuments
// specification of a document is well written and used, and whether every page and anchor that
// its links reach in another document is among the names that document exports. They run after
// the last document of the list, so that a document written later in the list is found.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diag/diagnostic.hpp"
#include "format/read/exports.hpp"
#include "link/externals.hpp"

namespace folvane::lint::externals {

// One LinkOptions/ExternalDocuments/Specification of a list document, as written (an absent
// part is empty).
using folvane::link::externals::ExternalDocument;

// A link that a specification sends to another document, as the link pass of the session
// captured it.
struct ExternalLink {
    std::string file;     // the linking page's file key
    std::string excerpt;  // the page at the link
    std::string link;     // as written
    std::string page;     // the target page as the engine writes it into the link-name records
    std::string anchor;   // empty when the link has no fragment
    uint32_t line = 1;
    uint32_t column = 1;
    size_t specification = 0;  // the index of the list's ExternalDocuments Specification that matched
};

// What the session of a document recorded of the links its specifications matched.
struct CapturedLinks {
    std::vector<ExternalLink> links;  // in page order
    std::vector<uint64_t> counts;     // per specification
};

// A target of a document's links into another document, as its 04 10 records hold it.
struct Target {
    std::string document;
    std::string page;
    std::string anchor;
};

// Everything the check of one document needs, kept by the run until the last document is done.
struct ExternalsInput {
    std::expected<std::vector<Target>, std::string> targets;  // or why the 04 10 records do not read
    std::string title;
    std::string list;    // the list's path, as shown
    std::string output;  // the folder the other documents are looked for in; empty: the current one
    std::vector<ExternalDocument> specifications;
    CapturedLinks captured;
};

// The exported names of the other documents, for a whole run: the documents the run converted in
// memory under their output paths, and every document read from disk, each read once.
struct ExportsBook {
    folvane_format::read::names::ExportBook converted;
    std::unordered_map<std::string, folvane_format::read::names::ExportedNames> read;  // by path as found
};

// Whether a text can name another document: not empty, ".", "..", nor holding '/', '\', ':' or NUL.
bool is_document_name(std::string_view name);

// L0303 (the page is not exported) or L0304 (the page is, the anchor not) for one target, without
// file or position; `link` is the link as written when one was captured. The document `title`, whose
// link it is, is the diagnostic's document, where a message's "document" item goes.
diag::Diagnostic check_targets(std::string_view title, const Target& target, std::string_view other,
                               bool page_exported, const std::string* link);

// Appends the fields "prefix", "path" and "specification" (counted from 1).
void spec_fields(diag::Diagnostic& d, const ExternalDocument& specification, size_t index);

// The diagnostics of one document, in their order; reads the other documents it needs into the
// book.
std::vector<diag::Diagnostic> check(const ExternalsInput& input, ExportsBook& book);

}  // namespace folvane::lint::externals
