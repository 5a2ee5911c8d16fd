/*
 * Checks a CSS sheet, or the declarations of a style attribute, and returns findings with a code,
 * a message and an offset. The parser drives a handler, which passes most calls on to a rule
 * compiler and then reads the engine's state back to learn whether a value was taken. Offsets come
 * from two places: a line walker for parser errors, and a forward text search for names. The
 * search shares one cursor, so the calls must arrive in sheet order. A declaration stays pending
 * from its begin until it is judged or flushed, and the last one is flushed when the findings are
 * taken.
 */
#include "lint/css_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "css/lex.hpp"
#include "css/rules.hpp"

namespace folvane::lint::css {

namespace engine = folvane::css;

// Each row holds the finding code, the message, the parser's error number and the suggested fix.
// Lookup goes through kErrorIndex by error number, so the order of the rows does not matter to it.
// A number must lie between ERROR_CHARSET_WORD and ERROR_CHARSET_SEMICOLON: one outside would
// index past the array while the constant is evaluated, and the build would stop. If two rows had
// the same number, the later one would win.
constexpr ParseErrorRow PARSE_ERRORS[PARSE_ERROR_COUNT] = {
    {"C0001", "the @charset rule does not read: it is dropped", engine::ERROR_CHARSET_WORD,
     "write @charset \"name\"; at the very start of the sheet, or remove it"},
    {"C0002", "the @import rule does not read: it is dropped", engine::ERROR_IMPORT,
     "write @import url(file.css); or @import \"file.css\";"},
    {"C0003", "the @media rule does not read: it is dropped with its rules", engine::ERROR_MEDIA,
     "write @media screen { … }"},
    {"C0004", "the @font-face rule does not read: it is dropped", engine::ERROR_FONT_FACE,
     "write @font-face { … }, or remove it"},
    {"C0005", "the @page rule does not read: it is dropped", engine::ERROR_PAGE,
     "write @page { … } or @page :first { … }, or remove it"},
    {"C0006", "the rule does not read: it is dropped with its declarations", engine::ERROR_RULE,
     "correct the selector or the block of the rule"},
    {"C0007", "@import is not followed by a string or an url()", engine::ERROR_IMPORT_CONTENT,
     "write @import url(file.css);"},
    {"C0008", "the media list lacks a media name, or does not end with ',' or '{'",
     engine::ERROR_IMPORT_MEDIA, "separate the media names with ',' and open the block with '{'"},
    {"C0009", "@page : is not followed by a name", engine::ERROR_PAGE_PSEUDO, "write @page :first { … }"},
    {"C0010", "@page is not followed by a { … } block", engine::ERROR_PAGE_BLOCK,
     "give the @page rule its block"},
    {"C0011", "a token that starts no rule inside the @media block", engine::ERROR_MEDIA_BODY,
     "keep only rules inside the block"},
    {"C0012", "@font-face is not followed by a { … } block", engine::ERROR_FONT_FACE_BLOCK,
     "give the @font-face rule its block"},
    {"C0013", "the property name is not followed by ':'", engine::ERROR_DECLARATION_COLON,
     "write property: value"},
    {"C0014", "a part of the value that CSS 2 cannot read (a colour needs 3 or 6 hexadecimal digits)",
     engine::ERROR_VALUE_TERM, "correct the value"},
    {"C0015", "an unexpected character inside the value", engine::ERROR_VALUE_DELIMITER,
     "remove the character, or quote the value"},
    {"C0016", "something follows the value that is not !important", engine::ERROR_DECLARATION_TAIL,
     "end the declaration with ';' after its value"},
    {"C0017", "functions nested 16 deep or more in the value", engine::ERROR_VALUE_DEPTH,
     "simplify the value"},
    {"C0018", "a function or a pseudo function is not closed by ')'", engine::ERROR_CLOSE_PARENTHESIS,
     "add the missing ')'"},
    {"C0019", "the arguments of a function in the value do not read", engine::ERROR_FUNCTION_ARGUMENTS,
     "correct the arguments of the function"},
    {"C0020", "the value of the declaration does not read", engine::ERROR_DECLARATION_VALUE,
     "correct the value, and end the declaration with ';' or '}'"},
    {"C0021", "a component of rgb() is neither a number nor a percentage, or is not followed by ',' or ')'",
     engine::ERROR_RGB_COMPONENT, "write rgb(r, g, b) with three numbers or three percentages"},
    {"C0022", "the declaration does not start with a property name", engine::ERROR_DECLARATION_START,
     "write property: value"},
    {"C0023", "the selector starts with a character no CSS 2 selector starts with (~ is CSS 3)",
     engine::ERROR_SELECTOR_HEAD, "correct the selector"},
    {"C0024", "an unexpected token in the selector (~ is CSS 3)", engine::ERROR_SELECTOR_TOKEN,
     "correct the selector"},
    {"C0025", "a class, pseudo-class or attribute name in the selector is not a name",
     engine::ERROR_SELECTOR_NAME, "a class name starts with a letter: .note, not .1note"},
    {"C0026", "the argument of a pseudo function is neither a name nor a number",
     engine::ERROR_PSEUDO_ARGUMENT, "write :lang(fr)"},
    {"C0027", "the attribute condition does not read", engine::ERROR_ATTRIBUTE,
     "write [name], [name=value], [name~=value] or [name|=value]"},
    {"C0028", "a declaration is not followed by ';' or '}'", engine::ERROR_DECLARATION_SEPARATOR,
     "separate the declarations with ';'"},
    {"C0029", "an unknown at-rule that does not read to its end", engine::ERROR_AT_UNKNOWN,
     "remove the at-rule, or close its block"},
    {"C0030", "@charset is not followed by a string", engine::ERROR_CHARSET_STRING,
     "write @charset \"name\";"},
    {"C0031", "the string of @charset is not followed by ';'", engine::ERROR_CHARSET_SEMICOLON,
     "write @charset \"name\";"},
};

namespace {

constexpr uint32_t kFirstError = engine::ERROR_CHARSET_WORD;
// Both end numbers have a slot, hence the + 1: a span from n to n + 4 needs 5 slots.
constexpr std::size_t kErrorIndexSize = engine::ERROR_CHARSET_SEMICOLON - kFirstError + 1;

// The index from error number minus the first to its row; some numbers between have no row, as
// the parser never gives them.
constexpr std::array<int8_t, kErrorIndexSize> kErrorIndex = [] {
    // Filled with -1 first, because a zero left in a gap would read as row 0. The int8_t entries
    // can hold row numbers up to 127.
    std::array<int8_t, kErrorIndexSize> index{};
    index.fill(-1);
    for (std::size_t k = 0; k < PARSE_ERROR_COUNT; ++k)
        index[PARSE_ERRORS[k].error - kFirstError] = static_cast<int8_t>(k);
    return index;
}();

constexpr std::string_view kParserFunction = "FUN_1006fba0";
// The bit in a slot's flag word that shows a declaration has set the slot. It is cleared before a
// declaration is compiled and looked at afterwards, which tells whether its value had any effect.
constexpr uint32_t kDeclarationMark = engine::kSlotSet;
constexpr std::size_t kMarkCount = engine::kSlotCount;
using engine::lex::kPseudoFirstChild;
using engine::lex::kPseudoUnknown;

// Bytes from 0x80 up count as part of a name, so a name with multi-byte UTF-8 characters is not
// cut in the middle when its edges are tested.
bool is_name_byte(uint8_t b) {
    return b == '-' || b == '_' || base::ascii::is_letter_or_digit(b) || b >= 0x80;
}

// Decodes lossily, so that bytes which are not valid UTF-8 can still be put in a message.
std::string shown(std::string_view parser_bytes) {
    return base::utf8::decode_lossy(parser_bytes);
}

// The declaration being read.
struct Pending {
    std::string property;
    // Starts as the cursor's place when the declaration begins, and becomes the place of the
    // property name once property() has found it.
    uint64_t offset = 0;
    std::size_t search_index = 0;  // of the property name in the search text
    bool named = false;
    // The value of m_errors when the declaration began. If it still equals m_errors later, the
    // parser has reported nothing inside this declaration.
    uint64_t errors = 0;
    // The mark bits as earlier declarations left them. They are cleared while this one is read and
    // must be put back by declaration_dropped(), or the engine would lose what those declarations
    // set.
    std::array<uint32_t, kMarkCount> saved_marks{};
    // The engine's property code; 0 leads to the finding for an unknown property.
    uint32_t code = 0;
    // The address of the routine that reads the property's values; 0 means the property is known
    // but has none.
    uint32_t analyser = 0;
    // True once the declaration has been judged, or an error already covers it, so that the flush
    // does not report it a second time.
    bool settled = false;
};

// Walks a sheet unit by unit to turn the parser's lines and columns into offsets; positions asked
// in order resume where the last one stopped.
class LineWalker {
  public:
    LineWalker(std::span<const uint8_t> sheet, bool wide) : m_sheet(sheet), m_wide(wide) { restart(); }

