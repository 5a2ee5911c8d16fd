/*
 * Checks when a document's title may serve as its file name, how an offset in a list becomes a
 * line and column, and which codes count as describing a conversion. The title cases share one
 * small list and the ListLines built over it. check_title_file_name gives a message on refusal and
 * otherwise records the output path in a WrittenFiles map. Handing the same map to the next call
 * is what lets it notice that two documents would land on one file.
 */
#include "diag/sources.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "diag/text.hpp"

namespace folvane::diag {
namespace {

constexpr std::string_view kList =
    "<zAdozADocumentList>\n"
    "<zAdozADocument>\n"
    "  <Sources><Path>pages/a.htm</Path></Sources>\n"
    "  <Destination><Title>Site</Title></Destination>\n"
    "</zAdozADocument>\n"
    "<zAdozADocument>\n"
    "  <Sources><Path>pages/a.htm</Path><Path>b.htm</Path></Sources>\n"
    "  <Destination><Title>SITE</Title></Destination>\n"
    "</zAdozADocument>\n";
const ListLines kLines(kList);

std::optional<std::string> judge(std::string_view title, bool title_names_file = true) {
    // A new map for each call keeps one title from clashing with another at the fixed output path,
    // so a refusal here can only come from the title itself.
    WrittenFiles written;
    const auto refused = check_title_file_name({title, std::nullopt}, "/l.ixl", kLines, title_names_file,
                                               "/out/x.pdb", written);
    if (!refused) return std::nullopt;
    return text_block(*refused);
}

TEST(TitleFileName, Reasons) {
    struct Case {
        std::string_view title;
        const char* reason;  // nullptr: accepted
    };
    // A device name is judged without its extension, trailing space or letter case: "CON.txt" and
    // "Con " both give CON. It must be the whole name, so CONSOLE passes. With two bad characters
    // the first in the title gives the reason, as the pair with a tab and a colon shows in both
    // orders.
    const Case cases[] = {
        {"CON.txt", "'CON' is a reserved device name on Windows"},
        {"con", "'CON' is a reserved device name on Windows"},
        {"Con ", "'CON' is a reserved device name on Windows"},
        {"lpt9.pdb", "'LPT9' is a reserved device name on Windows"},
        {"COM1", "'COM1' is a reserved device name on Windows"},
        {"CONSOLE", nullptr},
        {"COM0", nullptr},
        {"", nullptr},  // judged as "Untitled"
        {"Caf\u00e9 \u2014 guide", nullptr},
        {".", "'.' names a folder"},
        {"..", "'..' names a folder"},
        {"a:b", "it contains ':'"},
        {"say \"hi\"", "it contains '\"'"},
        {"a\tb:c", "it contains the control character U+0009"},
        {"a:b\tc", "it contains ':'"},
        {"x\u0085y", "it contains the control character U+0085"},
        {"x\x7fy", "it contains the control character U+007F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const auto got = judge(c.title);
        if (c.reason == nullptr) {
            EXPECT_FALSE(got);
        } else {
            ASSERT_TRUE(got);
            // Only the head line is compared. Control characters in the title are escaped by then,
            // so the first line feed found is the one that ends the head.
            EXPECT_EQ(got->substr(0, got->find('\n')),
                      fmt::format("error[E0013]: the title of document '{}' cannot be its file name: {}",
                                  escape_controls(c.title), c.reason));
        }
    }
    // The same title is accepted when it does not name the file.
    EXPECT_FALSE(judge("a:b", false));  // the file is named in <Destination>
}

TEST(TitleFileName, ErrorTextWithTheListLine) {
    WrittenFiles written;
    const auto got = check_title_file_name({"a/b", kList.find("<Title>SITE")}, "/l.ixl", kLines, true,
                                           "/out/a.pdb", written);
    ASSERT_TRUE(got);
    EXPECT_EQ(
        text_block(*got),
        "error[E0013]: the title of document 'a/b' cannot be its file name: it contains '/'\n"
        "  file: /l.ixl:8:16\n"
        "  fix: change the <Title> under <Destination> in the list (no / \\ : < > \" | ? * nor control "
        "character, "
        "not . or .., not a Windows device name such as CON or NUL), or name the file in <Destination>");
    // A refused title records nothing, so a later document cannot clash with a file that was not
    // written.
    EXPECT_TRUE(written.empty());
}

TEST(TitleFileName, SecondDocumentWouldReplaceTheFirst) {
    WrittenFiles written;
    EXPECT_FALSE(check_title_file_name({"Site", kList.find("<Title>Site")}, "/l.ixl", kLines, true,
                                       "/out/Site.pdb", written));
    // The same map is passed again: the path recorded for "Site" is what makes "SITE" a second
    // writer of one file.
    const auto second = check_title_file_name({"SITE", kList.find("<Title>SITE")}, "/l.ixl", kLines, true,
                                              "/out/SITE.pdb", written);
    ASSERT_TRUE(second);
    EXPECT_EQ(
        text_block(*second),
        "error[E0012]: document 'SITE' would replace the file of document 'Site' written in this run\n"
        "  file: /out/SITE.pdb\n"
        "  referenced by: /l.ixl:8:16\n"
        "  fix: give the documents titles that differ by more than letter case, or different destinations");
    // The refused document neither adds an entry nor takes over the first one. The key is the path
    // with its letter case folded, the value the title as first given.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.at("/out/site.pdb"), "Site");
    // Letter case beyond ASCII folds too; a document without a <Title> leaves the list path alone.
    EXPECT_FALSE(check_title_file_name({"\u00c9t\u00e9", std::nullopt}, "/l.ixl", kLines, true,
                                       "/out/\u00c9T\u00c9.pdb", written));
    // The title does not name the file here, yet the clash is still found, since that check goes
    // by the output path.
    const auto third = check_title_file_name({"\u00e9t\u00e9", std::nullopt}, "/l.ixl", kLines, false,
                                             "/out/\u00e9t\u00e9.pdb", written);
    ASSERT_TRUE(third);
    EXPECT_NE(text_block(*third).find("  referenced by: /l.ixl\n"), std::string::npos);
}

// A column counts the bytes of the list's text, or the 16-bit units of a list written in UTF-16;
// an offset past the text stands at its end.
TEST(ListLines, PositionCountsBytesOrUnits) {
    const std::string_view text = "<a>\n\u00e9\U0001F600<T>\r\n<T>";
    const ListLines bytes(text);
    const ListLines units(text, true);
    EXPECT_EQ(bytes.position_at(0), (Position{1, 1}));
    EXPECT_EQ(bytes.position_at(text.find("<T>")), (Position{2, 7}));
    EXPECT_EQ(units.position_at(text.find("<T>")), (Position{2, 4}));
    EXPECT_EQ(bytes.position_at(text.rfind("<T>")), (Position{3, 1}));
    EXPECT_EQ(bytes.position_at(text.size() + 5), (Position{3, 4}));
}

// The line starts found once give every offset the line that counting its line feeds gives.
TEST(ListLines, EveryOffsetOnTheLineItsFeedsCount) {
    // The texts cover an empty list, feeds with nothing between them, a carriage return alone,
    // which starts no line, and a last line without a feed.
    for (const std::string_view text : {kList, std::string_view(""), std::string_view("\n\n"),
                                        std::string_view("a\r\nb\rc\n"), std::string_view("no feed")}) {
        SCOPED_TRACE(text);
        const ListLines lines(text);
        EXPECT_EQ(lines.text(), text);
        // The loop runs one past the end of the text, so the clamping of an offset too large is
        // checked as well.
        for (std::size_t offset = 0; offset <= text.size() + 1; ++offset) {
            const std::string_view before = text.substr(0, std::min(offset, text.size()));
            // The line number is one more than the feeds before the offset, so a line feed itself
            // still belongs to the line it ends.
            EXPECT_EQ(lines.line_at(offset),
                      static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1)
                << offset;
        }
    }
}

TEST(DescribesConversion, ExactCodes) {
    for (const char* code : {"P0005", "P0007", "L0103", "L0001", "L0002", "L0003", "L0004"})
        EXPECT_TRUE(describes_conversion(code)) << code;
    // "L00010" begins with an accepted code and "l0001" differs from one only in letter case; both
    // must fail, as the match is on the whole code.
    for (const char* code : {"L0005", "L0101", "P0001", "l0001", "L00010", ""})
        EXPECT_FALSE(describes_conversion(code)) << code;
    EXPECT_TRUE(describes_conversion(Diagnostic::of("L0004", "m")));
}

}  // namespace
}  // namespace folvane::diag
