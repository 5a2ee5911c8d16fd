// Charset names (IANA, with their MIBenum numbers), the parameters of a Content-Type value, and
// the decoding of a page's bytes into the 16-bit units the reader reads.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "format/mib.hpp"
#include "format/utf8.hpp"

namespace folvane::dom::charset {

struct CharsetName {
    std::string_view name;
    uint32_t mib;
};

// 606 names ordered as if every letter were upper case and searched with letters folded to lower
// case: the pairs whose order differs under the two foldings leave GBK, GB_1988-80,
// KS_C_5601-1987, KS_C_5601-1989 and MS_Kanji unfound.
extern const std::array<CharsetName, 606> CHARSET_NAMES;

// The MIBenum of a charset name, 0 when the search does not find it.
uint32_t find_charset(std::string_view name);

namespace mib = folvane_format::mib;

struct ContentTypeState {
    std::string_view text;
    size_t position = 0;
};

struct Parameter {
    std::string_view name;
    std::string_view value;  // a quoted value keeps its quotes
};

// The next parameter of a Content-Type value (RFC 2045 tokens); nothing at the end, at a ','
// (the parameters stop there), or after a parameter without '='.
std::optional<Parameter> parse_content_type(ContentTypeState& state);

// The refusal of a page whose second pass is in a charset other than UTF-8.
inline constexpr base::Refusal kCharsetNotPorted(
    "FUN_10001d50", "a conversion other than UTF-8 to UTF-16 in the machine order");

// Bytes of the given charset to 16-bit little-endian units. Only UTF-8 converts; UTF-16 and
// every other charset refuse the page, naming the conversion it would need.
std::expected<std::vector<uint8_t>, base::Refusal> decode_units(uint32_t mib, std::span<const uint8_t> bytes);
// The same units as 16-bit numbers, for a reader that takes them whole.
std::expected<std::vector<uint16_t>, base::Refusal> decode_utf16(uint32_t mib,
                                                                 std::span<const uint8_t> bytes);

// A UTF-8 text that a reader may read in place of its units: how many units `decode_units` would
// make of it, when each of its characters makes one (no lead byte of four bytes or more), none
// otherwise.
std::optional<size_t> utf8_single_units(std::span<const uint8_t> bytes);

// The characters of a UTF-8 text that `decode_units` (and `utf8_unit_at`) write as others: each NUL,
// written '?' as the desktop converter writes it, and each sequence that is no character, written
// U+FFFD. A U+FFFD the text holds as a character is itself and is not one of them.
size_t utf8_replacements(std::span<const uint8_t> bytes);

// Whether a sequence of `length` bytes (2 to 6, cut as the desktop converter cuts them) that decodes
// to `value` is strict UTF-8: no overlong form, no surrogate, nothing past U+10FFFF.
inline bool utf8_sequence_strict(size_t length, uint32_t value) {
    constexpr std::array<uint32_t, 5> kLeast = {0, 0, 0x80, 0x800, 0x10000};
    return length < kLeast.size() && value >= kLeast[length] && value <= 0x10FFFF &&
           !(value >= 0xD800 && value <= 0xDFFF);
}

// The unit such a sequence makes: the value when it is strict, else U+FFFD, a replacement that
// `utf8_replacements` counts: the desktop converter reads such bytes as their value (a surrogate, a
// character cut to 16 bits, or an overlong "/"), which is another character or none. Past U+FFFF the
// caller makes the pair.
inline uint32_t utf8_sequence_unit(size_t length, uint32_t value) {
    return utf8_sequence_strict(length, value) ? value : uint32_t{folvane_format::utf8::REPLACEMENT};
}

// The unit that `decode_units` makes of the character at `at` of a text that
// `utf8_single_units` counts, and the bytes it takes (`at` below the text's end). A NUL is '?', as
// the desktop converter writes it; a byte that starts no sequence of the text U+FFFD.
inline uint32_t utf8_unit_at(std::span<const uint8_t> bytes, size_t at, size_t& width) {
    constexpr uint32_t kReplacement = folvane_format::utf8::REPLACEMENT;
    const uint8_t b = bytes[at];
    width = 1;
    if (b < 0x80) return b == 0 ? '?' : b;
    const size_t length = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 0;
    if (length == 0 || length > bytes.size() - at) return kReplacement;
    uint32_t value = b & (0x7Fu >> length);
    for (size_t k = 1; k < length; ++k) {
        const uint8_t f = bytes[at + k];
        if ((f & 0xC0) != 0x80) return kReplacement;
        value = (value << 6) | (f & 0x3Fu);
    }
    width = length;
    return utf8_sequence_unit(length, value);
}

// A UTF-8 text read as the 16-bit units `decode_units` makes of it without holding them, when each
// of its characters makes one (`single_units`): an offset counts two bytes a unit, as in the decoded
// text. A read moves a cursor kept with the text, so that reading on from the last read, or a few
// units back, is cheap: one thread at a time.
class Utf8Units {
  public:
    // `keeper`, when given, holds the bytes.
    explicit Utf8Units(std::span<const uint8_t> bytes, std::shared_ptr<const void> keeper = {});

    // Whether each character makes one unit (no lead byte of four bytes or more), as
    // `utf8_single_units` tells: otherwise the text is not read through this.
    bool single_units() const { return m_single; }

    std::span<const uint8_t> bytes() const { return m_bytes; }
    // Bytes of the decoded text: two a unit.
    size_t length() const { return 2 * m_units; }
    // The unit at an offset below length() (an odd one counts as the even one below it).
    uint16_t unit_at(size_t offset) const {
        const size_t unit = offset / 2;
        if (m_width != 0 && unit == m_cursor.unit + 1) {
            // The next unit: the one read last is stepped over.
            m_cursor.byte += m_width;
            m_cursor.unit = unit;
            m_value = static_cast<uint16_t>(utf8_unit_at(m_bytes, m_cursor.byte, m_width));
            return m_value;
        }
        if (m_width != 0 && unit == m_cursor.unit) return m_value;
        return read_unit(unit);
    }
    // The offset of the unit that starts at `byte` (a character's first byte, or the end).
    size_t offset_of(size_t byte) const;
    // The first byte of the unit at an offset below length(), for a reader that reads on from there.
    size_t byte_of(size_t offset) const { return seek_unit(offset / 2).byte; }

  private:
    struct Cursor {
        size_t unit = 0;
        size_t byte = 0;
    };
    // The cursor moved to `unit`, from the mark below it or from where it stands when nearer.
    Cursor seek_unit(size_t unit) const;
    // The first byte of the character before the one that starts at `byte` (above 0).
    size_t previous_start(size_t byte) const;
    // The unit at `unit`, the cursor moved there and the unit kept with its width.
    uint16_t read_unit(size_t unit) const;

    std::span<const uint8_t> m_bytes;
    std::shared_ptr<const void> m_keeper;
    size_t m_units = 0;
    bool m_single = true;
    std::vector<size_t> m_marks;  // the byte at which every MARK_UNITS-th unit starts
    mutable Cursor m_cursor;
    mutable size_t m_width = 0;  // bytes of the unit read at the cursor; 0 when none was read there
    mutable uint16_t m_value = 0;
};

}  // namespace folvane::dom::charset