    // Returns the offset of the first unit at or after the position. A column past the end of its
    // line therefore gives the start of the next line, and a position past the text gives the size
    // of the sheet. Asking for an earlier position restarts from the top, so going backwards costs
    // a new walk.
    uint64_t offset_of(uint32_t line, uint32_t column) {
        if (m_line > line || (m_line == line && m_column > column)) restart();
        while (m_offset + unit_size() <= m_sheet.size()) {
            if (m_line > line || (m_line == line && m_column >= column)) return m_offset;
            advance();
        }
        return m_sheet.size();
    }

  private:
    std::size_t unit_size() const { return m_wide ? 2 : 1; }
    uint32_t unit_at(std::size_t at) const {
        return m_wide ? static_cast<uint32_t>(m_sheet[at] | (m_sheet[at + 1] << 8)) : m_sheet[at];
    }
    void restart() {
        m_offset = m_wide ? 2 : 0;
        m_line = 1;
        m_column = 1;
    }
    void advance() {
        const uint32_t unit = unit_at(m_offset);
        m_offset += unit_size();
        bool ends_line = unit == '\n';
        // In a CR LF pair the CR counts as a column and the LF ends the line, so the pair makes
        // one line break. In "a\r\nb" the walk gives a 1:1, CR 1:2, LF 1:3 and b 2:1. A CR with no
        // LF after it ends the line itself; the size test comes first so that a CR at the very end
        // does not read beyond the sheet.
        if (unit == '\r') ends_line = m_offset + unit_size() > m_sheet.size() || unit_at(m_offset) != '\n';
        if (ends_line) {
            m_line += 1;
            m_column = 1;
        } else {
            m_column += 1;
        }
    }

