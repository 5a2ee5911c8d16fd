/*
 * Feeds small .ixl lists to the reader as in-memory bytes and checks what comes out: the decoded
 * text, the fields of each document, the byte spans into the source, or the words of the refusal.
 * Most cases go through one helper that turns a failure into its printed text, so messages are
 * checked as a user would see them. A missing file is tried through the call that opens a path
 * itself. The last test leaves XML aside and checks the path rules by which relative entries are
 * resolved against the list's folder.
 */
#include "ixl/read.hpp"

#include <gtest/gtest.h>

#include <string>

#include "diag/text.hpp"

namespace folvane::ixl {
namespace {

// The span borrows the characters, so the string behind the view must outlive its use.
std::span<const uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The list, or the text block of why it is not read.
std::expected<ListFile, std::string> read_text(std::string_view text,
                                               std::string_view path = "/site/list.ixl") {
    // Nothing is opened here: the path need not exist, but relative entries in the list are
    // resolved against its folder.
    auto list = read_list_bytes(path, bytes_of(text));
    if (!list) return std::unexpected(diag::text_block(list.error()));
    return std::move(*list);
}

// Doubles as a switch in the decoding test: a case expecting this text must be refused with no
// error code.
constexpr std::string_view kFun = "FUN_100590c0";
constexpr std::string_view kInvalid = "the list cannot be read as an zAdozA list";

TEST(ReadList, Decodings) {
    struct Case {
        std::string text;
        std::string_view failure;  // empty: read
        // Compared only for cases that are read; a refused list has no options to look at.
        bool not_utf8 = false;
    };
    // The title ends in one character stored as two bytes, C3 A9, so this document cannot pass as
    // plain ASCII.
    const std::string doc =
        "<L><zAdozADocument><Messages><Title>caf\xC3\xA9</Title></Messages></zAdozADocument></L>";
    const std::string ascii_doc = "<L><zAdozADocument/></L>";
    // FF FE is the little-endian byte order mark. Following each character with a zero byte is
    // valid UTF-16 only because the text is all ASCII.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") + ascii_doc) {
        utf16 += c;
        utf16 += '\0';
    }
    // The bytes beyond ASCII decide most cases: undeclared, they are refused, while a UTF-8
    // declaration or byte order mark lets them in. The title spelled with &#233; is ASCII bytes
    // throughout, so it is read without a declaration, but flagged as not UTF-8.
    const Case cases[] = {
        {doc, kFun},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?>" + doc, ""},
        // Counted as UTF-8 (no FUN_ refusal), though the XML reader then refuses the blanks.
        {"<?xml version=\"1.0\" encoding=\" UTF-8 \"?>" + doc, kInvalid},
        {"\xEF\xBB\xBF" + doc, ""},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + doc, kFun},
        {"<?xml version=\"1.0\" encoding=\"no-such\"?>" + doc, kFun},
        // Only the first "encoding" counts.
        {"<?xml version=\"1.0\" encoding  ?><!-- encoding=\"UTF-8\" -->" + doc, kFun},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + ascii_doc, "", true},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><L><zAdozADocument>\xE9</zAdozADocument></L>", kFun},
        {utf16, "", true},
        {"<L><zAdozADocument><Messages><Title>caf&#233;</Title></Messages></zAdozADocument></L>", "", true},
        {"", kInvalid},
        {"<L><Other/></L>", "the .ixl file has no <zAdozADocument>"},
        {"<!DOCTYPE L [<!ENTITY e \"x\">]><L><zAdozADocument/></L>",
         "a document type declaration is not allowed"},
        {"<L><zAdozADocument>&nbsp;</zAdozADocument></L>", kInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto list = read_text(c.text);
        if (c.failure.empty()) {
            ASSERT_TRUE(list.has_value()) << list.error();
            EXPECT_EQ(list->documents.front().options.list_not_utf8, c.not_utf8);
            // For the UTF-16 case this shows that the kept text is the decoded one, without the
            // zero byte after each character.
            EXPECT_EQ(list->text.find('\0'), std::string::npos);
        } else {
            ASSERT_FALSE(list.has_value());
            EXPECT_NE(list.error().find(c.failure), std::string::npos) << list.error();
            EXPECT_TRUE(list.error().starts_with(c.failure == kFun ? "error: " : "error[E0010]: "))
                << list.error();
        }
    }
}

