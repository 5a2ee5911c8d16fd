// The capabilities records and their two written forms.
#include "capabilities/topics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "capabilities/output.hpp"
#include "diag/codes.hpp"

namespace folvane::capabilities {
namespace {

// Checks the topic records and what write_text and write_json make of them. A record comes either
// from build_topics, fed with these help texts, or from a form filled by hand, which allows small
// rows with null ids, empty lists and missing messages. The written result is then searched for
// fragments that include the indentation and often the next heading, so the layout and the order
// of sections are held as well. Separate tests cover the pieces the records draw on: the catalogue
// lookup, the usage and help lines, and the option lines of the ixl example.
const HelpTexts kHelp{"main help\nsecond line\n", "init help", "dir help\r\n\r\nlast"};

TEST(CapabilitiesCatalogue, TextOfACodeIsItsSubsection) {
    // CR LF line ends, blank lines around a text and spaces after a heading are all present; the
    // answers have plain line feeds and no blank line at either end.
    constexpr std::string_view kCatalogue =
        "# Title\r\n## Codes\r\n### E0001\r\n\r\n`error` text one\r\nline two\r\n### X0003  \r\nx three\r\n"
        "## About X0101\r\nsection text\r\n### X0101\r\nlast one\r\n";
    EXPECT_EQ(catalogue_text(kCatalogue, "E0001"), "`error` text one\nline two");
    EXPECT_EQ(catalogue_text(kCatalogue, "X0003"), "x three");   // ends at the "## " line
    // The code also occurs in a "## " heading before its own subsection; that heading must not be
    // taken for it.
    EXPECT_EQ(catalogue_text(kCatalogue, "X0101"), "last one");  // runs to the end
    // An unknown code gives an empty text and no error, which is why the next test checks that no
    // code's text is empty.
    EXPECT_EQ(catalogue_text(kCatalogue, "E0002"), "");
}

TEST(CapabilitiesTopics, DiagnosticsCarryEveryCodeOfTheCatalogue) {
    const auto topic = build_topics(TopicId::diagnostics, kHelp);
    ASSERT_TRUE(topic);
    const auto& form = std::get<DiagnosticsForm>(topic->form);
    // Fatal on a mismatch, since the loop uses the same index in the table of codes.
    ASSERT_EQ(form.codes.size(), diag::codes::COUNT);
    for (size_t i = 0; i < form.codes.size(); ++i) {
        SCOPED_TRACE(form.codes[i].code);
        EXPECT_EQ(form.codes[i].code, diag::codes::TABLE[i].code);
        EXPECT_FALSE(form.codes[i].text.empty());
        // A heading inside the text would mean that it ran on into the next code.
        EXPECT_EQ(form.codes[i].text.find("### "), std::string::npos);
    }
}

TEST(CapabilitiesOutput, IndexInBothForms) {
    const auto topic = build_topics(TopicId::index, kHelp);
    ASSERT_TRUE(topic);
    const std::string json = write_json(*topic);
    // The start fixes the order of the keys and the version, so this and the text check below
    // change with each new version.
    EXPECT_TRUE(json.starts_with(
        R"({"type":"capabilities","schema":1,"version":"0.1.29","topic":"index","status":"implemented",)"
        R"("topics":[{"topic":"html","status":"implemented","sentence":"the elements, attributes and entities of )"
        R"(HTML 4.01 that zAdozA keeps"},)"));
    EXPECT_NE(
        json.find(R"("workflow":[{"step":1,"command":"folvane-builder capabilities","exit":0,"expect":)"),
        std::string::npos);
    // Quotes inside a sentence must be escaped, or the line would not be valid JSON.
    EXPECT_NE(json.find(R"(and one {\"type\":\"report\"} line per document on stdout"})"), std::string::npos);
    EXPECT_TRUE(json.ends_with("}]}"));
    // Each topic is one JSON line, so no raw line feed may occur in it.
    EXPECT_EQ(json.find('\n'), std::string::npos);

