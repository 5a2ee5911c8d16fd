/*
 * Checks how a page is encoded: its raw bytes against the charset it is read in, and its character
 * references. check_bytes picks one of three walkers by charset, while check_references takes the
 * lexer's tokens one at a time and reads the text through the line index. Both sides count each
 * code and keep a limited number of diagnostics, which gather merges, sorts by position, completes
 * with cap lines and clears. begin has to come first, because diagnostics from either side read
 * the index it stores.
 */
#include "lint/encoding.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "dom/charset/page.hpp"
#include "dom/entities.hpp"
#include "format/pdb.hpp"
#include "format/read/cp1252.hpp"
#include "ixl/write.hpp"
#include "lint/codes.hpp"

namespace folvane::lint::encoding {

using folvane_format::pdb::windows_1252_character;

namespace {

// The excerpt window is limited in bytes before anything is decoded, so a page written on a single
// line costs no more than a short one. In UTF-16 the limits amount to 160 units back and 320
// forward.
constexpr std::size_t kBackBytes = 320;
constexpr std::size_t kForwardBytes = 640;
constexpr std::size_t kExcerptChars = 160;
constexpr std::size_t kLeadChars = 80;
constexpr std::size_t kReferenceUnits = 40;
constexpr std::size_t kEntityNameUnits = 32;
// Above any code point, and small enough that multiplying by 16 and adding a digit still fits in
// 64 bits.
constexpr uint64_t kSaturated = uint64_t{1} << 32;

constexpr std::string_view kNotCharacter =
    "(a C0 control other than tab, LF and CR, 0x7F, the C1 controls 0x81, 0x8D, 0x8F, 0x90 and 0x9D, a "
    "surrogate, or past 0x10FFFF)";

std::size_t unit_bytes(Kind kind) {
    return kind == Kind::Utf16Le || kind == Kind::Utf16Be ? 2 : 1;
}

// The caller must make sure that a whole unit lies at `at`; nothing is checked here. The bytes 41
// 00 give 0x0041 in little-endian order and 0x4100 in big-endian.
uint16_t unit_at(Kind kind, std::span<const uint8_t> bytes, std::size_t at) {
    switch (kind) {
        case Kind::Utf16Le:
            return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
        case Kind::Utf16Be:
            return static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]);
        default:
            return bytes[at];
    }
}

bool is_break(uint16_t u) {
    return u == 10 || u == 13;
}

// Line and column count from 1 and stop at the largest 32-bit value instead of wrapping.
struct Walk {
    uint32_t line = 1;
    uint32_t column = 1;
    bool after_cr = false;

    static uint32_t add(uint32_t a, uint32_t b) { return a > 0xFFFFFFFFu - b ? 0xFFFFFFFFu : a + b; }
    // Moves over one character of the given value and width in columns.
    void move(uint32_t value, uint32_t width = 1) {
        if (value == 13 || (value == 10 && !after_cr)) {
            line = add(line, 1);
            column = 1;
        } else if (value != 10) {
            column = add(column, width);
        }
        after_cr = value == 13;
    }
    // Moves over characters that are neither CR nor LF, one column each.
    void move_plain(std::size_t count) {
        // Summed in 64 bits, since a long run added to a 32-bit column could wrap before the limit
        // is applied.
        column = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{column} + count, 0xFFFFFFFFu));
        after_cr = false;
    }
};

