// The CSS 2 tokenizer (CSS 2, section 4.1.1, as the converter we mirror cuts it: every
// white-space character is a token of its own, "-" never starts a name or a number, "/" and "@"
// are name characters, and a number has no exponent).
#include "css/lex.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace folvane::css {

namespace {

using base::ascii::is_digit;
using base::ascii::is_html_space;

// Digits and "-" are accepted here although next_token starts no identifier with them. read_name
// tests every character with this function, so "#1a" yields the name "1a".
bool is_name_char(int32_t c) {
    return base::ascii::is_letter_or_digit(c) || c == '-' || c == '/' || c == '@' || c == '_' || c == '`' ||
           c > 0x7F || c == '\\';
}

// The end of the input counts as a name start here: a number that ends the input gets an
// empty unit.
bool is_name_start(int32_t c) {
    return c == '\\' || base::ascii::is_letter(c) || c > 0x7F || c == -1;
}

// How far a skip of white space after "#" or "!" may go.
constexpr uint32_t kWhiteSkipLimit = 0x400000;

}  // namespace

// Copies the text and resets the state of any earlier parse, so one Parser can be opened again.
// The receiver is kept by pointer and must outlive its use by the parser.
void Parser::open(std::span<const uint8_t> bytes, CssReceiver& to) {
    // Offsets are 32-bit, so bytes past the largest uint32_t value are dropped rather than letting
    // positions wrap.
    const size_t kept = std::min<size_t>(bytes.size(), std::numeric_limits<uint32_t>::max());
    input.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept));
    kind = token_start = token_end = delimiter = text_stored = text_length = 0;
    integer_part = fraction = fraction_digits = unit = range_start = range_end = 0;
    position = window_length = 0;
    line = 1;
    column = 0;
    token_line = token_column = 0;
    previous = 0;
    ended = false;
    number_start = integer_digits = 0;
    stopped = false;
    can_restore = false;
    end = static_cast<uint32_t>(kept);
    wide = wide_sheet(input);
    // Reading starts past the first two bytes of a wide sheet. The offset of the next character is
    // always base + position, so the tokens of such a sheet start at 2 or later.
    base = wide ? 2 : 0;
    receiver = &to;
}

void Parser::open(std::string_view bytes, CssReceiver& to) {
    open(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), to);
}

// Steps back by characters, not bytes. Within the window only position moves; further back, base
// moves and the window is emptied, as its contents belong to the old base. With one-byte
// characters, base 100 and position 1, rewind(3) gives base 98 and position 0, so offset 101
// becomes 98. A distance reaching before offset 0 moves nothing.
void Parser::rewind(uint32_t characters) {
    // Line and column stay where they are: after a rewind they run ahead of the text.
    if (characters > 0) can_restore = false;
    // The product is taken in 64 bits, because a large count times the character width could wrap
    // in 32.
    const uint64_t a = static_cast<uint64_t>(characters) * char_width();
    if (a <= position) {
        position -= static_cast<uint32_t>(a);
    } else if (a - position <= base) {
        base -= static_cast<uint32_t>(a - position);
        window_length = 0;
        position = 0;
    }
}

// Reads name characters into text and returns how many there were; 0 means no name, which read_at
// and read_hash turn into a delimiter. The character that ends the name is put back for the next
// read.
uint32_t Parser::read_name() {
    uint32_t count = 0;
    text_stored = 0;
    for (uint32_t i = 0; i < end; ++i) {
        int32_t c = read_char();
        if (c == -1) break;
        if (!is_name_char(c)) {
            unread_one();
            break;
        }
        if (c == '\\') c = read_escape();
        // Storage stops at kTokenTextSize but counting goes on, so text_length can exceed
        // text_stored. Only the low byte of a character is kept.
        if (text_stored < kTokenTextSize) text[text_stored++] = static_cast<uint8_t>(c & 0xFF);
        ++count;
    }
    text_length = count;
    return count;
}