    std::span<const uint8_t> m_sheet;
    bool m_wide;
    std::size_t m_offset = 0;
    uint32_t m_line = 1;
    uint32_t m_column = 1;
};

// Receives the parser's calls and keeps views of the sheet and a reference to the engine, so both
// must outlive it. Callbacks that carry text also search for it, even where the result is dropped,
// because that moves the cursor past the text and later names are then found at their own place.
class CssLintHandler final : public engine::CssReceiver {
  public:
    CssLintHandler(std::span<const uint8_t> sheet, engine::RuleEngine& rules)
        : m_sheet(sheet),
          m_engine(rules),
          m_compiler(rules),
          m_lines(sheet, folvane::css::wide_sheet(sheet)) {
        // The order matters: the comment list and the budget are both worked out from the search
        // text.
        build_search_text();
        list_comments();
        m_search_budget = kSearchSteps + kSearchStepsPerByte * static_cast<uint64_t>(m_search.size());
    }

    // Flushes first, as the last declaration may still be pending when the parser stops. The
    // findings are moved out, so this is meant to be called once, after parsing.
    std::vector<SheetFinding> take() {
        declaration_dropped();
        return std::move(m_findings);
    }

    int32_t error(uint32_t number, uint32_t line, uint32_t column) override {
        if (number == engine::ERROR_DECLARATION_VALUE && m_engine.area.style_attribute_mode) {
            // In a style attribute the value ends with the text: the declaration is judged as read.
            if (m_pending) {
                // An equal count means nothing else went wrong in this declaration, so its value
                // can be judged from the marks. Otherwise a finding exists already and the
                // declaration is just settled. The early return leaves m_errors as it was, so this
                // call does not count as an error.
                if (m_pending->errors == m_errors)
                    check_declaration();
                else
                    m_pending->settled = true;
            }
            return 0;
        }
        m_errors += 1;
        const uint64_t offset = m_lines.offset_of(line, column);
        SheetFinding& f = [&]() -> SheetFinding& {
            if (const ParseErrorRow* row = parse_error(number))
                return add(row->code, std::string(row->message), offset, std::string(row->fix));
            // The parser reports a token that starts no rule by the token's kind.
            SheetFinding& token = add("C0040", "a token that starts no rule: it is skipped", offset,
                                      "remove it; a rule starts with a selector, an at-rule with @");
            // Written in hexadecimal with its prefix: a kind of 59 becomes 0x3b.
            token.fields.push_back({"token", fmt::format("{:#x}", number)});
            return token;
        }();
        f.fields.push_back({"function", std::string(kParserFunction)});
        // Turns the sheet offset back into an index of the search text. With a map, each unit
        // takes two bytes after the first two, so offset 10 gives (10 - 2) / 2 = 4.
        const std::size_t at = m_map.empty() ? static_cast<std::size_t>(offset)
                               : offset < 2  ? 0
                                             : static_cast<std::size_t>((offset - 2) / 2);
        // Moves the cursor up to the error, so that names after it are not matched in text the
        // parser has passed. The maximum keeps it from going back.
        m_cursor = std::max(m_cursor, at);
        return 0;
    }

