// Comparisons of names where only the ASCII letters fold, and the ASCII letters, digits and HTML
// white space and the printable characters (the document-format library's rules, for the program's
// own modules); the digits of hexadecimal numbers, "%XX" escapes and the "\xNN" escape of a byte.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

#include "format/ascii.hpp"

namespace folvane::base::ascii {

using folvane_format::ascii::compare_folded;
using folvane_format::ascii::iequal;
using folvane_format::ascii::is_digit;
using folvane_format::ascii::is_html_space;
using folvane_format::ascii::is_letter;
using folvane_format::ascii::is_letter_or_digit;
using folvane_format::ascii::is_printable;
using folvane_format::ascii::lower;
using folvane_format::ascii::lowered;
using folvane_format::ascii::upper;

constexpr bool istarts_with(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && iequal(text.substr(0, start.size()), start);
}

// The value of a hexadecimal digit, -1 for any other character. Any integral type: a character
// wider than a byte or a negative end-of-input mark is no digit.
// home: the value of a hexadecimal digit
template <std::integral C>
constexpr int hex_value(C c) {
    if (is_digit(c)) return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

template <std::integral C>
constexpr bool is_hex_digit(C c) {
    return hex_value(c) >= 0;
}

// The byte that the "%XX" escape at `at` stands for; none unless a '%' and two hexadecimal
// digits stand there.
inline std::optional<char> percent_escape(std::string_view text, size_t at) {
    if (at >= text.size() || text[at] != '%' || at + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[at + 1]);
    const int low = hex_value(text[at + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    return static_cast<char>(high * 16 + low);
}

// Its writer, which the document format's page names use too, and the writer of "\xNN".
using folvane_format::ascii::append_byte_escape;
using folvane_format::ascii::append_percent_escape;
using folvane_format::ascii::HexCase;

}  // namespace folvane::base::ascii