// Where the run of ASCII characters at `from` that are neither NUL, CR nor LF ends: they only move
// the column, and most of a page is such runs.
class PlainRuns {
  public:
    explicit PlainRuns(std::span<const uint8_t> bytes)
        : m_text(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
          m_breaks(bytes),
          m_nuls(bytes, 0) {}
    // Gives `from` back when the byte there is NUL, a line break or past ASCII; the walkers then
    // handle that one character by itself.
    std::size_t end(std::size_t from) {
        const std::size_t stop = std::min(m_breaks.from(from), m_nuls.from(from));
        return base::utf8::ascii_run_end(m_text.substr(0, stop), from);
    }

  private:
    std::string_view m_text;
    diag::lint_pos::NextBreak m_breaks;
    diag::lint_pos::NextByte m_nuls;
};

using base::ascii::is_digit;
using base::ascii::is_letter;

// A negative result ends the number in numeric_reference.
int digit_value(uint16_t u, uint32_t radix) {
    if (radix == 16) return base::ascii::hex_value(u);
    return is_digit(u) ? u - '0' : -1;
}

// Compared exactly, case included, so a name that differs from a table entry in case alone is
// unknown.
bool is_entity_name(std::string_view name) {
    return std::any_of(dom::ENTITY_ROWS.begin(), dom::ENTITY_ROWS.end(),
                       [&](const dom::EntityRow& row) { return row.name == name; });
}

// A UTF-8 sequence as the converter cuts it: its length and its value, none when it is one byte
// that starts no sequence.
struct Sequence {
    // The defaults describe a byte that starts no sequence: one byte long, without a value.
    std::size_t length = 1;
    uint32_t value = 0;
    bool has_value = false;
    // Whether the sequence is also well-formed UTF-8, and not merely one the converter accepts.
    bool strict = false;
};

// Follows the converter's looser rules: forms of five and six bytes, overlong forms and surrogates
// get a value but are not strict. C1 81 gives (1 << 6) | 1 = 0x41 from two bytes, below the least
// value 0x80 for that length.
Sequence converter_sequence(std::span<const uint8_t> b, std::size_t at) {
    const uint8_t lead = b[at];
    if (lead < 0x80) return Sequence{1, lead, true, true};
    std::size_t n = 0;
    uint32_t value = 0;
    if (lead >= 0xC0 && lead <= 0xDF) {
        n = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        n = 4;
        value = lead & 0x07u;
    } else if (lead >= 0xF8 && lead <= 0xFB) {
        n = 5;
        value = lead & 0x03u;
    } else if (lead >= 0xFC && lead <= 0xFD) {
        n = 6;
        value = lead & 0x01u;
    } else
        return Sequence{};
    // A sequence cut short by the end of the page, or by a byte outside 0x80 to 0xBF, consumes its
    // lead alone, so the walk goes on at the very next byte and loses none.
    if (at + n > b.size()) return Sequence{};
    for (std::size_t k = 1; k < n; ++k) {
        if (b[at + k] < 0x80 || b[at + k] > 0xBF) return Sequence{};
        value = (value << 6) | (b[at + k] & 0x3Fu);
    }
    // Indexed by sequence length: the least value that needs that many bytes. The test n <= 4 must
    // come first, since the array ends there.
    constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool strict =
        n <= 4 && value >= kLeast[n] && !(value >= 0xD800 && value <= 0xDFFF) && value <= 0x10FFFF;
    return Sequence{n, value, true, strict};
}

// Diagnostics without a position get the largest key and so go last.
bool sorts_before(const diag::Diagnostic& a, const diag::Diagnostic& b) {
    const auto key = [](const diag::Diagnostic& d) {
        if (!d.location || !d.location->position)
            return std::pair<uint32_t, uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu};
        return std::pair{d.location->position->line, d.location->position->column};
    };
    return key(a) < key(b);
}

}  // namespace

std::string hex_bytes(std::span<const uint8_t> bytes) {
    std::string out;
    for (uint8_t b : bytes) {
        if (!out.empty()) out += ' ';
        out += fmt::format("{:02X}", b);
    }
    return out;
}

// The first value is 1 for a valid UTF-8 character of two bytes or more, the second its length: C3
// A9 gives {1, 2}. Empty input, ASCII and invalid bytes all give {0, 1}, so a caller can step one
// byte.
std::pair<uint8_t, uint8_t> utf8_char_len(std::span<const uint8_t> bytes) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 4);
    if (n == 0 || bytes[0] < 0x80) return {0, 1};
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), n);
    const std::size_t length = base::utf8::valid_sequence_length(head, 0);
    if (length < 2) return {0, 1};
    return {1, static_cast<uint8_t>(length)};
}