    int32_t begin(uint32_t construct) override {
        switch (construct) {
            case engine::kConstructMedia:
                // The position is taken now because the finding for an ignored block is written at
                // its end, when the cursor is far past the "@media" word.
                m_media_position = find("@media").offset;
                m_media_names = std::vector<std::string>{};
                return m_compiler.begin(construct);
            case engine::kConstructPage:
            case engine::kConstructFontFace: {
                const bool page = construct == engine::kConstructPage;
                const uint64_t at = find(page ? "@page" : "@font-face").offset;
                // Asked before m_depth goes up, since reporting() is false inside the block and
                // the finding about the block itself would be lost.
                if (reporting()) {
                    SheetFinding& f = add("X0002",
                                          fmt::format("zAdozA ignores the {} rule and its declarations",
                                                      page ? "@page" : "@font-face"),
                                          at);
                    f.fields.push_back({"rule", page ? "@page" : "@font-face"});
                    f.fields.push_back({"function", page ? "FUN_100428f0" : "FUN_10078c00"});
                }
                m_depth += 1;
                return m_compiler.begin(construct);
            }
            case engine::kConstructDeclaration: {
                // A declaration still pending here had no end call. It must be flushed before the
                // loop below, because the flush reads its marks and then restores the older ones,
                // which the loop has to save again.
                declaration_dropped();
                Pending p;
                p.offset = sheet_offset(m_cursor);
                p.search_index = m_cursor;
                p.errors = m_errors;
                for (std::size_t k = 0; k < kMarkCount; ++k) {
                    p.saved_marks[k] = m_engine.area.flags[k];
                    // With the marks cleared, a mark seen later comes from this declaration.
                    // Without this, a bad "color" value after a good one would look accepted, as
                    // the slot would still be marked.
                    m_engine.area.flags[k] &= ~kDeclarationMark;
                }
                m_pending = std::move(p);
                return 0;
            }
            default:
                return m_compiler.begin(construct);
        }
    }

    int32_t end(uint32_t construct, uint16_t character) override {
        switch (construct) {
            case engine::kConstructMedia: {
                std::vector<std::string> names =
                    std::move(m_media_names).value_or(std::vector<std::string>{});
                m_media_names.reset();
                // Tests m_depth directly, as reporting() is false whenever media_ignore is set and
                // would suppress this finding. The flag is read before the compiler is told that
                // the block ends.
                if (m_engine.compiler.media_ignore && m_depth == 0) {
                    std::string joined;
                    // Joins the names with a comma and a space: print and tv give "print, tv".
                    for (const std::string& n : names) joined += (joined.empty() ? "" : ", ") + n;
                    SheetFinding& f = add(
                        "X0002",
                        fmt::format(
                            "zAdozA ignores the rules of @media {}: it reads only all, handheld and screen",
                            joined),
                        m_media_position);
                    f.fields.push_back({"rule", "@media"});
                    f.fields.push_back({"media", joined});
                    f.fields.push_back({"function", "FUN_10078f00"});
                }
                return m_compiler.end(construct, character);
            }
            case engine::kConstructPage:
            case engine::kConstructFontFace:
                // Flushed before the depth goes down, so that a declaration left over inside the
                // block stays as silent as the rest of it.
                declaration_dropped();
                if (m_depth > 0) m_depth -= 1;
                return m_compiler.end(construct, character);
            case engine::kConstructDeclarationBlock:
                // Flushed before the compiler closes the block, so the saved marks are back in the
                // engine by then.
                declaration_dropped();
                return m_compiler.end(construct, character);
            case engine::kConstructDeclaration: {
                // The compiler runs first, so that any marks it sets at the end of the declaration
                // are there for check_declaration(). The flush comes last because it merges the
                // older marks back in, after which the two can no longer be told apart.
                const int32_t status = m_compiler.end(construct, character);
                check_declaration();
                declaration_dropped();
                return status;
            }
            default:
                return m_compiler.end(construct, character);
        }
    }

