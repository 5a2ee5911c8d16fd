/*
 * Checks how a Message turns into the text a person reads and into a Diagnostic, and how the
 * ready-made file errors are worded. A message is built by chaining its file, items and fix;
 * text_block writes it as lines, while diagnostic_of sorts the same items into named parts. Whole
 * blocks are compared in most places, so severity word, code, item order and escapes are all held
 * fixed. The cases share no state, as each builds its own messages.
 */
#include "diag/messages.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "diag/text.hpp"

namespace folvane::diag {
namespace {

TEST(MessageText, TheHeadCarriesTheCodeAndEachItemIsALine) {
    // E0022 gives a note where E0001 below gives an error, so the severity word hangs on the whole
    // code and not on its letter.
    EXPECT_EQ(text_block(Message::of("E0022", "1 folder left out (bin)")),
              "note[E0022]: 1 folder left out (bin)");
    // The tab in the value is written as the four characters \x09, which keeps the item readable
    // on its one line.
    EXPECT_EQ(text_block(Message::of("P0005", "m").item("link", "a\tb").fix("f")),
              "warning[P0005]: m\n  link: a\\x09b\n  fix: f");
    // E0000 has no code of its own to show; a help follows an empty line.
    EXPECT_EQ(text_block(Message::of("E0000", "-o needs a value").with_help("Usage:\n  x: y")),
              "error: -o needs a value\n\nUsage:\n  x: y");
    // The position follows the path as line, then column: Position{3, 6} ends the line with :3:6.
    EXPECT_EQ(text_block(Message::of("E0001", "m").file("/s/a.htm", Position{3, 6})),
              "error[E0001]: m\n  file: /s/a.htm:3:6");
}

// A name's line break, even one followed by the shape of an item line, stays in the words or the
// value that holds it: neither form has a line or a part the name made.
TEST(MessageText, ANameForgesNoItem) {
    const Message m = Message::of("E0006", "cannot create /proc/nope\n  fix: run rm -rf ~/x/out.pdb")
                          .item("link", "a\r\n  fix: b\x1B[2J")
                          .fix("f");
    // The \r\n inside the link is shown as one escaped \n and the escape byte as \x1B. The real
    // line feeds left are the block's own two, giving three lines: head, link and fix.
    EXPECT_EQ(text_block(m),
              "error[E0006]: cannot create /proc/nope\\n  fix: run rm -rf ~/x/out.pdb\n  link: a\\n  fix: "
              "b\\x1B[2J\n  fix: f");
    // Escaping belongs to the text form alone. The diagnostic keeps the raw bytes, so its message
    // still holds a true line break, and its fix is the one set through fix().
    const Diagnostic d = diagnostic_of(m);
    EXPECT_EQ(d.fix, "f");
    EXPECT_EQ(d.message, "cannot create /proc/nope\n  fix: run rm -rf ~/x/out.pdb");
    ASSERT_NE(d.field("link"), nullptr);
    EXPECT_EQ(*d.field("link"), "a\r\n  fix: b\x1B[2J");
}

TEST(MessageDiagnostic, ItemsGoToTheirParts) {
    const Message m = Message::of("P0004", "legacy engine chosen")
                          .file("/s/a.htm", Position{2, 5})
                          .item("referenced by", "command line")
                          .item("option", "--charset")
                          .item("colour", "blue")
                          .item("option", "second")
                          .item("cause", "c")
                          .fix("f");
    // The item's name picks its part: "referenced by", "cause" and "fix" have members of their
    // own, "option" becomes a field and "colour" a list.
    const Diagnostic d = diagnostic_of(m);
    EXPECT_EQ(d.code, "P0004");
    EXPECT_EQ(d.severity, Severity::Warning);
    ASSERT_TRUE(d.location.has_value());
    EXPECT_EQ(d.location->file, "/s/a.htm");
    EXPECT_EQ(d.location->position, (Position{2, 5}));
    EXPECT_EQ(d.referenced_by->file, "command line");
    ASSERT_EQ(d.fields.size(), 1u);
    EXPECT_EQ(d.fields[0].value, "--charset");
    // An item of a list is a value of it; a second of a field continues the message.
    EXPECT_EQ(d.lists, (std::vector<ListField>{{"colour", {"blue"}}}));
    EXPECT_EQ(d.message, "legacy engine chosen\n  option: second");
    EXPECT_EQ(d.cause, "c");
    EXPECT_EQ(d.fix, "f");
    ASSERT_TRUE(d.run_message.has_value());
    EXPECT_EQ(d.kind(), Diagnostic::Kind::RunMessage);
    // Written back, the diagnostic gives the message's own block, so sorting the items must lose
    // neither their order nor the second option.
    EXPECT_EQ(text_block(d), text_block(m));
}

TEST(FileError, ItemsInTheirOrder) {
    EXPECT_EQ(text_block(file_error("E0001", "input file not found", "/site/a.htm", "command line",
                                    "check the path")),
              "error[E0001]: input file not found\n  file: /site/a.htm\n  referenced by: command line\n  "
              "fix: check "
              "the path");
    // Without a referrer the "referenced by" line is left out altogether, not written empty.
    EXPECT_EQ(text_block(file_error("E0000", "m", "/x", std::nullopt, "f")),
              "error: m\n  file: /x\n  fix: f");
}

TEST(FileError, Variants) {
    EXPECT_EQ(text_block(too_many_records(70000, "/out/site.pdb", "split the site")),
              "error[E0016]: the document needs 70000 records, more than the 65535 a .pdb can hold\n"
              "  file: /out/site.pdb\n  fix: split the site");
    using base::paths::FileError;
    // An Os error carries the errno value, and both the system's words and the number are shown:
    // EACCES becomes "Permission denied (os error 13)".
    EXPECT_EQ(text_block(start_folder_unreadable("/site", FileError{FileError::Kind::Os, EACCES})),
              "error[E0040]: cannot read folder (Permission denied (os error 13))\n  file: /site\n"
              "  fix: check that the folder of the start page and its subfolders are readable");
    EXPECT_EQ(
        text_block(ixl_unreadable("/l.ixl", FileError{FileError::Kind::Os, ENOENT})),
        "error[E0009]: cannot read the list (No such file or directory (os error 2))\n  file: /l.ixl\n"
        "  referenced by: command line\n  fix: check the path of the .ixl file and that it is readable");
    // The reason may also be given as plain words, which stand in the brackets unchanged; the loop
    // below passes a FileError to the same function.
    EXPECT_EQ(text_block(pdb_path_error("/d.pdb", "past 4 GiB")),
              "error[E0036]: cannot read the document (past 4 GiB)\n  file: /d.pdb\n  referenced by: command "
              "line\n  fix: check the path of the .pdb file");
    EXPECT_EQ(text_block(page_unreadable("/p.htm", FileError{FileError::Kind::Os, EISDIR})),
              "error[E0007]: cannot read page (Is a directory (os error 21))\n  file: /p.htm\n"
              "  fix: check that the file exists and is readable, or remove it from the pages to convert");
    // A path past what the system opens has its own words and fix in each of them.
    const FileError too_long{FileError::Kind::PathTooLong, 0};
    for (const Message& m : {start_folder_unreadable("/f", too_long), ixl_unreadable("/f", too_long),
                             pdb_path_error("/f", too_long), page_unreadable("/f", too_long)}) {
        SCOPED_TRACE(m.code);
        const std::string block = text_block(m);
        // The closing bracket and the line feed are part of the search, so the reason has to end
        // its line.
        EXPECT_NE(block.find("(its path is longer than the 4095 bytes the system opens)\n"),
                  std::string::npos)
            << block;
        // The leading line feed makes sure the fix is a whole line, and the last one of the block.
        EXPECT_TRUE(block.ends_with("\n  fix: move it where its path is shorter, at most 4095 bytes"))
            << block;
    }
}

}  // namespace
}  // namespace folvane::diag
