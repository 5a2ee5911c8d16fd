/*
 * Pins how the text of a page becomes links and how each link becomes a file, an anchor or
 * nothing. A page's bytes are decoded to UTF-8, its link texts are extracted, and each is resolved
 * against the path of the page that holds it, either to a target or to a key relative to a base
 * folder. Most path cases are pure text work on Windows or POSIX spellings. Where the outcome
 * depends on what the disk holds, the test first writes its files into a temporary folder of its
 * own.
 */
#include "crawl/links.hpp"

#include <gtest/gtest.h>

#include "site_fixture.hpp"

namespace folvane::crawl {
namespace {

// The expected value is the whole variant, so a case checks both the kind of target and its
// contents.
struct HrefCase {
    const char* page;
    const char* link;
    LinkTarget expected;
};

TEST(ResolveHref, Table) {
    const char* p = "C:\\site\\p.htm";
    // The query is cut out and the fragment kept: "page.htm?x=1#f" gives page.htm with "f". With
    // no path left, "?x#f" is an anchor in the same page, while "?x=1" has nothing to name and is
    // ignored. An empty fragment differs from none: "#" gives an anchor of "", a link without '#'
    // gives nullopt. Results use forward slashes, ".." stops at the drive root, and the drive
    // letter keeps the case of the page or link it came from.
    const HrefCase cases[] = {
        {p, "#top", AnchorTarget{"top"}},
        {p, "#", AnchorTarget{""}},
        {p, "#a%20b", AnchorTarget{"a b"}},
        {p, "page.htm#top", FileTarget{"C:/site/page.htm", "top"}},
        {p, "page.htm?x=1#f", FileTarget{"C:/site/page.htm", "f"}},
        {p, "?x=1", IgnoredTarget{}},
        {p, "?x#f", AnchorTarget{"f"}},
        {p, "", IgnoredTarget{}},
        {p, "mailto:a@b.org", IgnoredTarget{}},
        {p, "ftp://host/a.htm", IgnoredTarget{}},
        {p, "javascript:go()", IgnoredTarget{}},
        {p, "http://example.org/a.htm", IgnoredTarget{}},
        {p, "c:/site/a.htm", FileTarget{"c:/site/a.htm", std::nullopt}},
        {p, "//server/x.htm", IgnoredTarget{}},
        {"C:\\site\\a\\p.htm", "/x.htm", FileTarget{"C:/x.htm", std::nullopt}},
        {p, "FILE:///C:/Site/A.htm", FileTarget{"C:/Site/A.htm", std::nullopt}},
        {p, "file://localhost/C:/a.htm", FileTarget{"C:/a.htm", std::nullopt}},
        {p, "file:///home/u/a.htm", FileTarget{"/home/u/a.htm", std::nullopt}},
        // Another host is never opened: the program uses no network.
        {p, "file://server/share/a.htm", IgnoredTarget{}},
        {p, "a%20b.htm", FileTarget{"C:/site/a b.htm", std::nullopt}},
        {p, "%E9t%E9.htm", FileTarget{"C:/site/\xC3\xA9t\xC3\xA9.htm", std::nullopt}},
        {p, "50%.htm", FileTarget{"C:/site/50%.htm", std::nullopt}},
        {p, "part%2Fx.htm", FileTarget{"C:/site/part/x.htm", std::nullopt}},
        {p, "sub/../up.htm", FileTarget{"C:/site/up.htm", std::nullopt}},
        {p, "sub\\Deep.htm", FileTarget{"C:/site/sub/Deep.htm", std::nullopt}},
        {"C:\\a\\p.htm", "../../../../x.htm", FileTarget{"C:/x.htm", std::nullopt}},
        {p, " \t page.htm\xC2\xA0", FileTarget{"C:/site/page.htm", std::nullopt}},
        {"/srv/site/p.htm", "d/q.htm", FileTarget{"/srv/site/d/q.htm", std::nullopt}},
    };
    for (const HrefCase& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(resolve_href(c.page, c.link, dom::charset::EncodingId::Utf8), c.expected);
    }
}

// Escaped bytes that are not UTF-8 name the file whose name holds them, when there is one; else
// they are read as Windows-1252 (the table above).
TEST(ResolveHref, EscapedBytesNameAFileOnDisk) {
    testing::TempSite site;
    const std::string page = site.write("p.htm", "");
    // The byte FF occurs in no UTF-8 text, so this file can be found only by its raw bytes.
    site.write("bad\xFFname.htm", "");
    EXPECT_EQ(resolve_href(page, "bad%FFname.htm#x", dom::charset::EncodingId::Utf8),
              (LinkTarget{FileTarget{site.path("bad\xFFname.htm"), "x"}}));
    EXPECT_EQ(resolve_href(page, "file://" + site.path("bad%FFname.htm"), dom::charset::EncodingId::Utf8),
              (LinkTarget{FileTarget{site.path("bad\xFFname.htm"), std::nullopt}}));
    // No file holds the raw byte here, so FF is read as Windows-1252, U+00FF, which is C3 BF in
    // UTF-8.
    EXPECT_EQ(resolve_href(page, "gone%FF.htm", dom::charset::EncodingId::Utf8),
              (LinkTarget{FileTarget{site.path("gone\xC3\xBF.htm"), std::nullopt}}));
}

// A key is the link's path relative to the base folder, without query or fragment. Escapes stay as
// written: part%2Fx.htm remains one name here, where resolve_href turns it into part/x.htm.
TEST(ResolveHrefFrom, KeysKeepEscapes) {
    EXPECT_EQ(resolve_href_from("C:\\site", "C:\\site\\p.htm", "part%2Fx.htm"), "part%2Fx.htm");
    // The link starts from the page's folder, not the base: C:/site/sub goes up to C:/site, and
    // Other.htm is left.
    EXPECT_EQ(resolve_href_from("C:\\site", "C:\\site\\sub\\p.htm", "..\\Other.htm#x"), "Other.htm");
    EXPECT_EQ(resolve_href_from("C:\\site", "C:\\site\\p.htm", "../up/a.htm?q"), "../up/a.htm");
    EXPECT_EQ(resolve_href_from("C:\\site", "C:\\site\\p.htm", "file:///C:/site/d/a.htm"), "d/a.htm");
    for (const char* none : {"", "  ", "#a", "mailto:x", "//host/a.htm", "?q", "file://host/a.htm"}) {
        SCOPED_TRACE(none);
        EXPECT_FALSE(resolve_href_from("C:\\site", "C:\\site\\p.htm", none));
    }
}

TEST(PageKey, RelativeToTheBase) {
    EXPECT_EQ(page_key("C:\\Site", "C:\\Site\\doc\\a.htm"), "doc/a.htm");
    EXPECT_EQ(page_key("C:\\Site", "C:\\Other\\b.htm"), "../Other/b.htm");
    // No relative path leads to another drive, so the key falls back to the bare file name, as it
    // does for an empty base.
    EXPECT_EQ(page_key("C:\\Site", "D:\\x.htm"), "x.htm");
    // A page equal to the base gives its last name, so the key is not empty.
    EXPECT_EQ(page_key("C:\\Site", "C:\\Site"), "Site");
    EXPECT_EQ(page_key("C:\\Site", "c:\\Site\\a.htm"), "a.htm");
    EXPECT_EQ(page_key("", "C:\\Site\\a.htm"), "a.htm");
    EXPECT_EQ(page_key("/srv/site", "/srv/site/a/b.htm"), "a/b.htm");
    EXPECT_EQ(page_key("/srv/site/x", "/srv/other.htm"), "../../other.htm");
}

// '+' stays a plus sign, as this is path decoding and not form decoding. An escape that is cut
// short or not hexadecimal is kept as text and decoding goes on after it: "%zz%41" gives "%zzA".
TEST(PercentDecode, BytesThenCharset) {
    EXPECT_EQ(percent_decode("a%20b+c"), "a b+c");
    EXPECT_EQ(percent_decode("%c3%a9"), "\xC3\xA9");
    EXPECT_EQ(percent_decode("%E9"), "\xC3\xA9");  // not UTF-8: read as Windows-1252
    EXPECT_EQ(percent_decode("%80"), "\xE2\x82\xAC");
    EXPECT_EQ(percent_decode("50%"), "50%");
    EXPECT_EQ(percent_decode("%4"), "%4");
    EXPECT_EQ(percent_decode("%zz%41"), "%zzA");
}

// Of two href attributes in one tag the last wins. Links come from a, area, frame and iframe, not
// from img, link or script. Entities are decoded and blanks around a link are kept, but a link of
// blanks alone is dropped, the no-break space counting as a blank.
TEST(ExtractLinks, TagsAttributesAndBlanks) {
    const std::string page =
        "<a href=\"one.htm\" href=\"two.htm\">x</a><A HREF='  '>blank</A><img src=\"i.gif\"><link "
        "href=\"s.css\">"
        "<script src=\"s.js\"></script><area href=\" three.htm \"><frame src=\"f.htm\"><iframe src=\"i.htm\">"
        "<a name=\"x\">no href</a><a href=\"a&amp;b.htm\"><a href=\"\xC2\xA0\t\"><a href=\"\xC2\xA0x.htm\">";
    const std::vector<std::string> expected = {"two.htm", " three.htm ", "f.htm",
                                               "i.htm",   "a&b.htm",     "\xC2\xA0x.htm"};
    EXPECT_EQ(extract_links(page), expected);
}

TEST(PageKinds, HtmlPagesByExtension) {
    for (const char* yes :
         {"index.HTML", "a.htm", "b.xhtml", "c.ShTmL", "/d/e.htm", "end.html ", "end.htm\t"})
        EXPECT_TRUE(is_html_page(yes)) << yes;
    // The extension is that of the last path part: ".htm" is a name without one, and "a.htm/.."
    // ends in "..".
    for (const char* no :
         {"page.PHP", "page.shtm", "page.xhtm", ".htm", "..", "a.htm/..", "a.txt", "a", "a.htm x", ". "}) {
        EXPECT_FALSE(is_html_page(no)) << no;
    }
}

TEST(PageKinds, TextFiles) {
    testing::TempSite site;
    const std::string plain = site.write("notes.TXT", "");
    const std::string text = site.write("readme", "just text\n");
    const std::string empty = site.write("empty.dat", "");
    // The explicit length keeps the NUL, at which a plain C string would end.
    const std::string nul = site.write("bin.dat", std::string("a\0b", 3));
    // The literal is split because a hex escape takes every hex digit after it, and the 'a' would
    // join \xFE.
    const std::string utf16 = site.write("wide.dat",
                                         "\xFF\xFE"
                                         "a\0");
    const std::string html = site.write("a.htm", "<p>");
    const std::string gif = site.write("a.gif", "GIF89a");
    // With check false the name alone decides. With check true the content counts for names such
    // as readme, and a path that cannot be read as a file is not text.
    const auto one = [](const std::string& p, bool check) { return is_text_file(std::span(&p, 1), check); };
    EXPECT_TRUE(one(plain, false));
    EXPECT_TRUE(one(site.path("missing.txt"), false));  // by its extension alone
    EXPECT_FALSE(one(text, false));
    EXPECT_TRUE(one(text, true));
    EXPECT_TRUE(one(empty, true));
    EXPECT_FALSE(one(nul, true));
    EXPECT_FALSE(one(utf16, true));
    EXPECT_FALSE(one(html, true));
    EXPECT_FALSE(one(gif, true));
    EXPECT_FALSE(one(site.path("missing.dat"), true));
    EXPECT_FALSE(one(site.root(), true));  // a folder
    // One text file among the paths is enough.
    const std::vector<std::string> several = {gif, html, plain};
    EXPECT_TRUE(is_text_file(several, false));
}

TEST(ReadPageText, DecodesAndWordsItsFailure) {
    testing::TempSite site;
    // The byte order mark is dropped from the decoded text.
    const std::string page = site.write("p.htm", "\xEF\xBB\xBF<a href=\"caf\xC3\xA9.htm\">");
    EXPECT_EQ(read_page_text(page).value().text, "<a href=\"caf\xC3\xA9.htm\">");
    const std::string latin = site.write("l.htm", "<a href=\"x.htm\">\xE9</a>");
    EXPECT_EQ(read_page_text(latin).value().text, "<a href=\"x.htm\">\xC3\xA9</a>");
    // In the charset the page declares, as the conversion reads it.
    const std::string korean = site.write("k.htm", "<meta charset=euc-kr><a href=\"\xB8\xF0\xB5\xE2.htm\">");
    EXPECT_EQ(read_page_text(korean).value().text,
              "<meta charset=euc-kr><a href=\"\xEB\xAA\xA8\xEB\x93\x88.htm\">");
    const auto missing = read_page_text(site.path("none.htm"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "cannot read " + site.path("none.htm") + ": No such file or directory (os error 2)");
}

// A name past ASCII of a page in another charset than UTF-8 reaches the file its text names: the one
// the disk holds in UTF-8, else the one it holds under the name's bytes in the page's charset.
TEST(ResolveHref, ANameInThePagesCharsetReachesTheFileTheDiskHoldsUnderIt) {
    testing::TempSite site;
    // The page itself is not written: only its folder matters for resolving.
    const std::string page = site.path("index.htm");
    const std::string raw_korean = site.write("\xB8\xF0\xB5\xE2.htm", "x");  // 모듈.htm in EUC-KR
    // Only a path to compare with: no file of this name is made, so the EUC-KR cases must fall
    // through to the raw bytes.
    const std::string utf8_korean = site.path("\xEB\xAA\xA8\xEB\x93\x88.htm");
    const std::string raw_latin = site.write("caf\xE9.htm", "x");
    const std::string both = site.write("\xC5\xBEluv.htm", "x");  // žluv.htm in UTF-8...
    site.write("\xBEluv.htm", "x");                               // ... and in ISO-8859-2
    using E = dom::charset::EncodingId;
    const struct {
        std::string link;
        E charset;
        std::string path;
    } kCases[] = {
        {"\xEB\xAA\xA8\xEB\x93\x88.htm", E::EucKr, raw_korean},
        {"%EB%AA%A8%EB%93%88.htm", E::EucKr, raw_korean},
        // Read as UTF-8, or a name that names no file in either spelling: the UTF-8 one.
        {"\xEB\xAA\xA8\xEB\x93\x88.htm", E::Utf8, utf8_korean},
        {"caf\xC3\xA9.htm", E::Windows1252, raw_latin},
        {"caf\xC3\xA9.htm", E::Utf8, site.path("caf\xC3\xA9.htm")},
        {"\xE4\xB8\xAD.htm", E::EucKr, site.path("\xE4\xB8\xAD.htm")},
        // The UTF-8 name first.
        {"\xC5\xBEluv.htm", E::Iso8859_2, both},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.link);
        const LinkTarget target = resolve_href(page, c.link, c.charset);
        // std::get throws on another alternative, so the test stops here first.
        ASSERT_TRUE(std::holds_alternative<FileTarget>(target));
        EXPECT_EQ(std::get<FileTarget>(target).path, c.path);
    }
}

}  // namespace
}  // namespace folvane::crawl
