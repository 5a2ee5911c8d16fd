// The written forms of diagnostics (a text block for a person, one JSON object per line for a
// script) and the closing lines of a document: count lines, group lines and the summary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diagnostic.hpp"
#include "lint/emit.hpp"

namespace folvane::lint::render {

// The body of a location object, without braces: "file", "line" and "column", null where absent.
void json_location(std::string& out, const std::optional<diag::Location>& location);

// One JSON line: type, code, severity, message, file, line, column, excerpt, cause, fix,
// referenced_by, document, fields, in that order. The document is the diagnostic's own when it names
// one, else `document`, the run's.
std::string json_diagnostic(const diag::Diagnostic& diagnostic, const std::optional<std::string>& document);
// The same line up to the end of its last field, without the two braces that close it; `fields`
// tells whether it wrote one. What follows is more fields, then "}}".
std::string json_diagnostic_open(const diag::Diagnostic& diagnostic,
                                 const std::optional<std::string>& document, bool& fields);
// A text as the JSON line writes each text of a diagnostic: cut when long, escaped.
void json_text(std::string& out, std::string_view text);

std::string json_group(std::string_view title, std::string_view code, std::string_view signature,
                       uint64_t pages, uint64_t occurrences, const diag::Location& first);

// The closing lines of the current document (text: count lines, group lines; JSON: group lines and
// the summary), after which the document's state is cleared. Without a current document: nothing.
std::vector<std::string> render(emit::Emitter& emitter);

// Renders the current document, then makes `title` the current one.
std::vector<std::string> next_document(emit::Emitter& emitter, std::string title);

// As next_document, the lines joined into one text, each followed by a line break.
std::string render_to_string(emit::Emitter& emitter, std::string title);

}  // namespace folvane::lint::render