// Expects the backslash to be consumed already. A character that is not a hex digit stands for
// itself; otherwise up to six hex digits form the value. "\41 b" gives 0x41, and the space is
// swallowed so that "b" is read next.
int32_t Parser::read_escape() {
    const int32_t first = read_char();
    if (!base::ascii::is_hex_digit(first)) return first;
    // The first digit goes back so that the loop below counts it among the six.
    unread_one();
    uint32_t value = 0;
    for (int i = 0; i < 6; ++i) {
        const int32_t c = read_char();
        if (!base::ascii::is_hex_digit(c)) {
            step_back(c);
            break;
        }
        value = value * 16 + static_cast<uint32_t>(base::ascii::hex_value(c));
    }
    const int32_t after = read_char();
    // One white-space character ends the escape and belongs to it; anything else is returned to
    // the text. At the end of the input nothing was consumed, so there is nothing to put back.
    if (!is_html_space(after) && after != -1) unread_one();
    return static_cast<int32_t>(value & 0x7FFFFFFF);
}

// Starts after the opening quote and stops at the matching quote, which is consumed, or at the end
// of the input; the caller cannot tell the two apart. An unescaped line break is stored like any
// other character.
uint32_t Parser::read_string(int32_t quote) {
    uint32_t count = 0;
    text_stored = 0;
    auto store = [&](int32_t c) {
        if (text_stored < kTokenTextSize) text[text_stored++] = static_cast<uint8_t>(c & 0xFF);
        ++count;
    };
    for (uint32_t i = 0; i < end; ++i) {
        const int32_t c = read_char();
        if (c == quote || c == -1) break;
        if (c == '\\') {
            const int32_t d = read_char();
            if (d == -1) break;
            if (d == 10 || d == 12) continue;
            // A backslash before a line break joins the lines and stores nothing. CR LF counts as
            // one break, so the LF must be taken here or it would end up in the string.
            if (d == 13) {
                const int32_t e = read_char();
                if (e != 10) step_back(e);
                continue;
            }
            unread_one();
            store(read_escape());
            continue;
        }
        store(c);
    }
    text_length = count;
    return count;
}

// Runs once "url(" is consumed. The kind is set first, so a url cut short by the end of the input
// is still a kUri, with whatever text was read.
void Parser::read_url() {
    kind = kUri;
    text_stored = 0;
    text_length = 0;
    int32_t c = read_char();
    for (uint32_t i = 0; i < end && is_html_space(c); ++i) c = read_char();
    if (c == -1) return;
    bool look_for_close = false;
    if (c == '"' || c == '\'') {
        read_string(c);
        look_for_close = true;
    } else {
        // The first character is returned so the loop can judge it too: in "url()" it is the ")"
        // and the text stays empty. Backslashes get no special treatment in an unquoted url.
        unread_one();
        uint32_t count = 0;
        for (uint32_t i = 0; i < end; ++i) {
            c = read_char();
            if (c == -1 || c == ')') break;
            if (is_html_space(c)) {
                look_for_close = true;
                break;
            }
            if (text_stored < kTokenTextSize) text[text_stored++] = static_cast<uint8_t>(c & 0xFF);
            ++count;
        }
        text_length = count;
    }
    if (look_for_close) {
        c = read_char();
        for (uint32_t i = 0; i < end && is_html_space(c); ++i) c = read_char();
        // Something other than ")" is left for the next token: "url(a b)" gives the url "a", then
        // the name "b", then the delimiter ")".
        if (c != ')' && c != -1) unread_one();
    }
}