    const std::string text = write_text(*topic);
    EXPECT_TRUE(
        text.starts_with("capabilities\n  schema: 1\n  version: 0.1.29\n  topic: index\n  status: "
                         "implemented\n  topics:\n    html: the elements"));
    EXPECT_NE(
        text.find(
            "\n  workflow:\n    step 1: folvane-builder capabilities\n      exit: 0\n      expect: what "),
        std::string::npos);
    // The writer leaves the final line end to its caller.
    EXPECT_FALSE(text.ends_with("\n"));
}

TEST(CapabilitiesOutput, HelpTextsAreBlocksInTextAndWholeInJson) {
    const auto topic = build_topics(TopicId::cli, kHelp);
    ASSERT_TRUE(topic);
    const std::string text = write_text(*topic);
    // The final line end of the main help adds no empty line. The CR LF pairs of the dir help
    // become plain line ends, and its blank line stays empty instead of being indented.
    EXPECT_NE(
        text.find("  usage:\n    folvane-builder:\n      main help\n      second line\n"
                  "    folvane-builder init:\n      init help\n    folvane-builder dir:\n      dir help\n\n"
                  "      last\n  workflow:"),
        std::string::npos)
        << text;
    // JSON keeps the text as given, carriage returns included.
    EXPECT_NE(write_json(*topic).find(R"({"command":"folvane-builder dir","text":"dir help\r\n\r\nlast"})"),
              std::string::npos);
}

TEST(CapabilitiesOutput, CataloguetextsBecomeParagraphLines) {
    // The first text has backquotes, stray spaces and two blank lines in a row; the second has
    // nothing but line ends.
    Topic topic{TopicId::diagnostics,
                DiagnosticsForm{{{"E0001", diag::Severity::Error, "a `b`\n c \n\n\nd\ne"},
                                 {"E0002", diag::Severity::Note, "\n\n"}}}};
    const std::string text = write_text(topic);
    // Lines are joined until a blank line: "a `b`" and " c " give "a b c", the blank lines shrink
    // to one, and d and e give "d e". The second text leaves no line at all, so exit_codes follows
    // its severity directly.
    EXPECT_NE(
        text.find("    code E0001:\n      severity: error\n      a b c\n\n      d e\n"
                  "    code E0002:\n      severity: note\n  exit_codes:\n    exit 0: check: no warning nor "
                  "error\n"),
        std::string::npos)
        << text;
    // The JSON form is not reflowed; backquotes, spaces and blank lines remain.
    EXPECT_NE(write_json(topic).find(R"({"code":"E0001","severity":"error","text":"a `b`\n c \n\n\nd\ne"})"),
              std::string::npos);
}

TEST(CapabilitiesOutput, CssRowsAndTheirCodeParts) {
    CssForm css;
    css.properties.push_back(
        {"color", 3, "analysed", "0x10080000", {false, {}, {}, false, false, true, false, false}});
    // The last three flags are not given and are expected as false in the written row.
    css.properties.push_back(
        {"margin", 9, "analysed", std::nullopt, {false, {"auto"}, {"em", "px"}, true, true}});
    css.colours.push_back(
        {"red", 12, std::array<uint8_t, 3>{255, 0, 0}, "accepted", std::nullopt, std::nullopt});
    // A unit without an id, with both a code and a message; the media row below has a code and no
    // message.
    css.units.push_back({"q", std::nullopt, std::nullopt, "refused", "C0101", "unknown unit"});
    css.media.push_back({"print", 2, std::nullopt, "accepted", "X0001", std::nullopt});
    css.selectors.push_back({"child", "p > p", "accepted", std::nullopt, std::nullopt});
    const Topic topic{TopicId::css, css};
    const std::string text = write_text(topic);
    // An empty list keeps its label with nothing after the colon, while an absent analyser is
    // written as null.
    EXPECT_NE(
        text.find(
            "    property color: id 3, analysed, analyser 0x10080000\n      keywords:\n      units:\n"
            "      accepts: identifier false, percentage false, number false, color true, string false, "
            "url false\n"
            "    property margin: id 9, analysed, analyser null\n      keywords: auto\n      units: em, "
            "px\n"),
        std::string::npos)
        << text;
    // The code part grows with what is there: nothing for red, ", X0001" for print, and ", C0101:
    // unknown unit" for q. Sections without rows still print their heading.
    EXPECT_NE(text.find("  units:\n    unit q: id null, refused, C0101: unknown unit\n  colours:\n"
                        "    colour red: id 12, rgb ff0000, accepted\n  at_rules:\n  medias:\n"
                        "    media print: id 2, accepted, X0001\n  pseudos:\n  selectors:\n"
                        "    selector child: p > p, accepted\n  sources:"),
              std::string::npos)
        << text;
    const std::string json = write_json(topic);
    // The colour is three numbers here and ff0000 in the text form. The key is media, where the
    // text heading is medias.
    EXPECT_NE(json.find(R"("colours":[{"name":"red","id":12,"rgb":[255,0,0],"status":"accepted","code":null,)"
                        R"("message":null}],"at_rules":[],"media":[{"name":"print")"),
              std::string::npos)
        << json;
    // The first flag is called any_identifier in JSON and identifier in the text form.
    EXPECT_NE(json.find(R"("accepts":{"any_identifier":false,"keywords":["auto"],"units":["em","px"],)"
                        R"("percentage":true,"number":true,"color":false,"string":false,"url":false}})"),
              std::string::npos);
}

TEST(CapabilitiesOutput, IxlValuesAndExamples) {
    IxlForm ixl;
    ixl.fields.push_back({"TableOptions/IgnoreTables",
                          "value",
                          "enum",
                          {{"", "read"}, {"1", "unsupported"}},
                          "",
                          std::nullopt,
                          "tables kept"});
    ixl.fields.push_back({"TextOptions/Size", "value", "integer", {}, "3", 9, "size"});
    ixl.page = EXAMPLE_PAGE;
    // Has a blank line and an indented line, to test how a block is shifted.
    ixl.minimal = "<a>\n\n  <b/>\n";
    const Topic topic{TopicId::ixl, ixl};
    const std::string text = write_text(topic);
    // The empty string is written as two quotes, both as a value and as a default, so that it
    // remains visible; other values stand bare.
    EXPECT_NE(text.find("    field TableOptions/IgnoreTables:\n      form: value\n      type: enum\n"
                        "      values: \"\" (read), 1 (unsupported)\n      default: \"\"\n      max: null\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("      values:\n      default: 3\n      max: 9\n"), std::string::npos);
    // Each line moves six spaces to the right and keeps its own indentation, and the blank line
    // stays empty. The heading of the complete example is written although this form leaves that
    // text unset.
    EXPECT_NE(text.find("    minimal:\n      <a>\n\n        <b/>\n    complete:"), std::string::npos) << text;
    EXPECT_NE(write_json(topic).find(R"("max":null,"effect":"tables kept"})"), std::string::npos);
}

TEST(CapabilitiesOutput, HtmlEntitiesAndElements) {
    HtmlForm html;
    html.elements.push_back(
        {"wbr", false, std::nullopt, false, false, "required", false, 110, "rendered", std::nullopt, {}});
    // Code points are padded to four hex digits: 0xC6 becomes U+00C6, and 0x2666 already has four.
    html.entities.push_back({"AElig", 0xC6, true});
    html.entities.push_back({"diams", 0x2666, true});
    html.encoding.push_back({"meta", "utf-8", std::nullopt});
    const Topic topic{TopicId::html, html};
    const std::string text = write_text(topic);
    EXPECT_NE(text.find("    element wbr:\n      html401: false\n      dtd: null\n"), std::string::npos);
    EXPECT_NE(text.find("    entity AElig: U+00C6, html401 true\n    entity diams: U+2666, html401 true\n"
                        "  encoding:\n    page meta: charset utf-8, refusal null"),
              std::string::npos);
    const std::string json = write_json(topic);
    // No attributes gives an empty list, not null.
    EXPECT_NE(json.find(R"("refusal":null,"attributes":[]})"), std::string::npos);
    EXPECT_NE(json.find(R"(the meta http-equiv=\"Content-Type\", and)"), std::string::npos);
}

TEST(CapabilitiesOutput, UsageAndHelp) {
    EXPECT_EQ(usage(),
              "folvane-builder capabilities [index|html|css|ixl|diagnostics|cli|all] [--format text|json]");
    // Only the end is compared, so topics can be added above it. The help text ends with a line
    // feed, unlike the usage line.
    EXPECT_TRUE(help_text().ends_with(
        "  all: every topic this build answers\n\n"
        "--format text|json  text (default): one fact per line; json: one JSON line per topic\n"));
}

}  // namespace
}  // namespace folvane::capabilities

namespace folvane::capabilities {
namespace {

TEST(CapabilitiesIxl, OptionLinesOfAGroup) {
    std::string out;
    ixl_topic(out, "TableOptions", 6);
    EXPECT_TRUE(out.starts_with("      <IgnoreTables value=\"no\"/>\n      <AddSeparators value=\"no\"/>\n"))
        << out;
    // The group has six options. The 6 passed above is the indent in spaces, as the 8 in the last
    // call of this test shows.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 6);
    // Names without option lines of their own leave the string empty and raise no error.
    for (const char* nothing : {"Source", "Table", "LinkOptions/ExternalDocuments", ""}) {
        std::string none;
        ixl_topic(none, nothing, 6);
        EXPECT_EQ(none, "") << nothing;
    }
    std::string bookmarks;
    // A nested group is named by its path, and only the lines inside it are written, not its tags.
    ixl_topic(bookmarks, "Bookmarks/Document", 8);
    EXPECT_EQ(bookmarks, "        <UseFile value=\"no\"/>\n        <UseNamedAnchors value=\"no\"/>\n");
}

TEST(CapabilitiesIxl, TheCompleteExampleReadsBack) {
    const auto topic = build_topics(TopicId::ixl, kHelp);
    ASSERT_TRUE(topic);
    const auto& form = std::get<IxlForm>(topic->form);
    EXPECT_EQ(form.fields.size(), 53U);
    EXPECT_EQ(form.page, EXAMPLE_PAGE);
    const std::string& complete = form.complete;
    EXPECT_TRUE(complete.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList>\n"));
    EXPECT_TRUE(complete.ends_with("  </zAdozADocument>\n</zAdozADocumentList>\n"));
    // Agrees with the test above, where that group has no option lines.
    EXPECT_EQ(complete.find("ExternalDocuments"), std::string::npos);
    EXPECT_NE(complete.find("    <Bookmarks>\n      <Document>\n        <UseFile value=\"no\"/>"),
              std::string::npos);
    // The groups in the order in which they first occur in the table.
    size_t last = 0;
    for (const char* group :
         {"<TableOptions>", "<ColorOptions>", "<MarginOptions>", "<TextOptions>", "<ImageOptions>",
          "<Targets>", "<LinkOptions>", "<Bookmarks>", "<DocumentOptions>"}) {
        const size_t at = complete.find(group);
        // Checked first because npos is the largest size_t and would pass the order check below.
        ASSERT_NE(at, std::string::npos) << group;
        EXPECT_GT(at, last) << group;
        last = at;
    }
    // The checks on the string have run by now; only the check by the outside tool is skipped.
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
    const std::string path = testing::TempDir() + "complete.ixl";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(complete.data(), 1, complete.size(), f);
    // Closing writes out the buffered bytes, which xmllint needs to see.
    std::fclose(f);
    // Without a schema this tests only that the example is well-formed XML.
    EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
}

}  // namespace
}  // namespace folvane::capabilities
