/*
 * Decodes character references into UTF-8 and turns raw bytes into text. Text and attribute values
 * have separate decoders: text takes a number or the longest known start of a name, while an
 * attribute value needs the whole stretch after '&' to be one reference. Both copy what lies
 * between ampersands, and where a reference fails they write the '&' itself and go on right behind
 * it, so the rest of the stretch is read again as ordinary characters. Decoded output is never
 * read again: "&amp;lt;" becomes "&lt;" and stays so.
 */
#include "html/entities.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "dom/charset/page.hpp"
#include "dom/entities.hpp"
#include "format/read/cp1252.hpp"

namespace folvane::html {

namespace {

using base::ascii::is_digit;
using base::ascii::is_letter_or_digit;

// Digits in `base`, all of them; nothing when empty or past 32 bits.
std::optional<uint64_t> parse_digits(std::string_view digits, bool hex) {
    if (digits.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : digits) {
        if (!(hex ? base::ascii::is_hex_digit(c) : is_digit(c))) return std::nullopt;
        v = v * (hex ? 16 : 10) + static_cast<uint32_t>(base::ascii::hex_value(c));
        // Checked after each digit, so `v` is at most 0xFFFFFFFF before the next multiplication
        // and cannot overflow 64 bits however many digits follow. Leading zeros cost nothing.
        if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    return v;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
    base::utf8::append(out, c);
}

std::optional<char32_t> decode_entities(std::string_view name) {
    if (name.empty()) return std::nullopt;
    if (name[0] == '#') {
        std::string_view rest = name.substr(1);
        bool hex = false;
        if (!rest.empty() && (rest[0] == 'x' || rest[0] == 'X')) {
            hex = true;
            rest.remove_prefix(1);
        }
        // The plus is accepted after "#" as well as after "#x". `unescape_into` reads numbers
        // itself and takes no plus, so "&#+65;" is "A" in an attribute value but stays as written
        // in text.
        if (!rest.empty() && rest[0] == '+') rest.remove_prefix(1);
        const auto v = parse_digits(rest, hex);
        if (!v) return std::nullopt;
        return dom::referenced_character(*v);
    }
    // The ported reader's table of HTML 4.01 names: the same names, values and byte order.
    const auto& rows = dom::ENTITY_ROWS;
    // The binary search needs the rows sorted by the bytes of their names.
    const auto it =
        std::lower_bound(rows.begin(), rows.end(), name,
                         [](const dom::EntityRow& row, std::string_view key) { return row.name < key; });
    // The search gives the first row not below the name, which may be a different name or the end,
    // so equality has to be tested.
    if (it == rows.end() || it->name != name) return std::nullopt;
    return static_cast<char32_t>(it->code_point);
}

std::string unescape(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    std::string out;
    unescape_into(out, text);
    return out;
}

size_t unescape_into(std::string& out, std::string_view text) {
    // The old content goes first, so `text` must not be a view into `out`.
    out.clear();
    out.reserve(text.size());
    size_t replaced = 0;
    size_t i = 0;
    while (i < text.size()) {
        const size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        size_t p = amp + 1;
        std::optional<char32_t> c;
        size_t end = p;
        if (p < text.size() && text[p] == '#') {
            size_t q = p + 1;
            const bool hex = q < text.size() && (text[q] == 'x' || text[q] == 'X');
            if (hex) ++q;
            size_t r = q;
            while (r < text.size() && (hex ? base::ascii::is_hex_digit(text[r]) : is_digit(text[r]))) ++r;
            // Without a digit, as in "&#;" or "&#x;", `c` stays empty and the reference is kept as
            // text.
            if (r > q) {
                // The whole run of digits is the number, however long; a value past 32 bits
                // leaves the reference as text, as the ported reader leaves it.
                if (const auto v = parse_digits(text.substr(q, r - q), hex)) {
                    c = dom::referenced_character(*v);
                    if (!dom::names_character(*v)) ++replaced;
                    end = r;
                }
            }
        } else {
            size_t r = p;
            while (r < text.size() && r - p < 12 && is_letter_or_digit(text[r])) ++r;
            // Tries the longest start first and drops one character at a time. For "&ampx;" the
            // run is "ampx"; that fails, "amp" matches, `end` lands on the "x", and the result is
            // "&x;".
            for (size_t len = r - p; len > 0 && !c; --len) {
                if ((c = decode_entities(text.substr(p, len)))) end = p + len;
            }
        }
        if (!c) {
            out.push_back('&');
            i = amp + 1;
            continue;
        }
        // The semicolon is optional, and one is swallowed if it follows directly.
        if (end < text.size() && text[end] == ';') ++end;
        append_utf8(out, *c);
        i = end;
    }
    return replaced;
}

namespace {

// Whether a Unicode white space character (UTF-8) starts at `p`.
bool white_space_at(std::string_view s, size_t p) {
    const base::utf8::Decoded d = base::utf8::decode(s, p);
    // Only a validly decoded character counts, so malformed bytes do not end a name.
    return d.valid && base::utf8::is_white_space(d.code_point);
}

}  // namespace

std::string decode_attribute(std::string_view value) {
    if (value.find('&') == std::string_view::npos) return std::string(value);
    std::string out;
    out.reserve(value.size());
    size_t i = 0;
    while (i < value.size()) {
        const size_t amp = value.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(value.substr(i));
            break;
        }
        out.append(value.substr(i, amp - i));
        size_t r = amp + 1;
        while (r < value.size() && value[r] != '&' && value[r] != ';' && value[r] != '<' &&
               !white_space_at(value, r))
            ++r;
        const std::string_view name = value.substr(amp + 1, r - amp - 1);
        // The whole stretch must be known: "&copy=1" gives the name "copy=1" and stays as it is,
        // where text would read the sign and then "=1". The length limit covers numbers too, so
        // one padded with many zeros is left alone.
        const auto c = name.size() <= 11 ? decode_entities(name) : std::nullopt;
        if (!c) {
            out.push_back('&');
            i = amp + 1;
            continue;
        }
        append_utf8(out, *c);
        // Only a semicolon belongs to the reference; white space, '<' or the next '&' is left for
        // the following round.
        i = r < value.size() && value[r] == ';' ? r + 1 : r;
    }
    return out;
}

bool is_valid_utf8(std::span<const uint8_t> bytes) {
    return base::utf8::is_valid(bytes);
}

std::string decode_bom_text(std::span<const uint8_t> bytes) {
    using dom::charset::EncodingId;
    if (const auto mark = dom::charset::byte_order_mark(bytes); mark && mark->encoding == EncodingId::Utf8)
        bytes = bytes.subspan(mark->length);
    // Looks at what is left after a UTF-8 mark was dropped, so a UTF-16 mark standing right behind
    // it still decides the encoding.
    if (const auto mark = dom::charset::byte_order_mark(bytes); mark && mark->encoding != EncodingId::Utf8)
        return dom::charset::utf16_text(bytes.subspan(mark->length), mark->encoding == EncodingId::Utf16Be);
    // The choice is made for the bytes as a whole: a single malformed sequence sends all of them
    // through Windows-1252.
    if (is_valid_utf8(bytes)) return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return folvane_format::read::decode_windows_1252(bytes);
}

}  // namespace folvane::html
