/*
 * Converts between UTF-8 bytes and code points, with no state kept between calls. Decoding is
 * strict, and the length it returns tells the caller where to read next. Encoding has one byte
 * layout behind two entries, a strict one that replaces non-scalar values first and a lenient one
 * whose surrogates the decoder here rejects.
 */
#include "format/utf8.hpp"

#include "format/word.hpp"

namespace folvane_format::utf8 {

std::size_t ascii_run_end(std::string_view text, std::size_t from) {
    std::size_t at = from;
    // The bound keeps each load inside the text; the byte loop then finds the exact end within the
    // failing word or the short tail.
    for (; at + 8 <= text.size(); at += 8)
        if (!word::is_ascii(word::load(text.data() + at))) break;
    while (at < text.size() && static_cast<uint8_t>(text[at]) < 0x80) ++at;
    return at;
}

Decoded decode(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(pos);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t need = 0;
    // These bounds narrow only the first continuation byte; later ones take 80 to BF.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return {REPLACEMENT, 1, false};
    }
    std::size_t i = pos + 1;
    for (std::size_t k = 0; k < need; ++k, ++i) {
        if (i >= text.size()) return {REPLACEMENT, i - pos, false};
        const uint8_t b = byte(i);
        const uint8_t lo = k == 0 ? low : 0x80;
        const uint8_t hi = k == 0 ? high : 0xBF;
        // The offending byte is not counted, so it is decoded next: E2 82 41 gives length 2, then
        // 41 reads as a character.
        if (b < lo || b > hi) return {REPLACEMENT, i - pos, false};
        // For E2 82 AC, cp goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3Fu);
    }
    return {cp, need + 1, true};
}

void append(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = REPLACEMENT;
    // The result can be dropped, since cp is now at most 0x10FFFF.
    append_any(out, cp);
}

bool append_any(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x200000) {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        return false;
    }
    return true;
}

}  // namespace folvane_format::utf8