namespace lex {

uint32_t medium_code(std::string_view name) {
    const int64_t i = find_folded(MEDIA, name, [](const CodedName& e) { return e.name; });
    return i < 0 ? 0 : MEDIA[static_cast<size_t>(i)].code;
}

uint32_t pseudo_code(std::string_view name) {
    const int64_t i = find_folded(PSEUDOS, name, [](const CodedName& e) { return e.name; });
    return i < 0 ? 0 : PSEUDOS[static_cast<size_t>(i)].code;
}

// Parses the digits at the front and ignores what follows them. No digits at all give 0 with
// status 0, and overflow gives 0xFFFFFFFF with kParseU32Overflow. Leading zeros count as digits,
// so eleven digits overflow whatever their value.
U32Parse parse_u32(std::span<const uint8_t> bytes) {
    size_t i = 0;
    // Not the tokens' white space: as zAdozA reads a number, the vertical tab is skipped too.
    while (i < bytes.size() && base::utf8::is_ascii_white_space(bytes[i])) ++i;
    uint64_t value = 0;
    size_t digits = 0;
    while (i < bytes.size() && is_digit(bytes[i])) {
        // Accumulation stops after eleven digits, at most 99999999999, so the 64-bit value cannot
        // wrap however long the run is.
        if (digits < 11) value = value * 10 + (bytes[i] - '0');
        ++digits;
        ++i;
    }
    if (digits > 10 || value > 0xFFFFFFFFULL) return {kParseU32Overflow, 0xFFFFFFFF};
    return {0, static_cast<uint32_t>(value)};
}

U32Parse parse_u32(std::string_view bytes) {
    return parse_u32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

namespace {

// A run of decimal digits read from the text: at most 10 kept, the full count returned.
struct Digits {
    // Ten digits are enough for any 32-bit value, as 4294967295 has ten. A count above ten tells
    // the caller that digits were left out.
    std::array<uint8_t, 10> kept{};
    uint32_t count = 0;
    bool stopped_at_point = false;
};

Digits read_digits(Parser& p, bool point_ends) {
    Digits d;
    for (uint32_t i = 0; i < p.end; ++i) {
        const int32_t c = p.read_char();
        if (c == -1) break;
        // The point is consumed here, unlike any other character that ends the run. In the
        // fraction point_ends is false and a second point is put back, so "1.2.3" becomes 1.2 and
        // then .3.
        if (point_ends && c == '.') {
            d.stopped_at_point = true;
            break;
        }
        if (!is_digit(c)) {
            p.unread_one();
            break;
        }
        if (d.count < d.kept.size()) d.kept[d.count] = static_cast<uint8_t>(c);
        ++d.count;
    }
    return d;
}

// Reads the integer part, an optional fraction, then a unit or "%". The fraction is kept as an
// integer with its digit count, which preserves leading zeros: "1.05" gives integer_part 1,
// fraction 5 and fraction_digits 2.
void read_number(Parser& p, bool began_with_point) {
    p.unread_one();
    // Taken after the put-back, so it is the offset of the first digit or point. token_start may
    // lie earlier, since it also covers comments before the number.
    p.number_start = p.base + p.position;
    const Digits integer = read_digits(p, true);
    p.integer_digits = integer.count;
    if (integer.count > 10) {
        p.integer_part = 0xFFFFFFFF;
    } else {
        p.integer_part = parse_u32(std::span<const uint8_t>(integer.kept.data(), integer.count)).value;
    }
    p.fraction = 0;
    p.fraction_digits = 0;
    if (integer.stopped_at_point) {
        const Digits frac = read_digits(p, false);
        const U32Parse parsed =
            parse_u32(std::span<const uint8_t>(frac.kept.data(), std::min<uint32_t>(frac.count, 10)));
        if (frac.count <= 10 && parsed.status == 0) {
            p.fraction = parsed.value;
            p.fraction_digits = frac.count;
        } else {
            // A fraction with more than ten digits, or one too large for 32 bits, is held as
            // 0.999999999.
            p.fraction = 999999999;
            p.fraction_digits = 9;
        }
    }
    // A point with no digit after it is a delimiter. read_digits has already put back the
    // character that follows, so only the point is consumed.
    if (began_with_point && p.fraction_digits == 0 && integer.count == 0) {
        p.kind = kDelim;
        p.delimiter = '.';
        return;
    }
    const int32_t c = p.read_char();
    if (is_name_start(c)) {
        p.step_back(c);
        p.read_name();
        const int64_t u = find_folded(UNITS, p.token_text(), [](const UnitEntry& e) { return e.name; });
        if (u >= 0) {
            p.kind = UNITS[static_cast<size_t>(u)].kind;
            p.unit = UNITS[static_cast<size_t>(u)].unit;
        } else {
            // A unit missing from UNITS still makes a dimension; its spelling remains in the token
            // text.
            p.kind = kDimension;
            p.unit = unit::other;
        }
    } else if (c == '%') {
        p.kind = kPercentage;
        p.unit = unit::percent;
    } else {
        p.step_back(c);
        p.kind = kNumber;
        p.unit = unit::none;
    }
}

// After "U+" or "u+" with `c1` read. False when no range starts here.
bool read_unicode_range(Parser& p, int32_t c1) {
    // Fails before reading anything further, which lets read_u rewind by its own count.
    if (!base::ascii::is_hex_digit(c1) && c1 != '?') return false;
    std::array<int32_t, 6> place{};
    uint32_t filled = 0;
    bool question = false;
    if (c1 == '?') {
        question = true;
    } else {
        // c1 and c2 share the first place: a second hex digit replaces the first.
        place[0] = c1;
        int32_t c = p.read_char();
        bool terminator = true;
        if (base::ascii::is_hex_digit(c)) {
            place[0] = c;
            filled = 1;
            terminator = false;
            // If six digits fill the places, the last character read belongs to the range, so
            // terminator stays false and nothing is put back.
            while (filled < 6) {
                c = p.read_char();
                if (!base::ascii::is_hex_digit(c)) {
                    terminator = true;
                    break;
                }
                place[filled++] = c;
            }
        }
        if (terminator) {
            if (c == '?')
                question = true;
            else
                p.step_back(c);
        }
    }
    // The places hold characters, not digit values, which is why '0' and 'F' can be written into
    // them and hex_value is applied here.
    auto value_of = [&](uint32_t count) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < count; ++i)
            v = v * 16 + static_cast<uint32_t>(base::ascii::hex_value(place[i]));
        return v;
    };
    if (question) {
        while (true) {
            const int32_t c = p.read_char();
            if (c != '?' || filled >= 6) {
                p.step_back(c);
                break;
            }
            place[filled++] = '0';
        }
        if (filled == 0) {
            p.range_start = p.range_end = 0;
        } else {
            p.range_start = value_of(filled);
            place[filled - 1] = 'F';
            p.range_end = value_of(filled);
        }
    } else {
        p.range_start = value_of(filled);
        // Without a "-" and a hex digit after it, the range is a single value, with both ends
        // equal.
        p.range_end = p.range_start;
        const int32_t c = p.read_char();
        if (c == '-') {
            const int32_t d = p.read_char();
            if (base::ascii::is_hex_digit(d)) {
                p.unread_one();
                uint32_t v = 0;
                for (int i = 0; i < 6; ++i) {
                    const int32_t h = p.read_char();
                    if (!base::ascii::is_hex_digit(h)) {
                        p.step_back(h);
                        break;
                    }
                    v = v * 16 + static_cast<uint32_t>(base::ascii::hex_value(h));
                }
                p.range_end = v;
            } else {
                p.rewind(2);
            }
        } else {
            p.step_back(c);
        }
    }
    p.kind = kUnicodeRange;
    return true;
}

// Reads a name that starts with the character just read (stepped back first).
void read_identifier_or_function(Parser& p) {
    p.unread_one();
    p.read_name();
    const int32_t c = p.read_char();
    // The "(" is consumed as part of a function token, but the token text holds the name alone.
    if (c == '(') {
        p.kind = kFunction;
    } else {
        p.step_back(c);
        p.kind = kIdent;
    }
}

void set_delimiter(Parser& p, int32_t ch) {
    p.kind = kDelim;
    p.delimiter = static_cast<uint32_t>(ch);
}

// Skips comments; the first character of the token, with its line and column noted, or none at
// the end of the text (inside a comment too).
std::optional<int32_t> skip_comments(Parser& p) {
    while (true) {
        const int32_t c = p.read_char();
        if (c == -1) return std::nullopt;
        // Noted again after every comment, so the values left at the end are those of the token's
        // first character and not of a comment before it.
        p.token_line = p.line;
        p.token_column = p.column;
        if (c != '/') return c;
        const int32_t d = p.read_char();
        if (d != '*') {
            p.step_back(d);
            return c;
        }
        bool star = false;
        while (true) {
            const int32_t e = p.read_char();
            if (e == -1) return std::nullopt;
            if (star && e == '/') break;
            star = e == '*';
        }
    }
}

// After '-': the end of an SGML comment, "-->", or the delimiter.
void read_minus(Parser& p) {
    const int32_t d = p.read_char();
    // Counts the characters taken after the first "-"; the end of the input consumes none and is
    // not counted. For "--x" two are rewound, and the second "-" starts the next token.
    uint32_t read = d == -1 ? 0 : 1;
    if (d == '-') {
        const int32_t e = p.read_char();
        if (e == '>') {
            p.kind = kCdc;
            return;
        }
        if (e != -1) ++read;
    }
    p.rewind(read);
    set_delimiter(p, '-');
}

// After '<': the start of an SGML comment, "<!--", or the delimiter.
void read_less_than(Parser& p) {
    uint32_t read = 0;
    for (const int32_t want : {'!', '-', '-'}) {
        const int32_t d = p.read_char();
        // The mismatched character counts as well, since it was consumed: "<!x" rewinds two
        // characters and leaves "!" to start the next token.
        if (d != -1) ++read;
        if (d != want) {
            p.rewind(read);
            set_delimiter(p, '<');
            return;
        }
    }
    p.kind = kCdo;
}

// After '~' or '|': "~=", "|=", or the delimiter.
void read_match(Parser& p, int32_t c) {
    // Only a directly following "=" makes the two-character token; any other character stays in
    // the text.
    const int32_t d = p.read_char();
    if (d == '=') {
        p.kind = c == '~' ? kIncludes : kDashMatch;
    } else {
        p.step_back(d);
        set_delimiter(p, c);
    }
}

// After 'U' or 'u': a unicode range, a url, or a name.
void read_u(Parser& p) {
    const int32_t d = p.read_char();
    uint32_t read = d == -1 ? 0 : 1;
    if (d == '+') {
        const int32_t c1 = p.read_char();
        // On failure only c1 has been consumed beyond the "+", so the count below stays exact.
        if (read_unicode_range(p, c1)) return;
        if (c1 != -1) ++read;
    } else if (d == 'r' || d == 'R') {
        const int32_t e = p.read_char();
        if (e != -1) ++read;
        if (e == 'l' || e == 'L') {
            const int32_t f = p.read_char();
            if (f != -1) ++read;
            if (f == '(') {
                p.read_url();
                return;
            }
        }
    }
    // Returns to just after the "U", and the call below then puts back the "U" itself. For "ur;"
    // two characters are rewound and the name "ur" is read whole.
    p.rewind(read);
    read_identifier_or_function(p);
}

// After '@': an at-keyword, known or not, or the delimiter.
void read_at(Parser& p) {
    if (p.read_name() == 0) {
        set_delimiter(p, '@');
        return;
    }
    const int64_t k = find_folded(AT_KEYWORDS, p.token_text(), [](const CodedName& e) { return e.name; });
    // The kind is the matching entry's own code, or kAtKeyword for an unlisted name, whose
    // spelling is in the token text without the "@".
    p.kind = k < 0 ? kAtKeyword : AT_KEYWORDS[static_cast<size_t>(k)].code;
}

// After '#': a hash, past a little white space, or the delimiter.
void read_hash(Parser& p) {
    int32_t d = p.read_char();
    // White space between "#" and the name is dropped, so "# abc" is the hash "abc". Unlike in
    // read_bang, it is not given back when no name follows.
    for (uint32_t i = 0; i < kWhiteSkipLimit && is_html_space(d); ++i) d = p.read_char();
    p.step_back(d);
    if (p.read_name() == 0)
        set_delimiter(p, '#');
    else
        p.kind = kHash;
}

// After '!': "important", past a little white space and in any case, or the delimiter.
void read_bang(Parser& p) {
    // Counts everything consumed after "!", white space included, so that a failed match can
    // return to just behind it and the skipped text is tokenized normally.
    uint32_t read = 0;
    int32_t d = p.read_char();
    for (uint32_t i = 0; i < kWhiteSkipLimit && is_html_space(d); ++i) {
        ++read;
        d = p.read_char();
    }
    p.step_back(d);
    static constexpr std::string_view kWord = "important";
    bool matched = true;
    for (size_t i = 0; i < kWord.size(); ++i) {
        const int32_t e = p.read_char();
        if (e == -1) {
            matched = false;
            break;
        }
        ++read;
        // A mismatch does not end the loop, but each character is counted, so the rewind stays
        // exact. Nothing checks what follows the word: "!importantly" gives kImportant and then
        // the name "ly".
        if (base::ascii::lower(e) != kWord[i]) matched = false;
    }
    if (matched) {
        p.kind = kImportant;
    } else {
        p.rewind(read);
        set_delimiter(p, '!');
    }
}

}  // namespace