    int32_t charset(std::string_view) override {
        const uint64_t at = find("@charset").offset;
        if (m_depth == 0) {
            SheetFinding& f = add("X0002", "zAdozA ignores @charset: the sheet is read as the page is", at);
            f.fields.push_back({"rule", "@charset"});
            f.fields.push_back({"function", "FUN_100428f0"});
        }
        return 0;
    }

    int32_t import_url(std::string_view url) override {
        find(url);
        return m_compiler.import_url(url);
    }
    int32_t import_medium(uint32_t code, std::string_view name) override {
        return m_compiler.import_medium(code, name);
    }
    int32_t media_medium(uint32_t code, std::string_view name) override {
        find(name);
        if (m_media_names) m_media_names->push_back(shown(name));
        return m_compiler.media_medium(code, name);
    }
    int32_t page(std::string_view, std::string_view) override { return 0; }
    int32_t element(std::string_view name) override {
        find(name);
        return m_compiler.element(name);
    }
    int32_t attribute(std::string_view name, uint8_t op, bool value_is_string,
                      std::string_view value) override {
        // The value stands after the name in the selector, so finding it takes the cursor further;
        // the name is used when there is no value.
        find(value.empty() ? name : value);
        return m_compiler.attribute(name, op, value_is_string, value);
    }
    int32_t id(std::string_view name) override {
        find(name);
        return m_compiler.id(name);
    }

    int32_t pseudo_class(uint32_t code, std::string_view name, std::string_view argument) override {
        const Found found = find(name);
        if (code == kPseudoFirstChild) return 0;  // the one pseudo-class zAdozA matches
        if (reporting()) {
            // At the ':' before the name.
            uint64_t at = 0;
            if (m_map.empty()) {
                at = found.offset == 0 ? 0 : found.offset - 1;
            } else {
                // The ':' is one unit before the name. In a wide sheet a name at index 3 is at
                // offset 8, so the finding goes to index 2, offset 6. An offset below 4 means
                // index 0, which has no unit before it.
                const std::size_t index = found.offset < 4 ? 0 : found.index - 1;
                at = index < m_map.size() ? m_map[index] : m_sheet.size();
            }
            const std::string pseudo = shown(name);
            SheetFinding& f =
                code == kPseudoUnknown
                    ? add("X0003",
                          fmt::format("':{}' is not a pseudo-class of zAdozA: the selector applies as if it "
                                      "were absent",
                                      pseudo),
                          at, std::string(kPseudoFix))
                    : add("X0003",
                          fmt::format("zAdozA never applies a rule with ':{}': only :first-child matches",
                                      pseudo),
                          at, std::string(kPseudoFix));
            f.fields.push_back({"pseudo", pseudo});
            f.fields.push_back({"function", code == kPseudoUnknown ? "FUN_10079120" : "FUN_10079790"});
        }
        return m_compiler.pseudo_class(code, name, argument);
    }

    int32_t combinator(uint32_t code, uint16_t character) override {
        return m_compiler.combinator(code, character);
    }

    int32_t property(std::string_view name) override {
        const Found found = find(name);
        // The compiler is called before the engine's current property is read below, so that the
        // code and the analyser belong to this name and not to the one before.
        const int32_t status = m_compiler.property(name);
        if (m_pending) {
            m_pending->property = shown(name);
            m_pending->named = true;
            m_pending->offset = found.offset;
            m_pending->search_index = found.index;
            m_pending->code = static_cast<uint32_t>(m_engine.area.property);
            m_pending->analyser = engine::props::parser_address(m_engine.area.property);
        }
        return status;
    }

    int32_t number(uint8_t sign, uint8_t value_kind, uint32_t unit, uint32_t integer, uint32_t fraction,
                   uint32_t fraction_digits) override {
        return m_compiler.number(sign, value_kind, unit, integer, fraction, fraction_digits);
    }
    int32_t colour(uint32_t rgb) override { return m_compiler.colour(rgb); }
    int32_t string(std::string_view text) override {
        find(text);
        return m_compiler.string(text);
    }
    int32_t identifier(std::string_view text) override {
        find(text);
        return m_compiler.identifier(text);
    }
    int32_t uri(std::string_view text) override {
        find(text);
        return m_compiler.uri(text);
    }
    int32_t unicode_range(uint32_t start, uint32_t end_code) override {
        return m_compiler.unicode_range(start, end_code);
    }
    int32_t function(uint32_t depth, uint8_t sign, std::string_view name) override {
        find(name);
        return m_compiler.function(depth, sign, name);
    }
    int32_t operator_(uint8_t code) override { return m_compiler.operator_(code); }
    int32_t important() override { return m_compiler.important(); }

