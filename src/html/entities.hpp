// Character references and text decoding for the light scanner and the places that read pages,
// lists and titles without the ported reader. Their rules differ from the ported reader's on
// purpose: they are this program's own, lenient and simple.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace folvane::html {

// The character of an entity name (exact case) or of a number after '#' ("#65", "#x41",
// "#X+41"), a number read as every reader of pages reads it (`dom::referenced_character`: U+FFFD
// for one that names no character); nothing for any other name or a number past 32 bits.
std::optional<char32_t> decode_entities(std::string_view name);

// Decodes the references of text: numbers "&#..." and names by their longest known start of at
// most 12 letters and digits ("&notit;" is "¬it;"). One pass, UTF-8 out.
std::string unescape(std::string_view text);
// The same text written into `out`, which keeps its room from one text to the next. Answers how many
// of its references name no character (`dom::names_character`), each read as U+FFFD.
size_t unescape_into(std::string& out, std::string_view text);

// Decodes the references of an attribute value: only a whole known name (at most 11 bytes, ending
// at white space, '&', ';', '<' or the end) counts, so "a.cgi?x=1&y=2" stays as it is.
std::string decode_attribute(std::string_view value);

// The bytes of a file as text by their byte order mark: UTF-8 (the mark dropped), UTF-16 in
// either order (unpaired surrogates become U+FFFD), otherwise UTF-8 when valid and Windows-1252
// when not. For the lists, whose encoding their XML declaration tells; a page is read by the
// charset rule of pages (`dom::charset::decode_page`).
std::string decode_bom_text(std::span<const uint8_t> bytes);

// Whether the bytes are well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, at most
// U+10FFFF).
bool is_valid_utf8(std::span<const uint8_t> bytes);

// A surrogate or a value past U+10FFFF gives U+FFFD.
void append_utf8(std::string& out, char32_t c);

}  // namespace folvane::html