// Gives at most kExcerptChars characters of the line around `start`. The steps are to bound a byte
// window, move its start to a character boundary, decode it with the offset of each character,
// then cut by characters.
std::string excerpt(std::span<const uint8_t> bytes, Kind kind, std::size_t start,
                    std::optional<dom::charset::EncodingId> charset) {
    const std::size_t unit = unit_bytes(kind);
    std::size_t length = bytes.size();
    if (unit == 2) {
        // A stray last byte is dropped and the start rounded down, so unit_at reads whole units.
        length &= ~std::size_t{1};
        start &= ~std::size_t{1};
    }
    start = std::min(start, length);
    std::size_t first = start;
    while (first >= unit && start - first < kBackBytes) {
        if (is_break(unit_at(kind, bytes, first - unit))) break;
        first -= unit;
    }
    if (kind == Kind::Utf8) {
        // The backward limit may fall inside a character; up to three continuation bytes are
        // skipped so that decoding does not open with replacement characters.
        for (int k = 0; k < 3 && first < start && bytes[first] >= 0x80 && bytes[first] <= 0xBF; ++k) ++first;
    } else if (kind == Kind::Windows1252 && charset && first > 0 && !is_break(bytes[first - 1])) {
        // Kind::Windows1252 also stands for other charsets read byte by byte, some with characters
        // of several bytes. A start that does not follow a line break may lie inside one, so the
        // charset is asked where the character begins.
        first = dom::charset::character_start(*charset, bytes.first(start), first, 0);
    }
    std::size_t last = start;
    while (last + unit <= length && last - start < kForwardBytes) {
        if (is_break(unit_at(kind, bytes, last))) break;
        last += unit;
    }
    struct Char {
        char32_t c;
        std::size_t at;
    };
    std::vector<Char> chars;
    for (std::size_t at = first; at < last;) {
        switch (kind) {
            case Kind::Windows1252:
                // Without a charset, or with Windows-1252 itself, each byte is one character and
                // the decoder is not needed.
                if (charset && *charset != dom::charset::EncodingId::Windows1252) {
                    std::size_t taken = 0;
                    chars.push_back({dom::charset::decode_char(*charset, bytes.first(last), at, taken), at});
                    at += taken;
                    break;
                }
                chars.push_back({windows_1252_character(bytes[at]), at});
                ++at;
                break;
            case Kind::Utf8: {
                const std::string_view window(reinterpret_cast<const char*>(bytes.data()) + at, last - at);
                const auto d = base::utf8::decode(window, 0);
                chars.push_back({d.valid ? d.code_point : char32_t{0xFFFD}, at});
                // An invalid byte becomes U+FFFD and moves the window by one, so the loop still
                // ends and valid text after it is kept.
                at += d.valid ? d.length : 1;
                break;
            }
            case Kind::Utf16Le:
            case Kind::Utf16Be: {
                const uint16_t u = unit_at(kind, bytes, at);
                // A pair is joined only when its second half lies inside the window. D83D DE00
                // gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600; a half alone becomes U+FFFD
                // below.
                if (u >= 0xD800 && u <= 0xDBFF && at + 4 <= last) {
                    const uint16_t low = unit_at(kind, bytes, at + 2);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        chars.push_back({0x10000 + ((char32_t{u} - 0xD800) << 10) + (low - 0xDC00u), at});
                        at += 4;
                        break;
                    }
                }
                chars.push_back({(u >= 0xD800 && u <= 0xDFFF) ? char32_t{0xFFFD} : char32_t{u}, at});
                at += 2;
                break;
            }
        }
    }
    // Finds the first character at or after `start`, the one the excerpt is placed around.
    std::size_t i = 0;
    while (i < chars.size() && chars[i].at < start) ++i;
    std::size_t from = 0;
    // Keeps kLeadChars characters before the place, or more when the line ends soon after it. Of
    // 300 characters, place 200 gives min(140, 120) = 120, and place 290 gives min(140, 210) =
    // 140, so 160 are shown either way.
    if (chars.size() > kExcerptChars)
        from = std::min(chars.size() - kExcerptChars, i > kLeadChars ? i - kLeadChars : 0);
    std::string out;
    for (std::size_t k = from; k < chars.size() && k < from + kExcerptChars; ++k)
        base::utf8::append(out, chars[k].c);
    return out;
}

diag::Diagnostic diagnostic(std::string file, std::string_view code, std::string message, uint32_t line,
                            uint32_t column, std::string excerpt_text) {
    diag::Diagnostic d = diag::Diagnostic::of(code, std::move(message));
    d.at(std::move(file), diag::Position{line, column});
    d.excerpt = std::move(excerpt_text);
    return d;
}