// Reads one token, choosing its reader by the first character after any comments. False means the
// text has ended; kind and token_end then still describe the previous token.
bool next_token(Parser& p) {
    // Set before comments are skipped, so the span from token_start to token_end includes them,
    // while token_line and token_column point at the token proper.
    p.token_start = p.base + p.position;
    if (p.end == 0) return false;
    const std::optional<int32_t> first = skip_comments(p);
    if (!first) return false;
    const int32_t c = *first;
    if (c == '/') {
        set_delimiter(p, '/');
    } else if (is_html_space(c)) {
        p.kind = kWhiteSpace;
        p.delimiter = static_cast<uint32_t>(c);
    } else if (c == '"' || c == '\'') {
        p.kind = kString;
        p.read_string(c);
    } else if (c == '-') {
        read_minus(p);
    } else if (c == '<') {
        read_less_than(p);
    } else if (c == '~' || c == '|') {
        // This test must come before is_name_start, which also accepts "U" and would turn unicode
        // ranges and urls into plain names or functions.
        read_match(p, c);
    } else if (c == 'U' || c == 'u') {
        read_u(p);
    } else if (c == '@') {
        read_at(p);
    } else if (c == '#') {
        // The end of the input, which is_name_start also accepts, cannot arrive here, because
        // skip_comments has already reported it as no character.
        read_hash(p);
    } else if (is_name_start(c)) {
        read_identifier_or_function(p);
    } else if (c == '!') {
        read_bang(p);
    } else if (c == '.' || is_digit(c)) {
        read_number(p, c == '.');
    } else {
        set_delimiter(p, c);
    }
    p.token_end = p.base + p.position;
    return true;
}

// Passes over white space and the SGML comment marks, and leaves the first other token in the
// parser. Each token consumes at least one character, so the text runs out before the loop bound
// does.
bool next_significant(Parser& p) {
    for (uint32_t i = 0; i <= p.end; ++i) {
        if (!next_token(p)) return false;
        if (p.kind != kWhiteSpace && p.kind != kCdo && p.kind != kCdc) return true;
    }
    return false;
}

}  // namespace lex
}  // namespace folvane::css