TEST(ReadList, FailureTextsCarryTheirItems) {
    auto missing = read_list("/no/such/folder/list.ixl");
    ASSERT_FALSE(missing.has_value());
    const std::string missing_text = diag::text_block(missing.error());
    // The match stops at the open parenthesis, so the reason given inside it is not pinned.
    EXPECT_TRUE(missing_text.starts_with("error[E0009]: cannot read the list (")) << missing_text;
    EXPECT_NE(missing_text.find("\n  file: /no/such/folder/list.ixl\n  referenced by: command line\n  fix: "
                                "check the path of the .ixl file and that it is readable"),
              std::string::npos);

    auto bad = read_text("<L><zAdozADocument></L>");
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().starts_with(
        "error[E0010]: the list cannot be read as an zAdozA list: not a valid .ixl file: "))
        << bad.error();
    // The column is left open; only the line is fixed, as the whole list is on one line.
    EXPECT_NE(bad.error().find("line 1, column"), std::string::npos);
}

// The first document fills its fields and mixes in blank entries and a second Destination; the
// second document holds the values that must fall back to nothing.
TEST(ReadList, DocumentFields) {
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n"
        "<zAdozADocument>\n"
        "  <Source><Sources>\n    <Path> pages/a.htm </Path><Path>  "
        "</Path><Path>C:/x/a.htm</Path><Path>/x/b.htm</Path>\n"
        "  </Sources></Source>\n"
        "  <Destination><Title> Book </Title><Files><Path> out/ </Path></Files></Destination>\n"
        "  <Destination><Title>second</Title></Destination>\n"
        "  <LinkOptions><MaximumDepth value=\"+3\"/><Exclude><Pattern> *.gif </Pattern><Pattern/></Exclude>\n"
        "    <ExternalDocuments><Specification><Prefix>p/</Prefix></Specification>"
        "<Specification><Prefix> </Prefix><Path>x</Path></Specification>"
        "<Specification><Prefix>q/</Prefix><Path> q.pdb "
        "</Path></Specification></ExternalDocuments></LinkOptions>\n"
        "  <Targets><Export value=\"ALL\"/></Targets>\n"
        "  <Bookmarks><Document><Path>bm.htm</Path></Document></Bookmarks>\n"
        "</zAdozADocument>\n"
        "<zAdozADocument><Source><Sources/></Source><LinkOptions><MaximumDepth value=\" 3\"/></LinkOptions>"
        "<Targets><Export value=\"allx\"/></Targets><Destination><Files><Path> </Path></Files></Destination>"
        "</zAdozADocument>\n"
        "</Root>\n";
    auto list = read_text(text, "C:\\site\\list.ixl");
    ASSERT_TRUE(list.has_value()) << list.error();
    ASSERT_EQ(list->documents.size(), 2u);
    const ListDocument& a = list->documents[0];
    // Blanks around a path are trimmed and a blank path is dropped. Only the relative one is
    // joined to the folder, its slash turned into a backslash; the two absolute paths keep their
    // slashes.
    EXPECT_EQ(a.sources, (std::vector<std::string>{"C:\\site\\pages\\a.htm", "C:/x/a.htm", "/x/b.htm"}));
    EXPECT_EQ(a.title, "Book");
    // Trimmed but not joined to the list's folder, unlike the sources and the bookmarks path.
    EXPECT_EQ(a.files_path, "out/");
    EXPECT_EQ(a.max_depth, 3u);
    // Spans are byte offsets into the text, with the end excluded; this one covers the attribute's
    // value without its quotes.
    ASSERT_TRUE(a.depth_value_span);
    EXPECT_EQ(text.substr(a.depth_value_span->begin, a.depth_value_span->end - a.depth_value_span->begin),
              "+3");
    EXPECT_EQ(a.excludes, (std::vector<std::string>{"*.gif"}));
    // A missing path leaves an empty string, but an entry with a blank prefix is dropped whole.
    EXPECT_EQ(a.externals, (std::vector<ExternalDocument>{{"p/", ""}, {"q/", "q.pdb"}}));
    // The value matches whatever its case, but must match whole: "allx" in the second document
    // does not count.
    EXPECT_TRUE(a.export_all);
    EXPECT_EQ(a.bookmarks_path, "C:\\site\\bm.htm");
    ASSERT_TRUE(a.sources_span);
    const std::string content =
        text.substr(a.sources_span->begin, a.sources_span->end - a.sources_span->begin);
    // The span runs from just after the opening tag to just before the closing one, line breaks
    // and indentation included.
    EXPECT_TRUE(content.starts_with("\n    <Path> pages/a.htm")) << content;
    EXPECT_TRUE(content.ends_with("</Path>\n  ")) << content;

    const ListDocument& b = list->documents[1];
    EXPECT_EQ(b.max_depth, 0u);
    // The value " 3" gives depth 0, yet its place in the text is still recorded.
    EXPECT_TRUE(b.depth_value_span);
    EXPECT_FALSE(b.export_all);
    EXPECT_FALSE(b.files_path);
    ASSERT_TRUE(b.sources_span);
    // A self-closed element has no content, so its span is empty and sits just past the tag, whose
    // 10 characters are checked next.
    EXPECT_EQ(b.sources_span->begin, b.sources_span->end);
    EXPECT_EQ(text.substr(b.sources_span->begin - 10, 10), "<Sources/>");
}