// Goes on counting past the cap and answers whether this one is still to be kept; gather needs the
// full count to say how many were left out.
bool EncodingChecker::Counted::count(std::string_view code) {
    for (session::PageCodeCount& c : counts) {
        if (c.code == code) return ++c.count <= session::MAX_PER_PAGE;
    }
    counts.push_back(session::PageCodeCount{std::string(code), 1});
    return true;
}

// Drops the token results only; byte results already collected stay until gather.
void EncodingChecker::begin(std::shared_ptr<const diag::lint_pos::LineIndex> index) {
    m_index = std::move(index);
    m_tokens = Counted{};
}

void EncodingChecker::token_diagnostic(std::string_view code, std::size_t at, std::string message,
                                       std::string entity, std::optional<std::string> cause,
                                       std::string fix) {
    // Asked before the position and the excerpt are worked out, so a diagnostic past the cap costs
    // little more than a count.
    if (!m_tokens.count(code)) return;
    const diag::Position p = diag::lint_pos::position(*m_index, std::min(at, m_index->length));
    diag::Diagnostic d = diagnostic(m_file, code, std::move(message), p.line, p.column, pass_excerpt(at));
    d.set_field("entity", std::move(entity));
    d.cause = std::move(cause);
    d.fix = std::move(fix);
    m_tokens.list.push_back(std::move(d));
}

