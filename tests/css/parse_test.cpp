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
    if (!out.empty()) out.pop_back();
    return out;
}

struct Case {
    const char* text;
    const char* calls;
};

TEST(CssParser, ReportsSheetsCallByCall) {
    const Case cases[] = {
        // A bad selector ends the whole sheet.
        {"h2 ~ p {color:red} p {color:blue}",
         "begin 6|begin 7|begin 9|begin 10|element [h2]|end 10|error 127 1 4|error 108 1 4"},
        {"p {color:red}",
         "begin 6|begin 7|begin 9|begin 10|element [p]|end 10|end 9 {|end 7 {|begin 8|begin 11|property "
         "[color]|"
         "identifier [red]|end 11|end 8|end 6"},
        {"a, {x:y}",
         "begin 6|begin 7|begin 9|begin 10|element [a]|end 10|end 9 ,|end 7 {|begin 8|begin 11|property [x]|"
         "identifier [y]|end 11|end 8|end 6"},
        {"@media handheld, tv { p {a:b} = }",
         "begin 2|media_medium 5 [handheld]|media_medium 10 [tv]|begin 3|begin 6|begin 7|begin 9|begin 10|"
         "element [p]|end 10|end 9 {|end 7 {|begin 8|begin 11|property [a]|identifier [b]|end 11|end 8|end 6|"
         "error 113 1 31|end 3|end 2"},
        {"@foo bar { { } } p {}",
         "begin 6|begin 7|begin 9|begin 10|element [p]|end 10|end 9 {|end 7 {|begin 8|end 8|end 6"},
        {"</style> p {}",
         "begin 6|begin 7|begin 9|begin 10|element [p]|end 10|end 9 {|end 7 {|begin 8|end 8|end 6"},
        {"-- p{}", "begin 6|begin 7|begin 9|begin 10|element [p]|end 10|end 9 {|end 7 {|begin 8|end 8|end 6"},
        {"p{};q{}",
         "begin 6|begin 7|begin 9|begin 10|element [p]|end 10|end 9 {|end 7 {|begin 8|end 8|end 6|error 29 1 "
         "4|"
         "begin 6|begin 7|begin 9|begin 10|element [q]|end 10|end 9 {|end 7 {|begin 8|end 8|end 6"},
        {"@page :first {a:b} p {}", "begin 4|page [] [first]|error 112 1 8|error 106 1 8"},
        {"p.1 x#y[a|=b]:lang(en) > q + *:hover{}",
         "begin 6|begin 7|begin 9|begin 10|element [p]|attribute [class] 3 0 [1]|end 10|begin 10|element [x]|"
         "id [y]|attribute [a] 4 0 [b]|pseudo_class 7 [lang] [en]|end 10|combinator 11 >|begin 10|element "
         "[q]|"
         "end 10|combinator 12 +|begin 10|element []|pseudo_class 4 [hover] []|end 10|end 9 {|end 7 {|begin "
         "8|"
         "end 8|end 6"},
        {"[title=\"a b\"]{}",
         "begin 6|begin 7|begin 9|begin 10|element []|attribute [title] 2 1 [a b]|end 10|end 9 {|end 7 {|"
         "begin 8|end 8|end 6"},
        {"p[x y]{}", "begin 6|begin 7|begin 9|begin 10|element [p]|error 131 1 5|error 108 1 5"},
        {"p:(x){}", "begin 6|begin 7|begin 9|begin 10|element [p]|error 129 1 3|error 108 1 3"},
        {"@import url(a.css) print;", "begin 1|import_url [a.css]|import_medium 6 [print]|end 1"},
        {"@import \"b.css\" screen, print; @import x;",
         "begin 1|import_url [b.css]|import_medium 8 [screen]|import_medium 6 [print]|end 1|begin 1|"
         "error 109 1 40|error 103 1 40"},
        {"@charset \"utf-8\"; @charset x;", "charset [utf-8]|error 134 1 28|error 102 1 28"},
        {"@font-face { src: url(x) } @font-face x",
         "begin 5|begin 8|begin 11|property [src]|uri [x]|end 11|end 8|end 5|begin 5|error 114 1 39|"
         "error 105 1 39"},
        {"@media print { @page { a:b } @foo; p {} }",
         "begin 2|media_medium 6 [print]|begin 3|begin 4|begin 8|begin 11|property [a]|identifier [b]|end 11|"
         "end 8|end 4|begin 6|begin 7|begin 9|begin 10|element [p]|end 10|end 9 {|end 7 {|begin 8|end 8|end "
         "6|"
         "end 3|end 2"},
        {"@media screen", "begin 2|media_medium 8 [screen]|error 110 1 8|error 104 1 8"},
        {"@foo { x", "error 133 1 8"},
        {"p { a: b",
         "begin 6|begin 7|begin 9|begin 10|element [p]|end 10|end 9 {|end 7 {|begin 8|begin 11|property [a]|"
         "identifier [b]|error 123 1 8|end 8|end 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(joined(trace::sheet_calls(c.text)), c.calls);
    }
}

TEST(CssParser, ReportsStyleAttributeDeclarations) {
    const Case cases[] = {
        // The last declaration of a style attribute needs a ";" to be closed.
        {"color:red", "begin 8|begin 11|property [color]|identifier [red]|error 123 1 7|end 8"},
        {"color:red;", "begin 8|begin 11|property [color]|identifier [red]|end 11|end 8"},
        {"width:12", "begin 8|begin 11|property [width]|number 1 2 1 12 0 0|error 123 1 7|end 8"},
        {"color red; margin:0;",
         "begin 8|begin 11|property [color]|begin 11|property [margin]|number 1 1 0 0 0 0|end 11|end 8"},
        {"font: 12pt/1.2 serif",
         "begin 8|begin 11|property [font]|number 1 2 1 12 0 0|number 1 1 0 0 2 1|identifier [serif]|"
         "error 123 1 16|end 8"},
        {"color: rgb(100%, 50%, 0) !important; x: #abc #123456 #12",
         "begin 8|begin 11|property [color]|colour #ff8000|important|end 11|begin 11|property [x]|"
         "colour #aabbcc|colour #123456|error 117 1 54|error 123 1 54|end 8"},
        {"a: f(g(1), -2) +3 - 4 ;b:@x;c:~d}e:1",
         "begin 8|begin 11|property [a]|function 0 1 [f]|function 1 1 [g]|number 1 1 0 1 0 0|end 12|operator "
         "32|"
         "number 23 1 0 2 0 0|end 12|number 22 1 0 3 0 0|error 117 1 22|begin 11|property [b]|error 117 1 28|"
         "begin 11|property [c]|error 118 1 33|end 8"},
        {"a:rgb(1,2)", "begin 8|begin 11|property [a]|error 124 1 10|error 123 1 10|end 8"},
        {"a:1 !important x; b:c !important",
         "begin 8|begin 11|property [a]|number 1 1 0 1 0 0|begin 11|property [b]|identifier [c]|end 8"},
        {"a:f(x;",
         "begin 8|begin 11|property [a]|function 0 1 [f]|identifier [x]|error 121 1 6|error 123 1 6|end 8"},
        {"a", "begin 8|begin 11|property [a]|error 115 1 1|end 8"},
        {"1px", "begin 8|error 125 1 1|end 8"},
        {"a:b c)", "begin 8|begin 11|property [a]|identifier [b]|identifier [c]|error 119 1 6|end 8"},
        {"a:1/2, u+20-7f url(x)",
         "begin 8|begin 11|property [a]|number 1 1 0 1 0 0|operator 31|number 1 1 0 2 0 0|operator 32|"
         "unicode_range 0 7f|uri [x]|error 123 1 16|end 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(joined(trace::style_attribute_calls(c.text)), c.calls);
    }
}

TEST(CssParser, FunctionsNestedSixteenDeepFail) {
    std::string text = "a:";
    for (int i = 0; i < 17; ++i) text += "f(";
    text += "1";
    for (int i = 0; i < 17; ++i) text += ")";
    text += ";";
    const std::string calls = trace::style_attribute_calls(text);
    EXPECT_NE(calls.find("error 120"), std::string::npos) << calls;
    EXPECT_NE(calls.find("error 122"), std::string::npos) << calls;
}

// A receiver that refuses the first declaration: the rule set fails with 108 and the sheet ends.
class Refusing : public trace::TraceReceiver {
  public:
    int32_t property(std::string_view name) override {
        TraceReceiver::property(name);
        return -1;
    }
};

TEST(CssParser, NegativeStatusStopsTheSheet) {
    Refusing r;
    Parser p;
    p.open(std::string_view("p {a:b} q {c:d}"), r);
    lex::stylesheet(p);
    EXPECT_EQ(
        joined(r.text()),
        "begin 6|begin 7|begin 9|begin 10|element [p]|end 10|end 9 {|end 7 {|begin 8|begin 11|property [a]|"
        "error 108 1 4");
}

TEST(CssParser, ReadsWideSheets) {
    const std::string narrow = "p{a:b}";
    std::string wide = "\xFF\xFE";
    for (const char c : narrow) {
        wide += c;
        wide += '\0';
    }
    EXPECT_EQ(trace::sheet_calls(wide), trace::sheet_calls(narrow));
}

}  // namespace
}  // namespace folvane::css
