/*
 * Tests how a Diagnostic is written out: escape_controls for single texts, text_block for the form
 * people read, and json_diagnostic for one line of JSON. The same nesting_defect goes through both
 * forms, so their differences in layout and escaping show side by side. Outputs are compared
 * whole, so a change in the order of the parts, the spacing or the quoting fails a test.
 */
#include <gtest/gtest.h>

#include "diag/text.hpp"
#include "lint/render.hpp"

namespace folvane::lint {
namespace {

using diag::Diagnostic;
using diag::Location;
using diag::Position;

TEST(EscapeControls, LineBreaksAndOtherControlsAreWrittenOut) {
    // A string_view carries its own length, so a row can hold a NUL byte: the length 8 given for
    // "nul\0.htm" counts it, where a plain literal would end before it.
    struct Case {
        std::string_view text;
        std::string_view shown;
    };
    // CR LF is one break, but LF CR is two: in the second row the lone CR, the lone LF and the
    // final LF CR give four breaks in all. Some literals are split because a hex escape takes
    // every hex digit that follows, so \x9B and the 2 of 2J must not touch.
    static constexpr Case kCases[] = {
        {"a\r\nb", "a\\nb"},
        {"a\rb\nc\n\r", "a\\nb\\nc\\n\\n"},
        {"tab\tshown", "tab\\x09shown"},
        {"red\x1B[31m", "red\\x1B[31m"},
        {std::string_view("nul\0.htm", 8), "nul\\x00.htm"},
        {"del\x7F", "del\\x7F"},
        {"csi\xC2\x9B"
         "2J \xC2\xA0\xC3\xA9",
         "csi\\u009B2J \xC2\xA0\xC3\xA9"},  // C1 escaped; U+00A0, é kept
        // Bytes that are not UTF-8 (a lone 0x9B is CSI on an 8-bit terminal), each as "\xNN".
        {"\xC2", "\\xC2"},
        {"csi\x9B"
         "2J \xFF\xFE.htm",
         "csi\\x9B2J \\xFF\\xFE.htm"},
        // Unicode's Bidi_Control set and the line and paragraph separators; their neighbours kept.
        {"rlo\u202Eelif.exe lre\u202A pdf\u202C lro\u202D rle\u202B",
         "rlo\\u202Eelif.exe lre\\u202A pdf\\u202C lro\\u202D rle\\u202B"},
        {"lri\u2066 rli\u2067 fsi\u2068 pdi\u2069", "lri\\u2066 rli\\u2067 fsi\\u2068 pdi\\u2069"},
        {"alm\u061C lrm\u200E rlm\u200F", "alm\\u061C lrm\\u200E rlm\\u200F"},
        {"ls\u2028ps\u2029", "ls\\u2028ps\\u2029"},
        {"zwj\u200D dash\u2010 \u2065\u206A\u202F\u2027 \u061B\u061D",
         "zwj\u200D dash\u2010 \u2065\u206A\u202F\u2027 \u061B\u061D"},
        {"\xE2\x80 \xC3\xA9\xED\xA0\x80", "\\xE2\\x80 \xC3\xA9\\xED\\xA0\\x80"},  // cut; a surrogate
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(diag::escape_controls(c.text), c.shown);
    }
}

// No severity is passed, so the "warning" in both forms comes from Diagnostic::of. The backslashes
// of the path stay single in the text form and are doubled in JSON.
Diagnostic nesting_defect() {
    Diagnostic d = Diagnostic::of("H0201", "element <b> is not closed");
    d.at("D:\\site\\a.htm", Position{12, 5});
    d.excerpt = "<p><b>text</p>";
    d.cause = "</p> at 12:12 closes <p> while <b> opened at 12:4 is still open";
    d.fix = "add </b> before </p>";
    return d;
}

TEST(TextBlock, LocatedDiagnostic) {
    EXPECT_EQ(diag::text_block(nesting_defect()),
              "D:\\site\\a.htm:12:5: warning[H0201]: element <b> is not closed\n"
              "  excerpt: <p><b>text</p>\n"
              "  cause: </p> at 12:12 closes <p> while <b> opened at 12:4 is still open\n"
              "  fix: add </b> before </p>");
}

// A file without a position goes on a line of its own below the heading, while a located one opens
// the heading as file:line:column.
TEST(TextBlock, FileWithoutPositionFieldsAndReferencedBy) {
    Diagnostic d = Diagnostic::of("L0001", "broken link\nin page");
    d.at("/site/a.htm");
    d.set_field("link", "b.htm").set_field("target", "/site/b.htm");
    d.cause = "line one\r\nline two";
    d.referenced_by = Location{"/site/index.htm", std::nullopt};
    EXPECT_EQ(diag::text_block(d),
              "warning[L0001]: broken link\\nin page\n"
              "  file: /site/a.htm\n"
              "  link: b.htm\n"
              "  target: /site/b.htm\n"
              "  cause: line one\\nline two\n"
              "  referenced by: /site/index.htm");
    // Parts taken away leave no empty line: only the heading and the referrer remain, and the
    // referrer now shows its position as :3:1.
    d.location.reset();
    d.referenced_by = Location{"/l.ixl", Position{3, 1}};
    d.fields.clear();
    d.cause.reset();
    EXPECT_EQ(diag::text_block(d), "warning[L0001]: broken link\\nin page\n  referenced by: /l.ixl:3:1");
}

TEST(TextBlock, AMessageKeepsItsWordsAndCarriesItsCode) {
    Diagnostic d = diag::diagnostic_of(
        diag::Message::of("E0001", "input file not found").file("/x/a.htm").fix("check the path"));
    EXPECT_EQ(diag::text_block(d),
              "error[E0001]: input file not found\n  file: /x/a.htm\n  fix: check the path");
    // A message without a code of its own keeps its head.
    EXPECT_EQ(diag::text_block(diag::diagnostic_of(diag::Message::of("E0000", "-o needs a value"))),
              "error: -o needs a value");
}

// The document name comes from the second argument; nesting_defect sets none itself.
TEST(JsonDiagnostic, KeysInOrder) {
    EXPECT_EQ(
        render::json_diagnostic(nesting_defect(), std::string("Site")),
        R"({"type":"diagnostic","code":"H0201","severity":"warning","message":"element <b> is not closed",)"
        R"("file":"D:\\site\\a.htm","line":12,"column":5,"excerpt":"<p><b>text</p>",)"
        R"("cause":"</p> at 12:12 closes <p> while <b> opened at 12:4 is still open",)"
        R"("fix":"add </b> before </p>","referenced_by":null,"document":"Site","fields":{}})");
}

// Each key is written even when its part is absent: null for most, and an empty object for the
// fields.
TEST(JsonDiagnostic, AbsentPartsAreNull) {
    Diagnostic d = diag::diagnostic_of(diag::Message::of("E0003", "unknown option --bogus"));
    EXPECT_EQ(render::json_diagnostic(d, std::nullopt),
              R"({"type":"diagnostic","code":"E0003","severity":"error","message":"unknown option --bogus",)"
              R"("file":null,"line":null,"column":null,"excerpt":null,"cause":null,"fix":null,)"
              R"("referenced_by":null,"document":null,"fields":{}})");
    // Without a position, at() fills in the file and leaves line and column null; referenced_by
    // turns from null into an object with the same three keys.
    d.at("a.htm");
    d.referenced_by = Location{"command line", std::nullopt};
    d.set_field("link", "b.htm").set_field("target", "\u2026");
    EXPECT_EQ(render::json_diagnostic(d, std::nullopt),
              R"({"type":"diagnostic","code":"E0003","severity":"error","message":"unknown option --bogus",)"
              R"("file":"a.htm","line":null,"column":null,"excerpt":null,"cause":null,"fix":null,)"
              R"("referenced_by":{"file":"command line","line":null,"column":null},"document":null,)"
              R"("fields":{"link":"b.htm","target":"…"}})");
}

}  // namespace
}  // namespace folvane::lint
