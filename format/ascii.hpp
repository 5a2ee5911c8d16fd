// ASCII letter case, the one folding of names in this system: file names, tag and attribute names,
// keywords, schemes and the fixed names the program looks for. Only A-Z and a-z change; every other
// byte or character, a letter past ASCII included, stays as it is. Beside it the other ASCII classes
// that names and numbers are read by: letters, digits, and the white space of HTML and CSS; the
// printable characters, which a dump shows as themselves, and the escapes that write a byte by its
// hexadecimal digits.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace folvane_format::ascii {

// Any integral type, so that a character wider than a byte (a code point, a UTF-16 unit, an
// end-of-input mark) is never cut to a byte that happens to be a letter.
// home: ASCII case folding
template <std::integral C>
constexpr C lower(C c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<C>(c - 'A' + 'a') : c;
}

template <std::integral C>
constexpr C upper(C c) {
    return (c >= 'a' && c <= 'z') ? static_cast<C>(c - 'a' + 'A') : c;
}

// home: the ASCII-letter test
template <std::integral C>
constexpr bool is_letter(C c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// home: the ASCII-digit test
template <std::integral C>
constexpr bool is_digit(C c) {
    return c >= '0' && c <= '9';
}

template <std::integral C>
constexpr bool is_letter_or_digit(C c) {
    return is_letter(c) || is_digit(c);
}

// The white space of HTML 4.01 (section 9.1, less its zero-width space, which is no ASCII) and of
// CSS 2 (section 4.1.1): space, tab, line feed, form feed and carriage return. Not the vertical tab,
// which the C library's isspace and Unicode's White_Space take as well
// (folvane_format::utf8::is_ascii_white_space).
// home: HTML's white space
template <std::integral C>
constexpr bool is_html_space(C c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// A printable ASCII character, the space to '~': what a dump or a short excerpt shows as itself,
// where a control character, DEL and every byte past ASCII are shown by their number or a mark.
// Any integral type: a negative char, a byte past ASCII, is none.
// home: printable ASCII
template <std::integral C>
constexpr bool is_printable(C c) {
    return c >= ' ' && c <= '~';
}

inline std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

constexpr bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (lower(a[k]) != lower(b[k])) return false;
    return true;
}

// Orders by the folded bytes, each read unsigned; a prefix orders first. The keyword and name
// tables are sorted under it and searched with it.
constexpr int compare_folded(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t x = lower(static_cast<uint8_t>(a[i]));
        const uint8_t y = lower(static_cast<uint8_t>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// The letters of the hexadecimal digits a "%XX" or "\xNN" escape is written with.
enum class HexCase : bool { Upper, Lower };

// Appends the two hexadecimal digits of a byte, high first, to a string or a byte vector.
template <typename Out>
void append_hex_digits(Out& out, uint8_t byte, HexCase letters) {
    const std::string_view digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    using Unit = typename Out::value_type;
    out.push_back(static_cast<Unit>(digits[byte >> 4]));
    out.push_back(static_cast<Unit>(digits[byte & 0x0F]));
}

// Appends the "%XX" escape of a byte to a string or a byte vector: the one writer of the escape,
// which base::ascii::percent_escape reads back.
// home: writing %XX
template <typename Out>
void append_percent_escape(Out& out, uint8_t byte, HexCase letters = HexCase::Upper) {
    using Unit = typename Out::value_type;
    out.push_back(static_cast<Unit>('%'));
    append_hex_digits(out, byte, letters);
}

// Appends the "\xNN" escape of a byte, with which a dump, the console and a word for a shell show a
// byte they do not write as itself: the one writer of the escape.
// home: writing \xNN
template <typename Out>
void append_byte_escape(Out& out, uint8_t byte, HexCase letters = HexCase::Upper) {
    using Unit = typename Out::value_type;
    out.push_back(static_cast<Unit>('\\'));
    out.push_back(static_cast<Unit>('x'));
    append_hex_digits(out, byte, letters);
}

}  // namespace folvane_format::ascii
