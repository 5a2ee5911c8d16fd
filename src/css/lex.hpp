// The CSS 2 tokenizer and parser. A `Parser` is opened on one sheet text (or one `style`
// attribute) held in memory and read once; what it reads is reported to a `CssReceiver`.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "css/slots.hpp"

namespace folvane::css {

// Whether a style sheet is read in UTF-16LE: only after its mark FF FE, as the desktop converter
// reads sheets; other first bytes (FE FF, EF BB BF) are read as they stand. A sheet's own rule,
// which the charset rule's byte order mark (the pages') does not give.
// home: the byte order mark test
inline bool wide_sheet(std::span<const uint8_t> sheet) {
    return sheet.size() >= 2 && sheet[0] == 0xFF && sheet[1] == 0xFE;
}

// Token kinds; the numbers are shown in diagnostics.
enum TokenKind : uint32_t {
    kWhiteSpace = 2,
    kCdo = 3,        // "<!--"
    kCdc = 4,        // "-->"
    kIncludes = 5,   // "~="
    kDashMatch = 6,  // "|="
    kString = 7,
    kIdent = 8,
    kHash = 9,
    kImportSym = 10,
    kPageSym = 11,
    kMediaSym = 12,
    kFontFaceSym = 13,
    kCharsetSym = 14,
    kAtKeyword = 15,
    kImportant = 16,
    kEms = 17,
    kExs = 18,
    kLength = 19,
    kAngle = 20,
    kTime = 21,
    kFreq = 22,
    kDimension = 23,
    kPercentage = 24,
    kNumber = 25,
    kUri = 26,
    kFunction = 27,
    kUnicodeRange = 28,
    kDelim = 29,
};

// Construct kinds of `begin` and `end`.
enum Construct : uint32_t {
    kConstructImport = 1,
    kConstructMedia = 2,
    kConstructMediaBlock = 3,
    kConstructPage = 4,
    kConstructFontFace = 5,
    kConstructRuleSet = 6,
    kConstructSelectorGroup = 7,
    kConstructDeclarationBlock = 8,
    kConstructSelector = 9,
    kConstructSimpleSelector = 10,
    kConstructDeclaration = 11,
    kConstructFunction = 12,
};

// Signs of `number` and `function`.
inline constexpr uint8_t kSignNone = 1;
inline constexpr uint8_t kSignPlus = 22;
inline constexpr uint8_t kSignMinus = 23;

// Operators of `operator_`.
inline constexpr uint8_t kOperatorComma = 32;
inline constexpr uint8_t kOperatorSlash = 31;

// The 23 operations by which the parser reports what it reads. A negative status stops the
// parser: the construct in progress fails as on a syntax error. Texts are token texts (at most
// 2048 bytes, the low 8 bits of each character).
class CssReceiver {
  public:
    virtual ~CssReceiver() = default;
    virtual int32_t error(uint32_t number, uint32_t line, uint32_t column) = 0;
    virtual int32_t begin(uint32_t construct) = 0;
    virtual int32_t end(uint32_t construct, uint16_t character) = 0;
    virtual int32_t charset(std::string_view text) = 0;
    virtual int32_t import_url(std::string_view url) = 0;
    virtual int32_t import_medium(uint32_t code, std::string_view name) = 0;
    virtual int32_t media_medium(uint32_t code, std::string_view name) = 0;
    virtual int32_t page(std::string_view name, std::string_view pseudo) = 0;
    virtual int32_t element(std::string_view name) = 0;
    virtual int32_t attribute(std::string_view name, uint8_t op, bool value_is_string,
                              std::string_view value) = 0;
    virtual int32_t id(std::string_view name) = 0;
    virtual int32_t pseudo_class(uint32_t code, std::string_view name, std::string_view argument) = 0;
    virtual int32_t combinator(uint32_t code, uint16_t character) = 0;
    virtual int32_t property(std::string_view name) = 0;
    virtual int32_t number(uint8_t sign, uint8_t value_kind, uint32_t unit, uint32_t integer,
                           uint32_t fraction, uint32_t fraction_digits) = 0;
    virtual int32_t colour(uint32_t rgb) = 0;
    virtual int32_t string(std::string_view text) = 0;
    virtual int32_t identifier(std::string_view text) = 0;
    virtual int32_t uri(std::string_view text) = 0;
    virtual int32_t unicode_range(uint32_t start, uint32_t end) = 0;
    virtual int32_t function(uint32_t depth, uint8_t sign, std::string_view name) = 0;
    virtual int32_t operator_(uint8_t code) = 0;
    virtual int32_t important() = 0;
};

// A receiver that accepts everything and keeps nothing.
class NullReceiver : public CssReceiver {
  public:
    int32_t error(uint32_t, uint32_t, uint32_t) override { return 0; }
    int32_t begin(uint32_t) override { return 0; }
    int32_t end(uint32_t, uint16_t) override { return 0; }
    int32_t charset(std::string_view) override { return 0; }
    int32_t import_url(std::string_view) override { return 0; }
    int32_t import_medium(uint32_t, std::string_view) override { return 0; }
    int32_t media_medium(uint32_t, std::string_view) override { return 0; }
    int32_t page(std::string_view, std::string_view) override { return 0; }
    int32_t element(std::string_view) override { return 0; }
    int32_t attribute(std::string_view, uint8_t, bool, std::string_view) override { return 0; }
    int32_t id(std::string_view) override { return 0; }
    int32_t pseudo_class(uint32_t, std::string_view, std::string_view) override { return 0; }
    int32_t combinator(uint32_t, uint16_t) override { return 0; }
    int32_t property(std::string_view) override { return 0; }
    int32_t number(uint8_t, uint8_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
    int32_t colour(uint32_t) override { return 0; }
    int32_t string(std::string_view) override { return 0; }
    int32_t identifier(std::string_view) override { return 0; }
    int32_t uri(std::string_view) override { return 0; }
    int32_t unicode_range(uint32_t, uint32_t) override { return 0; }
    int32_t function(uint32_t, uint8_t, std::string_view) override { return 0; }
    int32_t operator_(uint8_t) override { return 0; }
    int32_t important() override { return 0; }
};

inline constexpr size_t kWindowSize = 4096;
inline constexpr size_t kTokenTextSize = 2048;

// The tokenizer state over one sheet text, followed by the receiver the parser reports to.
// Texts are read through a window of 4096 bytes; the step-back rules of the window are part of
// the behaviour (a step back at the start of a freshly loaded window has no effect).
struct Parser {
    std::vector<uint8_t> input;
    std::array<uint8_t, kWindowSize> window{};
    std::array<uint8_t, kTokenTextSize> text{};
    uint32_t kind = 0;
    uint32_t token_start = 0;
    uint32_t token_end = 0;
    uint32_t delimiter = 0;
    uint32_t text_stored = 0;
    uint32_t text_length = 0;
    uint32_t integer_part = 0;
    uint32_t fraction = 0;
    uint32_t fraction_digits = 0;
    uint32_t unit = 0;
    uint32_t range_start = 0;
    uint32_t range_end = 0;
    uint32_t end = 0;
    uint32_t base = 0;
    uint32_t position = 0;
    uint32_t window_length = 0;
    uint32_t line = 1;
    uint32_t column = 0;
    uint32_t token_line = 0;
    uint32_t token_column = 0;
    uint16_t previous = 0;
    bool wide = false;
    bool ended = false;
    // Of the last number token: its first character's offset and how many integer digits it had
    // (the selector reader turns ".5" after an element name back into a class).
    uint32_t number_start = 0;
    uint32_t integer_digits = 0;

