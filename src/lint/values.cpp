/*
 * Judges the attribute values of a page's start tags against the forms HTML 4.01 gives them and
 * reports duplicate ids and anchor names. The pass hands each complete start tag of a declared
 * element to check_values, which drops the attributes that cannot or need not be judged and asks
 * rule_of for the rule of the rest. That rule comes from a table sorted by attribute name, or from
 * element_rule where the element decides. A judge function then compares the trimmed value and
 * pushes a diagnostic with a suggested fix. The map of ids is shared by the tags of one page, so
 * they must come in page order for the first use to be the one cited.
 */
#include "lint/values.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "lint/attrs.hpp"
#include "lint/nest.hpp"

namespace folvane::lint::attrs {
namespace {

// Limit for values quoted inside messages, counted in Unicode scalars and not bytes; the "value"
// field of a diagnostic still carries the value in full.
constexpr std::size_t kShownCharacters = 40;

using base::ascii::is_digit;
using base::ascii::is_html_space;
using base::ascii::is_letter;

// The empty string fails, and so do "-1", "+3" and "1.5". No magnitude is checked: a run of digits
// of any length passes, and nothing is converted to an integer that could overflow.
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), is_digit<char>);
}
// True for an empty string, so callers must test the length first, as judge_colour does.
bool all_hex(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return base::ascii::is_hex_digit(c); });
}

// The wording serves twice: as the "expected" field and inside the sentence "write ... as ..." of
// the general fix in judge_numeric, so it must read well after "as".
std::string_view expected_text(NumericType type) {
    switch (type) {
        case NumericType::Number:
            return "a number: digits only (\"3\")";
        case NumericType::Pixels:
            return "a number of pixels: digits only (\"2\")";
        case NumericType::Length:
            return "a number of pixels (\"50\") or a percentage (\"50%\")";
        case NumericType::MultiLength:
            return "a number of pixels (\"50\"), a percentage (\"50%\") or a relative length (\"2*\")";
        case NumericType::MultiLengths:
            return "lengths separated by commas, each a number of pixels (\"50\"), a percentage (\"50%\") or "
                   "a "
                   "relative length (\"2*\")";
    }
    // Reached only for a value outside the enumerators; Judged::push leaves out the "expected"
    // field when the text is empty.
    return {};
}

// States in words what is_name_token accepts; the two have to change together.
constexpr std::string_view kNameTokenExpected =
    "an ID or NAME token: a letter (A-Z, a-z), then letters, digits, '-', '_', ':' or '.'";
// Repeats the names of kColourNames by hand, so a change to one list needs the same change in the
// other.
constexpr std::string_view kColourExpected =
    "#rrggbb (six hexadecimal digits) or one of the 16 names: black, silver, gray, white, maroon, red, "
    "purple, "
    "fuchsia, green, lime, olive, yellow, navy, blue, teal, aqua";
constexpr std::array<std::string_view, 16> kColourNames{
    "black", "silver", "gray",  "white",  "maroon", "red",  "purple", "fuchsia",
    "green", "lime",   "olive", "yellow", "navy",   "blue", "teal",   "aqua"};

// The enumerations of HTML 4.01, words in the order of the DTD.
using Words = std::span<const std::string_view>;
// In this list and those below, the first word matters beyond its place in the DTD:
// judge_enumeration offers words.front() as the suggested value, so no list may be empty.
constexpr std::array<std::string_view, 5> kCellAlign{"left", "center", "right", "justify", "char"};
constexpr std::array<std::string_view, 5> kObjectAlign{"top", "middle", "bottom", "left", "right"};
constexpr std::array<std::string_view, 4> kCaptionAlign{"top", "bottom", "left", "right"};
constexpr std::array<std::string_view, 4> kBlockAlign{"left", "center", "right", "justify"};
constexpr std::array<std::string_view, 3> kTableAlign{"left", "center", "right"};
constexpr std::array<std::string_view, 4> kValign{"top", "middle", "bottom", "baseline"};
constexpr std::array<std::string_view, 2> kMethod{"get", "post"};
constexpr std::array<std::string_view, 4> kShape{"rect", "circle", "poly", "default"};
constexpr std::array<std::string_view, 4> kScope{"row", "col", "rowgroup", "colgroup"};
constexpr std::array<std::string_view, 9> kFrame{"void", "above",  "below", "hsides", "lhs",
                                                 "rhs",  "vsides", "box",   "border"};
