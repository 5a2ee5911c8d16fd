#include <gtest/gtest.h>

#include "lint/json.hpp"
#include "lint/render.hpp"

namespace folvane::lint {
namespace {

using diag::Diagnostic;
using diag::Location;
using diag::Position;

std::string str(std::string_view text) {
    std::string out;
    json::write_str(out, text);
    return out;
}

TEST(JsonWriters, StringEscapes) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"say \"hi\"\tnow", R"("say \"hi\"\tnow")"},
        {"D:\\site\\a.htm", R"("D:\\site\\a.htm")"},
        {"a\nb\rc", R"("a\nb\rc")"},
        {std::string_view("\x08\x1f\x00", 3), R"("\u0008\u001f\u0000")"},
        {"a/b \x7f \u2028\u2029 \u00e9 \u2026", "\"a/b \x7f \u2028\u2029 \u00e9 \u2026\""},
        // Bytes that are not UTF-8 must not break the line: each maximal subpart becomes U+FFFD.
        {"a\xff"
         "b\xe2\x82"
         "c",
         "\"a\uFFFDb\uFFFDc\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(str(c.in), c.out);
    }
}

TEST(JsonWriters, IntegersAndKeys) {
    std::string out;
    json::write_int(out, 0);
    json::write_int(out, std::nullopt);
    json::write_key(out, "records", 4294967295u);
    json::write_key(out, "size", std::nullopt);
    EXPECT_EQ(out, R"(0null,"records":4294967295,"size":null)");
}

TEST(EscapeLineBreaks, EveryKindOfBreakBecomesBackslashN) {
    EXPECT_EQ(render::escape_line_breaks("a\r\nb"), "a\\nb");
    EXPECT_EQ(render::escape_line_breaks("a\rb\nc\n\r"), "a\\nb\\nc\\n\\n");
    EXPECT_EQ(render::escape_line_breaks("tab\tstays"), "tab\tstays");
}

Diagnostic nesting_defect() {
    Diagnostic d = Diagnostic::of("H0201", "element <b> is not closed");
    d.at("D:\\site\\a.htm", Position{12, 5});
    d.excerpt = "<p><b>text</p>";
    d.cause = "</p> at 12:12 closes <p> while <b> opened at 12:4 is still open";
    d.fix = "add </b> before </p>";
    return d;
}

TEST(TextBlock, LocatedDiagnostic) {
    EXPECT_EQ(render::text_block(nesting_defect()),
              "D:\\site\\a.htm:12:5: warning[H0201]: element <b> is not closed\n"
              "  excerpt: <p><b>text</p>\n"
              "  cause: </p> at 12:12 closes <p> while <b> opened at 12:4 is still open\n"
              "  fix: add </b> before </p>");
}

TEST(TextBlock, FileWithoutPositionFieldsAndReferencedBy) {
    Diagnostic d = Diagnostic::of("L0001", "broken link\nin page");
    d.at("/site/a.htm");
    d.set_field("link", "b.htm").set_field("target", "/site/b.htm");
    d.cause = "line one\r\nline two";
    d.referenced_by = Location{"/site/index.htm", std::nullopt};
    EXPECT_EQ(render::text_block(d),
              "warning[L0001]: broken link\\nin page\n"
              "  file: /site/a.htm\n"
              "  link: b.htm\n"
              "  target: /site/b.htm\n"
              "  cause: line one\\nline two\n"
              "  referenced by: /site/index.htm");
    d.location.reset();
    d.referenced_by = Location{"/l.ixl", Position{3, 1}};
    d.fields.clear();
    d.cause.reset();
    EXPECT_EQ(render::text_block(d), "warning[L0001]: broken link\\nin page\n  referenced by: /l.ixl:3:1");
}

TEST(TextBlock, HistoricTextIsWrittenAsBuilt) {
    Diagnostic d = Diagnostic::of("E0001", "input file not found");
    d.at("/x/a.htm");
    d.historic_text = "error: input file not found\n  file: /x/a.htm\n  fix: check the path";
    EXPECT_EQ(render::text_block(d), *d.historic_text);
}

TEST(JsonDiagnostic, KeysInOrder) {
    EXPECT_EQ(
        render::json_diagnostic(nesting_defect(), std::string("Site")),
        R"({"type":"diagnostic","code":"H0201","severity":"warning","message":"element <b> is not closed",)"
        R"("file":"D:\\site\\a.htm","line":12,"column":5,"excerpt":"<p><b>text</p>",)"
        R"("cause":"</p> at 12:12 closes <p> while <b> opened at 12:4 is still open",)"
        R"("fix":"add </b> before </p>","referenced_by":null,"document":"Site","fields":{}})");
}

TEST(JsonDiagnostic, AbsentPartsAreNull) {
    Diagnostic d = Diagnostic::of("E0003", "unknown option --bogus");
    d.historic_text = "error: unknown option --bogus";
    EXPECT_EQ(render::json_diagnostic(d, std::nullopt),
              R"({"type":"diagnostic","code":"E0003","severity":"error","message":"unknown option --bogus",)"
              R"("file":null,"line":null,"column":null,"excerpt":null,"cause":null,"fix":null,)"
              R"("referenced_by":null,"document":null,"fields":{}})");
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