std::string EncodingChecker::pass_excerpt(std::size_t at) const {
    const diag::lint_pos::LineIndex& index = *m_index;
    if (!index.utf8)
        return excerpt(index.text, index.wide ? Kind::Utf16Le : Kind::Windows1252, at, index.charset);
    // The units that an excerpt reads around `at`, and no more, from a text read from UTF-8.
    const std::size_t start = std::min(at, index.length) & ~std::size_t{1};
    const std::size_t first = start > kBackBytes + 2 ? start - kBackBytes - 2 : 0;
    const std::size_t last = std::min(index.length, start + kForwardBytes + 2);
    std::vector<uint8_t> units;
    units.reserve(last - first);
    // The units are written low byte first whatever the page's own form, which is why the excerpt
    // is read as Utf16Le, with the place counted from the start of this copy.
    for (std::size_t o = first; o < last; o += 2) {
        const uint16_t unit = diag::lint_pos::unit_at(index, o);
        units.push_back(static_cast<uint8_t>(unit & 0xFF));
        units.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return excerpt(units, Kind::Utf16Le, start - first);
}

void EncodingChecker::check_references(const dom::Token& token) {
    if (const auto* entity = std::get_if<dom::Entity>(&token)) reference(*entity);
}

// Quotes the page between two offsets, at most kReferenceUnits units, with ? for each unit that is
// not printable ASCII, so that the text is fit for a message.
std::string EncodingChecker::reference_text(std::size_t from, std::size_t to) const {
    const std::size_t u = m_index->wide ? 2 : 1;
    const std::size_t length = m_index->length;
    std::string out;
    for (std::size_t at = from, k = 0; at + u <= std::min(to, length) && k < kReferenceUnits; at += u, ++k) {
        const uint16_t c = diag::lint_pos::unit_at(*m_index, at);
        out += base::ascii::is_printable(c) ? static_cast<char>(c) : '?';
    }
    return out;
}

// Expects entity.start at the &. When what follows is neither # nor a letter, or the text ends
// there, nothing is reported.
void EncodingChecker::reference(const dom::Entity& entity) {
    const std::size_t o = entity.start;
    const std::size_t u = m_index->wide ? 2 : 1;
    if (o + 2 * u > m_index->length) return;
    const uint16_t c = diag::lint_pos::unit_at(*m_index, o + u);
    if (c == '#') return numeric_reference(o);
    if (is_letter(c)) named_reference(entity);
}

// Parses the number again from the page text and reports at most one defect of the value. The
// order of the cases matters: the windows-1252 range comes before the general control test, and
// missing digits before the value 0, which they would otherwise look like.
void EncodingChecker::numeric_reference(std::size_t o) {
    const std::size_t u = m_index->wide ? 2 : 1;
    const std::size_t length = m_index->length;
    const auto unit = [&](std::size_t at) { return diag::lint_pos::unit_at(*m_index, at); };
    std::size_t p = o + 2 * u;
    uint32_t radix = 10;
    if (p + u <= length && (unit(p) == 'x' || unit(p) == 'X')) {
        radix = 16;
        p += u;
    }
    uint64_t value = 0;
    std::size_t digits = 0;
    while (p + u <= length) {
        const int d = digit_value(unit(p), radix);
        if (d < 0) break;
        // Clamped at each digit, so a number of any length stays past 0x10FFFF and cannot wrap
        // round to a valid character.
        value = std::min<uint64_t>(value * radix + static_cast<uint64_t>(d), kSaturated);
        ++digits;
        p += u;
    }
    const bool semi = p + u <= length && unit(p) == ';';
    // The ; belongs to the quoted reference only when the page has it, so the H0411 fix can add
    // one.
    const std::string ref = reference_text(o, semi ? p + u : p);
    const std::string invalid = fmt::format("invalid numeric character reference {}", ref);
    constexpr std::string_view kInvalidFix = "write the character itself, or its Unicode number &#N;";
    bool check_semicolon = true;
    // &#150; is 0x96, which windows-1252 reads as U+2013. The five undefined positions map to
    // themselves, fail the inequality and go on to the control test. This case leaves
    // check_semicolon set, so &#150 without its ; gets H0411 as well.
    if (value >= 0x80 && value <= 0x9F && windows_1252_character(static_cast<uint8_t>(value)) != value) {
        const char32_t w = windows_1252_character(static_cast<uint8_t>(value));
        std::string shown;
        base::utf8::append(shown, w);
        std::string written;
        ixl::append_character_reference(written, w, ixl::ReferenceForm::Decimal);
        token_diagnostic(
            "H0413", o,
            fmt::format("numeric character reference {} is read as windows-1252 by zAdozA: {} (U+{:04X})",
                        ref, shown, static_cast<uint32_t>(w)),
            ref,
            fmt::format(
                "U+{:04X} is a C1 control in HTML 4; zAdozA (FUN_1006be60, FUN_1006be40) reads 0x80 to "
                "0x9F as windows-1252, other browsers may not",
                value),
            "write " + written);
    } else if (digits == 0) {
        token_diagnostic("H0412", o, invalid, ref, "&# is not followed by digits: the lexer keeps it as text",
                         std::string(kInvalidFix));
        // An invalid reference is reported once: asking for a ; as well would suggest that adding
        // it is enough.
        check_semicolon = false;
    } else if (value == 9 || value == 10 || value == 13) {
    } else if (value <= 0x9F && base::utf8::is_control(static_cast<char32_t>(value))) {
        // Tab, LF and CR were let through by the empty branch just above, since they are control
        // characters that HTML allows.
        token_diagnostic("H0412", o, invalid, ref,
                         value == 0
                             ? std::string("0 is no character: zAdozA keeps the reference as text; both "
                                           "engines read it as U+FFFD")
                             : fmt::format("U+{:04X} is not a character of HTML 4 {}", value, kNotCharacter),
                         std::string(kInvalidFix));
        check_semicolon = false;
    } else if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        // Numbers clamped at kSaturated end here too, so the cause gives the limit and not a value
        // the page may not contain.
        token_diagnostic(
            "H0412", o, invalid, ref,
            value > 0x10FFFF
                ? fmt::format("the value is past 0x10FFFF and is not a character of HTML 4 {}", kNotCharacter)
                : fmt::format("U+{:04X} is not a character of HTML 4 {}", value, kNotCharacter),
            std::string(kInvalidFix));
        check_semicolon = false;
    }
    if (check_semicolon && !semi)
        token_diagnostic("H0411", o, fmt::format("numeric character reference {} has no ;", ref), ref,
                         std::nullopt, fmt::format("write {};", ref));
}