constexpr std::array<std::string_view, 5> kRules{"none", "groups", "rows", "cols", "all"};
constexpr std::array<std::string_view, 2> kDir{"ltr", "rtl"};
constexpr std::array<std::string_view, 4> kClear{"left", "all", "right", "none"};
constexpr std::array<std::string_view, 2> kFrameBorder{"1", "0"};
constexpr std::array<std::string_view, 3> kScrolling{"yes", "no", "auto"};
constexpr std::array<std::string_view, 3> kValueType{"data", "ref", "object"};
constexpr std::array<std::string_view, 10> kInputType{"text",  "password", "checkbox", "radio", "submit",
                                                      "reset", "file",     "hidden",   "image", "button"};
constexpr std::array<std::string_view, 3> kButtonType{"button", "submit", "reset"};
// The lower-case "a" and "i" also cover the list styles "A" and "I", because judge_enumeration
// compares without regard to case.
constexpr std::array<std::string_view, 6> kLiType{"disc", "square", "circle", "1", "a", "i"};
constexpr std::array<std::string_view, 3> kOlType{"1", "a", "i"};
constexpr std::array<std::string_view, 3> kUlType{"disc", "square", "circle"};

// IdMapAndId records the value in the page's map and also checks its form as an ID; IdMapOnly
// records it and accepts any form. IdRef and IdRefs check the form alone, without looking up
// whether an element with that id exists.
enum class RuleKind : uint8_t {
    None,
    Enumeration,
    Boolean,
    Numeric,
    IdMapAndId,
    IdMapOnly,
    IdRef,
    IdRefs,
    Colour
};

// `words` is read only for Enumeration and `numeric` only for Numeric; in other rules they hold
// unused defaults. A default-made Rule has kind None, which means that a value of any form is
// accepted.
struct Rule {
    RuleKind kind = RuleKind::None;
    // A view, not a copy: it must point at an array that outlives the rule, such as the constants
    // above.
    Words words{};
    NumericType numeric = NumericType::Number;
};

// Compares exactly, so the name must already be in the lower case of the tables.
bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

constexpr Rule enumeration(Words words) {
    return {RuleKind::Enumeration, words, NumericType::Number};
}
constexpr Rule numeric(NumericType type) {
    return {RuleKind::Numeric, {}, type};
}

// The attributes that have a rule, by name in byte order: the rule the name gives, or `by_element`
// when the element decides it (element_rule).
struct NamedRule {
    std::string_view attribute;
    Rule rule;
    // When true, `rule` is ignored and the element is looked up in element_rule; an entry marked
    // so needs a branch there, or its values go unjudged.
    bool by_element = false;
};

constexpr Rule kBoolean{RuleKind::Boolean};
constexpr Rule kColour{RuleKind::Colour};

