// UTF-8 helpers: validation, lossy decoding, counting of scalar values and white space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "format/utf8.hpp"

namespace folvane::base::utf8 {

// The document-format library's decoder, encoder and White_Space, for the program's own modules.
using folvane_format::utf8::append;
using folvane_format::utf8::append_any;
using folvane_format::utf8::ascii_run_end;
using folvane_format::utf8::decode;
using folvane_format::utf8::Decoded;
using folvane_format::utf8::is_ascii_white_space;
using folvane_format::utf8::is_white_space;

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// A C0 control character, below the space (the tab, line feed and carriage return among them).
// home: the control characters
constexpr bool is_c0_control(char32_t c) {
    return c < 0x20;
}

// A control character: C0 (the tab among them), DEL and the C1 controls U+0080..U+009F. A terminal
// acts on each, and none can stand in a file name a list gives.
// home: the control characters
constexpr bool is_control(char32_t c) {
    return is_c0_control(c) || (c >= 0x7F && c <= 0x9F);
}

// A character that no line the program writes holds as itself: a control character, a character
// of Unicode's Bidi_Control set (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069), which
// reorders what follows it on its line as a terminal draws it, and the line and paragraph
// separators U+2028 and U+2029, which end a line for some readers of text and of JSON. The
// console shows each escaped (diag::escape_controls), a JSON string writes each as a \u escape
// (json::write_str), and a command to paste spells each in a bash escape (shell_quoted).
// home: the bidirectional controls
constexpr bool shown_escaped(char32_t c) {
    return is_control(c) || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

// Whether the text holds a character that no line holds as itself (shown_escaped) or bytes that
// are not well-formed UTF-8.
bool holds_shown_escaped(std::string_view text);

// The first control character (is_control) of the text; none when it holds none. Bytes that are not
// well-formed UTF-8 are no character.
std::optional<char32_t> first_control(std::string_view text);

// Length of the valid UTF-8 sequence that starts at `at`, or 0 when the bytes there do not
// start one (a stray continuation byte, an overlong form, a surrogate, a value past U+10FFFF or
// a truncated sequence). Follows the well-formed byte sequences of Unicode 15, table 3-7.
size_t valid_sequence_length(std::string_view bytes, size_t at);

// The offset of the first ill-formed sequence, none when the bytes are well-formed UTF-8.
std::optional<size_t> first_invalid(std::string_view bytes);
bool is_valid(std::string_view bytes);
inline bool is_valid(std::span<const uint8_t> bytes) {
    return is_valid(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Bytes that hold at least one byte past ASCII and are all well-formed UTF-8: a text that only
// UTF-8 reads right.
bool is_utf8_past_ascii(std::span<const uint8_t> bytes);

// Decodes with replacement: each maximal subpart of an ill-formed sequence becomes one U+FFFD
// (Unicode 15, section 3.9, "U+FFFD Substitution of Maximal Subparts"), as the decoders of
// browsers and of Python's codecs do. `replaced`, when given, is set to how many there were.
std::string decode_lossy(std::string_view bytes, size_t* replaced = nullptr);
inline std::string decode_lossy(std::span<const uint8_t> bytes) {
    return decode_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Number of Unicode scalar values of valid UTF-8 text (an invalid byte counts as one).
size_t count_scalars(std::string_view text);

// Number of UTF-16 units of valid UTF-8 text (two from U+10000 on): the columns the page checks
// count in a page read as Unicode.
size_t count_utf16_units(std::string_view text);

// The first `n` scalar values of `text` (valid UTF-8), as bytes.
std::string_view first_scalars(std::string_view text, size_t n);
// The last `n` scalar values of `text` (valid UTF-8), as bytes.
std::string_view last_scalars(std::string_view text, size_t n);

// Unicode White_Space trimmed from both ends; an ill-formed byte is not white space.
std::string_view trim_white_space(std::string_view text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD. `unpaired` (when given) is set to how
// many were met.
std::string from_utf16_lossy(std::u16string_view units, size_t* unpaired = nullptr);

}  // namespace folvane::base::utf8
