/*
 * Checks the path from a file name to the decision how a linked file is treated. source_url turns
 * a path into an escaped file url or an error; mime_of takes a url, and kind_of_path a bare path,
 * to a kind that depends mostly on the extension. same_site compares two split urls by scheme and
 * host. The last test pins the size and order of the lookup tables.
 */
#include "link/kind.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "link/source_url.hpp"

namespace folvane::link {
namespace {

using Kind = kind::LinkKind::Kind;

TEST(SourceUrl, EscapesAndPrefixes) {
    struct Case {
        const char* path;
        const char* url;
    };
    const Case cases[] = {
        {"a.htm", "file:///a.htm"},
        {"C:\\site\\a b.htm", "file:///C%3A/site/a%20b.htm"},
        {"\\\\host\\share\\a.htm", "file://host/share/a.htm"},
        {"/home/u/été#?.txt", "file:////home/u/%C3%A9t%C3%A9%23%3F.txt"},
        {"x/\"$%&+,;<=>@[]^`{|}~!'()*-._",
         "file:///x/%22%24%25%26%2B%2C%3B%3C%3D%3E%40%5B%5D%5E%60%7B%7C%7D~!'()*-._"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto url = link::source_url(c.path);
        // Stops the test before an error result is dereferenced below.
        ASSERT_TRUE(url);
        EXPECT_EQ(*url, c.url);
    }
}

TEST(SourceUrl, RefusesNonUtf8AndTooLong) {
    const auto bad = link::source_url("a\xFF.htm");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().function().function, "FUN_10037bd0");
    // 8 bytes of prefix + 2040 plain bytes is exactly the bound; one more byte is over it.
    EXPECT_TRUE(link::source_url(std::string(2040, 'a')));
    const auto long_url = link::source_url(std::string(2041, 'a'));
    ASSERT_FALSE(long_url);
    EXPECT_EQ(long_url.error().code(), static_cast<int32_t>(0x800C0006u));
    // The bound applies to the escaped url: 8 + 2038 + 3 for "%20" is 2049, one over 2048, though
    // the path itself has just 2039 bytes.
    EXPECT_FALSE(link::source_url(std::string(2038, 'a') + " "));
}

TEST(MimeOf, KindsByExtension) {
    struct Case {
        const char* url;
        Kind kind;
        const char* function;
    };
    // A query is dropped before the extension is read, but a fragment is not, so "page.htm#top"
    // has no known extension. An http or https url is refused even when it ends in .htm, and the
    // scheme is matched without regard to case. An address with no scheme is not converted,
    // whatever its extension.
    const Case cases[] = {
        {"file:///C:/site/Index.HTM", Kind::Html, ""},
        {"file:///C:/site/a.xhtm", Kind::Html, ""},
        {"file:///C:/site/a.txt?x=1", Kind::PlainText, ""},
        {"file:///C:/site/dir.old/readme", Kind::NotConverted, ""},
        {"file:///C:/site/page.htm#top", Kind::NotConverted, ""},
        {"file:///C:/site/a.css", Kind::NotConverted, ""},
        {"file:///C:/site/a.ixl", Kind::NotConverted, ""},
        {"file:///C:/site/a.php", Kind::NotConverted, ""},
        {"file:///C:/site/a.xsl", Kind::Refused, "FUN_10007ce0"},
        {"file:///C:/site/a.vcf", Kind::Refused, "FUN_10008010"},
        {"file:///C:/site/a.PRC", Kind::Refused, "FUN_100082e0"},
        {"file:///C:/site/a.jpe", Kind::Refused, "FUN_10009500"},
        {"https://host/a.htm", Kind::Refused, "FUN_100102b0"},
        {"ftp://host/a.htm", Kind::NotConverted, ""},
        {"a.htm", Kind::NotConverted, ""},
        {"C:\\site\\a.htm", Kind::NotConverted, ""},
        {"HTTP://host/a.txt", Kind::Refused, "FUN_100102b0"},
        // The extension is read from the file path, escapes decoded.
        {"file:///C:/site/a%2Etxt", Kind::PlainText, ""},
        {"file:///C:/site/a.t%78t", Kind::PlainText, ""},
        {"file://host/share/a.html", Kind::Html, ""},
        {"file:///C:/site/a.", Kind::NotConverted, ""},
        // A file url without an authority names its path as the other forms do.
        {"file:/C:/site/a.htm", Kind::Html, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const kind::LinkKind k = kind::mime_of(c.url);
        EXPECT_EQ(k.kind, c.kind);
        // Refused kinds name a function; the others leave it empty.
        EXPECT_EQ(k.function, c.function);
    }
}

TEST(MimeOf, KindOfTheWholeNameWhateverItsLength) {
    // The css engine addresses no path past 259 bytes; the file's kind is its name's all the same.
    // Escapes count as the byte they decode to.
    for (const size_t length : {size_t{254}, size_t{255}, size_t{2000}}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(kind::mime_of("file:///" + std::string(length, 'a') + ".txt").kind, Kind::PlainText);
        EXPECT_EQ(kind::mime_of("file:///" + std::string(length, 'a') + "%20.htm").kind, Kind::Html);
    }
}

TEST(MimeOf, WhiteSpaceAtTheEndOfTheNameIsNoPartOfItsKind) {
    struct Case {
        std::string_view url;
        Kind kind;
    };
    // White space is trimmed from the end after decoding, the no-break space included. Inside the
    // name it stays, so "html x" is no known extension, and "end. " is left with an empty one.
    const Case cases[] = {
        {"file:///C:/site/end.html%20", Kind::Html},
        {"file:///C:/site/end.txt%20%09%20", Kind::PlainText},
        {"file:///C:/site/end.html%C2%A0", Kind::Html},
        {"file:///C:/site/end.html%20x", Kind::NotConverted},
        {"file:///C:/site/end.%20", Kind::NotConverted},
        {"file:///C:/site/%20", Kind::NotConverted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(kind::mime_of(c.url).kind, c.kind);
    }
    // A path is its bytes: a name that is not UTF-8 has the kind of its extension.
    for (const std::string_view path : {"/srv/site/end.html \t", "/srv/site/end.html\n", "/srv/caf\xE9.htm"})
        EXPECT_EQ(kind::kind_of_path(path).kind, Kind::Html) << path;
    EXPECT_EQ(kind::kind_of_path("/srv/site/end.html x").kind, Kind::NotConverted);
}

TEST(SameSite, SchemeAndHostByteForByte) {
    struct Case {
        std::string_view a, b;
        bool same;
    };
    // The port is not compared, so "h" and "h:8080" are the same site. Two relative addresses
    // agree because neither has a scheme or host.
    const Case cases[] = {
        {"file:///C:/a.htm", "file:///D:/b.htm", true},
        {"http://h/a", "http://h:8080/b?q", true},
        {"http://h/a", "http://H/a", false},
        {"http://h/a", "HTTP://h/a", false},
        {"http://h/a", "https://h/a", false},
        {"a.htm", "b/c.htm", true},
        {"file://host/a", "file:///a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + std::string(c.b));
        // split_url must yield a value for relative addresses too, since its result is
        // dereferenced unchecked.
        EXPECT_EQ(link::same_site(c.a, *link::split_url(c.a), c.b, *link::split_url(c.b)), c.same);
    }
}

TEST(MimeOf, TablesAreInTheirOrder) {
    // A different count ends the test here, before the fixed indexes below are read.
    ASSERT_EQ(kind::EXTENSIONS.size(), 43u);
    EXPECT_TRUE(std::is_sorted(link::kind::EXTENSIONS.begin(), link::kind::EXTENSIONS.end(),
                               [](const auto& a, const auto& b) { return a.extension < b.extension; }));
    ASSERT_EQ(kind::MIME_TYPES.size(), 8u);
    EXPECT_TRUE(std::is_sorted(link::kind::MIME_TYPES.begin(), link::kind::MIME_TYPES.end()));
    ASSERT_EQ(kind::MIME_SUBTYPES.size(), 49u);
    // The order of this table is not tested as a whole. Its entries are pinned by position
    // instead: one inserted before index 46 would move "xhtml+xml".
    EXPECT_EQ(kind::MIME_SUBTYPES[16], "plain");
    EXPECT_EQ(kind::MIME_SUBTYPES[46], "xhtml+xml");
    EXPECT_EQ(kind::MIME_SUBTYPES[32], "x-dizev-document");
}

}  // namespace
}  // namespace folvane::link