// rule_of searches this table by bisection, so a new row must go in its byte-order place. An
// attribute without a row here is not judged at all.
constexpr std::array kNamedRules = std::to_array<NamedRule>({
    {"align", {}, true},
    {"alink", kColour},
    {"bgcolor", kColour},
    {"border", numeric(NumericType::Pixels)},
    {"cellpadding", numeric(NumericType::Length)},
    {"cellspacing", numeric(NumericType::Length)},
    {"charoff", numeric(NumericType::Length)},
    {"checked", kBoolean},
    {"clear", enumeration(kClear)},
    {"color", kColour},
    {"cols", {}, true},
    {"colspan", numeric(NumericType::Number)},
    {"compact", kBoolean},
    {"declare", kBoolean},
    {"defer", kBoolean},
    {"dir", enumeration(kDir)},
    {"disabled", kBoolean},
    {"for", {}, true},
    {"frame", enumeration(kFrame)},
    {"frameborder", enumeration(kFrameBorder)},
    {"headers", {RuleKind::IdRefs}},
    {"height", numeric(NumericType::Length)},
    {"hspace", numeric(NumericType::Pixels)},
    {"id", {RuleKind::IdMapAndId}},
    {"ismap", kBoolean},
    {"link", kColour},
    {"marginheight", numeric(NumericType::Pixels)},
    {"marginwidth", numeric(NumericType::Pixels)},
    {"maxlength", numeric(NumericType::Number)},
    {"method", enumeration(kMethod)},
    {"multiple", kBoolean},
    {"name", {}, true},
    {"nohref", kBoolean},
    {"noresize", kBoolean},
    {"noshade", kBoolean},
    {"nowrap", kBoolean},
    {"readonly", kBoolean},
    {"rows", {}, true},
    {"rowspan", numeric(NumericType::Number)},
    {"rules", enumeration(kRules)},
    {"scope", enumeration(kScope)},
    {"scrolling", enumeration(kScrolling)},
    {"selected", kBoolean},
    {"shape", enumeration(kShape)},
    {"size", {}, true},
    {"span", numeric(NumericType::Number)},
    {"start", numeric(NumericType::Number)},
    {"tabindex", numeric(NumericType::Number)},
    {"text", kColour},
    {"type", {}, true},
    {"valign", enumeration(kValign)},
    {"value", {}, true},
    {"valuetype", enumeration(kValueType)},
    {"vlink", kColour},
    {"vspace", numeric(NumericType::Pixels)},
    {"width", {}, true},
});
// Stops the build when a row is out of order, since the search would then miss names silently.
// Equal neighbours still pass this test, and the search would use the first of them.
static_assert(std::is_sorted(kNamedRules.begin(), kNamedRules.end(),
                             [](const NamedRule& a, const NamedRule& b) {
                                 return a.attribute < b.attribute;
                             }));

// The rule of an attribute whose element decides it (both lower-case table names).
Rule element_rule(std::string_view attribute, std::string_view element) {
    // The same attribute takes different words by element: "middle" is accepted on img but
    // reported on table, and "char" is accepted on td but reported on p. An element in none of the
    // groups gets the empty rule.
    if (attribute == "align") {
        if (one_of(element, {"col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"}))
            return enumeration(kCellAlign);
        if (one_of(element, {"applet", "iframe", "img", "input", "object"})) return enumeration(kObjectAlign);
        if (one_of(element, {"caption", "legend"})) return enumeration(kCaptionAlign);
        if (one_of(element, {"div", "p", "h1", "h2", "h3", "h4", "h5", "h6"}))
            return enumeration(kBlockAlign);
        if (one_of(element, {"hr", "table"})) return enumeration(kTableAlign);
        return {};
    }
    if (attribute == "type") {
        if (element == "input") return enumeration(kInputType);
        if (element == "button") return enumeration(kButtonType);
        if (element == "li") return enumeration(kLiType);
        if (element == "ol") return enumeration(kOlType);
        if (element == "ul") return enumeration(kUlType);
        return {};
    }
    // On select the size is a count and on hr a number of pixels. Both accept digits only, but the
    // type chooses the wording of the message.
    if (attribute == "size") {
        if (element == "select") return numeric(NumericType::Number);
        if (element == "hr") return numeric(NumericType::Pixels);
        return {};
    }
    if (attribute == "value") return element == "li" ? numeric(NumericType::Number) : Rule{};
    // A frameset takes a list such as "50%,*", while other elements that declare these attributes
    // take a single plain number.
    if (attribute == "rows" || attribute == "cols")
        return numeric(element == "frameset" ? NumericType::MultiLengths : NumericType::Number);
    // The result narrows or widens with the element: "50%" is reported on pre and accepted on
    // table, and "2*" is accepted only on col and colgroup.
    if (attribute == "width") {
        if (element == "pre") return numeric(NumericType::Number);
        if (element == "col" || element == "colgroup") return numeric(NumericType::MultiLength);
        return numeric(NumericType::Length);
    }
    // An anchor's name takes part in the duplicate check but is not held to the ID syntax, so a
    // name with spaces draws no H0322.
    if (attribute == "name") return element == "a" ? Rule{RuleKind::IdMapOnly} : Rule{};
    if (attribute == "for") return element == "label" ? Rule{RuleKind::IdRef} : Rule{};
    return {};
}

// The rule of an attribute row on an element (both lower-case table names).
Rule rule_of(std::string_view attribute, std::string_view element) {
    const auto it =
        std::lower_bound(kNamedRules.begin(), kNamedRules.end(), attribute,
                         [](const NamedRule& r, std::string_view name) { return r.attribute < name; });
    // lower_bound gives the first row not before the name, which need not be the name itself:
    // "href" lands on "hspace". Without the comparison it would get that row's pixel rule.
    if (it == kNamedRules.end() || it->attribute != attribute) return {};
    return it->by_element ? element_rule(attribute, element) : it->rule;
}

