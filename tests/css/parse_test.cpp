/*
 * Checks the calls the CSS parser makes on its receiver, in order, for whole sheets and for style
 * attributes. A tracing receiver writes one line per call, and the tables compare that trace,
 * joined into a single line, with an expectation put together by small helpers from the parser's
 * own constants. Begin and end calls nest like their constructs, so a begin without its end shows
 * a construct the parser gave up. Further tests cover nesting depth, a receiver that refuses a
 * call, and wide text.
 */
#include <gtest/gtest.h>

#include <string>

#include "css/lex.hpp"
#include "css/trace.hpp"

namespace folvane::css {
namespace {

// Calls as the trace writes them, one per line, joined with "|".
std::string joined(const std::string& lines) {
    std::string out;
    for (const char c : lines) out += c == '\n' ? '|' : c;
    // The last line ends in a line break as well, which leaves a bar too many: two lines "a" and
    // "b" become "a|b|" and then "a|b". An empty trace must be left alone, because `pop_back` on
    // an empty string is undefined.
    if (!out.empty()) out.pop_back();
    return out;
}

// Calls as the trace writes them, built from the parser's names.
std::string trace_of(std::initializer_list<std::string> calls) {
    std::string out;
    // An entry may itself be several calls already joined, such as the result of `rule_opens`,
    // because the same bar separates them at each level. The bar is written only once the result
    // holds something, so none leads it.
    for (const std::string& call : calls) out += (out.empty() ? "" : "|") + call;
    return out;
}
std::string begin_call(Construct construct) {
    return "begin " + std::to_string(construct);
}
std::string end_call(Construct construct) {
    return "end " + std::to_string(construct);
}
std::string end_call(Construct construct, char closer) {
    // The character is what ended the construct. In "a, {x:y}" the selector ends with "," while
    // the group around it ends with "{".
    return end_call(construct) + " " + closer;
}
// `number` is a `ParseError`, or the kind of a token that starts no rule.
std::string error_call(uint32_t number, uint32_t line, uint32_t column) {
    return "error " + std::to_string(number) + " " + std::to_string(line) + " " + std::to_string(column);
}
std::string operator_call(uint8_t op) {
    // `std::to_string` widens the byte to an integer, so it is written as digits; appended
    // directly it would become a character.
    return "operator " + std::to_string(op);
}
// A rule set of one element selector up to its declaration block, and the ends of both.
std::string rule_opens(const std::string& element) {
    // The block and the rule set stay open here; an expectation adds its declarations and then
    // `rule_closes`. Selector and group both end with "{", so this fits only a rule with a single
    // selector.
    return trace_of({begin_call(kConstructRuleSet), begin_call(kConstructSelectorGroup),
                     begin_call(kConstructSelector), begin_call(kConstructSimpleSelector),
                     "element [" + element + "]", end_call(kConstructSimpleSelector),
                     end_call(kConstructSelector, '{'), end_call(kConstructSelectorGroup, '{'),
                     begin_call(kConstructDeclarationBlock)});
}
std::string rule_closes() {
    return trace_of({end_call(kConstructDeclarationBlock), end_call(kConstructRuleSet)});
}

// One text and the whole trace expected for it, shared by the tables for sheets and for style
// attributes. The comparison is exact, so an additional call fails the case just as a missing one
// does.
struct Case {
    const char* text;
    std::string calls;
};

// Errors come from the inside out: the part that failed reports first, then the construct around
// it at the same position, as `ERROR_ATTRIBUTE` and `ERROR_RULE` do for "p[x y]{}", both at column
// 5. A construct given up this way gets no end call. A bad selector and a failing `@page` end the
// sheet, so the second rule in those texts leaves no trace.
TEST(CssParser, ReportsSheetsCallByCall) {
    // Some input is passed over without a call: an unknown at-rule with its nested braces, a
    // closing style tag, and "--". A stray ";" between rules is reported by its token kind, and
    // the next rule is still read. In selectors, a class arrives as an attribute named "class",
    // both "*" and a missing element name arrive as "element []", and a descendant step has no
    // combinator call, while ">" and "+" do. The field before an attribute's value is 1 for the
    // quoted "a b" and 0 for the bare "b".
    const Case cases[] = {
        // A bad selector ends the whole sheet.
        {"h2 ~ p {color:red} p {color:blue}",
         trace_of({begin_call(kConstructRuleSet), begin_call(kConstructSelectorGroup),
                   begin_call(kConstructSelector), begin_call(kConstructSimpleSelector), "element [h2]",
                   end_call(kConstructSimpleSelector), error_call(ERROR_SELECTOR_HEAD, 1, 4),
                   error_call(ERROR_RULE, 1, 4)})},
        {"p {color:red}", trace_of({rule_opens("p"), begin_call(kConstructDeclaration), "property [color]",
                                    "identifier [red]", end_call(kConstructDeclaration), rule_closes()})},
        {"a, {x:y}",
         trace_of({begin_call(kConstructRuleSet), begin_call(kConstructSelectorGroup),
                   begin_call(kConstructSelector), begin_call(kConstructSimpleSelector), "element [a]",
                   end_call(kConstructSimpleSelector), end_call(kConstructSelector, ','),
                   end_call(kConstructSelectorGroup, '{'), begin_call(kConstructDeclarationBlock),
                   begin_call(kConstructDeclaration), "property [x]", "identifier [y]",
                   end_call(kConstructDeclaration), rule_closes()})},
        {"@media handheld, tv { p {a:b} = }",
         trace_of({begin_call(kConstructMedia), "media_medium 5 [handheld]", "media_medium 10 [tv]",
                   begin_call(kConstructMediaBlock), rule_opens("p"), begin_call(kConstructDeclaration),
                   "property [a]", "identifier [b]", end_call(kConstructDeclaration), rule_closes(),
                   error_call(ERROR_MEDIA_BODY, 1, 31), end_call(kConstructMediaBlock),
                   end_call(kConstructMedia)})},
        {"@foo bar { { } } p {}", trace_of({rule_opens("p"), rule_closes()})},
        {"</style> p {}", trace_of({rule_opens("p"), rule_closes()})},
        {"-- p{}", trace_of({rule_opens("p"), rule_closes()})},
        {"p{};q{}", trace_of({rule_opens("p"), rule_closes(), error_call(kDelim, 1, 4), rule_opens("q"),
                              rule_closes()})},
        {"@page :first {a:b} p {}",
         trace_of({begin_call(kConstructPage), "page [] [first]", error_call(ERROR_PAGE_BLOCK, 1, 8),
                   error_call(ERROR_PAGE, 1, 8)})},
        {"p.1 x#y[a|=b]:lang(en) > q + *:hover{}", trace_of({begin_call(kConstructRuleSet),
                                                             begin_call(kConstructSelectorGroup),
                                                             begin_call(kConstructSelector),
                                                             begin_call(kConstructSimpleSelector),
                                                             "element [p]",
                                                             "attribute [class] 3 0 [1]",
                                                             end_call(kConstructSimpleSelector),
                                                             begin_call(kConstructSimpleSelector),
                                                             "element [x]",
                                                             "id [y]",
                                                             "attribute [a] 4 0 [b]",
                                                             "pseudo_class 7 [lang] [en]",
                                                             end_call(kConstructSimpleSelector),
                                                             "combinator 11 >",
                                                             begin_call(kConstructSimpleSelector),
                                                             "element [q]",
                                                             end_call(kConstructSimpleSelector),
                                                             "combinator 12 +",
                                                             begin_call(kConstructSimpleSelector),
                                                             "element []",
                                                             "pseudo_class 4 [hover] []",
                                                             end_call(kConstructSimpleSelector),
                                                             end_call(kConstructSelector, '{'),
                                                             end_call(kConstructSelectorGroup, '{'),
                                                             begin_call(kConstructDeclarationBlock),
                                                             rule_closes()})},
        {"[title=\"a b\"]{}",
         trace_of({begin_call(kConstructRuleSet), begin_call(kConstructSelectorGroup),
                   begin_call(kConstructSelector), begin_call(kConstructSimpleSelector), "element []",
                   "attribute [title] 2 1 [a b]", end_call(kConstructSimpleSelector),
                   end_call(kConstructSelector, '{'), end_call(kConstructSelectorGroup, '{'),
                   begin_call(kConstructDeclarationBlock), rule_closes()})},
        {"p[x y]{}",
         trace_of({begin_call(kConstructRuleSet), begin_call(kConstructSelectorGroup),
                   begin_call(kConstructSelector), begin_call(kConstructSimpleSelector), "element [p]",
                   error_call(ERROR_ATTRIBUTE, 1, 5), error_call(ERROR_RULE, 1, 5)})},
        {"p:(x){}",
         trace_of({begin_call(kConstructRuleSet), begin_call(kConstructSelectorGroup),
                   begin_call(kConstructSelector), begin_call(kConstructSimpleSelector), "element [p]",
                   error_call(ERROR_SELECTOR_NAME, 1, 3), error_call(ERROR_RULE, 1, 3)})},
        {"@import url(a.css) print;", trace_of({begin_call(kConstructImport), "import_url [a.css]",
                                                "import_medium 6 [print]", end_call(kConstructImport)})},
        {"@import \"b.css\" screen, print; @import x;",
         trace_of({begin_call(kConstructImport), "import_url [b.css]", "import_medium 8 [screen]",
                   "import_medium 6 [print]", end_call(kConstructImport), begin_call(kConstructImport),
                   error_call(ERROR_IMPORT_CONTENT, 1, 40), error_call(ERROR_IMPORT, 1, 40)})},
        {"@charset \"utf-8\"; @charset x;",
         trace_of({"charset [utf-8]", error_call(ERROR_CHARSET_STRING, 1, 28),
                   error_call(ERROR_CHARSET_WORD, 1, 28)})},
        // a byte outside printable ASCII, and the trace's own bracket, by their lower-case digits
        {"@charset \"\xE9]\x01\";", trace_of({"charset [\\xe9\\x5d\\x01]"})},
        {"@font-face { src: url(x) } @font-face x",
         trace_of({begin_call(kConstructFontFace), begin_call(kConstructDeclarationBlock),
                   begin_call(kConstructDeclaration), "property [src]", "uri [x]",
                   end_call(kConstructDeclaration), end_call(kConstructDeclarationBlock),
                   end_call(kConstructFontFace), begin_call(kConstructFontFace),
                   error_call(ERROR_FONT_FACE_BLOCK, 1, 39), error_call(ERROR_FONT_FACE, 1, 39)})},
        {"@media print { @page { a:b } @foo; p {} }",
         trace_of({begin_call(kConstructMedia), "media_medium 6 [print]", begin_call(kConstructMediaBlock),
                   begin_call(kConstructPage), begin_call(kConstructDeclarationBlock),
                   begin_call(kConstructDeclaration), "property [a]", "identifier [b]",
                   end_call(kConstructDeclaration), end_call(kConstructDeclarationBlock),
                   end_call(kConstructPage), rule_opens("p"), rule_closes(), end_call(kConstructMediaBlock),
                   end_call(kConstructMedia)})},
        {"@media screen", trace_of({begin_call(kConstructMedia), "media_medium 8 [screen]",
                                    error_call(ERROR_IMPORT_MEDIA, 1, 8), error_call(ERROR_MEDIA, 1, 8)})},
        {"@foo { x", trace_of({error_call(ERROR_AT_UNKNOWN, 1, 8)})},
        {"p { a: b", trace_of({rule_opens("p"), begin_call(kConstructDeclaration), "property [a]",
                               "identifier [b]", error_call(ERROR_DECLARATION_VALUE, 1, 8), rule_closes()})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // `sheet_calls` gives one call per line, so its result is joined first; `c.calls` is built
        // with the bars already in it.
        EXPECT_EQ(joined(trace::sheet_calls(c.text)), c.calls);
    }
}

// A style attribute has no braces, yet its declarations are reported inside a declaration block,
// which is ended even after an error. The end of the text does not close a declaration:
// "color:red" fails with `ERROR_DECLARATION_VALUE`, while "color:red;" gets its end call. After a
// failed declaration, reading goes on behind the next ";", as "margin:0" shows. A "}" ends the
// block, so "e:1" after it is not reported.
TEST(CssParser, ReportsStyleAttributeDeclarations) {
    // Some declarations are dropped without an error call, such as one with another word in place
    // of the colon, or one with a word after "!important"; they show only as a begin with no end.
    // Colours are normalised: 100%, 50% and 0 become ff, 80 and 00, and "#abc" is doubled to
    // "#aabbcc", while "#12" is refused. The first field of a number is 1 without a sign, 22 for
    // "+" and 23 for "-". A function carries its nesting level, 0 for the outer "f" and 1 for "g"
    // inside it.
    const Case cases[] = {
        // The last declaration of a style attribute needs a ";" to be closed.
        {"color:red",
         trace_of({begin_call(kConstructDeclarationBlock), begin_call(kConstructDeclaration),
                   "property [color]", "identifier [red]", error_call(ERROR_DECLARATION_VALUE, 1, 7),
                   end_call(kConstructDeclarationBlock)})},
        {"color:red;", trace_of({begin_call(kConstructDeclarationBlock), begin_call(kConstructDeclaration),
                                 "property [color]", "identifier [red]", end_call(kConstructDeclaration),
                                 end_call(kConstructDeclarationBlock)})},
        {"width:12",
         trace_of({begin_call(kConstructDeclarationBlock), begin_call(kConstructDeclaration),
                   "property [width]", "number 1 2 1 12 0 0", error_call(ERROR_DECLARATION_VALUE, 1, 7),
                   end_call(kConstructDeclarationBlock)})},
        {"color red; margin:0;",
         trace_of({begin_call(kConstructDeclarationBlock), begin_call(kConstructDeclaration),
                   "property [color]", begin_call(kConstructDeclaration), "property [margin]",
                   "number 1 1 0 0 0 0", end_call(kConstructDeclaration),
                   end_call(kConstructDeclarationBlock)})},
        {"font: 12pt/1.2 serif",
         trace_of({begin_call(kConstructDeclarationBlock), begin_call(kConstructDeclaration),
                   "property [font]", "number 1 2 1 12 0 0", "number 1 1 0 0 2 1", "identifier [serif]",
                   error_call(ERROR_DECLARATION_VALUE, 1, 16), end_call(kConstructDeclarationBlock)})},
        {"color: rgb(100%, 50%, 0) !important; x: #abc #123456 #12",
         trace_of({begin_call(kConstructDeclarationBlock), begin_call(kConstructDeclaration),
                   "property [color]", "colour #ff8000", "important", end_call(kConstructDeclaration),
                   begin_call(kConstructDeclaration), "property [x]", "colour #aabbcc", "colour #123456",
                   error_call(ERROR_VALUE_TERM, 1, 54), error_call(ERROR_DECLARATION_VALUE, 1, 54),
                   end_call(kConstructDeclarationBlock)})},
        {"a: f(g(1), -2) +3 - 4 ;b:@x;c:~d}e:1",
         trace_of({begin_call(kConstructDeclarationBlock), begin_call(kConstructDeclaration), "property [a]",
                   "function 0 1 [f]", "function 1 1 [g]", "number 1 1 0 1 0 0", end_call(kConstructFunction),
                   operator_call(kOperatorComma), "number 23 1 0 2 0 0", end_call(kConstructFunction),
                   "number 22 1 0 3 0 0", error_call(ERROR_VALUE_TERM, 1, 22),
                   begin_call(kConstructDeclaration), "property [b]", error_call(ERROR_VALUE_TERM, 1, 28),
                   begin_call(kConstructDeclaration), "property [c]",
                   error_call(ERROR_VALUE_DELIMITER, 1, 33), end_call(kConstructDeclarationBlock)})},
        {"a:rgb(1,2)",
         trace_of({begin_call(kConstructDeclarationBlock), begin_call(kConstructDeclaration), "property [a]",
                   error_call(ERROR_RGB_COMPONENT, 1, 10), error_call(ERROR_DECLARATION_VALUE, 1, 10),
                   end_call(kConstructDeclarationBlock)})},
        {"a:1 !important x; b:c !important",
         trace_of({begin_call(kConstructDeclarationBlock), begin_call(kConstructDeclaration), "property [a]",
                   "number 1 1 0 1 0 0", begin_call(kConstructDeclaration), "property [b]", "identifier [c]",
                   end_call(kConstructDeclarationBlock)})},
        {"a:f(x;",
         trace_of({begin_call(kConstructDeclarationBlock), begin_call(kConstructDeclaration), "property [a]",
                   "function 0 1 [f]", "identifier [x]", error_call(ERROR_CLOSE_PARENTHESIS, 1, 6),
                   error_call(ERROR_DECLARATION_VALUE, 1, 6), end_call(kConstructDeclarationBlock)})},
        {"a",
         trace_of({begin_call(kConstructDeclarationBlock), begin_call(kConstructDeclaration), "property [a]",
                   error_call(ERROR_DECLARATION_COLON, 1, 1), end_call(kConstructDeclarationBlock)})},
        {"1px", trace_of({begin_call(kConstructDeclarationBlock), error_call(ERROR_DECLARATION_START, 1, 1),
                          end_call(kConstructDeclarationBlock)})},
        {"a:b c)",
         trace_of({begin_call(kConstructDeclarationBlock), begin_call(kConstructDeclaration), "property [a]",
                   "identifier [b]", "identifier [c]", error_call(ERROR_DECLARATION_TAIL, 1, 6),
                   end_call(kConstructDeclarationBlock)})},
        {"a:1/2, u+20-7f url(x)",
         trace_of({begin_call(kConstructDeclarationBlock), begin_call(kConstructDeclaration), "property [a]",
                   "number 1 1 0 1 0 0", operator_call(kOperatorSlash), "number 1 1 0 2 0 0",
                   operator_call(kOperatorComma), "unicode_range 0 7f", "uri [x]",
                   error_call(ERROR_DECLARATION_VALUE, 1, 16), end_call(kConstructDeclarationBlock)})},
    };
    // Expected columns can lie beyond the place in the text, because after a "-" the tokenizer
    // reads ahead and counts a character twice. In the case with "-2" and "- 4" the "~" stands at
    // column 31 and is reported at 33.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(joined(trace::style_attribute_calls(c.text)), c.calls);
    }
}

TEST(CssParser, FunctionsNestedSixteenDeepFail) {
    std::string text = "a:";
    // Seventeen opened functions take the levels 0 to 16. The second loop closes as many, so the
    // depth causes the failure and not a missing parenthesis.
    for (int i = 0; i < 17; ++i) text += "f(";
    text += "1";
    for (int i = 0; i < 17; ++i) text += ")";
    // Without the ";" the declaration would fail at the end of the text for that reason alone.
    text += ";";
    const std::string calls = trace::style_attribute_calls(text);
    // Both errors must appear, in any order and at any position; the rest of the trace is not
    // compared.
    for (const ParseError error : {ERROR_VALUE_DEPTH, ERROR_FUNCTION_ARGUMENTS}) {
        SCOPED_TRACE(error);
        // The blank after the number keeps a short number from matching the start of a longer one,
        // as "error 10" would be found in "error 108".
        EXPECT_NE(calls.find("error " + std::to_string(error) + " "), std::string::npos) << calls;
    }
}

// A receiver that refuses the first declaration: the rule set fails with 108 and the sheet ends.
class Refusing : public trace::TraceReceiver {
  public:
    int32_t property(std::string_view name) override {
        // The base class writes the call first, so the refused property still stands in the trace.
        TraceReceiver::property(name);
        return -1;
    }
};

TEST(CssParser, NegativeStatusStopsTheSheet) {
    Refusing r;
    Parser p;
    p.open(std::string_view("p {a:b} q {c:d}"), r);
    lex::stylesheet(p);
    // Nothing is closed after the refusal: declaration, block and rule set have a begin and no
    // end, and the rule for "q" is missing. The error stands at column 4, the place of the refused
    // "a".
    EXPECT_EQ(joined(r.text()), trace_of({rule_opens("p"), begin_call(kConstructDeclaration), "property [a]",
                                          error_call(ERROR_RULE, 1, 4)}));
}

TEST(CssParser, ReadsWideSheets) {
    const std::string narrow = "p{a:b}";
    std::string wide = "\xFF\xFE";
    for (const char c : narrow) {
        wide += c;
        // Little-endian UTF-16, announced by the mark FF FE, puts the low byte first, and for
        // ASCII the high byte is zero, so "p" becomes 70 00. Widening this way fits ASCII text
        // only.
        wide += '\0';
    }
    EXPECT_EQ(trace::sheet_calls(wide), trace::sheet_calls(narrow));
}

}  // namespace
}  // namespace folvane::css
