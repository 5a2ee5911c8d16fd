// The charsets of a document's text: which one record 0 names, and decoding bytes in each to
// UTF-8 text. Decoding never fails: what does not decode becomes "?" or U+FFFD.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/read/error.hpp"

namespace folvane_format::read {

struct TextCharset {
    enum class Kind : uint8_t { Windows1252, Utf8, Utf16Be, SingleByte, Utf16Le, MultiByte };
    Kind kind = Kind::Windows1252;
    uint8_t table = 0;  // the single-byte table (0-18) or the multi-byte charset (0-4)

    // Bytes per code unit: 2 for the UTF-16 forms, 1 for the others.
    unsigned unit_size() const { return kind == Kind::Utf16Be || kind == Kind::Utf16Le ? 2 : 1; }
    // The name under which the structure report shows the charset ("cp1252", "utf-8", ...).
    std::string_view name() const;
    bool operator==(const TextCharset&) const = default;
};

// The encoding word of record 0 (at 0x24) and its MIBenum (at 0x3A) give the text's charset.
// The flag bits come before the MIBenum: 0x10 UTF-16BE, then 0x08 UTF-8.
TextCharset charset_of(uint16_t encoding_flags, uint16_t mib);

// The single-byte table that a MIBenum names, if any.
std::optional<uint8_t> single_byte_index(uint16_t mib);

// Whether the handheld reader decodes text in this MIBenum.
bool dizev_decodes_mib(uint16_t mib);

std::string decode_text(TextCharset charset, std::span<const uint8_t> bytes);
std::string decode_single_byte(uint8_t table, std::span<const uint8_t> bytes);
std::string decode_utf8(std::span<const uint8_t> bytes);
std::string decode_utf16be(std::span<const uint8_t> bytes);
std::string decode_utf16le(std::span<const uint8_t> bytes);
// Every byte is the code point of the same value.
std::string decode_latin1(std::span<const uint8_t> bytes);

// UTF-8 decoding to code points, each maximal invalid subsequence one U+FFFD (the Unicode
// Standard's recommended practice, section 3.9). A high surrogate half in three bytes followed by a
// low one is the character past U+FFFF that the pair stands for, as the css engine writes it; a lone
// half stays invalid.
std::vector<char32_t> decode_utf8_code_points(std::span<const uint8_t> bytes);
// The same for a text that comes in pieces: appends the code points of `bytes` to `out` and
// answers how many bytes they took. With `more` to come, it stops before the last bytes whose
// reading the next piece may change (a sequence or a surrogate pair cut at the end); the caller
// puts them before the next piece. The pieces then give what the whole text gives.
size_t decode_utf8_code_points(std::span<const uint8_t> bytes, std::vector<char32_t>& out, bool more);
// The UTF-8 form of a scalar value; a surrogate or a value past U+10FFFF gives U+FFFD.
void append_utf8(std::string& out, char32_t c);

}  // namespace folvane_format::read