std::string joined(Words words) {
    std::string out;
    for (std::string_view w : words) {
        if (!out.empty()) out += ", ";
        out += w;
    }
    return out;
}

// Accepts "*" alone, digits followed by "*", or a Length. "2*" leaves "2" and passes, while "2%*"
// leaves "2%" and fails; an empty string falls through to the Length test, which refuses it.
bool is_multi_length(std::string_view s) {
    if (s == "*") return true;
    if (!s.empty() && s.back() == '*') return all_digits(s.substr(0, s.size() - 1));
    return well_formed(NumericType::Length, s);
}

// One attribute being judged, with what every message of it names.
struct Judged {
    // Holds references and views only, so it must not outlive the loop turn of check_values that
    // owns the text behind `value`.
    html::PassDiagnostics& diagnostics;
    std::string_view element;
    std::string_view attribute;
    std::string_view value;  // trimmed
    // Where the value starts before trimming, so a value with leading spaces is located at the
    // first space.
    std::size_t offset;

    // Returns the diagnostic just pushed so that the caller can add its fix or cause. The fields
    // carry the whole trimmed value even where the message shows a shortened one or a single word
    // of it.
    diag::Diagnostic& push(std::string_view code, std::string message, std::string_view expected) const {
        diag::Diagnostic& d = html::push_located(diagnostics, code, offset, std::move(message));
        d.set_field("element", std::string(element)).set_field("attribute", std::string(attribute));
        d.set_field("value", std::string(value));
        if (!expected.empty()) d.set_field("expected", std::string(expected));
        return d;
    }
};

// Case is ignored, so align="LEFT" passes. A quoted empty value matches no word and is reported.
void judge_enumeration(const Judged& j, Words words) {
    for (std::string_view w : words)
        if (base::ascii::iequal(j.value, w)) return;
    const std::string list = joined(words);
    diag::Diagnostic& d = j.push("H0320",
                                 fmt::format("the value '{}' of attribute '{}' of <{}> is not one of: {}",
                                             shown_value(j.value), j.attribute, j.element, list),
                                 list);
    d.fix = fmt::format("write {}=\"{}\" (or another of: {})", j.attribute, words.front(), list);
}

// The only value accepted is the attribute's own name in any case: checked="CHECKED" passes,
// checked="true" gives H0320. The minimized form does not get here, as check_values skips it
// first.
void judge_boolean(const Judged& j) {
    if (base::ascii::iequal(j.value, j.attribute)) return;
    diag::Diagnostic& d =
        j.push("H0320",
               fmt::format("the value '{}' of the boolean attribute '{}' of <{}> is not '{}'",
                           shown_value(j.value), j.attribute, j.element, j.attribute),
               j.attribute);
    d.fix = fmt::format("write the attribute alone (<{} {}>) or {}=\"{}\"; remove it to turn it off",
                        j.element, j.attribute, j.attribute, j.attribute);
}

void judge_numeric(const Judged& j, NumericType type) {
    if (well_formed(type, j.value)) return;
    const std::string_view expected = expected_text(type);
    diag::Diagnostic& d = j.push("H0321",
                                 fmt::format("the value '{}' of attribute '{}' of <{}> is not well formed",
                                             shown_value(j.value), j.attribute, j.element),
                                 expected);
    // "100px": the unit that CSS asks for and HTML forbids.
    const std::string_view v = j.value;
    // For width="100px" the last two characters go, "100" is well formed, and the fix names that
    // exact value; "100 px" gives the same thanks to the trim. For "1.5px" or a bare "px" the
    // remainder is still malformed, so the general fix below is used instead.
    if (v.size() >= 2 && base::ascii::iequal(v.substr(v.size() - 2), "px")) {
        const std::string_view stripped = trim_value(v.substr(0, v.size() - 2));
        if (well_formed(type, stripped)) {
            d.fix = fmt::format("write {}=\"{}\" (HTML lengths have no unit)", j.attribute, stripped);
            return;
        }
    }
    d.fix = fmt::format("write {} as {}", j.attribute, expected);
}