// One leading plus is accepted; blanks, a minus sign or trailing letters make the depth 0.
// 4294967295 is the largest 32-bit value, and one more gives 0 rather than wrapping or being
// capped at the maximum.
TEST(ReadList, DepthValues) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"+3", 3}, {" 3", 0}, {"-1", 0}, {"3x", 0}, {"", 0}, {"4294967296", 0}, {"4294967295", 4294967295u}};
    for (const auto& [value, depth] : cases) {
        SCOPED_TRACE(value);
        auto list = read_text(std::string("<L><zAdozADocument><LinkOptions><MaximumDepth value=\"") + value +
                              "\"/></LinkOptions></zAdozADocument></L>");
        ASSERT_TRUE(list.has_value());
        EXPECT_EQ(list->documents[0].max_depth, depth);
        EXPECT_TRUE(list->documents[0].depth_value_span);
    }
    // With no value attribute there is nothing to point at, so the span is absent, whereas an
    // empty value still has one.
    auto none =
        read_text("<L><zAdozADocument><LinkOptions><MaximumDepth/></LinkOptions></zAdozADocument></L>");
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->documents[0].depth_value_span);
}

// A backslash is added only when the folder does not already end in a separator, and the folder's
// own slashes stay. Parent steps are kept, not collapsed, and a drive letter makes a path absolute
// even with no slash after it.
TEST(ListPath, ResolvesAgainstTheFolder) {
    EXPECT_EQ(list_path("pages/a.htm", "C:\\site"), "C:\\site\\pages\\a.htm");
    EXPECT_EQ(list_path("pages/a.htm", "/site/"), "/site/pages\\a.htm");
    EXPECT_EQ(list_path("a.htm", ""), "a.htm");
    EXPECT_EQ(list_path("../a.htm", "x"), "x\\..\\a.htm");
    EXPECT_EQ(list_path("d:a.htm", "x"), "d:a.htm");
    // The folder is what precedes the last separator of either kind: empty when there is none, but
    // still "/" for a file at the root.
    EXPECT_EQ(list_folder("list.ixl"), "");
    EXPECT_EQ(list_folder("/site/list.ixl"), "/site");
    EXPECT_EQ(list_folder("C:\\site\\list.ixl"), "C:\\site");
    EXPECT_EQ(list_folder("/list.ixl"), "/");
}

}  // namespace
}  // namespace folvane::ixl
