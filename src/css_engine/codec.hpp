// The single-byte map of the document text: Windows-1252 with best-fit bytes for characters it
// lacks, and the run encoder that applies it to UTF-16 units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "format/pdb.hpp"

namespace folvane::css_engine::codec {

// The byte of a Unicode scalar value in the map, 0 for none (so U+0000 never maps).
uint8_t encode_char(uint32_t scalar);

// The character a byte of the map stands for, as Windows-1252 reads it: 0x80 to 0x9F are the
// Windows-1252 characters that pages without a charset mean by them (quotes, dashes, the euro
// sign), not C1 controls that no code page of a document holds; the five bytes it leaves undefined
// stand for the C1 control of their number.
inline uint16_t byte_character(uint8_t b) {
    return static_cast<uint16_t>(folvane_format::pdb::windows_1252_character(b));
}

struct Encoded {
    size_t used = 0;  // units read
    // Characters not written as themselves, as the byte that Windows-1252 reads back as each: a
    // best-fit byte stands for another character ('=' for U+2264), and one without a byte is '?'.
    size_t not_kept = 0;
    // The first of them (a lone surrogate as its unit). U+FFFD, written '?', is none of them: it
    // stands for what the page's reading found no character for, which no code page holds better.
    char32_t first_lost = 0;
};
// Appends one byte per character of `units` to `out` ('?' for a character without a byte).
// With `stop_at_high`, a high surrogate that ends the input is left unread.
Encoded encode_run(std::span<const uint16_t> units, bool stop_at_high, std::vector<uint8_t>& out);

}  // namespace folvane::css_engine::codec