// `word` is the part at fault, which for a list of ids is shorter than the attribute's value.
// `kind` goes into the message and also selects the advice: exactly "ID" means renaming the id,
// anything else means correcting the reference to it.
void name_token_fault(const Judged& j, std::string_view kind, std::string_view word) {
    diag::Diagnostic& d = j.push("H0322",
                                 fmt::format("the value '{}' of attribute '{}' of <{}> is not a valid {}",
                                             shown_value(word), j.attribute, j.element, kind),
                                 kNameTokenExpected);
    d.fix = kind == "ID"
                ? std::string(
                      "rename it so that it begins with a letter and holds only letters, digits, "
                      "'-', '_', ':' and '.', and update the links to it")
                : fmt::format("write in '{}' the id of an element, as that id is written", j.attribute);
}

// Reports the first bad word only. For "a1 2b c", "a1" passes, then " 2b c" gives start 1 and end
// 3, "2b" is reported and "c" is not looked at. An empty value never enters the loop and is
// accepted. Each turn consumes at least one character, so the loop ends.
void judge_id_refs(const Judged& j) {
    std::string_view rest = j.value;
    while (!rest.empty()) {
        std::size_t start = 0;
        while (start < rest.size() && is_html_space(rest[start])) ++start;
        std::size_t end = start;
        while (end < rest.size() && !is_html_space(rest[end])) ++end;
        const std::string_view word = rest.substr(start, end - start);
        if (!word.empty() && !is_name_token(word)) {
            name_token_fault(j, "IDREF", word);
            return;
        }
        rest.remove_prefix(end);
    }
}

void judge_colour(const Judged& j) {
    const std::string_view v = j.value;
    if (v.size() == 7 && v.front() == '#' && all_hex(v.substr(1))) return;
    // The length bound only spares comparisons with long values; it is well above the longest
    // name, which has seven letters.
    if (!v.empty() && v.front() != '#' && v.size() < 16) {
        for (std::string_view name : kColourNames)
            if (base::ascii::iequal(v, name)) return;
    }
    diag::Diagnostic& d =
        j.push("H0323",
               fmt::format("the value '{}' of attribute '{}' of <{}> is not a color of HTML 4.01",
                           shown_value(v), j.attribute, j.element),
               kColourExpected);
    // Drops a leading '#' so that both spellings share the repairs below: "ff0000" is suggested as
    // "#ff0000", and "#f00" leaves "f00", which double_digits turns into "#ff0000". The length
    // tests come before all_hex because that accepts an empty string.
    const std::string_view digits = !v.empty() && v.front() == '#' ? v.substr(1) : v;
    if (digits.size() == 6 && all_hex(digits)) {
        d.fix = fmt::format("write {}=\"#{}\"", j.attribute, digits);
    } else if (digits.size() == 3 && all_hex(digits)) {
        d.fix = fmt::format("write {}=\"#{}\" (HTML 4.01 has no 3-digit form)", j.attribute,
                            double_digits(digits));
    } else {
        d.fix = fmt::format("write {}=\"#rrggbb\" or one of the 16 color names", j.attribute);
    }
}

