/*
 * Decodes UTF-8 a character at a time, reads decimal numbers, converts to upper case through ICU
 * and finds the lines of characters that Windows-1252 lacks. The functions share no state;
 * note_lost_characters takes its characters from char_at, whose length is at least 1 even for a
 * malformed byte, so a walk moves forward on any input.
 */
#include "legacy/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "format/pdb.hpp"

namespace folvane::legacy {

Char char_at(std::string_view text, size_t at) {
    const size_t n = base::utf8::valid_sequence_length(text, at);
    if (n == 0) return {0xFFFD, 1};
    // Through uint8_t first: where char is signed, a byte from 0x80 up would otherwise widen to a
    // huge value.
    const auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<uint8_t>(text[at + k])); };
    switch (n) {
        case 1:
            return {b(0), 1};
        case 2:
            return {(b(0) & 0x1F) << 6 | (b(1) & 0x3F), 2};
        // The bytes C3 9F give 0x03 << 6 | 0x1F = 0xDF, "ß".
        case 3:
            return {(b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F), 3};
        default:
            return {(b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F), 4};
    }
}

std::optional<uint32_t> parse_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (!base::ascii::is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Checked at each digit, so the 64-bit value cannot overflow however long the text is.
        // 4294967295 is read, 4294967296 is not.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// ICU strings are UTF-16, so the text is converted there and back, and malformed UTF-8 comes back
// as U+FFFD.
std::string upper_case(std::string_view text) {
    // The root locale: no language-specific rules (a Turkish dotted i stays as Unicode maps it).
    icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.toUpper(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

void note_lost_characters(std::string_view text, uint32_t line, std::vector<uint32_t>& lines, size_t most) {
    // ASCII, which Windows-1252 holds, is passed a word at a time, its line breaks counted.
    for (size_t at = 0, counted = 0; lines.size() < most;) {
        at = base::utf8::ascii_run_end(text, at);
        if (at >= text.size()) return;
        line += static_cast<uint32_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(counted),
                                                 text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        const Char c = char_at(text, at);
        // A line is added once per lost character, so it can repeat. `most` bounds the whole
        // vector, entries of earlier calls included.
        if (folvane_format::pdb::lost_in_windows_1252(c.code)) lines.push_back(line);
        at += c.length;
        counted = at;
    }
}

}  // namespace folvane::legacy
