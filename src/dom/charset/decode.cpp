#include <algorithm>
#include <optional>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "dom/charset/charset.hpp"
#include "format/word.hpp"

namespace folvane::dom::charset {

namespace word = folvane_format::word;

namespace {

// RFC 2045 token characters.
bool is_token(char c) {
    if (base::ascii::is_letter_or_digit(c)) return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~':
            return true;
        default:
            return false;
    }
}

// Not HTML's white space: zAdozA passes over 0x09 to 0x0D and space after a parameter's '=', the
// vertical tab included.
bool is_space(char c) {
    return base::utf8::is_ascii_white_space(static_cast<uint8_t>(c));
}

}  // namespace

std::optional<Parameter> parse_content_type(ContentTypeState& state) {
    const std::string_view t = state.text;
    size_t p = state.position;
    while (p < t.size() && t[p] != ';' && t[p] != ',') ++p;
    if (p >= t.size() || t[p] == ',') {
        state.position = t.size();
        return std::nullopt;
    }
    ++p;
    while (p < t.size() && !is_token(t[p])) ++p;
    const size_t name_start = p;
    while (p < t.size() && is_token(t[p])) ++p;
    Parameter parameter;
    parameter.name = t.substr(name_start, p - name_start);
    const size_t equals = t.find('=', p);
    if (equals == std::string_view::npos) {
        state.position = t.size();
        return parameter;
    }
    p = equals + 1;
    while (p < t.size() && is_space(t[p])) ++p;
    const size_t value_start = p;
    if (p < t.size() && t[p] == '"') {
        ++p;
        while (p < t.size() && t[p] != '"') {
            if (t[p] == '\\' && p + 1 < t.size()) ++p;
            ++p;
        }
        if (p < t.size()) ++p;  // the closing quote
    } else {
        while (p < t.size() && is_token(t[p])) ++p;
    }
    parameter.value = t.substr(value_start, p - value_start);
    state.position = p;
    return parameter;
}

namespace {

// Length of a sequence from its lead byte, 0 for a byte that leads none. Forms of five and six
// bytes (RFC 2279) are still read.
size_t sequence_length(uint8_t b) {
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    if ((b & 0xFC) == 0xF8) return 5;
    if ((b & 0xFE) == 0xFC) return 6;
    return 0;
}

constexpr size_t CHUNK = 1024;

// One character of `decode_utf8` at `i`, below `end`: the unit it reads (a value past U+FFFF for a
// character of two units), the bytes it takes and whether it is a replacement (`utf8_replacements`).
struct Utf8Step {
    uint32_t value = 0;
    size_t width = 1;
    bool replaced = false;
};

// An ASCII byte's step, inline where most of a page is read: a NUL is read as '?', and counts as
// a replacement.
constexpr Utf8Step ascii_step(uint8_t b) {
    return b == 0 ? Utf8Step{'?', 1, true} : Utf8Step{b, 1, false};
}

// The step at `i`; none for a sequence that crosses `end` when `end` is not the text's end (the
// chunk ends before it).
std::optional<Utf8Step> utf8_step(std::span<const uint8_t> bytes, size_t i, size_t end, bool last) {
    constexpr uint32_t kReplacement = folvane_format::utf8::REPLACEMENT;
    const uint8_t b = bytes[i];
    if (b < 0x80) return ascii_step(b);
    const size_t len = sequence_length(b);
    if (len == 0) return Utf8Step{kReplacement, 1, true};
    if (len > end - i) {
        if (!last) return std::nullopt;
        return Utf8Step{kReplacement, 1, true};
    }
    uint32_t value = b & (0x7Fu >> len);
    for (size_t k = 1; k < len; ++k) {
        const uint8_t f = bytes[i + k];
        if ((f & 0xC0) != 0x80) return Utf8Step{kReplacement, 1, true};
        value = (value << 6) | (f & 0x3Fu);
    }
    const bool strict = utf8_sequence_strict(len, value);
    return Utf8Step{strict ? value : kReplacement, len, !strict};
}

// Decodes UTF-8 `bytes` into 16-bit units, each handed to `put`: a NUL as '?', as the desktop
// converter writes it, and each sequence that is no character (cut as that converter cuts them) as
// U+FFFD (`utf8_sequence_unit`).
template <typename Put>
void decode_utf8(std::span<const uint8_t> bytes, Put put) {
    const size_t n = bytes.size();
    size_t pos = 0;
    // Each chunk of at most 1024 bytes is decoded on its own; a sequence that would cross the end
    // of a chunk starts the next one, unless the chunk is the last.
    while (pos < n) {
        const size_t chunk_start = pos;
        const size_t chunk_end = n - chunk_start > CHUNK ? chunk_start + CHUNK : n;
        size_t i = chunk_start;
        while (i < chunk_end) {
            // ASCII, most of a page, is read here without the step's call.
            if (const uint8_t b = bytes[i]; b < 0x80) {
                put(ascii_step(b).value);
                ++i;
                continue;
            }
            const std::optional<Utf8Step> step = utf8_step(bytes, i, chunk_end, chunk_end == n);
            if (!step) break;
            i += step->width;
            if (step->value <= 0xFFFF) {
                put(step->value);
            } else {
                put(0xD800u + ((step->value - 0x10000u) >> 10));
                put(0xDC00u + (step->value & 0x3FFu));
            }
        }
        pos = i;
    }
}

}  // namespace