// H0310 when the id or anchor name was given before in the page.
void record_id(const Judged& j, IdMap& ids, std::optional<std::string>& last_reported,
               std::size_t tag_offset) {
    // The lowered value is the key, so "Top" and "top" collide; the entry keeps the original
    // spelling for the message.
    std::string key = base::ascii::lowered(j.value);
    // Keeps one tag to one report for a key: if "x" was used earlier, a tag with both id="x" and
    // name="x" is reported for the first of the two and silent for the second.
    if (last_reported && *last_reported == key) return;
    const auto found = ids.find(key);
    if (found == ids.end()) {
        // The entry takes its copy of the key before the key is moved into the map; merging the
        // two steps could read a moved-from string.
        IdEntry entry{key, j.element, j.attribute, j.offset, tag_offset, std::string(j.value)};
        ids.emplace(std::move(key), std::move(entry));
        return;
    }
    const IdEntry& first = found->second;
    // The same name in the id and name of one tag, as in <a id="top" name="top">, is one anchor
    // and no duplicate. The start of the tag serves as its identity.
    if (first.tag_offset == tag_offset) return;
    // The map entry is left as it was, so a third use is also compared with the first one and
    // cites its position.
    last_reported = key;
    const std::string_view kind = j.attribute == "id" ? "id" : "anchor name";
    const std::string first_at = html::position_of(*j.diagnostics.text, first.value_offset);
    diag::Diagnostic& d = html::push_located(
        j.diagnostics, "H0310", j.offset,
        fmt::format("{} '{}' of <{}> is already used in the page", kind, shown_value(j.value), j.element));
    d.set_field("element", std::string(j.element)).set_field("attribute", std::string(j.attribute));
    d.set_field("value", std::string(j.value)).set_field("first", first_at);
    // Without this note a clash between "Top" and "top" would look like a mistake of the checker,
    // as the two spellings are not equal.
    const std::string differs =
        first.value == j.value ? std::string()
                               : fmt::format(" ('{}', which differs only in case)", shown_value(first.value));
    d.cause = fmt::format(
        "first given at {}, as the {} of <{}>{}; ids and anchor names share one namespace in HTML 4.01, and "
        "each "
        "must be unique, the case ignored",
        first_at, first.attribute, first.element, differs);
    d.fix = fmt::format("give this {} a value of its own, and update the links to #{} that mean it",
                        j.attribute, j.value);
}

}  // namespace

// The result is a view into `text`, which must stay alive as long as it is used; a text of spaces
// only gives an empty view.
std::string_view trim_value(std::string_view text) {
    while (!text.empty() && is_html_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_html_space(text.back())) text.remove_suffix(1);
    return text;
}

// A value of 40 scalars is shown whole; one of 41 becomes its first 40 and an ellipsis. Cutting by
// scalars keeps a multi-byte character from being split.
std::string shown_value(std::string_view text) {
    if (base::utf8::count_scalars(text) <= kShownCharacters) return std::string(text);
    return std::string(base::utf8::first_scalars(text, kShownCharacters)) + "\u2026";
}

// Expects text already trimmed, since a space fails the digit test; only MultiLengths trims, and
// does so around each item.
bool well_formed(NumericType type, std::string_view text) {
    switch (type) {
        case NumericType::Number:
        case NumericType::Pixels:
            return all_digits(text);
        case NumericType::Length:
            // Removes one percent sign at most: "50%" leaves "50" and passes, "50%%" leaves "50%"
            // and fails, and a lone "%" leaves nothing, which all_digits refuses.
            if (!text.empty() && text.back() == '%') text.remove_suffix(1);
            return all_digits(text);
        case NumericType::MultiLength:
            return is_multi_length(text);
        case NumericType::MultiLengths: {
            // Takes one item a turn. For "50%, 2*,*" the items are "50%", "2*" after trimming, and
            // "*", where no comma is left and the list passes. An empty item fails, so "50," and
            // "50%,,*" are malformed.
            while (true) {
                const std::size_t comma = text.find(',');
                if (!is_multi_length(trim_value(text.substr(0, comma)))) return false;
                if (comma == std::string_view::npos) return true;
                text.remove_prefix(comma + 1);
            }
        }
    }
    return false;
}

bool is_name_token(std::string_view text) {
    // The test for empty text must come first: it protects front() here and begin() + 1 below.
    if (text.empty() || !is_letter(text.front())) return false;
    return std::all_of(text.begin() + 1, text.end(), [](char c) {
        return is_letter(c) || is_digit(c) || c == '-' || c == '_' || c == ':' || c == '.';
    });
}

// Expands the short colour form digit by digit: "f00" becomes "ff0000".
std::string double_digits(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) out.append(2, c);
    return out;
}