    CssReceiver* receiver = nullptr;
    // Set when a receiver operation returned a negative status: the parse ends.
    bool stopped = false;
    // Copies of token texts that the parser reports after reading further tokens.
    std::array<uint8_t, kTokenTextSize> held{};

    // Opens the parser on a copy of `bytes`; FF FE in front selects 16-bit little-endian
    // characters. Inputs of 4 GiB or more are cut to the offsets a 32-bit position can hold.
    void open(std::span<const uint8_t> bytes, CssReceiver& to);
    void open(std::string_view bytes, CssReceiver& to);

    std::string_view token_text() const { return {reinterpret_cast<const char*>(text.data()), text_stored}; }

    // Reading primitives.
    int32_t read_char();
    void unread_one();
    void rewind(uint32_t characters);
    void step_back(int32_t c) {
        if (c != -1) unread_one();
    }
    uint32_t read_name();
    int32_t read_escape();
    uint32_t read_string(int32_t quote);
    void read_url();

    uint32_t char_width() const { return wide ? 2U : 1U; }

  private:
    // Line, column and previous character before the last read, for a single step back.
    uint32_t saved_line = 1;
    uint32_t saved_column = 0;
    uint16_t saved_previous = 0;
    bool can_restore = false;
};

// The two reading primitives every character goes through.
inline int32_t Parser::read_char() {
    if (position >= window_length) {
        base += window_length;
        position = 0;
        window_length = 0;
        if (base >= end) {
            ended = true;
            return -1;
        }
        const uint32_t count = std::min<uint32_t>(end - base, static_cast<uint32_t>(kWindowSize));
        std::memcpy(window.data(), input.data() + base, count);
        window_length = count;
    }
    int32_t c = window[position];
    if (wide) {
        // A lone last byte of an odd-length wide text reads as a unit with a zero high byte.
        if (position + 1 < window_length) c |= static_cast<int32_t>(window[position + 1]) << 8;
        position += 2;
    } else {
        position += 1;
    }
    saved_line = line;
    saved_column = column;
    saved_previous = previous;
    can_restore = true;
    if (previous == 10 || (previous == 13 && c != 10)) {
        line += 1;
        column = 1;
    } else {
        column += 1;
    }
    previous = static_cast<uint16_t>(c);
    return c;
}

inline void Parser::unread_one() {
    const uint32_t w = char_width();
    if (position == 0) return;
    position = position >= w ? position - w : 0;
    // The character will be read again: put the line count back as it was before it, or a line
    // break followed by a stepped-back character would be counted twice.
    if (can_restore) {
        line = saved_line;
        column = saved_column;
        previous = saved_previous;
        can_restore = false;
    } else if (column > 0) {
        column -= 1;
    }
}

namespace lex {

bool next_token(Parser& p);
bool next_significant(Parser& p);

// The decimal reader shared with the HTML reader's character references.
struct U32Parse {
    uint32_t status;
    uint32_t value;
};
U32Parse parse_u32(std::span<const uint8_t> bytes);
U32Parse parse_u32(std::string_view bytes);

inline constexpr uint32_t kParseU32Overflow = 0x800B0002;

// Name tables of the tokenizer and parser: (kind, unit code) of a unit name; the at-keyword kind;
// medium and pseudo codes (0 for names not in the table).
struct UnitEntry {
    std::string_view name;
    uint32_t kind;
    uint32_t unit;
};
inline constexpr std::array<UnitEntry, 15> UNITS{{
    {"cm", kLength, unit::cm},
    {"deg", kAngle, unit::deg},
    {"em", kEms, unit::em},
    {"ex", kExs, unit::ex},
    {"grad", kAngle, unit::grad},
    {"hz", kFreq, unit::hz},
    {"in", kLength, unit::in},
    {"khz", kFreq, unit::khz},
    {"mm", kLength, unit::mm},
    {"ms", kTime, unit::ms},
    {"pc", kLength, unit::pc},
    {"pt", kLength, unit::pt},
    {"px", kLength, unit::px},
    {"rad", kAngle, unit::rad},
    {"s", kTime, unit::s},
}};
struct CodedName {
    std::string_view name;
    uint32_t code;
};
inline constexpr std::array<CodedName, 5> AT_KEYWORDS{{
    {"charset", kCharsetSym},
    {"font-face", kFontFaceSym},
    {"import", kImportSym},
    {"media", kMediaSym},
    {"page", kPageSym},
}};
// Codes of the media names, of the pseudo-classes and pseudo-elements (0 for a name not in the
// table), and of the two combinators the parser reports by a code.
enum Medium : uint32_t {
    kMediumUnknown = 0,
    kMediumAll = 1,
    kMediumAural = 2,
    kMediumBraille = 3,
    kMediumEmbossed = 4,
    kMediumHandheld = 5,
    kMediumPrint = 6,
    kMediumProjection = 7,
    kMediumScreen = 8,
    kMediumTty = 9,
    kMediumTv = 10,
};
enum Pseudo : uint32_t {
    kPseudoUnknown = 0,
    kPseudoFirstChild = 1,
    kPseudoLink = 2,
    kPseudoVisited = 3,
    kPseudoHover = 4,
    kPseudoActive = 5,
    kPseudoFocus = 6,
    kPseudoLang = 7,
    kPseudoFirstLine = 101,
    kPseudoFirstLetter = 102,
    kPseudoBefore = 103,
    kPseudoAfter = 104,
};
enum ReportedCombinator : uint32_t {
    kCombinatorChild = 11,     // '>'
    kCombinatorAdjacent = 12,  // '+'
};
inline constexpr std::array<CodedName, 10> MEDIA{{
    {"all", kMediumAll},
    {"aural", kMediumAural},
    {"braille", kMediumBraille},
    {"embossed", kMediumEmbossed},
    {"handheld", kMediumHandheld},
    {"print", kMediumPrint},
    {"projection", kMediumProjection},
    {"screen", kMediumScreen},
    {"tty", kMediumTty},
    {"tv", kMediumTv},
}};
inline constexpr std::array<CodedName, 11> PSEUDOS{{
    {"active", kPseudoActive},
    {"after", kPseudoAfter},
    {"before", kPseudoBefore},
    {"first-child", kPseudoFirstChild},
    {"first-letter", kPseudoFirstLetter},
    {"first-line", kPseudoFirstLine},
    {"focus", kPseudoFocus},
    {"hover", kPseudoHover},
    {"lang", kPseudoLang},
    {"link", kPseudoLink},
    {"visited", kPseudoVisited},
}};

// Keyword tables are sorted and searched with ASCII letters folded.
using base::ascii::compare_folded;

// Binary search of a table sorted under `compare_folded`; the index found or -1.
template <typename Table, typename Key>
int64_t find_folded(const Table& table, std::string_view name, Key key) {
    size_t lo = 0;
    size_t hi = table.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int c = compare_folded(key(table[mid]), name);
        if (c == 0) return static_cast<int64_t>(mid);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

uint32_t medium_code(std::string_view name);
uint32_t pseudo_code(std::string_view name);

// Parser entries.
void stylesheet(Parser& p);
int32_t declaration_block(Parser& p);

// Property and keyword codes (0 for a name not in the table).
uint32_t property(std::string_view name);
uint32_t keyword(std::string_view name);

// The colour of an HTML colour attribute (bgcolor, color ...): a colour name, or six hex digits
// with or without a number sign in front.
struct AttributeColour {
    bool found;
    uint32_t rgb;  // red in bits 0-7, green 8-15, blue 16-23
};
AttributeColour attribute_colour(std::span<const uint8_t> bytes);
AttributeColour attribute_colour(std::string_view bytes);

}  // namespace lex

// Parser error numbers.
enum ParseError : uint32_t {
    ERROR_CHARSET_WORD = 102,
    ERROR_IMPORT = 103,
    ERROR_MEDIA = 104,
    ERROR_FONT_FACE = 105,
    ERROR_PAGE = 106,
    ERROR_RULE = 108,
    ERROR_IMPORT_CONTENT = 109,
    ERROR_IMPORT_MEDIA = 110,
    ERROR_PAGE_PSEUDO = 111,
    ERROR_PAGE_BLOCK = 112,
    ERROR_MEDIA_BODY = 113,
    ERROR_FONT_FACE_BLOCK = 114,
    ERROR_DECLARATION_COLON = 115,
    ERROR_VALUE_TERM = 117,
    ERROR_VALUE_DELIMITER = 118,
    ERROR_DECLARATION_TAIL = 119,
    ERROR_VALUE_DEPTH = 120,
    ERROR_CLOSE_PARENTHESIS = 121,
    ERROR_FUNCTION_ARGUMENTS = 122,
    ERROR_DECLARATION_VALUE = 123,
    ERROR_RGB_COMPONENT = 124,
    ERROR_DECLARATION_START = 125,
    ERROR_SELECTOR_HEAD = 127,
    ERROR_SELECTOR_TOKEN = 128,
    ERROR_SELECTOR_NAME = 129,
    ERROR_PSEUDO_ARGUMENT = 130,
    ERROR_ATTRIBUTE = 131,
    ERROR_DECLARATION_SEPARATOR = 132,
    ERROR_AT_UNKNOWN = 133,
    ERROR_CHARSET_STRING = 134,
    ERROR_CHARSET_SEMICOLON = 135,
};

}  // namespace folvane::css
