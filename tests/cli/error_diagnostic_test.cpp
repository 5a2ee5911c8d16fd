/*
 * Checks how a plain error text of the command line turns into a diagnostic with a code, a
 * severity, a message and labelled items. The first two tests look at the code rules alone: one
 * feeds messages to code_of_message, the other holds the entries of kCodeRules against the
 * catalogue. Most of the others pass whole texts through error_diagnostic: head word, indented
 * items, continuation lines. The ErrorLine test goes the other way, from a bare failure to the
 * printed line with its code in the head. The tests share no state, so their order is free.
 */
#include "cli/error_diagnostic.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "diag/codes.hpp"
#include "diag/historic.hpp"
#include "diag/text.hpp"

namespace folvane::cli {
namespace {

using diag::Severity;

// Near misses stand beside the hits and expect E0000, the code of a message that no rule takes.
// Matching minds the case ("Input file not found" misses E0001) and the place of the words: "the
// css engine does not port this document" gives P0003 after "legacy engine chosen: ", but P0006 or
// P0001 at the start, depending on how the sentence goes on.
TEST(CodeOfMessage, RulesInTheirOrder) {
    const struct {
        // The "needs a value" rows show how narrow a rule can be: "--output" is taken, while "-o",
        // "--a:b" and "info" are not. In the same way "12 folders left out" needs its leading
        // count, and "folders left out" without one gets E0000.
        std::string_view message;
        std::string_view code;
    } cases[] = {
        {"input file not found", "E0001"},
        {"no input file given", "E0002"},
        {"unknown option '--x'", "E0003"},
        {"capabilities takes one topic ('a' is a second one)", "E0003"},
        {"bad pattern 'RE::('", "E0003"},
        {"--depth needs a whole number", "E0003"},
        {"--output needs a value", "E0003"},
        {"-o needs a value", "E0000"},
        {"--a:b needs a value", "E0000"},
        {"info needs a value", "E0000"},
        {"command-line argument is not valid UTF-8", "E0004"},
        {"output file already exists (it is never replaced without --force)", "E0005"},
        {"cannot write a.pdb: denied", "E0006"},
        {"cannot create out: denied", "E0006"},
        {"document 'B' would replace the file of document 'A' written in this run", "E0012"},
        {"document 'B' is fine", "E0000"},
        {"the title of document 'x' cannot be its file name: '.'", "E0013"},
        {"source file of the list not found: skipped", "E0015"},
        {"the document needs 70000 records, more than the 65535 a .pdb can hold", "E0016"},
        {"the document's data ends past the 4 GiB a .pdb can address", "E0017"},
        {"--engine css: --charset is not ported", "E0018"},
        {"the document has 9 table instances, more than the 8", "E0019"},
        {"standard output cannot be written (Broken pipe (os error 32)): the command stopped", "E0035"},
        // The DLL-code rule comes before the plain --engine css refusal.
        {"--engine css: the DLL code 0x800C0006", "P0002"},
        {"the conversion of the page stopped with the DLL code 0x1", "P0002"},
        {"--engine css: FUN_10011530: a document without source", "P0001"},
        {"the index page cannot be converted", "P0001"},
        {"the css engine does not port this document, which holds a text page", "P0006"},
        {"the css engine does not port this document, and the legacy engine finds no text in it", "P0001"},
        {"legacy engine chosen: the css engine does not port this document", "P0003"},
        {"legacy engine chosen: --charset is not ported to the css engine", "P0004"},
        {"Unsupported content type image/x-foo", "P0005"},
        {"broken link in a.htm:3", "L0001"},
        {"/n/p.png: skipped, a type the converter does not convert (FUN_1)", "E0020"},
        {"1 folder left out (bin); --include-build reads the build folders", "E0022"},
        {"12 folders left out (a: skipped, b, bin)", "E0022"},
        {"folders left out (bin)", "E0000"},
        {"3 images left out, 2 shown", "E0000"},
        {"Input file not found", "E0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(code_of_message(c.message), c.code);
    }
}

// Guards the rule table against the catalogue: a rule whose code the catalogue lacks, or lists
// with another severity than the one written below, fails here.
TEST(CodeOfMessage, EveryRuleCodeIsInTheCatalogueWithItsSeverity) {
    for (const CodeRule& rule : kCodeRules) {
        SCOPED_TRACE(rule.code);
        const auto severity = diag::codes::find(rule.code);
        // Has to stop the test, because the optional is dereferenced below.
        ASSERT_TRUE(severity.has_value());
        // Written out by hand, so a new rule with a warning code must be added here too; otherwise
        // the last line of the loop expects it to be an error.
        const bool warning = rule.code == "E0015" || rule.code == "E0019" || rule.code == "E0020" ||
                             rule.code == "E0021" || rule.code == "P0003" || rule.code == "P0004" ||
                             rule.code == "P0005" || rule.code == "P0010" || rule.code == "P0014" ||
                             rule.code == "L0001";
        const bool note = rule.code == "P0013" || rule.code == "E0022";
        // Codes in neither list count as errors: E0022 expects Note, P0004 expects Warning, E0001
        // expects Error.
        EXPECT_EQ(*severity, note ? Severity::Note : warning ? Severity::Warning : Severity::Error);
    }
}

// The three labels used here each have a member of their own in the diagnostic, which is why
// d.fields ends up empty.
TEST(ErrorDiagnostic, ItemsGoToTheirPlaces) {
    // A text without a coded head takes the code its words stand for.
    const std::string text =
        "error: input file not found\n  file: /w/a.htm\n  referenced by: command line\n  fix: check the path "
        "and its spelling (a relative path starts from the current folder, /w)";
    const diag::Diagnostic d = error_diagnostic(text);
    EXPECT_EQ(d.code, "E0001");
    EXPECT_EQ(d.severity, Severity::Error);
    EXPECT_EQ(d.message, "input file not found");
    ASSERT_TRUE(d.location.has_value());
    EXPECT_EQ(d.location->file, "/w/a.htm");
    // "/w/a.htm" carries no line and column, so the location holds the file alone.
    EXPECT_FALSE(d.location->position.has_value());
    ASSERT_TRUE(d.referenced_by.has_value());
    // The referrer is kept as it was written, even when it is words and not a path.
    EXPECT_EQ(d.referenced_by->file, "command line");
    EXPECT_EQ(d.fix, "check the path and its spelling (a relative path starts from the current folder, /w)");
    EXPECT_TRUE(d.fields.empty());
    ASSERT_TRUE(d.historic.has_value());
    // The text form keeps the words and carries the code in the head.
    EXPECT_EQ(diag::text_block(d), "error[E0001]" + text.substr(5));
}

// A file item "path:line:column" is located at that line and column; any other file stays whole.
TEST(ErrorDiagnostic, AFileItemWithLineAndColumnIsAPosition) {
    // A position needs a file name before it and two numbers, with the line not 0. When one part
    // fails, nothing is split off: "/w/form.htm:0:6" stays the whole file name.
    const struct {
        std::string_view file;
        std::string_view expected_file;
        std::optional<diag::Position> position;
    } cases[] = {
        {"/w/form.htm:3:6", "/w/form.htm", diag::Position{3, 6}},
        {"/w/a:b.htm", "/w/a:b.htm", std::nullopt},
        {"/w/form.htm:0:6", "/w/form.htm:0:6", std::nullopt},
        {"/w/form.htm:3:x", "/w/form.htm:3:x", std::nullopt},
        {":3:6", ":3:6", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The message holds several ": " of its own; only the first one, after "error", ends the
        // head.
        const diag::Diagnostic d = error_diagnostic(
            fmt::format("error: --engine css: FUN_1001f5f0: tag handler of tag 0x35: not ported\n"
                        "  file: {}\n  element: <input> (tag 0x35)\n  fix: f",
                        c.file));
        EXPECT_EQ(d.code, "P0001");
        ASSERT_TRUE(d.location.has_value());
        EXPECT_EQ(d.location->file, c.expected_file);
        EXPECT_EQ(d.location->position, c.position);
        EXPECT_EQ(d.message, "--engine css: FUN_1001f5f0: tag handler of tag 0x35: not ported");
        // "element" has no member of its own, so it is looked up by its label among the named
        // fields.
        ASSERT_NE(d.field("element"), nullptr);
        EXPECT_EQ(*d.field("element"), "<input> (tag 0x35)");
    }
}

// A run's failure line is cut as the diagnostics' texts are: start and end around "…".
TEST(ErrorLine, LongFailuresAreCut) {
    EXPECT_EQ(error_line("no input file given"), "error[E0002]: no input file given\n");
    EXPECT_EQ(error_line("-o needs a value"), "error: -o needs a value\n");  // no code of its own
    // The name is 1,048,576 letters long, so the message must be cut, while the fix line after it
    // must survive whole.
    const std::string line =
        error_line("cannot write /o/" + std::string(1 << 20, 't') + ".pdb: File name too long\n  fix: x");
    EXPECT_TRUE(line.starts_with("error[E0006]: cannot write /o/ttt")) << line.substr(0, 100);
    EXPECT_TRUE(line.ends_with("ttt.pdb: File name too long\n  fix: x\n")) << line.substr(line.size() - 100);
    // The first newline ends the failure line, so its position is that line's length in bytes,
    // head included. The fix line does not count towards the cap.
    EXPECT_LE(line.find('\n'), diag::kShownTextCap);
    // The ellipsis stands between two of the repeated letters, which shows that the cut fell
    // inside the long name and not in the words around it.
    EXPECT_NE(line.find("t\u2026t"), std::string::npos);
}

// What follows the empty line is dropped altogether: "  x: y" becomes neither a field nor a
// continuation of the message.
TEST(ErrorDiagnostic, AnEmptyLineEndsTheMessage) {
    const diag::Diagnostic d =
        error_diagnostic("error: no input file given\n\nFolvane Builder - convert\n  x: y");
    EXPECT_EQ(d.code, "E0002");
    EXPECT_EQ(d.message, "no input file given");
    EXPECT_TRUE(d.fields.empty());
}

TEST(ErrorDiagnostic, NamedFieldsKeepTheirOrder) {
    // The text comes from historic_text, so this is a round trip: a change of layout there that
    // error_diagnostic cannot read shows up here.
    const std::string text = diag::historic_text(
        diag::Message::of("P0004",
                          "legacy engine chosen: --format doc, --charset is not ported to the css engine")
            .item("option", "--format doc, --charset")
            .item("output", "not identical to zAdozA's")
            .fix("remove it"));
    const diag::Diagnostic d = error_diagnostic(text);
    EXPECT_EQ(d.code, "P0004");
    EXPECT_EQ(d.severity, Severity::Warning);
    // The fix is not counted among the fields, and the indexing below relies on this size.
    ASSERT_EQ(d.fields.size(), 2u);
    EXPECT_EQ(d.fields[0].key, "option");
    EXPECT_EQ(d.fields[1].key, "output");
    EXPECT_EQ(d.fix, "remove it");
}

// "warning" and "note" set the severity even when no rule knows the message; another single word,
// such as "oops", falls back to Error.
TEST(ErrorDiagnostic, UnknownMessagesTakeTheirHeadWord) {
    EXPECT_EQ(error_diagnostic("warning: something odd").severity, Severity::Warning);
    EXPECT_EQ(error_diagnostic("note: something odd").severity, Severity::Note);
    EXPECT_EQ(error_diagnostic("oops: something odd").severity, Severity::Error);
    EXPECT_EQ(error_diagnostic("warning: something odd").code, "E0000");
    // None of these has a head: the first line lacks a colon, the words before it are two, or
    // nothing stands before it. The whole text is then the message, so the "fix: x" line stays
    // inside it and d.fix has no value.
    for (const std::string_view text : {"no head at all\n  fix: x", "two words: here", ": empty head"}) {
        SCOPED_TRACE(text);
        const diag::Diagnostic d = error_diagnostic(text);
        EXPECT_EQ(d.code, "E0000");
        EXPECT_EQ(d.severity, Severity::Error);
        EXPECT_EQ(d.message, text);
        EXPECT_FALSE(d.fix.has_value());
        EXPECT_TRUE(d.historic.has_value());
    }
}

// An unknown label ("colour") and the repeat of a known one ("option", "fix") stay in the message
// as written, while the first value of a known label goes to its place. The carriage return before
// the first line feed is dropped.
TEST(ErrorDiagnostic, OtherLabelsAndContinuations) {
    const diag::Diagnostic d = error_diagnostic(
        "error: cannot write a.pdb: busy\r\n"
        "more of the message\n"
        "  colour: blue\n"
        "  option: first\n"
        "    and its second line\n"
        "  option: second\n"
        "  fix: one\n"
        "  fix: two\n"
        "x");
    EXPECT_EQ(d.code, "E0006");
    EXPECT_EQ(
        d.message,
        "cannot write a.pdb: busy\nmore of the message\n  colour: blue\n  option: second\n  fix: two\nx");
    ASSERT_EQ(d.fields.size(), 1u);
    // A deeper indented line belongs to the item above it and keeps its line break and its four
    // spaces.
    EXPECT_EQ(d.fields[0].value, "first\n    and its second line");
    EXPECT_EQ(d.fix, "one");  // the continuation went to the last item read, the second fix
}

// The code is looked up only after the lines are joined: "the page" alone would not match. A line
// with an unknown label also lands in the message, yet it takes no part in that lookup.
TEST(ErrorDiagnostic, ContinuationLinesCountForTheCode) {
    // "the " ... " cannot be converted" is only met once the continuation joins the message.
    EXPECT_EQ(error_diagnostic("error: the page\nx cannot be converted").code, "P0001");
    // An item of another label does not.
    EXPECT_EQ(error_diagnostic("error: the page\n  colour: cannot be converted").code, "E0000");
}

}  // namespace
}  // namespace folvane::cli
