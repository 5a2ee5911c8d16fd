// The command line of `capabilities`: topics and formats in any letter case, help anywhere, and
// each error in the form (text or JSON) in force where it is met.
#include "program/capabilities_command.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace folvane::program {
namespace {

// Taking the vector by value lets a test pass a braced list, including an empty one for a command
// without arguments.
std::expected<std::string, CommandFailure> command(std::vector<std::string> args) {
    return capabilities_command(args);
}

// In both rows that mix formats the error is about 'xml', yet its form is JSON: naming json after
// the bad value is enough, and a later text does not undo an earlier json.
TEST(CapabilitiesCommand, ErrorsAndTheirForm) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
        bool json;
        // Rows that leave the code out expect this one; only a second topic has a code of its own,
        // even when it repeats the first.
        std::string_view code = "E0003";
    };
    const std::string usage =
        "folvane-builder capabilities [index|html|css|ixl|diagnostics|cli|all] [--format text|json]";
    const Case cases[] = {
        {{"--format"}, "--format needs a value", false},
        {{"--format", "xml"}, "unknown format 'xml' (use text or json)", false},
        {{"--format", "xml", "--format", "JSON"}, "unknown format 'xml' (use text or json)", true},
        {{"--format", "json", "--format", "xml", "--format", "text"},
         "unknown format 'xml' (use text or json)",
         true},
        {{"--diagnostics", "json"}, "unknown option '--diagnostics'\n\n" + usage, false},
        {{"--format=json"}, "unknown option '--format=json'\n\n" + usage, false},
        // An argument too many is refused as every command refuses one.
        {{"html", "css"}, "capabilities takes one topic ('css' is a second one)", false, "E0049"},
        {{"html", "html"}, "capabilities takes one topic ('html' is a second one)", false, "E0049"},
        {{"-"}, "unknown topic '-' (use index, html, css, ixl, diagnostics, cli or all)", false},
        {{""}, "unknown topic '' (use index, html, css, ixl, diagnostics, cli or all)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto out = command(c.args);
        // The error may be read only when there is no result, so the test stops here otherwise.
        ASSERT_FALSE(out);
        const diag::Message& m = out.error().message;
        EXPECT_EQ(m.code, c.code);
        // Words and help are joined by a blank line, as the rows for unknown options spell them;
        // the other rows expect an empty help.
        EXPECT_EQ(m.help.empty() ? m.words : m.words + "\n\n" + m.help, c.message);
        EXPECT_EQ(out.error().json, c.json);
    }
}

TEST(CapabilitiesCommand, HelpWinsWhereverItStands) {
    // In the third row -h is not taken as the value of --format, and in the last one help outranks
    // the error for a second topic.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"css", "--help"}, {"-h", "all"}, {"--format", "-h"}, {"html", "css", "--help"}}) {
        const auto out = command(args);
        ASSERT_TRUE(out);
        EXPECT_TRUE(out->starts_with("folvane-builder capabilities [index|"));
    }
}

TEST(CapabilitiesCommand, TopicsAndFormatsInAnyCase) {
    // No arguments means the index topic in text form.
    const auto index = command({});
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->starts_with("capabilities\n  schema: 1\n"));
    EXPECT_TRUE(index->ends_with("\n"));
    // The topic is given in capitals, but the output names it in lower case.
    const auto json = command({"DIAGNOSTICS", "--format", "Json"});
    ASSERT_TRUE(json);
    EXPECT_TRUE(
        json->starts_with(R"({"type":"capabilities","schema":1,"version":"0.1.29","topic":"diagnostics")"));
    // Exactly one line break means that the whole JSON answer is a single line.
    EXPECT_EQ(std::count(json->begin(), json->end(), '\n'), 1);
}

}  // namespace
}  // namespace folvane::program