namespace {

// The units of a UTF-8 page, counted first so that they take no more room than they fill, each
// written by `put_unit` where the last one left off.
template <typename Units, typename Put>
std::expected<Units, base::Refusal> utf8_units(uint32_t mib, std::span<const uint8_t> bytes, size_t unit_size,
                                               Put put_unit) {
    using Item = typename Units::value_type;
    Units out;
    if (bytes.empty()) return out;
    if (mib == mib::utf16be || mib == mib::utf16le || mib == mib::utf16)
        return std::unexpected(
            base::Refusal("FUN_100048e0", "a UTF-16 byte order mark (the conversion between 16-bit orders)"));
    if (mib != mib::utf8) return std::unexpected(kCharsetNotPorted);

    size_t units = 0;
    decode_utf8(bytes, [&units](uint32_t) { ++units; });
    out.resize(unit_size * units);
    Item* at = out.data();
    decode_utf8(bytes, [&](uint32_t unit) { at = put_unit(at, unit); });
    return out;
}

}  // namespace

std::expected<std::vector<uint8_t>, base::Refusal> decode_units(uint32_t mib,
                                                                std::span<const uint8_t> bytes) {
    return utf8_units<std::vector<uint8_t>>(mib, bytes, 2, [](uint8_t* at, uint32_t unit) {
        at[0] = static_cast<uint8_t>(unit & 0xFF);
        at[1] = static_cast<uint8_t>((unit >> 8) & 0xFF);
        return at + 2;
    });
}

size_t utf8_replacements(std::span<const uint8_t> bytes) {
    // A sequence that crosses the end of a chunk of `decode_utf8` starts the next one: the chunks do
    // not change what is read, and the text is walked whole, ASCII eight bytes at a time, and four
    // words at once where none holds a NUL, as most of a page.
    constexpr size_t kBlock = 4 * sizeof(uint64_t);
    const size_t n = bytes.size();
    size_t count = 0;
    for (size_t i = 0; i < n;) {
        if (n - i >= kBlock) {
            const uint8_t* const at = bytes.data() + i;
            const uint64_t w0 = word::load(at);
            const uint64_t w1 = word::load(at + sizeof(uint64_t));
            const uint64_t w2 = word::load(at + 2 * sizeof(uint64_t));
            const uint64_t w3 = word::load(at + 3 * sizeof(uint64_t));
            if (word::is_ascii(w0 | w1 | w2 | w3) && word::no_zero_byte_in_ascii(w0) &&
                word::no_zero_byte_in_ascii(w1) && word::no_zero_byte_in_ascii(w2) &&
                word::no_zero_byte_in_ascii(w3)) {
                i += kBlock;
                continue;
            }
        }
        if (n - i >= sizeof(uint64_t)) {
            const uint64_t w = word::load(bytes.data() + i);
            if (word::is_ascii(w)) {
                count += static_cast<size_t>(word::zero_bytes_in_ascii(w));
                i += sizeof(uint64_t);
                continue;
            }
        }
        if (bytes[i] < 0x80) {
            count += ascii_step(bytes[i]).replaced ? 1U : 0U;
            ++i;
            continue;
        }
        const Utf8Step step = *utf8_step(bytes, i, n, true);
        count += step.replaced ? 1 : 0;
        i += step.width;
    }
    return count;
}

std::optional<size_t> utf8_single_units(std::span<const uint8_t> bytes) {
    // The count `decode_utf8` makes, in one walk: a sequence never crosses the end of a chunk
    // there unless the text ends, so the chunks do not change where characters start. Every byte
    // past ASCII that no lead byte takes is a lead byte here, the only place one of four bytes or
    // more can stand; ASCII goes eight bytes at a time.
    const size_t n = bytes.size();
    const uint8_t* b = bytes.data();
    size_t units = 0;
    size_t i = 0;
    while (i < n) {
        if (n - i >= sizeof(uint64_t)) {
            if (word::is_ascii(word::load(b + i))) {
                units += sizeof(uint64_t);
                i += sizeof(uint64_t);
                continue;
            }
        }
        const size_t len = b[i] < 0x80 ? 1 : sequence_length(b[i]);
        if (len > 3) return std::nullopt;
        ++units;
        if (len <= 1 || len > n - i) {
            ++i;
            continue;
        }
        size_t k = 1;
        while (k < len && (b[i + k] & 0xC0) == 0x80) ++k;
        i += k == len ? len : 1;
    }
    return units;
}

