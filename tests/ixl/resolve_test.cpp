/*
 * Runs small fragments of option XML through xml::parse and resolve_options and checks the
 * resulting ListOptions from two sides: the option words it stores and the strings it collects in
 * reported. One helper wraps each fragment in a document element, so a test spells out just the
 * options it cares about. The table test covers which values are reported, with what text and in
 * what order; the tests after it cover stored values, where a value may be clamped, or be reported
 * and stored at once.
 */
#include <gtest/gtest.h>

#include "format/mib.hpp"
#include "ixl/options.hpp"
#include "ixl/xml.hpp"

namespace folvane::ixl {
namespace {

// Puts the body inside one root element, so several sibling option elements can be given in one
// string and still form a well-formed document.
ListOptions resolve(const std::string& body) {
    const std::string text = "<zAdozADocument>" + body + "</zAdozADocument>";
    auto tree = xml::parse(text);
    // The streamed operand is evaluated just when the expectation fails, so error() is not called
    // on a tree that holds a value.
    EXPECT_TRUE(tree.has_value()) << tree.error();
    return resolve_options(*tree, 0);
}

TEST(ResolveOptions, NoOptionElementGivesTheDefaultRecord) {
    const ListOptions options = resolve("");
    // Comparing with ListOptions{} alone would still pass if a default changed, since both sides
    // would change together; the literal numbers below pin the defaults themselves.
    EXPECT_EQ(options, ListOptions{});
    EXPECT_EQ(options.image_flags, 2150u);
    EXPECT_EQ(options.image_flags_off, 1937u);
    EXPECT_EQ(options.target_flags, 8u);
    EXPECT_EQ(options.link_flags, 5u);
    EXPECT_EQ(options.text_flags, 24u);
}

struct Case {
    const char* body;
    std::vector<std::string> reported;
};

TEST(ResolveOptions, ReportedValues) {
    // Rows that differ by little mark the limits: " +120 " is accepted with its blanks and sign,
    // while -1 and 4294967296 (2^32) are reported; HomePageNumber 1 passes but 01 does not, though
    // both have the same value. CharSet is trimmed in its report while Title keeps its leading
    // blank. The value in a second TableOptions goes unreported, whereas two DocumentOptions both
    // yield reports. Two unread items under one Exclude give one report.
    const Case cases[] = {
        {R"(<TableOptions><UseMinimumDepth value="yes"/></TableOptions>)",
         {"TableOptions/UseMinimumDepth: yes"}},
        {R"(<TextOptions><TabStopWidth value=" +120 "/></TextOptions>)", {}},
        {R"(<TextOptions><TabStopWidth value="-1"/></TextOptions>)", {"TextOptions/TabStopWidth: -1"}},
        {R"(<TextOptions><TabStopWidth value="4294967296"/></TextOptions>)",
         {"TextOptions/TabStopWidth: 4294967296"}},
        {R"(<ImageOptions><Images value="Include"/></ImageOptions>)", {"ImageOptions/Images: Include"}},
        {R"(<ImageOptions><Dither/></ImageOptions>)", {"ImageOptions/Dither: "}},
        {R"(<TableOptions/><TableOptions><IgnoreTables value="x"/></TableOptions>)", {}},
        {R"(<Bookmarks><Document/><Document/></Bookmarks>)", {"Bookmarks: not exactly one Document"}},
        {R"(<Bookmarks></Bookmarks>)", {}},
        {R"(<Bookmarks><Document><Path>a</Path><Path>b</Path><Zoom/><UseFile value="yes"/></Document></Bookmarks>)",
         {"Bookmarks/Document/Path: given twice", "Bookmarks/Document/Zoom"}},
        {R"(<Source><CharSet></CharSet></Source>)", {"Source/CharSet: "}},
        {R"(<Source><CharSet> UTF-8 </CharSet></Source>)", {"Source/CharSet: UTF-8"}},
        {R"(<Messages><Title> Guide</Title></Messages>)", {"Messages/Title:  Guide"}},
        {R"(<Messages><Title>A &amp; B</Title></Messages>)", {"Messages/Title: A & B"}},
        {R"(<Messages><Title></Title><Colour>x</Colour><Notes><b/></Notes></Messages>)",
         {"Messages/Colour", "Messages/Notes: an element child"}},
        {R"(<DocumentOptions><PageBounds value="soft"/></DocumentOptions>)",
         {"DocumentOptions/PageBounds: soft"}},
        {R"(<DocumentOptions><HomePageNumber value="01"/></DocumentOptions>)",
         {"DocumentOptions/HomePageNumber: 01"}},
        {R"(<DocumentOptions><Zoom value="2"/></DocumentOptions><DocumentOptions><PageBounds/></DocumentOptions>)",
         {"DocumentOptions/Zoom: 2", "DocumentOptions/PageBounds: "}},
        {R"(<DocumentOptions><PageBounds value="hard"/><HomePageNumber value="1"/></DocumentOptions>)", {}},
        {R"(<LinkOptions><Exclude><Pattern>x</Pattern><Other/><Other/></Exclude><Include><P/></Include></LinkOptions>)",
         {"LinkOptions/Exclude: an item whose tag is not read",
          "LinkOptions/Include: an item whose tag is not read"}},
        {R"(<LinkOptions><ExternalDocuments><Specification><Path>a.pdb</Path><Path>b.pdb</Path><Prefix> docs/</Prefix><Colour/></Specification><Other/></ExternalDocuments></LinkOptions>)",
         {"LinkOptions/ExternalDocuments: an item whose tag is not read",
          "ExternalDocuments/Specification: an item whose tag is not read",
          "ExternalDocuments/Specification/Path: given twice",
          "ExternalDocuments/Specification/Prefix:  docs/"}},
        {R"(<LinkOptions><ExternalDocuments><Specification><Lookup value="byname"/><Prefix>d&#233;/</Prefix></Specification></ExternalDocuments></LinkOptions>)",
         {"ExternalDocuments/Specification/Lookup: byname",
          "ExternalDocuments/Specification/Prefix: d\xC3\xA9/"}},
        // Reports follow the order of the steps, not of the file.
        {R"(<Targets><Export value="ByFile"/></Targets><TableOptions><IgnorePixelWidths value="yes"/></TableOptions>)",
         {"TableOptions/IgnorePixelWidths: yes", "Targets/Export: ByFile"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(resolve(c.body).reported, c.reported);
    }
}

TEST(ResolveOptions, ValuesReachTheirWords) {
    const ListOptions a = resolve(
        R"(<TableOptions><UseMinimumDepth value="yes"/><AddSeparators value="yes"/></TableOptions>)"
        R"(<TextOptions><TabStopWidth value=" +120 "/><MonospaceFontSize value="300"/><PreSingleLineBreaks value="KeepIfSpaceTab"/></TextOptions>)"
        R"(<ImageOptions><Images value="Include"/><LossyLevel value="50"/><MaximumWidth value="+3"/></ImageOptions>)"
        R"(<ColorOptions><BackgroundColors value="IgnoreBody"/><TextColors value="ignore"/></ColorOptions>)"
        R"(<MarginOptions><LeftRightMargins value="IgnoreBDP"/></MarginOptions>)"
        R"(<Targets><Export value="all"/><Lookup value="ByID"/></Targets>)"
        R"(<Bookmarks><Document><UseFile value="yes"/><UseNamedAnchors value="yes"/></Document></Bookmarks>)"
        R"(<Source><CharSet>UTF-8</CharSet></Source>)");
    // UseMinimumDepth is reported in the table above and still sets its bit here: being reported
    // does not keep a value out of the words.
    EXPECT_EQ(a.table_flags, table_bit::kUseMinimumDepth | table_bit::kAddSeparators);
    // 120 is cut to the upper bound 80 of this option, and 300 to 255 below, with no fallback to
    // the default.
    EXPECT_EQ(a.tab_stop_width, 80u);
    EXPECT_EQ(a.monospace_font_size, 255u);
    EXPECT_EQ(a.text_flags, 24 | text_bit::kPreKeepIfSpaceTab);
    // 2150 is below 4096, so the bit 16384 is not yet set in it and the sum equals a bitwise OR.
    EXPECT_EQ(a.image_flags, 2150u + 16384u);
    EXPECT_EQ(a.image_flags_off & image_bit::kExcluded, image_bit::kExcluded);
    EXPECT_EQ(a.image_max_width, 3u);
    EXPECT_EQ(a.colour_flags, colour_bit::kBodyBackgroundIgnored | colour_bit::kTextIgnored);
    EXPECT_EQ(a.margins, 4u);
    EXPECT_EQ(a.target_flags, target_bit::kExportAll);
    EXPECT_TRUE(a.bookmark_use_file);
    EXPECT_TRUE(a.bookmark_named_anchors);
    EXPECT_EQ(a.source_charset, folvane_format::mib::utf8);
}

TEST(ResolveOptions, MessagesAndSpecifications) {
    const ListOptions a = resolve(
        R"(<Messages><Title>one\ntwo \\ \q\</Title><Title></Title><AuthorName>Ann</AuthorName><AuthorName>Bob</AuthorName></Messages>)"
        R"(<LinkOptions><ExternalDocuments><Specification><Path>a.pdb</Path><Path>b.pdb</Path><Prefix>docs/</Prefix>)"
        R"(<KeepPrefix value="yes"/><Lookup value="ByOffset"/><MapFile>m</MapFile></Specification></ExternalDocuments></LinkOptions>)");
    EXPECT_EQ(a.message(Message::Title), "one\ntwo \\ q\\");
    // Of two non-empty names the last wins, unlike Path below, where the first of two stays.
    EXPECT_EQ(a.message(Message::AuthorName), "Bob");
    EXPECT_FALSE(a.message(Message::Version));
    ASSERT_EQ(a.external_documents.size(), 1u);
    EXPECT_EQ(a.external_documents[0],
              (ExternalSpec{{"docs/", "a.pdb"}, "m", link::externals::Lookup::ByOffset, true}));
}

}  // namespace
}  // namespace folvane::ixl
