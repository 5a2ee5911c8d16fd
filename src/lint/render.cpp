/*
 * Builds the output lines as strings, appending JSON piece by piece in a fixed key order. Free
 * texts go through one helper that cuts and escapes them, while codes and severities are written
 * whole. The closing lines are worked out from the counters and groups the emitter has gathered
 * for its current document, so they must be rendered before that state is cleared or another
 * document is opened.
 */
#include "lint/render.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/json.hpp"
#include "diag/text.hpp"
#include "lint/codes.hpp"

namespace folvane::lint::render {
namespace {

using diag::Diagnostic;
using diag::Location;

// Every text of a diagnostic is cut to its start and end past the cap (diag::cut_long).
void write_shown(std::string& out, std::string_view text) {
    // The cut comes before the escaping, so it cannot split an escape sequence and leave broken
    // JSON.
    base::json::write_str(out, diag::cut_long(text));
}

// An absent text becomes null, so its key is still present in the line.
void json_opt_str(std::string& out, const std::optional<std::string>& text) {
    if (text) {
        write_shown(out, *text);
    } else {
        out += "null";
    }
}

std::vector<std::string> render_text(const emit::Emitter& e) {
    std::vector<std::string> lines;
    for (const emit::CodeCounter& c : e.code_counters()) {
        if (c.hidden == 0) continue;
        // Worded as a page's cap line is, for the whole document.
        lines.push_back(fmt::format(
            "{}[{}]: \u2026 and {} more {} in this document (the first {} are shown above)",
            diag::severity_word(codes::severity_of(c.code)), c.code, c.hidden, c.code, emit::MAX_PER_CODE));
    }
    // These pointers lead into the emitter's own groups, which must stay unchanged until the lines
    // are built.
    std::vector<const emit::Group*> noted;
    for (const emit::Group& g : e.groups()) {
        if (g.noted) noted.push_back(&g);
    }
    // Largest count first; the stable sort keeps ties in the emitter's order, so counts 5, 9, 5
    // come out as 9, then the first 5, then the second.
    std::stable_sort(noted.begin(), noted.end(), [](const emit::Group* a, const emit::Group* b) {
        return a->occurrences > b->occurrences;
    });
    for (std::size_t i = 0; i < noted.size() && i < emit::MAX_GROUP_LINES; ++i) {
        const emit::Group& g = *noted[i];
        // Escaping is applied to the formatted line, so it covers the file name in the location as
        // well as the signature.
        lines.push_back(diag::escape_controls(
            fmt::format("note[P0009]: {} pages, {} occurrences of {} (first at {})", g.pages, g.occurrences,
                        diag::cut_long(g.signature), diag::location_text(g.first))));
    }
    if (noted.size() > emit::MAX_GROUP_LINES) {
        lines.push_back(
            fmt::format("note[P0009]: \u2026 and {} more grouped defects (see --diagnostics json)",
                        noted.size() - emit::MAX_GROUP_LINES));
    }
    return lines;
}

// Unlike the text form, this writes every noted group, unsorted and without a cap, and the summary
// comes last. The emitter must have a current document, which render checks before calling.
std::vector<std::string> render_json(const emit::Emitter& e) {
    std::vector<std::string> lines;
    const std::string& title = *e.document();
    for (const emit::Group& g : e.groups()) {
        if (g.noted) lines.push_back(json_group(title, g.code, g.signature, g.pages, g.occurrences, g.first));
    }
    std::string s = "{\"type\":\"summary\",\"document\":";
    write_shown(s, title);
    const emit::Counts& n = e.document_counts();
    // The doubled brace is the format library's escape for a single one: it opens the codes
    // object, which is closed after the loop.
    fmt::format_to(std::back_inserter(s), ",\"errors\":{},\"warnings\":{},\"notes\":{},\"codes\":{{",
                   n.errors, n.warnings, n.notes);
    bool first = true;
    for (const emit::CodeCounter& c : e.code_counters()) {
        if (!first) s.push_back(',');
        first = false;
        base::json::write_str(s, c.code);
        fmt::format_to(std::back_inserter(s), ":{}", c.total);
    }
    s.push_back('}');
    // Without a part the key is left out altogether, not written as null.
    if (e.part()) {
        s += ",\"part\":";
        base::json::write_str(s, *e.part());
    }
    s.push_back('}');
    lines.push_back(std::move(s));
    return lines;
}

}  // namespace

void json_location(std::string& out, const std::optional<Location>& location) {
    out += "\"file\":";
    if (location) {
        write_shown(out, location->file);
    } else {
        out += "null";
    }
    // A location may lack a position: then the file is named while line and column are both null.
    // With no location all three are null.
    const std::optional<diag::Position> position = location ? location->position : std::nullopt;
    out += ",\"line\":";
    base::json::write_int(out, position ? std::optional<uint32_t>(position->line) : std::nullopt);
    out += ",\"column\":";
    base::json::write_int(out, position ? std::optional<uint32_t>(position->column) : std::nullopt);
}

void json_text(std::string& out, std::string_view text) {
    write_shown(out, text);
}

// The first brace closes the fields object and the second the line; the flag is of no use here, as
// nothing is added.
std::string json_diagnostic(const Diagnostic& d, const std::optional<std::string>& document) {
    bool fields = false;
    return json_diagnostic_open(d, document, fields) + "}}";
}

std::string json_diagnostic_open(const Diagnostic& d, const std::optional<std::string>& document,
                                 bool& fields) {
    std::string out = "{\"type\":\"diagnostic\",\"code\":";
    base::json::write_str(out, d.code);
    out += ",\"severity\":";
    base::json::write_str(out, diag::severity_word(d.severity));
    out += ",\"message\":";
    write_shown(out, d.message);
    out.push_back(',');
    json_location(out, d.location);
    out += ",\"excerpt\":";
    json_opt_str(out, d.excerpt);
    out += ",\"cause\":";
    json_opt_str(out, d.cause);
    out += ",\"fix\":";
    // A fix that holds a command is written whole: cut, it would not run.
    if (d.fix && d.whole_fix)
        base::json::write_str(out, *d.fix);
    else
        json_opt_str(out, d.fix);
    out += ",\"referenced_by\":";
    if (d.referenced_by) {
        out.push_back('{');
        json_location(out, d.referenced_by);
        out.push_back('}');
    } else {
        out += "null";
    }
    out += ",\"document\":";
    json_opt_str(out, d.document ? d.document : document);
    out += ",\"fields\":{";
    // Shared by the two loops below, so that a comma also separates the last single field from the
    // first list: one of each gives "a":"x","b":["y","z"].
    bool first = true;
    diag::for_each_field(d, [&](std::string_view key, std::string_view value) {
        if (!first) out.push_back(',');
        first = false;
        base::json::write_str(out, key);
        out.push_back(':');
        write_shown(out, value);
    });
    for (const diag::ListField& list : d.lists) {
        if (!first) out.push_back(',');
        first = false;
        base::json::write_str(out, list.key);
        out += ":[";
        // A list without values still writes its key, with an empty array.
        for (size_t k = 0; k < list.values.size(); ++k) {
            if (k > 0) out.push_back(',');
            write_shown(out, list.values[k]);
        }
        out.push_back(']');
    }
    // A caller that adds fields needs this to know whether its first one must be preceded by a
    // comma.
    fields = !first;
    return out;
}

// The location is written without braces of its own, so the format string opens the "first"
// object, and the final pair closes it and then the line.
std::string json_group(std::string_view title, std::string_view code, std::string_view signature,
                       uint64_t pages, uint64_t occurrences, const Location& first) {
    std::string out = "{\"type\":\"group\",\"document\":";
    write_shown(out, title);
    out += ",\"code\":";
    base::json::write_str(out, code);
    out += ",\"signature\":";
    write_shown(out, signature);
    fmt::format_to(std::back_inserter(out), ",\"pages\":{},\"occurrences\":{},\"first\":{{", pages,
                   occurrences);
    json_location(out, first);
    out += "}}";
    return out;
}

std::vector<std::string> render(emit::Emitter& e) {
    if (!e.document()) return {};
    std::vector<std::string> lines = e.json() ? render_json(e) : render_text(e);
    // Cleared only after the lines are built, since they read the document's title and counters. A
    // second call in a row then returns no lines.
    e.clear_document();
    return lines;
}

std::vector<std::string> next_document(emit::Emitter& e, std::string title) {
    // Must come before the new document is opened, or the closing lines would no longer be those
    // of the old one.
    std::vector<std::string> lines = render(e);
    e.open_document(std::move(title));
    return lines;
}

// The title names the document being opened, not the one whose lines are returned; if none was
// open, the text is empty.
std::string render_to_string(emit::Emitter& e, std::string title) {
    std::string out;
    for (const std::string& line : next_document(e, std::move(title))) {
        out += line;
        out.push_back('\n');
    }
    return out;
}

}  // namespace folvane::lint::render