  private:
    // Candidate positions that the name searches of one sheet may try.
    static constexpr uint64_t kSearchSteps = 1U << 20;
    // Added for each unit of the search text. A text of 1000 units gets 1,048,576 + 64,000 =
    // 1,112,576 steps for all its searches together.
    static constexpr uint64_t kSearchStepsPerByte = 64;

    static constexpr std::string_view kPseudoFix =
        "use a class for what the document must show; :first-child is the only pseudo zAdozA matches";

    struct Found {
        uint64_t offset;    // in the sheet
        std::size_t index;  // in the search text
    };

    // Findings are silent inside @page and @font-face, and inside an @media block of other media.
    bool reporting() const { return m_depth == 0 && !m_engine.compiler.media_ignore; }

    // The reference points into the vector and is good until the next add(), which may move the
    // elements. Callers fill in the fields before adding another finding.
    SheetFinding& add(std::string_view code, std::string message, uint64_t offset,
                      std::optional<std::string> fix = std::nullopt) {
        m_findings.push_back(
            SheetFinding{std::move(message), {}, std::nullopt, std::move(fix), code, offset});
        return m_findings.back();
    }

    // Without a map the index is the offset. With one, an index past the last unit gives the size
    // of the sheet, so end positions need no special case.
    uint64_t sheet_offset(std::size_t index) const {
        if (m_map.empty()) return index;
        return index < m_map.size() ? m_map[index] : m_sheet.size();
    }

    void build_search_text() {
        if (!folvane::css::wide_sheet(m_sheet)) {
            // A byte sheet is viewed in place and gets no map, which the rest of the class takes
            // to mean that indexes and offsets are equal.
            m_search = std::string_view(reinterpret_cast<const char*>(m_sheet.data()), m_sheet.size());
            return;
        }
        // A UTF-16 sheet is searched in the low bytes of its units.
        for (std::size_t at = 2; at + 1 < m_sheet.size(); at += 2) {
            m_narrowed.push_back(static_cast<char>(m_sheet[at]));
            m_map.push_back(at);
        }
        // Set after the loop, because growing m_narrowed may move its buffer and leave an earlier
        // view dangling.
        m_search = m_narrowed;
    }

    void list_comments() {
        const std::string_view t = m_search;
        std::size_t i = 0;
        while (i < t.size()) {
            const char c = t[i];
            if (c == '"' || c == '\'') {
                ++i;
                while (i < t.size() && t[i] != c && t[i] != '\n') i += t[i] == '\\' ? 2U : 1U;
                if (i < t.size() && t[i] == c) ++i;
            } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
                const std::size_t close = t.find("*/", i + 2);
                const std::size_t end = close == std::string_view::npos ? t.size() : close + 2;
                m_comments.emplace_back(i, end);
                i = end;
            } else {
                ++i;
            }
        }
    }

    bool in_comment(std::size_t position) const {
        // The ranges are added in order and do not overlap, so the last one that starts at or
        // before the position is the one range that can hold it.
        const auto it = std::upper_bound(m_comments.begin(), m_comments.end(), position,
                                         [](std::size_t p, const auto& range) { return p < range.first; });
        return it != m_comments.begin() && position < std::prev(it)->second;
    }

    // Matches a whole name, ignoring ASCII case, outside comments. The name must not be empty, as
    // its first and last bytes are read. An edge is tested only if the name has a name byte there:
    // "a" is refused inside "table", while "@media" has no test on its left.
    bool eq_ignore_case(std::size_t position, std::string_view name) const {
        const std::string_view t = m_search;
        if (!base::ascii::iequal(t.substr(position, name.size()), name)) return false;
        if (is_name_byte(static_cast<uint8_t>(name.front())) && position > 0 &&
            is_name_byte(static_cast<uint8_t>(t[position - 1])))
            return false;
        const std::size_t after = position + name.size();
        if (is_name_byte(static_cast<uint8_t>(name.back())) && after < t.size() &&
            is_name_byte(static_cast<uint8_t>(t[after])))
            return false;
        return !in_comment(position);
    }