// Trusts the lexer for a recognised entity, which can then lack only its ;. For an unrecognised
// one, the name is read again to tell a wrong name from a known name without its ;.
void EncodingChecker::named_reference(const dom::Entity& entity) {
    const std::size_t o = entity.start;
    const std::size_t u = m_index->wide ? 2 : 1;
    const std::size_t length = m_index->length;
    const auto unit = [&](std::size_t at) { return diag::lint_pos::unit_at(*m_index, at); };
    const auto unknown = [&](const std::string& written) {
        token_diagnostic(
            "H0410", o, fmt::format("unknown entity {}", written), written,
            "no entity of HTML 4 has this name: the & and the name are kept as text",
            "correct the name (names are case-sensitive), use a numeric reference &#N;, or write & as "
            "&amp;");
    };
    const auto no_semicolon = [&](const std::string& name, std::optional<std::string> cause) {
        token_diagnostic("H0411", o, fmt::format("entity &{} has no ;", name), "&" + name, std::move(cause),
                         fmt::format("write &{};", name));
    };
    if (entity.recognised) {
        if (!entity.semicolon) no_semicolon(reference_text(o + u, entity.end), std::nullopt);
        return;
    }
    std::string name;
    std::size_t p = o + u;
    // Bounded by kEntityNameUnits, so a long run of letters after an & does not become a long
    // message.
    while (p + u <= length && name.size() < kEntityNameUnits && (is_letter(unit(p)) || is_digit(unit(p)))) {
        name += static_cast<char>(unit(p));
        p += u;
    }
    // A name closed by ; that the lexer did not recognise is unknown without a look at the table.
    // Without the ;, &copy=1 in an attribute gives the known name copy and H0411, while &foo gives
    // H0410.
    if (p + u <= length && unit(p) == ';') {
        unknown("&" + name + ";");
    } else if (is_entity_name(name)) {
        no_semicolon(name,
                     "in an attribute value the lexer needs the ;: the & and the name are kept as text");
    } else {
        unknown("&" + name);
    }
}

namespace {

// Why a page's UTF-8 character `text` is read in 8 bits, as `read`.
std::string read_in_8_bits_cause(CauseKind cause, const std::string& text, const std::string& read) {
    switch (cause) {
        case CauseKind::NoDeclaration:
            return fmt::format("the page has no byte order mark nor meta charset: {} is read as {}", text,
                               read);
        case CauseKind::MetaNotApplied:
            return fmt::format(
                "the meta charset is not applied (no <body> follows it, or it follows "
                "<body>): {} is read as {}",
                text, read);
        case CauseKind::ConversionNotPorted:
            return fmt::format(
                "the meta charset declares a charset whose conversion is not ported (only "
                "UTF-8 is): the page is read in 8 bits, {} as {}",
                text, read);
    }
    // Reached only by a value that is none of the enumerators.
    return std::string();
}

}  // namespace

// The counterpart of token_diagnostic for the raw bytes: line and column come from the walker, not
// from the line index. The index must still be set, because its charset decodes the excerpt.
void EncodingChecker::byte_diagnostic(std::span<const uint8_t> page, Kind kind, std::string_view code,
                                      uint32_t line, uint32_t column, std::size_t at, std::string message,
                                      std::string bytes, std::optional<std::string> cause, std::string fix) {
    if (!m_bytes.count(code)) return;
    diag::Diagnostic d =
        diagnostic(m_file, code, std::move(message), line, column, excerpt(page, kind, at, m_index->charset));
    // An empty `bytes` means that the diagnostic has no such field, as for a NUL.
    if (!bytes.empty()) d.set_field("bytes", std::move(bytes));
    d.cause = std::move(cause);
    d.fix = std::move(fix);
    m_bytes.list.push_back(std::move(d));
}

void EncodingChecker::nul(std::span<const uint8_t> page, Kind kind, uint32_t line, uint32_t column,
                          std::size_t at, std::optional<std::string> cause) {
    byte_diagnostic(
        page, kind, "H0404", line, column, at, "NUL character in the page", std::string(),
        cause ? std::move(cause)
              : std::optional<std::string>("a NUL is no character of HTML; a text editor may hide it"),
        "remove the NUL byte (the page may be UTF-16 saved without its mark)");
}

void EncodingChecker::check_bytes(std::span<const uint8_t> b, uint32_t mib, CauseKind cause,
                                  const dom::charset::PageCharset& held) {
    // Plain utf16 goes to the same walker, which reads little-endian unless the charset is
    // utf16be.
    if (mib == mib::utf16be || mib == mib::utf16le || mib == mib::utf16) return check_utf16_bytes(b, mib);
    if (mib == mib::utf8) return check_utf8_bytes(b, held);
    check_8bit_bytes(b, mib, cause, held);
}

