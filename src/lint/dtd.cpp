/*
 * Answers three questions for the page checks: which HTML 4.01 DTD a DOCTYPE names, which table
 * row an element name has, and whether a DTD declares that row. The template declared_dtd hands
 * declarations to check_doctype until one turns out to be a DOCTYPE, and the status it gets back
 * becomes the Dtd that declares() takes. Element names go through element_row first, since
 * declares() works on places in the table. The data is constant and the functions keep no state,
 * so they can be called in any order.
 */
#include "lint/dtd.hpp"

#include <string>
#include <vector>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "dom/names.hpp"

namespace folvane::lint::dtd {
namespace {

// The table below is positional: the row constants of the header are places in it, so a row added
// or moved shifts those after it, and the constants and ELEMENT_COUNT must follow. Names stay
// lower case and sorted, since the letter index is built on their order.
constexpr Declared A = Declared::All, L = Declared::Loose, F = Declared::FramesetOnly;

// name, declared by, start tag optional, end tag optional, EMPTY, deprecated
constexpr std::array<Element, ELEMENT_COUNT> kElements = {{
    {"a", A, 0, 0, 0, 0},        {"abbr", A, 0, 0, 0, 0},     {"acronym", A, 0, 0, 0, 0},
    {"address", A, 0, 0, 0, 0},  {"applet", L, 0, 0, 0, 1},   {"area", A, 0, 0, 1, 0},
    {"b", A, 0, 0, 0, 0},        {"base", A, 0, 0, 1, 0},     {"basefont", L, 0, 0, 1, 1},
    {"bdo", A, 0, 0, 0, 0},      {"big", A, 0, 0, 0, 0},      {"blockquote", A, 0, 0, 0, 0},
    {"body", A, 1, 1, 0, 0},     {"br", A, 0, 0, 1, 0},       {"button", A, 0, 0, 0, 0},
    {"caption", A, 0, 0, 0, 0},  {"center", L, 0, 0, 0, 1},   {"cite", A, 0, 0, 0, 0},
    {"code", A, 0, 0, 0, 0},     {"col", A, 0, 0, 1, 0},      {"colgroup", A, 0, 1, 0, 0},
    {"dd", A, 0, 1, 0, 0},       {"del", A, 0, 0, 0, 0},      {"dfn", A, 0, 0, 0, 0},
    {"dir", L, 0, 0, 0, 1},      {"div", A, 0, 0, 0, 0},      {"dl", A, 0, 0, 0, 0},
    {"dt", A, 0, 1, 0, 0},       {"em", A, 0, 0, 0, 0},       {"fieldset", A, 0, 0, 0, 0},
    {"font", L, 0, 0, 0, 1},     {"form", A, 0, 0, 0, 0},     {"frame", F, 0, 0, 1, 0},
    {"frameset", F, 0, 0, 0, 0}, {"h1", A, 0, 0, 0, 0},       {"h2", A, 0, 0, 0, 0},
    {"h3", A, 0, 0, 0, 0},       {"h4", A, 0, 0, 0, 0},       {"h5", A, 0, 0, 0, 0},
    {"h6", A, 0, 0, 0, 0},       {"head", A, 1, 1, 0, 0},     {"hr", A, 0, 0, 1, 0},
    {"html", A, 1, 1, 0, 0},     {"i", A, 0, 0, 0, 0},        {"iframe", L, 0, 0, 0, 0},
    {"img", A, 0, 0, 1, 0},      {"input", A, 0, 0, 1, 0},    {"ins", A, 0, 0, 0, 0},
    {"isindex", L, 0, 0, 1, 1},  {"kbd", A, 0, 0, 0, 0},      {"label", A, 0, 0, 0, 0},
    {"legend", A, 0, 0, 0, 0},   {"li", A, 0, 1, 0, 0},       {"link", A, 0, 0, 1, 0},
    {"map", A, 0, 0, 0, 0},      {"menu", L, 0, 0, 0, 1},     {"meta", A, 0, 0, 1, 0},
    {"noframes", F, 0, 0, 0, 0}, {"noscript", A, 0, 0, 0, 0}, {"object", A, 0, 0, 0, 0},
    {"ol", A, 0, 0, 0, 0},       {"optgroup", A, 0, 0, 0, 0}, {"option", A, 0, 1, 0, 0},
    {"p", A, 0, 1, 0, 0},        {"param", A, 0, 0, 1, 0},    {"pre", A, 0, 0, 0, 0},
    {"q", A, 0, 0, 0, 0},        {"s", L, 0, 0, 0, 1},        {"samp", A, 0, 0, 0, 0},
    {"script", A, 0, 0, 0, 0},   {"select", A, 0, 0, 0, 0},   {"small", A, 0, 0, 0, 0},
    {"span", A, 0, 0, 0, 0},     {"strike", L, 0, 0, 0, 1},   {"strong", A, 0, 0, 0, 0},
    {"style", A, 0, 0, 0, 0},    {"sub", A, 0, 0, 0, 0},      {"sup", A, 0, 0, 0, 0},
    {"table", A, 0, 0, 0, 0},    {"tbody", A, 1, 1, 0, 0},    {"td", A, 0, 1, 0, 0},
    {"textarea", A, 0, 0, 0, 0}, {"tfoot", A, 0, 1, 0, 0},    {"th", A, 0, 1, 0, 0},
    {"thead", A, 0, 1, 0, 0},    {"title", A, 0, 0, 0, 0},    {"tr", A, 0, 1, 0, 0},
    {"tt", A, 0, 0, 0, 0},       {"u", L, 0, 0, 0, 1},        {"ul", A, 0, 0, 0, 0},
    {"var", A, 0, 0, 0, 0},
}};

constexpr auto kElementName = [](const Element& e) { return e.name; };
constexpr dom::FirstBytes kElementLetters = dom::first_bytes_by(kElements, kElementName);
// The index gives, by first byte, the place where the names of that letter begin: 0 for 'a', and
// the full count for the byte after 'z'.
static_assert(kElementLetters.start['a'] == 0 && kElementLetters.start['z' + 1] == ELEMENT_COUNT,
              "every name begins with a letter, in order");

// The declaration's characters, each with its place in bytes.
struct Reader {
    std::string_view text;
    size_t at = 0;

