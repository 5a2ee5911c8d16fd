// The value pass over a page's start tags: each attribute value judged by the type the HTML 4.01
// DTDs give it (enumerations, booleans, numbers and lengths, ID, IDREF, IDREFS, %Color;), and the
// ids and anchor names given twice in one page (H0310, H0320..H0323).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diag/diagnostic.hpp"
#include "lint/dtd.hpp"
#include "lint/html.hpp"

namespace folvane::lint::attrs {

// The first use of an id or anchor name in the page.
struct IdEntry {
    std::string key;  // the trimmed value, ASCII letters lowered
    std::string_view element;
    std::string_view attribute;
    std::size_t value_offset = 0;
    std::size_t tag_offset = 0;
    std::string value;  // trimmed, as written
};

// Ids and anchor names share one namespace per page, compared without case.
using IdMap = std::unordered_map<std::string, IdEntry>;

// The numeric attribute types of HTML 4.01.
enum class NumericType : uint8_t { Number, Pixels, Length, MultiLength, MultiLengths };

// Without the ASCII white space (tab, line feed, form feed, carriage return, space) at both ends.
std::string_view trim_value(std::string_view text);

// The text whole up to 40 characters, else its first 40 and "…".
std::string shown_value(std::string_view text);

// Whether the text has the form of the numeric type: digits only, no sign, point or unit.
bool well_formed(NumericType type, std::string_view text);

// An ID or NAME token: an ASCII letter, then ASCII letters, digits, '-', '_', ':' and '.'.
bool is_name_token(std::string_view text);

// Every character written twice: "f0c" becomes "ff00cc".
std::string double_digits(std::string_view text);

// Judges the attribute values of one start tag of a declared element (its lower-case name).
// `last_reported` is the key of the last H0310 of this tag: none when the tag begins.
void check_values(const std::vector<html::HtmlAttribute>& attributes, std::string_view element,
                  dtd::Dtd page_dtd, html::PassDiagnostics& diagnostics, IdMap& ids,
                  std::optional<std::string>& last_reported, std::size_t tag_offset);

// The value pass of a page (its start tags' attribute values), reading its tokens as they come.
std::unique_ptr<html::TokenPass> values_pass(const HtmlChecker& checker, const dtd::DeclaredDtd& declared);

}  // namespace folvane::lint::attrs