void EncodingChecker::check_utf16_bytes(std::span<const uint8_t> b, uint32_t mib) {
    const std::size_t n = b.size();
    Walk walk;
    const Kind kind = mib == mib::utf16be ? Kind::Utf16Be : Kind::Utf16Le;
    std::size_t p = 0;
    // A mark in the order the page is judged in is no character of it. Read as a unit, not asked
    // of the charset rule's mark: a page declared "utf-16" is judged in the order of its mark,
    // and a mark of the other order is judged as the unit it makes there.
    if (n >= 2 && unit_at(kind, b, 0) == 0xFEFF) p = 2;
    std::size_t last_unit = 0;
    for (; p + 2 <= n; p += 2) {
        const uint16_t u = unit_at(kind, b, p);
        if (u == 0) nul(b, kind, walk.line, walk.column, p);
        // Each unit is one column, so a surrogate pair takes two.
        walk.move(u);
        last_unit = p;
    }
    // The loop stops one byte short when the length is odd. For 5 bytes it reads the units at 0
    // and 2 and leaves p at 4; the excerpt is placed at the last whole unit, since a single byte
    // cannot be decoded.
    if (p < n) {
        byte_diagnostic(b, kind, "H0405", walk.line, walk.column, p >= 2 ? last_unit : 0,
                        fmt::format("UTF-16 page of an odd length ({} bytes): its last byte is lost", n),
                        hex_bytes(b.subspan(n - 1)),
                        "a UTF-16 page holds 2 bytes per unit; the lexer drops a last odd byte",
                        "remove the stray last byte, or save the page again in UTF-16");
    }
}

void EncodingChecker::check_utf8_bytes(std::span<const uint8_t> b, const dom::charset::PageCharset& held) {
    const std::size_t n = b.size();
    Walk walk;
    const bool marked =
        held.source == dom::charset::CharsetSource::Mark && held.encoding == dom::charset::EncodingId::Utf8;
    // The mark is stepped over before the walk begins, so the first character after it is at
    // column 1.
    std::size_t p = marked ? held.mark : 0;
    PlainRuns plain(b);
    while (p < n) {
        if (const std::size_t run = plain.end(p); run > p) {
            walk.move_plain(run - p);
            p = run;
            continue;
        }
        // Line breaks arrive here as well, because a plain run stops at them; they are strict, so
        // they are not reported and only move the walk.
        const Sequence s = converter_sequence(b, p);
        if (s.length == 1 && b[p] == 0) {
            nul(b, Kind::Utf8, walk.line, walk.column, p,
                "a NUL is no character of HTML; the converter writes it as ?, which the reader shows");
        } else if (!s.strict) {
            const std::string hex = hex_bytes(b.subspan(p, s.length));
            // A value of 0 stands both for a sequence without a value and for C0 80, an overlong
            // 0; both get the second cause below.
            const uint32_t value = s.has_value ? s.value : 0;
            byte_diagnostic(
                b, Kind::Utf8, "H0401", walk.line, walk.column, p,
                fmt::format("invalid UTF-8 sequence {}", hex), hex,
                value != 0
                    ? fmt::format("the page is read as UTF-8 (byte order mark or meta charset), and this "
                                  "sequence "
                                  "is no strict UTF-8 (overlong form, surrogate or past 0x10FFFF): zAdozA "
                                  "reads it as the value 0x{:X}; both engines write U+FFFD",
                                  value)
                    : std::string(
                          "the page is read as UTF-8 (byte order mark or meta charset), and these bytes "
                          "are no UTF-8 character: zAdozA writes ?; both engines write U+FFFD"),
                "save the page in UTF-8, or declare the charset it is really written in");
        }
        const uint32_t value = s.has_value ? s.value : 0;
        // The converter's value decides the move, so a character from 0x10000 up is two columns
        // wide, as in UTF-16, and a byte without a value is one column.
        walk.move(value, value >= 0x10000 ? 2 : 1);
        p += s.length;
    }
}