    bool done() const { return at >= text.size(); }
    // Tests decoded code points and moves by their whole length, so a white space character of
    // several bytes is passed in one step.
    void skip_white() {
        while (!done()) {
            const auto d = base::utf8::decode(text, at);
            if (!base::utf8::is_white_space(d.code_point)) return;
            at += d.length;
        }
    }
    // Gives an empty view, without moving, at the end or on white space. Callers skip white space
    // first, which is also what makes the loop over the identifier's words advance.
    std::string_view word() {
        const size_t start = at;
        while (!done()) {
            const auto d = base::utf8::decode(text, at);
            if (base::utf8::is_white_space(d.code_point)) break;
            at += d.length;
        }
        return text.substr(start, at - start);
    }
};

}  // namespace

// Copied from a constexpr table, so it is initialised at compile time and ready before any dynamic
// initialiser of another source reads it.
const std::array<Element, ELEMENT_COUNT> ELEMENTS = kElements;

// The 4.0 identifiers share the Dtd of their 4.01 counterparts, so a 4.0 Strict page is judged,
// and named by dtd_name, as HTML 4.01 Strict.
const std::array<PublicId, 6> PUBLIC_IDS = {{
    {"-//W3C//DTD HTML 4.01//EN", Dtd::Strict},
    {"-//W3C//DTD HTML 4.01 Transitional//EN", Dtd::Transitional},
    {"-//W3C//DTD HTML 4.01 Frameset//EN", Dtd::Frameset},
    {"-//W3C//DTD HTML 4.0//EN", Dtd::Strict},
    {"-//W3C//DTD HTML 4.0 Transitional//EN", Dtd::Transitional},
    {"-//W3C//DTD HTML 4.0 Frameset//EN", Dtd::Frameset},
}};

std::string_view dtd_name(Dtd dtd) {
    switch (dtd) {
        case Dtd::Strict:
            return "HTML 4.01 Strict";
        case Dtd::Transitional:
            return "HTML 4.01 Transitional";
        case Dtd::Frameset:
            return "HTML 4.01 Frameset";
    }
    // Reached only by a value that is none of the three enumerators.
    return "HTML 4.01 Transitional";
}

std::optional<Row> element_row(std::string_view name) {
    const uint32_t place = dom::find_folded_by(kElements, kElementLetters, kElementName, name);
    // The lookup counts places from 1 and keeps 0 for "not found": "a" comes back as 1 and becomes
    // row 0.
    if (place == 0) return std::nullopt;
    return static_cast<Row>(place - 1);
}

// `element` must be a row below ELEMENT_COUNT, as element_row gives it; it is not checked here.
// For example iframe (Loose) is refused by Strict alone, and frame (FramesetOnly) is accepted by
// Frameset alone.
bool declares(Dtd dtd, Row element) {
    const Element& e = ELEMENTS[element];
    switch (dtd) {
        case Dtd::Strict:
            return e.declared == Declared::All;
        case Dtd::Transitional:
            // The table marks noframes as FramesetOnly, so without this exception a Transitional
            // page would be refused it.
            return e.declared != Declared::FramesetOnly || element == row::noframes;
        case Dtd::Frameset:
            return true;
    }
    return true;
}

// Judges by the public identifier alone: what follows its closing quote, such as the system
// identifier, is not read.
uint8_t check_doctype(std::string_view declaration) {
    std::string_view text = declaration;
    // Both delimiters are optional, so the declaration may be given with or without them.
    if (text.size() >= 2 && text.starts_with("<!")) text.remove_prefix(2);
    if (!text.empty() && text.back() == '>') text.remove_suffix(1);
    Reader r{text};
    r.skip_white();
    if (!base::ascii::iequal(r.word(), "DOCTYPE")) return kNotDoctype;
    r.skip_white();
    if (!base::ascii::iequal(r.word(), "HTML")) return kOtherDoctype;
    r.skip_white();
    // A word ends at white space only: PUBLIC"-//W3C//DTD with no space before the quote is one
    // word and gives kOtherDoctype.
    if (!base::ascii::iequal(r.word(), "PUBLIC")) return kOtherDoctype;
    r.skip_white();
    // done() has to be asked first, since text[r.at] would read past the end after a bare PUBLIC.
    if (r.done() || (text[r.at] != '"' && text[r.at] != '\'')) return kOtherDoctype;
    const char quote = text[r.at];
    const size_t close = text.find(quote, r.at + 1);
    if (close == std::string_view::npos) return kOtherDoctype;
    // Runs of white space, line breaks included, become one space and the outer ones go, so an
    // identifier broken over two lines still matches its table entry.
    Reader id{text.substr(r.at + 1, close - r.at - 1)};
    std::string normal;
    for (id.skip_white(); !id.done(); id.skip_white()) {
        if (!normal.empty()) normal += ' ';
        normal += id.word();
    }
    // The Dtd values 0, 1 and 2 double as the status, and declared_dtd casts them back; they must
    // stay clear of kNotDoctype and kOtherDoctype.
    for (const PublicId& row : PUBLIC_IDS) {
        if (row.id.size() == normal.size() && base::ascii::iequal(normal, row.id))
            return static_cast<uint8_t>(row.dtd);
    }
    return kOtherDoctype;
}

}  // namespace folvane::lint::dtd
