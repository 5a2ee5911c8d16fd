/*
 * Checks the writers of list files by exact text and by reading their output back. The escaping
 * functions come first, then new_list, which makes a whole list, and pages_list, which changes a
 * list already read. What they write goes through read_list_bytes again and has to give the same
 * paths. A ListFile also holds the encoding it was read in, and encoded uses it to turn text back
 * into bytes, so a read comes before such a write. list_can_name refuses the paths that would not
 * survive the round trip.
 */
#include "ixl/write.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "diag/message_stream.hpp"

namespace folvane::ixl {
namespace {

// Views the bytes of the string in place without copying them; the path goes along as the name of
// the list, and nothing is opened here.
std::expected<ListFile, diag::Message> read_back(const std::string& text, std::string_view path) {
    return read_list_bytes(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

TEST(XmlEscape, EscapesOnlyTheFour) {
    // The ampersand of an existing reference is escaped again, so the input is taken as plain text
    // and not as markup; the apostrophe and the UTF-8 bytes pass unchanged.
    EXPECT_EQ(xml_escape("a&lt;"), "a&amp;lt;");
    EXPECT_EQ(xml_escape("\"<>'\xC3\xA9"), "&quot;&lt;&gt;'\xC3\xA9");
}

// XML 1.0 holds no C0 control but tab, line feed and carriage return, not even as a reference, and
// neither U+FFFE nor U+FFFF: such a character is never written raw.
TEST(XmlEscape, ReplacesWhatXmlCannotHold) {
    // first is the first character XML cannot hold, empty when there is none; escaped is the whole
    // text as written, where the bytes EF BF BD are U+FFFD.
    struct Case {
        std::string_view text;
        std::optional<char32_t> first;
        std::string_view escaped;
    };
    // The text with a zero byte needs its length of 2 spelled out, since a view built from a plain
    // literal would end at that byte. A carriage return is escaped though it gives no first
    // character: XML can hold it, just not raw. The stray byte E9 is told as U+FFFD, the same
    // character that replaces it.
    const Case cases[] = {
        {"A\x1B[31m", U'\x1B', "A\xEF\xBF\xBD[31m"},
        // A carriage return written raw reads back as a line feed: it is written as a reference.
        {"a\tb\nc\rd", std::nullopt, "a\tb\nc&#13;d"},
        {std::string_view("\0x", 2), U'\0', "\xEF\xBF\xBDx"},
        {"\xEF\xBF\xBF<", U'\xFFFF', "\xEF\xBF\xBD&lt;"},
        {"\xF0\x9F\x98\x80 \x7F", std::nullopt, "\xF0\x9F\x98\x80 \x7F"},
        {"caf\xE9", U'\xFFFD', "caf\xEF\xBF\xBD"},  // not UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(first_non_xml(c.text), c.first);
        EXPECT_EQ(xml_escape(c.text), c.escaped);
    }
    const std::vector<std::string> named = {"/site/a.htm", "/site/b\x01.htm"};
    // One bad path among good ones refuses the whole set.
    const auto refused = list_can_name(named, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "E0039");
    // The words hold the path as the file line does: the console shows its character as "\x01".
    EXPECT_NE(refused.error().words.find("a list cannot hold the path \"/site/b\x01.htm\": U+0001 is no "
                                         "character of XML 1.0"),
              std::string::npos)
        << refused.error();
}

// Every path a list names reads back as the same path, a tab, a line feed and a carriage return in
// it included; a path whose end the reader would trim is refused.
TEST(WritePaths, EveryPathReadsBackAsItself) {
    // Written raw, CR LF would come back as a single line feed and a lone CR as a line feed, so
    // these names fail with a writer that copies such characters as they are.
    const std::vector<std::string> sources = {"/site/cr\rx.htm",     "/site/lf\nx.htm",  "/site/tab\tx.htm",
                                              "/site/crlf\r\nx.htm", "/site/cr\r\r.htm", "/site/a b.htm"};
    const auto read = read_back(new_list("t", sources, "/out/", {}, {}), "/site/x.ixl");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->documents.front().sources, sources);
    // C2 A0 is a no-break space: the trimming of the reader reaches beyond ASCII blanks, so a path
    // with such an end is refused too.
    for (const char* end : {"/site/a.htm ", "/site/a.htm\t", "/site/a.htm\r", "/site/a.htm\xC2\xA0"}) {
        SCOPED_TRACE(end);
        const auto refused = list_can_name(std::vector<std::string>{end}, false);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, "E0039");
        EXPECT_NE(refused.error().words.find("the reader trims white space from its ends"), std::string::npos)
            << refused.error();
    }
}

TEST(WritePaths, LinesAndReferences) {
    // The result begins right after the opening tag and ends with the six blanks that indent the
    // closing tag, so an empty list still gives that line break and indent.
    EXPECT_EQ(write_paths({}), "\n      ");
    const std::vector<std::string> paths = {"C:\\Caf\xC3\xA9\\a.htm", "a&b", "\xF0\x9F\x98\x80.htm"};
    EXPECT_EQ(write_paths(paths),
              "\n        <Path>C:\\Caf&#xE9;\\a.htm</Path>\n        <Path>a&amp;b</Path>\n"
              "        <Path>&#x1F600;.htm</Path>\n      ");
}

// The generated pages spell a reference in decimal, a list's paths in hexadecimal: one writer, two forms.
TEST(CharacterReference, BothForms) {
    // The function appends and does not clear, so the four calls build one string. Hexadecimal
    // digits are upper case without padding, and U+1F600 is one reference, not a surrogate pair.
    std::string out;
    append_character_reference(out, U'\u00E9', ReferenceForm::Decimal);
    append_character_reference(out, U'\u00E9', ReferenceForm::Hexadecimal);
    append_character_reference(out, U'\U0001F600', ReferenceForm::Hexadecimal);
    append_character_reference(out, U'\u00AD', ReferenceForm::Hexadecimal);
    EXPECT_EQ(out, "&#233;&#xE9;&#x1F600;&#xAD;");
}

TEST(NewList, OneDocumentExample) {
    const std::vector<std::string> sources = {"page.htm"};
    EXPECT_EQ(new_list("book", sources, "out/", {}, {}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<zAdozADocumentList>\n"
              "  <zAdozADocument>\n"
              "    <Source>\n"
              "      <Sources>\n"
              "        <Path>page.htm</Path>\n"
              "      </Sources>\n"
              "    </Source>\n"
              "    <Destination>\n"
              "      <Title>book</Title>\n"
              "      <Files>\n"
              "        <Path>out/</Path>\n"
              "      </Files>\n"
              "    </Destination>\n"
              "    <LinkOptions>\n"
              "      <MaximumDepth value=\"0\"/>\n"
              "      <Exclude>\n"
              "      </Exclude>\n"
              "      <ExternalDocuments>\n"
              "      </ExternalDocuments>\n"
              "    </LinkOptions>\n"
              "  </zAdozADocument>\n"
              "</zAdozADocumentList>\n");
}

// What the writers make reads back to the same documents, through our reader and through xmllint.
TEST(NewList, ReadsBackTheSameDocument) {
    const std::vector<std::string> sources = {"/site/a&b.htm", "/site/caf\xC3\xA9.htm"};
    const std::vector<std::string> excludes = {"WC::*<x>*", "RE::https?://.*"};
    const std::vector<ExternalDocument> externals = {{"other/", "other.pdb"}, {"\"q\"/", "q & r.pdb"}};
    const std::string text = new_list("T\xC3\xA9 & \"x\"", sources, "/out/", excludes, externals);
    auto list = read_back(text, "/site/found.ixl");
    ASSERT_TRUE(list.has_value()) << list.error();
    ASSERT_EQ(list->documents.size(), 1u);
    const ListDocument& d = list->documents[0];
    EXPECT_EQ(d.sources, sources);
    EXPECT_EQ(d.title, "T\xC3\xA9 & \"x\"");
    EXPECT_EQ(d.files_path, "/out/");
    EXPECT_EQ(d.max_depth, 0u);
    EXPECT_EQ(d.excludes, excludes);
    std::vector<ExternalDocument> back;
    for (const ExternalDocument& e : externals) back.push_back(e);
    EXPECT_EQ(d.externals, back);
    EXPECT_FALSE(d.options.list_not_utf8);

    // GTEST_SKIP returns from the test, so it stands after the checks that need no outside tool;
    // those have run by then.
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
    const auto file =
        std::filesystem::temp_directory_path() / ("new-list-" + std::to_string(::getpid()) + ".ixl");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmllint opens it.
    std::ofstream(file, std::ios::binary) << text;
    EXPECT_EQ(std::system(("xmllint --noout '" + file.string() + "'").c_str()), 0);
    std::filesystem::remove(file);
}

// A list read from UTF-16 is written back in UTF-16, with its byte order mark, as it declares.
TEST(Encoded, KeepsTheEncodingTheListWasReadIn) {
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<L><zAdozADocument><Source><Sources><Path>a.htm</Path>"
        "</Sources></Source></zAdozADocument></L>\n";
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        base::Bytes bytes = {big ? uint8_t{0xFE} : uint8_t{0xFF}, big ? uint8_t{0xFF} : uint8_t{0xFE}};
        // Widening with a zero byte is right for ASCII alone, so the text above must stay ASCII:
        // 'a' (0x61) becomes 00 61 in big-endian and 61 00 in little-endian.
        for (char c : text) {
            bytes.push_back(big ? 0 : static_cast<uint8_t>(c));
            bytes.push_back(big ? static_cast<uint8_t>(c) : 0);
        }
        auto list = read_list_bytes("/s/wide.ixl", bytes);
        ASSERT_TRUE(list.has_value()) << list.error();
        EXPECT_EQ(list->encoding, big ? ListEncoding::Utf16Big : ListEncoding::Utf16Little);
        EXPECT_EQ(encoded(*list, list->text), bytes);
        // U+1F600 does not fit one 16-bit unit, so this path covers characters beyond that range.
        const std::vector<std::vector<std::string>> pages = {{"/s/a.htm", "/s/\xF0\x9F\x98\x80.htm"}};
        const base::Bytes written = encoded(*list, pages_list(*list, pages));
        auto again = read_list_bytes("/s/wide.ixl", written);
        ASSERT_TRUE(again.has_value()) << again.error();
        EXPECT_EQ(again->documents[0].sources, pages[0]);
    }
    // The same text in single bytes still declares UTF-16 but is read, and encoded then gives one
    // byte for each ASCII character: the bytes decide, not the declaration.
    auto narrow = read_back(text, "/s/narrow.ixl");
    ASSERT_TRUE(narrow.has_value());
    EXPECT_EQ(encoded(*narrow, "<x/>"), (base::Bytes{'<', 'x', '/', '>'}));
}

TEST(PagesList, ReplacesSourcesAndDepthOfEachDocument) {
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<L>\n<!-- kept -->\n"
        "<zAdozADocument><Source><Sources><Path>a.htm</Path></Sources></Source>"
        "<LinkOptions><MaximumDepth value=\"5\"/></LinkOptions></zAdozADocument>\n"
        "<zAdozADocument><LinkOptions><MaximumDepth value=\"x\"/></LinkOptions><Source><Sources/></Source>"
        "</zAdozADocument>\n</L>\n";
    auto list = read_back(text, "/s/site.ixl");
    ASSERT_TRUE(list.has_value()) << list.error();
    // One inner list for each document, matched by position. The second document has its depth
    // before its Source and x as the value; both parts are replaced where they stand, and the text
    // around them is kept.
    const std::vector<std::vector<std::string>> pages = {{"/s/a.htm", "/s/b.htm"}, {"/s/c.htm"}};
    const std::string out = pages_list(*list, pages);
    EXPECT_EQ(
        out,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<L>\n<!-- kept -->\n"
        "<zAdozADocument><Source><Sources>\n        <Path>/s/a.htm</Path>\n        <Path>/s/b.htm</Path>\n"
        "      </Sources></Source><LinkOptions><MaximumDepth value=\"0\"/></LinkOptions></zAdozADocument>\n"
        "<zAdozADocument><LinkOptions><MaximumDepth value=\"0\"/></LinkOptions><Source><Sources>\n"
        "        <Path>/s/c.htm</Path>\n      </Sources></Source></zAdozADocument>\n</L>\n");
    // The empty <Sources/> was rewritten so that its pages read back.
    auto again = read_back(out, "/s/site.ixl");
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->documents[1].sources, pages[1]);
}

}  // namespace
}  // namespace folvane::ixl