// Looks for three things past the plain runs: NUL, UTF-8 characters in a page read in 8 bits, and
// bytes that windows-1252 leaves undefined. The last two depend on how the charset was decided,
// fixed once before the loop.
void EncodingChecker::check_8bit_bytes(std::span<const uint8_t> b, uint32_t mib, CauseKind cause,
                                       const dom::charset::PageCharset& held) {
    const std::size_t n = b.size();
    Walk walk;
    // A byte that Windows-1252 leaves undefined is a fault only of a page held in Windows-1252: in
    // a page in Shift_JIS, Big5 or UTF-8 (declared in a form the ported reader does not read, or
    // that it does not convert), the same byte is part of a character.
    const bool check_undefined = (mib == mib::none || mib == mib::windows1252 || mib == mib::latin1) &&
                                 held.encoding == dom::charset::EncodingId::Windows1252;
    // Only a page whose every sequence past ASCII is a UTF-8 character is said to hold UTF-8 bytes
    // read in 8 bits: the charset rule has found that already (a page with a mark is never read in
    // 8 bits).
    const bool check_utf8 = mib == mib::none && held.source == dom::charset::CharsetSource::Utf8Bytes;
    PlainRuns plain(b);
    for (std::size_t p = 0; p < n;) {
        if (const std::size_t run = plain.end(p); run > p) {
            walk.move_plain(run - p);
            p = run;
            continue;
        }
        const uint8_t byte = b[p];
        if (byte == 0) {
            nul(b, Kind::Windows1252, walk.line, walk.column, p);
        } else if (byte >= 0xC2 && check_utf8) {
            // Bytes below 0xC2 are not tried: 0x80 to 0xBF are continuation bytes, and C0 and C1
            // could begin only overlong forms.
            const auto [ok, length] = utf8_char_len(b.subspan(p));
            if (ok) {
                const auto sequence = b.subspan(p, length);
                const std::string hex = hex_bytes(sequence);
                const std::string text(reinterpret_cast<const char*>(sequence.data()), sequence.size());
                byte_diagnostic(
                    b, Kind::Windows1252, "H0402", walk.line, walk.column, p,
                    fmt::format("UTF-8 bytes {} ({}) in a page read in 8 bits", hex, text), hex,
                    read_in_8_bits_cause(cause, text, folvane_format::read::decode_windows_1252(sequence)),
                    "add <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"> in "
                    "<head>, or a UTF-8 byte order mark");
                // The page is read in 8 bits, so each byte of the sequence is a column of its own:
                // C3 A9 moves two.
                for (std::size_t k = 0; k < length; ++k) walk.move(b[p + k]);
                // Takes the continuation bytes along, so that one such as 0x81 is not reported a
                // second time as undefined.
                p += length;
                continue;
            }
        } else if (check_undefined && byte >= 0x80 && byte <= 0x9F && windows_1252_character(byte) == byte) {
            // An undefined byte is told by its mapping: 0x81 comes back as 0x81, while 0x80
            // becomes U+20AC and is left alone.
            const std::string hh = fmt::format("{:02X}", byte);
            byte_diagnostic(
                b, Kind::Windows1252, "H0403", walk.line, walk.column, p,
                fmt::format("byte 0x{} is undefined in windows-1252", hh), hh,
                "0x81, 0x8D, 0x8F, 0x90 and 0x9D are no character of windows-1252 (C1 controls in "
                "ISO-8859-1)",
                "remove the byte, or declare the charset the page is really written in");
        }
        walk.move(byte);
        ++p;
    }
}

// Hands over the results of both sides and leaves the checker empty for the next page.
std::vector<diag::Diagnostic> EncodingChecker::gather() {
    std::vector<diag::Diagnostic> out = std::move(m_bytes.list);
    for (diag::Diagnostic& d : m_tokens.list) out.push_back(std::move(d));
    // Stable, so at one position the byte diagnostics stay ahead of those from tokens, the order
    // in which they were joined.
    std::stable_sort(out.begin(), out.end(), sorts_before);
    std::vector<session::PageCodeCount> counts = std::move(m_bytes.counts);
    // The byte checks use H0401 to H0405 and the reference checks H0410 to H0413, so joining the
    // lists does not give a code two entries, of which the search below would see the first alone.
    counts.insert(counts.end(), m_tokens.counts.begin(), m_tokens.counts.end());
    // Cap lines are added after the sort, in the order of the code table, so they close the list.
    // A code counted 30 times past MAX_PER_PAGE gets a line that stands for 30.
    for (const auto& row : codes::TABLE) {
        const auto it =
            std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.code == row.code; });
        if (it == counts.end() || it->count <= session::MAX_PER_PAGE) continue;
        out.push_back(session::cap_line(row.code, it->count - session::MAX_PER_PAGE, m_file));
    }
    m_bytes = Counted{};
    m_tokens = Counted{};
    return out;
}

}  // namespace folvane::lint::encoding