    // The next occurrence of `name` from the cursor, which moves past it; the cursor itself when
    // the name is not there.
    Found find(std::string_view name) {
        const std::size_t length = m_search.size();
        std::size_t result = m_cursor;
        if (m_cursor < length && !name.empty() && name.size() <= length) {
            // Each position tried costs one step of the budget. In "p{} p{}" the first search for
            // "p" gives 0 and leaves the cursor at 1, and the second gives 4. A failed search
            // leaves the cursor where it was, so it cannot push later names out of reach.
            for (std::size_t p = m_cursor; p + name.size() <= length; ++p) {
                // A name the text does not hold (an escaped one, say) is looked for up to the end of
                // the text; past a budget linear in the text, names are no longer looked for and
                // findings stay at the cursor, so that no sheet costs quadratic time.
                if (m_search_budget == 0) break;
                m_search_budget -= 1;
                if (eq_ignore_case(p, name)) {
                    result = p;
                    m_cursor = p + name.size();
                    break;
                }
            }
        }
        return {sheet_offset(result), result};
    }

    bool any_mark() const {
        return std::any_of(m_engine.area.flags.begin(), m_engine.area.flags.end(),
                           [](uint32_t w) { return (w & kDeclarationMark) != 0; });
    }

    // The value of the pending declaration as written: from the ':' after its property to the next
    // ';' or '}'.
    std::string written_value(const Pending& p) const {
        const std::string_view t = m_search;
        // Starts at the property name, so the first ':' found is normally the one that ends it.
        // The index is capped at the size of the text, and with no ':' the value is empty.
        const std::size_t colon = t.find(':', std::min(p.search_index, t.size()));
        if (colon == std::string_view::npos) return {};
        std::size_t end = t.find_first_of(";}", colon + 1);
        if (end == std::string_view::npos) end = t.size();
        if (m_map.empty())
            return std::string(
                base::utf8::trim_white_space(base::utf8::decode_lossy(t.substr(colon + 1, end - colon - 1))));
        // The search text has just the low bytes of a wide sheet, so the value is read again from
        // the sheet in full units to keep its other characters right in the message.
        const uint64_t from = sheet_offset(colon + 1);
        const uint64_t to = sheet_offset(end);
        std::u16string units;
        for (uint64_t at = from; at < to && at + 1 < m_sheet.size(); at += 2)
            units.push_back(static_cast<char16_t>(m_sheet[at] | (m_sheet[at + 1] << 8)));
        return std::string(base::utf8::trim_white_space(base::utf8::from_utf16_lossy(units)));
    }

    void check_declaration() {
        if (!m_pending) return;
        Pending& p = *m_pending;
        // Set before the silent return as well, so that a declaration judged where findings are
        // off is not taken for a skipped one at the flush.
        p.settled = true;
        if (!reporting()) return;
        if (p.code == 0) {
            SheetFinding& f =
                add("C0101",
                    fmt::format("'{}' is not a property of CSS 2: the declaration is ignored", p.property),
                    p.offset, "correct the name of the property, or remove the declaration");
            f.fields.push_back({"property", p.property});
        } else if (p.analyser != 0) {
            // One mark is enough to accept the value, since the marks were cleared when the
            // declaration began. The finding is for a property that has an analyser but left no
            // slot marked.
            if (any_mark()) return;
            const std::string value = written_value(p);
            const std::string analyser = engine::props::address_text(p.analyser, base::ascii::HexCase::Lower);
            SheetFinding& f = add(
                "C0102",
                fmt::format("the value '{}' of '{}' is ignored: zAdozA does not read it", value, p.property),
                p.offset, "write a value of CSS 2 the property accepts");
            f.fields.push_back({"property", p.property});
            f.fields.push_back({"value", value});
            f.fields.push_back({"analyser", analyser});
            f.cause = fmt::format(
                "the analyser {} of the property accepts no part of it (FUN_1007a470 is never reached)",
                analyser);
        } else {
            SheetFinding& f =
                add("X0001",
                    fmt::format("zAdozA ignores the property '{}': it has no analyser for it", p.property),
                    p.offset, "remove the declaration if the document relies on it");
            f.fields.push_back({"property", p.property});
            f.fields.push_back({"function", "FUN_1007ffc0"});
        }
    }

