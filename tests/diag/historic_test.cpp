/*
 * Pins the exact plain text of messages: a head with the severity word and the message, then each
 * item on a line of its own, indented by two spaces, as label and value. File errors use the same
 * layout, and one test reads a written text back through lines_of and item_line. Whole strings are
 * compared, so any change to wording, spacing or item order fails here.
 */
#include "diag/historic.hpp"

#include <gtest/gtest.h>

namespace folvane::diag {
namespace {

TEST(WithItems, WritesTheHeadAndOneLinePerItem) {
    // With no items the head stands alone, with no line break after it.
    EXPECT_EQ(with_items("note", "nothing to add", {}), "note: nothing to add");
    EXPECT_EQ(with_items("warning", "m", {{"link", "a\tb"}, {"fix", "f"}}),
              "warning: m\n  link: a\\x09b\n  fix: f");
}

// A name's line break, even one followed by the shape of an item line, stays in the message or the
// value that holds it, as do its other control characters: the text's lines are its own.
TEST(WithItems, ANamesLineBreaksAndControlsAreEscaped) {
    const std::string text = with_items("warning", "/s/x\n  fix: forged.png: skipped",
                                        {{"link", "a\r\n  fix: b\x1B[2J"}, {"fix", "f"}});
    // A CR LF pair becomes a single written \n, and the escape byte becomes the four characters
    // \x1B.
    EXPECT_EQ(text, "warning: /s/x\\n  fix: forged.png: skipped\n  link: a\\n  fix: b\\x1B[2J\n  fix: f");
    const std::vector<std::string_view> lines = lines_of(text);
    // One head and two items make three lines; the breaks inside the message and the link add
    // none.
    ASSERT_EQ(lines.size(), 3u);
    // The head still holds the words of a fix item, but they no longer start a line, so it is not
    // read as an item.
    EXPECT_FALSE(item_line(lines[0]).has_value());
    ASSERT_TRUE(item_line(lines[1]).has_value());
    EXPECT_EQ(item_line(lines[1])->label, "link");
    EXPECT_EQ(item_line(lines[2])->value, "f");
}

TEST(FileError, ItemsInTheirOrder) {
    EXPECT_EQ(file_error("input file not found", "/site/a.htm", "command line", "check the path"),
              "error: input file not found\n  file: /site/a.htm\n  referenced by: command line\n  fix: check "
              "the path");
    // Without a referrer the whole line is left out, not written with an empty value.
    EXPECT_EQ(file_error("m", "/x", std::nullopt, "f"), "error: m\n  file: /x\n  fix: f");
}

TEST(FileError, Variants) {
    // The count given is quoted in the message beside the limit, and the fix is the caller's text.
    EXPECT_EQ(too_many_records(70000, "/out/site.pdb", "split the site"),
              "error: the document needs 70000 records, more than the 65535 a .pdb can hold\n"
              "  file: /out/site.pdb\n  fix: split the site");
    EXPECT_EQ(start_folder_unreadable("/site", "Permission denied"),
              "error: cannot read folder (Permission denied)\n  file: /site\n"
              "  fix: check that the folder of the start page and its subfolders are readable");
    // The caller passes only the path and the reason; the command line as referrer and the fix are
    // filled in by the function.
    EXPECT_EQ(ixl_unreadable("/l.ixl", "No such file"),
              "error: cannot read the list (No such file)\n  file: /l.ixl\n  referenced by: command line\n"
              "  fix: check the path of the .ixl file and that it is readable");
    EXPECT_EQ(
        pdb_path_error("/d.pdb", "No such file"),
        "error: cannot read the document (No such file)\n  file: /d.pdb\n  referenced by: command line\n"
        "  fix: check the path of the .pdb file");
    EXPECT_EQ(page_unreadable("/p.htm", "Is a directory"),
              "error: cannot read page (Is a directory)\n  file: /p.htm\n"
              "  fix: check that the file exists and is readable, or remove it from the pages to convert");
}

}  // namespace
}  // namespace folvane::diag