namespace {

// Units between two marks of a Utf8Units: a read goes at most this far from a mark.
constexpr size_t MARK_UNITS = 128;

}  // namespace

Utf8Units::Utf8Units(std::span<const uint8_t> bytes, std::shared_ptr<const void> keeper)
    : m_bytes(bytes), m_keeper(std::move(keeper)) {
    size_t width = 0;
    for (size_t at = 0; at < m_bytes.size(); at += width) {
        const size_t in_mark = m_units % MARK_UNITS;
        if (in_mark == 0) m_marks.push_back(at);
        // Eight ASCII bytes that no mark falls among after the first go at once.
        if (m_bytes.size() - at >= sizeof(uint64_t) && in_mark + sizeof(uint64_t) <= MARK_UNITS) {
            if (word::is_ascii(word::load(m_bytes.data() + at))) {
                m_units += sizeof(uint64_t);
                width = sizeof(uint64_t);
                continue;
            }
        }
        // A lead byte is never inside another character: each one starts one.
        if (sequence_length(m_bytes[at]) > 3) m_single = false;
        (void)charset::utf8_unit_at(m_bytes, at, width);
        ++m_units;
    }
}

size_t Utf8Units::previous_start(size_t byte) const {
    // Only a lead byte takes the bytes after it: the character before is the lead one, two or
    // three bytes back whose character ends here, or else the byte just before.
    for (size_t back = 2; back <= 3 && back <= byte; ++back) {
        size_t width = 0;
        (void)charset::utf8_unit_at(m_bytes, byte - back, width);
        if (width == back) return byte - back;
    }
    return byte - 1;
}

Utf8Units::Cursor Utf8Units::seek_unit(size_t unit) const {
    Cursor c = m_cursor;
    const size_t mark = unit / MARK_UNITS;
    if (c.unit > unit && c.unit - unit <= unit - mark * MARK_UNITS) {
        for (; c.unit > unit; --c.unit) c.byte = previous_start(c.byte);
    } else if (c.unit > unit || c.unit < mark * MARK_UNITS) {
        c = Cursor{mark * MARK_UNITS, m_marks[mark]};
    }
    size_t width = 0;
    for (; c.unit < unit; ++c.unit, c.byte += width) (void)charset::utf8_unit_at(m_bytes, c.byte, width);
    m_cursor = c;
    m_width = 0;
    return c;
}

uint16_t Utf8Units::read_unit(size_t unit) const {
    const Cursor c = seek_unit(unit);
    m_value = static_cast<uint16_t>(charset::utf8_unit_at(m_bytes, c.byte, m_width));
    return m_value;
}

size_t Utf8Units::offset_of(size_t byte) const {
    if (byte >= m_bytes.size()) return length();
    Cursor c = m_cursor;
    if (c.byte > byte || (byte - c.byte) / 3 > MARK_UNITS) {
        // The last mark at or before the byte: the unit it starts is a multiple of MARK_UNITS.
        const size_t mark =
            static_cast<size_t>(std::upper_bound(m_marks.begin(), m_marks.end(), byte) - m_marks.begin()) - 1;
        if (c.byte > byte && c.byte - byte <= byte - m_marks[mark]) {
            for (; c.byte > byte; --c.unit) c.byte = previous_start(c.byte);
        } else if (c.byte > byte || m_marks[mark] > c.byte) {
            c = Cursor{mark * MARK_UNITS, m_marks[mark]};
        }
    }
    size_t width = 0;
    for (; c.byte < byte; ++c.unit, c.byte += width) (void)charset::utf8_unit_at(m_bytes, c.byte, width);
    m_cursor = c;
    m_width = 0;
    return 2 * c.unit;
}

std::expected<std::vector<uint16_t>, base::Refusal> decode_utf16(uint32_t mib,
                                                                 std::span<const uint8_t> bytes) {
    return utf8_units<std::vector<uint16_t>>(mib, bytes, 1, [](uint16_t* at, uint32_t unit) {
        *at = static_cast<uint16_t>(unit);
        return at + 1;
    });
}

}  // namespace folvane::dom::charset