    // Flushes the pending declaration: one the parser skipped without an error is reported.
    void declaration_dropped() {
        if (!m_pending) return;
        Pending p = std::move(*m_pending);
        // Emptied before anything is reported, so a second flush in a row does nothing. Several
        // callers rely on this when they flush without knowing whether a declaration is pending.
        m_pending.reset();
        // In a style attribute the text may stop before the declaration gets its end call, and a
        // mark then shows that the value was read. This must be worked out before the loop below
        // restores older marks, which would make it true for the wrong declaration.
        const bool inline_marked = m_engine.area.style_attribute_mode && any_mark();
        if (!p.settled && p.errors == m_errors && reporting() && !inline_marked) {
            SheetFinding& f =
                add("C0041", fmt::format("the declaration of '{}' does not read: it is dropped", p.property),
                    p.offset, "write property: value;");
            f.fields.push_back({"property", p.property});
            f.cause = "the parser skips it to the next ';' or '}' (FUN_100716b0) without reporting an error";
        }
        // The bits are merged with OR, so that what this declaration set and what earlier ones set
        // are both kept.
        for (std::size_t k = 0; k < kMarkCount; ++k)
            m_engine.area.flags[k] |= p.saved_marks[k] & kDeclarationMark;
    }

    std::span<const uint8_t> m_sheet;
    engine::RuleEngine& m_engine;
    engine::RuleCompiler m_compiler;
    LineWalker m_lines;
    std::string m_narrowed;
    // Views either the sheet or m_narrowed, so neither may change while the handler is in use.
    std::string_view m_search;
    // Sheet offset of each unit of the search text, filled for a wide sheet.
    std::vector<uint64_t> m_map;
    std::vector<std::pair<std::size_t, std::size_t>> m_comments;
    std::vector<SheetFinding> m_findings;
    std::optional<Pending> m_pending;
    uint64_t m_media_position = 0;
    // Holds a list only between the begin and the end of an @media block, so media names that come
    // at another time are not collected.
    std::optional<std::vector<std::string>> m_media_names;
    // Index in the search text where the next name search starts. It moves forward only, through
    // find() and error().
    std::size_t m_cursor = 0;
    uint64_t m_search_budget = 0;
    uint64_t m_errors = 0;
    // Number of @page and @font-face blocks now open. The end call tests for 0 first, so an
    // unmatched end cannot wrap the unsigned count.
    uint32_t m_depth = 0;
};

}  // namespace

// Returns the value of the first field with the key, or null if there is none. The pointer refers
// into the finding and is good while its fields are unchanged.
const std::string* SheetFinding::field(diag::FieldKey key) const {
    for (const diag::Field& f : fields)
        if (f.key == key) return &f.value;
    return nullptr;
}

const ParseErrorRow* parse_error(uint32_t number) {
    // The lower bound is tested first because the subtraction is unsigned: a smaller number would
    // wrap to a very large one. Token kinds passed to error() that are outside the range end here
    // with null.
    if (number < kFirstError || number - kFirstError >= kErrorIndexSize) return nullptr;
    const int8_t row = kErrorIndex[number - kFirstError];
    return row < 0 ? nullptr : &PARSE_ERRORS[row];
}

// The declarations flag picks the grammar: true reads the text as the inside of a block, false as
// a whole sheet. It is also stored in the engine before parsing starts, because the handler looks
// at it when a value or the text ends.
std::vector<SheetFinding> judge_css(std::span<const uint8_t> sheet, bool declarations) {
    // A rule store of the judge's own: nothing of one sheet reaches another, nor the conversion.
    auto rules = std::make_unique<engine::RuleEngine>();
    const uint32_t index = rules->find_or_add_sheet("lint", false, engine::kNoIndex);
    rules->open_sheet(index);
    rules->area.style_attribute_mode = declarations;
    // Declared after the rule store and before the parser, so that on return the parser goes first
    // and the store that the handler refers to goes last.
    CssLintHandler handler(sheet, *rules);
    auto parser = std::make_unique<engine::Parser>();
    parser->open(sheet, handler);
    if (declarations)
        engine::lex::declaration_block(*parser);
    else
        engine::lex::stylesheet(*parser);
    return handler.take();
}

// Passes the same bytes on without copying them, so the text must stay alive for the length of the
// call.
std::vector<SheetFinding> judge_css(std::string_view sheet, bool declarations) {
    return judge_css(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(sheet.data()), sheet.size()),
                     declarations);
}

}  // namespace folvane::lint::css