// `element` must be the lower-case table name, as the rules compare it exactly. `ids` has to
// persist over the tags of a page, while `last_reported` must be empty at the start of each tag,
// or a repeat in a later tag could go unreported.
void check_values(const std::vector<html::HtmlAttribute>& attributes, std::string_view element,
                  dtd::Dtd page_dtd, html::PassDiagnostics& diagnostics, IdMap& ids,
                  std::optional<std::string>& last_reported, std::size_t tag_offset) {
    html::RepeatedNames seen(attributes);
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (seen.repeated(i)) continue;
        const html::HtmlAttribute& a = attributes[i];
        const AttributeRow* row = find(a.name);
        if (row == nullptr) continue;  // H0301
        const AttributeLevel level = attribute_level(row->declarations, element);
        if (level == AttributeLevel::Undeclared) continue;                           // H0302
        if (level != AttributeLevel::All && page_dtd == dtd::Dtd::Strict) continue;  // H0303
        if (a.state == 2) continue;                        // minimized: <input checked>
        if (a.quote != 0 && (a.state & 1) == 0) continue;  // the page ends inside the quotes
        const Rule rule = rule_of(row->name, element);
        // Leaves before the value's text is built, as attributes without a rule need none of the
        // work below.
        if (rule.kind == RuleKind::None) continue;  // a value of any form
        // This string owns the characters that `judged.value` views, so it has to live until the
        // switch is done.
        const std::string text = nest::range_text(*diagnostics.text, a.value_start, a.value_end);
        // Applies to a missing unquoted value only; a quoted empty one goes on, so width="" is
        // reported as H0321.
        if (a.quote == 0 && text.empty()) continue;  // H0016
        // Character references are not decoded at this stage.
        if (text.find('&') != std::string::npos) continue;
        // A value with an ampersand has been left out by now, and so such an id is not recorded in
        // the map either.
        const Judged judged{diagnostics, element, row->name, trim_value(text), a.value_start};
        // Recording comes before the form check and does not depend on it: a repeated id="2b"
        // gives both H0310 and H0322. Empty values are kept out of the map, or two tags with id=""
        // would count as duplicates; the ID check below still reports each.
        if ((rule.kind == RuleKind::IdMapAndId || rule.kind == RuleKind::IdMapOnly) && !judged.value.empty())
            record_id(judged, ids, last_reported, tag_offset);
        switch (rule.kind) {
            case RuleKind::None:
            // Neither has a form to check: None was skipped above, and IdMapOnly was dealt with by
            // record_id.
            case RuleKind::IdMapOnly:
                break;
            case RuleKind::Enumeration:
                judge_enumeration(judged, rule.words);
                break;
            case RuleKind::Boolean:
                judge_boolean(judged);
                break;
            case RuleKind::Numeric:
                judge_numeric(judged, rule.numeric);
                break;
            case RuleKind::IdMapAndId:
                if (!is_name_token(judged.value)) name_token_fault(judged, "ID", judged.value);
                break;
            case RuleKind::IdRef:
                if (!is_name_token(judged.value)) name_token_fault(judged, "IDREF", judged.value);
                break;
            case RuleKind::IdRefs:
                judge_id_refs(judged);
                break;
            case RuleKind::Colour:
                judge_colour(judged);
                break;
        }
    }
}

namespace {

// The value pass as its start tags come.
class ValueTokens final : public html::TokenPass {
  public:
    ValueTokens(const HtmlChecker& checker, dtd::Dtd page_dtd)
        : m_dtd(page_dtd), m_diagnostics(checker.file(), checker.text()) {}

    void token(const html::HtmlToken& t) override {
        // An end tag has no values to judge, and a tag that the page's end cuts off is left out
        // whole.
        if (t.kind != html::TokenKind::Tag || t.end_tag || t.unterminated) return;
        const auto row = t.element();
        // Skips elements that are unknown or not declared in the page's DTD, so their ids do not
        // enter the map and cannot clash with later ones.
        if (!row || !dtd::declares(m_dtd, *row)) return;
        // Made anew for each tag, so that every later tag repeating an id gets its own report.
        std::optional<std::string> last_reported;
        check_values(t.attributes, dtd::ELEMENTS[*row].name, m_dtd, m_diagnostics, m_ids, last_reported,
                     t.start);
    }

    // Moves the gathered diagnostics out, so the pass is meant to end once, after the last token.
    void end(bool, std::vector<diag::Diagnostic>& result) override {
        session::cap_lines(std::move(m_diagnostics.page), result);
    }

  private:
    dtd::Dtd m_dtd;
    html::PassDiagnostics m_diagnostics;
    // Lives as long as the pass, which makes the duplicate check span the tags it is given;
    // reusing a pass for another page would mix their ids.
    IdMap m_ids;
};

}  // namespace

std::unique_ptr<html::TokenPass> values_pass(const HtmlChecker& checker, const dtd::DeclaredDtd& declared) {
    return std::make_unique<ValueTokens>(checker, declared.dtd);
}

}  // namespace folvane::lint::attrs
