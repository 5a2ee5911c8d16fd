/*
 * Exercises the link code from raw link text to file name: cleaning, splitting into eight
 * components, resolving against a base, building hrefs and page keys, and turning file urls into
 * paths or into names in a page's charset. Many tests loop over a table of literal inputs and
 * results, tracing the input so that a failure names its case. Later steps are checked through
 * earlier ones: a resolved address must agree with a fresh split of itself, and an escaped path
 * must survive cleaning, resolving and decoding. Failures come back as error values, not
 * exceptions. The url-of-the-file test needs real files and makes them in a temporary directory.
 */
#include "link/url.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "short_folder.hpp"

namespace folvane::link {
namespace {

// Takes its argument by value because clean_in_place rewrites the buffer it is given. The call
// returns the new length, and the resize cuts off the stale bytes behind it; without that, "a\tb"
// would keep its old length of three instead of becoming "ab".
std::string cleaned(std::string value) {
    value.resize(clean_in_place(value));
    return value;
}

TEST(LinkScheme, CodesOfTheSchemeTable) {
    struct Case {
        std::string_view url;
        uint32_t code;
    };
    // Code 0 covers three situations: a scheme that is not in the table ("x:y"), an empty one
    // (":a") and text with no colon at all ("file"). Known schemes match in either case, so
    // "FILE:" gives 5 and "DIZEV:" gives 10.
    for (const Case c :
         {Case{"FILE://x", 5}, Case{"x:y", 0}, Case{":a", 0}, Case{"", 0}, Case{"https://a", 9},
          Case{"DIZEV:doc", 10}, Case{"wais:", 19}, Case{"file", 0}, Case{"mailto:a@b", 12}}) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(scheme_index(c.url).code, c.code);
    }
}

TEST(LinkClean, LinesTabsBackslashesAndTrailingBlanks) {
    struct Case {
        std::string in;
        std::string out;
    };
    // A line break vanishes together with the blanks on both sides of it: in "a b\n  c d" the
    // break and the two blanks after it go, which joins the lines to "a bc d", while the single
    // blanks inside each line stay.
    const std::vector<Case> cases = {
        {"a\\b?c\\d", "a/b?c\\d"},
        {"?a\\b", "?a/b"},    // a '?' that begins a line does not stop the rewrite
        {"\\x\\y", "\\x/y"},  // the first byte of a line keeps its backslash
        {std::string("  \t\r\n x y  "), "x y  "},
        {"abc  \r", "abc  "},  // ends right after a single line break: the blanks stay
        {"abc  \r\n", "abc"},
        {"abc  \nxyz", "abcxyz"},
        {"a\tb", "ab"},
        {"", ""},
        {" \n\t ", ""},
        {"a b\n  c d", "a bc d"},
        {"a?b\\c\nd\\e", "a?b\\cd\\e"},  // the query, once seen, lasts over line breaks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // The in-place and the copying form must agree on every case. The size check holds the
        // rule that makes the in-place form possible: cleaning may drop or replace bytes but not
        // add them.
        EXPECT_EQ(cleaned(c.in), c.out);
        EXPECT_EQ(clean(c.in), c.out);
        EXPECT_LE(clean(c.in).size(), c.in.size());
    }
}

struct SplitCase {
    std::string_view url;
    std::array<std::string_view, 8> parts;  // scheme, user, password, host, port, path, query, fragment
};

TEST(LinkSplit, ComponentsOfTheVectors) {
    // The marks are searched from different ends. A fragment starts at the last '#', so
    // "a.htm#x#y" has the path "a.htm#x", while a query starts at the first '?', so "a?b?c#d" has
    // the query "b?c". The colon before a port depends on the user part: "h:p:q" splits at its
    // first colon when no password is given, but at its last one after "u:pw@".
    const std::vector<SplitCase> cases = {
        {"ftp://user@host:80/a/b?x=1#frag", {"ftp", "user", "", "host", "80", "/a/b", "x=1", "frag"}},
        {"ftp://u:pw@host/x", {"ftp", "u", "pw", "host", "", "/x", "", ""}},
        {"a.htm#x#y", {"", "", "", "", "", "a.htm#x", "", "y"}},
        {"#top", {"", "", "", "", "", "", "", "top"}},
        {"mailto:", {"mailto", "", "", "", "", "", "", ""}},
        {"//h", {"", "", "", "h", "", "", "", ""}},
        {"///x", {"", "", "", "", "", "/x", "", ""}},
        {"//", {"", "", "", "", "", "//", "", ""}},
        {"ftp://a@h:p:q/x", {"ftp", "a", "", "h", "p:q", "/x", "", ""}},
        {"ftp://u:pw@h:p:q/x", {"ftp", "u", "pw", "h:p", "q", "/x", "", ""}},
        {"ftp://h:p:q/x", {"ftp", "", "", "h", "p:q", "/x", "", ""}},
        {"C:\\dir\\f.htm", {"C", "", "", "", "", "\\dir\\f.htm", "", ""}},
        {"a?b?c#d", {"", "", "", "", "", "a", "b?c", "d"}},
        {"http://h?q/x", {"http", "", "", "h?q", "", "/x", "", ""}},  // '?' does not end an authority
        {":a/b", {"", "", "", "", "", ":a/b", "", ""}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.url);
        const auto p = split_url(c.url);
        ASSERT_TRUE(p);
        // The index is cast straight to Component, so the order of the strings in parts has to
        // follow the values of that enum. Reordering either one alone would compare the wrong
        // pieces.
        for (unsigned k = 0; k < 8; ++k) {
            const Part part = p->component(static_cast<Component>(k));
            // substr throws when the start lies beyond the end of the url, so this line also
            // demands a start within the text for components that are absent or empty.
            EXPECT_EQ(c.url.substr(part.start, part.length), c.parts[k]) << "component " << k;
        }
        EXPECT_EQ(p->scheme.start, 0);
    }
}

// An empty component still has a position, and that is what tells it from an absent one. In
// "a.htm?#" the '?' is byte 5 and the '#' byte 6, so the query is empty at 6 and the fragment
// empty at 7, the end of the text. In "a.htm" the query equals a default Part, and has_query is
// false.
TEST(LinkSplit, StartsOfAbsentAndEmptyComponents) {
    const auto top = split_url("#top");
    ASSERT_TRUE(top);
    EXPECT_EQ(top->path, (Part{0, 0}));
    EXPECT_EQ(top->fragment, (Part{1, 3}));

    const auto mailto = split_url("mailto:");
    ASSERT_TRUE(mailto);
    EXPECT_EQ(mailto->path, (Part{7, 0}));

    const auto empty_tail = split_url("a.htm?#");
    ASSERT_TRUE(empty_tail);
    EXPECT_EQ(empty_tail->query, (Part{6, 0}));
    EXPECT_EQ(empty_tail->fragment, (Part{7, 0}));
    EXPECT_TRUE(empty_tail->has_query);

    const auto plain = split_url("a.htm");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->query, (Part{}));
    EXPECT_EQ(plain->host, (Part{}));
    EXPECT_FALSE(plain->has_query);
}

TEST(LinkSplit, LengthLimit) {
    // The limit is inclusive: 65535 bytes still split, and one byte more is refused with
    // UrlTooLong.
    EXPECT_TRUE(split_url(std::string(0xFFFF, 'a')));
    const auto failed = split_url(std::string(0x10000, 'a'));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), UrlError::UrlTooLong);
}

TEST(LinkResolve, AgainstAPageOfASite) {
    constexpr std::string_view base = "file:///C:/site/dir/page.htm";
    struct Case {
        std::string_view link;
        std::string_view out;
    };
    const std::vector<Case> cases = {
        {"../other.htm#x", "file:///C:/site/other.htm#x"},
        {"sub/a.htm", "file:///C:/site/dir/sub/a.htm"},
        {"./a.htm", "file:///C:/site/dir/a.htm"},
        {".", "file:///C:/site/dir/"},
        {"..", "file:///C:/site/"},
        {"../..", "file:///C:/"},
        {"x/..", "file:///C:/site/dir/"},
        {"x/.", "file:///C:/site/dir/x/"},
        {"../../../../x.htm", "file:///../x.htm"},
        {"a/./b/../c.htm", "file:///C:/site/dir/a/c.htm"},
        {"a//b.htm", "file:///C:/site/dir/a//b.htm"},
        {"..//x", "file:///C:/site//x"},
        {"..a", "file:///C:/site/dir/..a"},
        {"/root.htm", "file:///root.htm"},
        {"//host/x", "file://host/x"},
        {"ftp://h/x", "ftp://h/x"},
        {"C:\\x.htm", "C:\\x.htm"},
        {"#top", "file:///C:/site/dir/page.htm#top"},
        {"?q", "file:///C:/site/dir/page.htm?q"},
        {"", "file:///C:/site/dir/page.htm"},
        {"?", "file:///C:/site/dir/page.htm"},
        {"#", "file:///C:/site/dir/page.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const auto r = resolve(base, c.link);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->url, c.out);
        // The parts returned must be offsets into the new address, not into the link or the base.
        // Splitting the result again gives the reference to compare with.
        EXPECT_EQ(r->parts, *split_url(r->url));
    }
}

// The text of a link to a file, read back as every road reads a link (cleaned, resolved against
// the page, the file path taken up to its query with its escapes decoded), names that file's bytes;
// no character that a link's reader or a numeric reference would take otherwise stays as itself.
TEST(LinkEscapedPath, ReadBackToTheFile) {
    struct Case {
        std::string name;
        std::string text;
    };
    // Escaping works on characters where the bytes are valid UTF-8 and on single bytes where they
    // are not: a proper "\xC3\xA9" stays, while the stray \xE9 and \xC3 become %E9 and %C3.
    // Blanks, control characters, '%', '#' and '?' are escaped, as are U+00A0 and U+202E. Quotes,
    // '&' and angle brackets stay, so text placed in markup still needs the escaping of that
    // markup.
    const std::vector<Case> cases = {
        {"a.htm", "a.htm"},
        {"sub/caf\xC3\xA9.htm", "sub/caf\xC3\xA9.htm"},
        {"my page.html", "my%20page.html"},
        {" end.html ", "%20end.html%20"},
        {"100%/a#b?.htm", "100%25/a%23b%3F.htm"},
        {"a\xC2\x93"
         "b.html",
         "a%C2%93b.html"},
        {"c\xC2\x80\xC2\x85\xC2\x9B\xC2\x9F.html", "c%C2%80%C2%85%C2%9B%C2%9F.html"},
        {"tab\tlf\ndel\x7F.htm", "tab%09lf%0Adel%7F.htm"},
        {"nb\xC2\xA0sp\xE2\x80\xAEx.htm", "nb%C2%A0sp%E2%80%AEx.htm"},
        {"caf\xE9\xC3.htm", "caf%E9%C3.htm"},
        {"a&b\"<c>.htm", "a&b\"<c>.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = escaped_path(c.name);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(unescaped(text), c.name);
        // Cleaning must find nothing to change. A raw blank at either end, a tab or a line break
        // would be dropped here, and the link would then name another file.
        EXPECT_EQ(clean(text), text);
        const auto r = resolve("file:///srv/site/index.htm", text);
        ASSERT_TRUE(r);
        // As the engine opens it, a backslash between names.
        std::string path = "/srv/site/" + c.name;
        std::replace(path.begin(), path.end(), '/', '\\');
        EXPECT_EQ(local_file_path(r->url), path);
    }
}

TEST(LinkResolve, OddBases) {
    struct Case {
        std::string_view base;
        std::string_view link;
        std::string_view out;
    };
    const std::vector<Case> cases = {
        {"file:///C:/site/dir/page.htm?q", "x.htm", "file:///C:/site/dir/x.htm"},
        {"file:///C:/site/dir/page.htm?q", "#g", "file:///C:/site/dir/page.htm?q#g"},
        {"file://host", "a.htm", "file://host/a.htm"},
        {"file:///C:", "a.htm", "file:///a.htm"},
        {"a/b.htm", "c.htm", "//a/c.htm"},
        {"file:", "a.htm", "file:///a.htm"},
        {"file:C:/a/b.htm", "../../../x", "file://../x"},
        {"", "x.htm", "x.htm"},
        {"file:///C:/a.htm", "//u:p@h:8/x?q#f", "file://u:p@h:8/x?q#f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + std::string(c.link));
        const auto r = resolve(c.base, c.link);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->url, c.out);
    }
}

TEST(LinkResolve, NothingIsCutToFit) {
    constexpr std::string_view base = "file:///C:/site/dir/page.htm";
    const std::string absolute = "http://" + std::string(kMaxUrl - 7, 'a');
    ASSERT_TRUE(resolve(base, absolute));
    EXPECT_EQ(resolve(base, absolute + "a").error(), UrlError::ResultTooLong);

    // "file://" and "/C:/site/dir/" take 20 bytes of the 2048.
    const std::string name(kMaxUrl - 20, 'n');
    const auto exact = resolve(base, name);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->url.size(), kMaxUrl);
    EXPECT_EQ(resolve(base, name + "n").error(), UrlError::ResultTooLong);

    // 0x10000 bytes is the first length that split_url refuses. The error tells which of the two
    // inputs failed to split, and is distinct from ResultTooLong, which concerns the joined
    // address.
    EXPECT_EQ(resolve(std::string(0x10000, 'b'), "a").error(), UrlError::BaseUnsplit);
    EXPECT_EQ(resolve(base, std::string(0x10000, 'a')).error(), UrlError::LinkUnsplit);
}

TEST(LinkHref, AgainstThePageAndTheCurrentPage) {
    constexpr std::string_view page = "file:///C:/site/page.htm";
    const auto spaced = href_with(" sub\\a.htm #z", page, std::nullopt);
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->text, "file:///C:/site/sub/a.htm #z");
    EXPECT_EQ(spaced->page_length, 26u);
    EXPECT_TRUE(spaced->has_fragment);
    EXPECT_EQ(spaced->fragment(), "z");
    EXPECT_EQ(spaced->external, kNoExternal);

    // A link that resolves to the current page gets a page length of 0, which leaves just the
    // fragment to act on. The comparison respects case, so "PAGE.htm" below counts as a different
    // page and keeps its full address.
    const auto same = href_with("page.htm#x", page, page);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->page_length, 0u);
    EXPECT_EQ(same->fragment(), "x");
    const auto other_case = href_with("PAGE.htm#x", page, page);
    ASSERT_TRUE(other_case);
    EXPECT_EQ(other_case->page(), "file:///C:/site/PAGE.htm");

    const auto anchor = href_with("#top", page, page);
    ASSERT_TRUE(anchor);
    // A bare anchor is not resolved: its text stays "#top", with a page part of 0 bytes and a
    // fragment of 3 bytes starting at byte 1, after the '#'.
    EXPECT_EQ(*anchor, (Href{"#top", true, 1, 0, 3, kNoExternal}));

    // An href of nothing but blanks and breaks cleans to the empty string. That is a success with
    // a default Href, not a refusal, so callers must expect an empty text.
    const auto empty = href_with(" \n", page, page);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, Href{});

    const auto whole = href_with("b.htm", page, std::nullopt);
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->has_fragment);
    EXPECT_EQ(whole->page_length, whole->text.size());
}

TEST(LinkHref, Refusals) {
    // A relative link needs the page it stands on. With no page given the call refuses instead of
    // returning the link unresolved.
    const auto no_key = href_with("a.htm", std::nullopt, std::nullopt);
    ASSERT_FALSE(no_key);
    EXPECT_EQ(
        no_key.error(),
        Refusal("FUN_1001ebe0", "an href without the page start of FUN_1000bd60 (conv+0xcc0 not written)"));
    // The name alone already has kMaxUrl bytes, so the directory of the page put in front of it
    // pushes the result past the limit. The length error of resolving reaches the caller as a
    // Refusal with its own text.
    const auto too_long = href_with(std::string(kMaxUrl, 'a'), "file:///C:/p.htm", std::nullopt);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error(),
              Refusal("FUN_1001ebe0",
                      "a link whose resolved address passes the 0x800 bytes of its buffer (a path, query or "
                      "fragment that long): the length reported is the capacity word of FUN_10036b00"));
}

TEST(LinkHref, ExternalDocuments) {
    std::vector<link::ExternalSpec> specs(2);
    specs[0] = {"", "ext/", 0, 0};  // no document: never matches
    specs[1] = {"other.pdb", "ext/", 0, 0};
    constexpr std::string_view page = "file:///C:/site/page.htm";
    struct Case {
        std::string_view href;
        std::string_view target;
    };
    // The prefix is matched without regard to case, after cleaning and folding, so
    // "./ext/Sub/A.htm?x=1" matches "ext/" and leaves "sub/a.htm?x=1#". The remaining page is
    // lowered, a fragment keeps its case ("#Top"), and a '#' is added where the link had none.
    const std::vector<Case> cases = {
        {"ext/Page.HTM#Top", "page.htm#Top"},
        {"./ext/Sub/A.htm?x=1", "sub/a.htm?x=1#"},
        {"EXT/b.htm", "b.htm#"},
        {"ext/b.htm\n", "b.htm#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        const auto h = href_with(c.href, page, page, specs);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->text, c.target);
        // For an external target the page length spans the whole text, '#' and anchor included,
        // and has_fragment stays false even for "#Top". Code that needs the anchor has to look
        // into the text itself.
        EXPECT_EQ(h->page_length, c.target.size());
        EXPECT_FALSE(h->has_fragment);
        // The value is the index of the matching entry in specs, so the list must keep its order
        // for as long as such hrefs are in use.
        EXPECT_EQ(h->external, 1u);
    }
    // Matching writes to the caller's list: it sets the low bit of used in the entry that matched
    // and leaves the other one at 0.
    EXPECT_EQ(specs[1].used & 1, 1);
    EXPECT_EQ(specs[0].used, 0);

    // The prefix text inside a fragment must not count as a match, as the link points into its own
    // page.
    const auto own_anchor = href_with("#ext/x", page, page, specs);
    ASSERT_TRUE(own_anchor);
    EXPECT_EQ(own_anchor->text, "#ext/x");
    EXPECT_EQ(own_anchor->external, kNoExternal);

    // A matched link needs no page key.
    EXPECT_TRUE(href_with("ext/c.htm", std::nullopt, std::nullopt, specs));
}

TEST(LinkKey, NormaliseFileName) {
    EXPECT_EQ(normalise_file_name("file:///C:/Site/My Page.htm").value(), "file:///c%3a/site/my%20page.htm");
    EXPECT_EQ(normalise_file_name("FILE:///a\\B%20c").value(), "file:///a/b%20c");
    EXPECT_EQ(normalise_file_name("a b:c").value(), "a b:c");  // the first seven bytes are kept
    EXPECT_EQ(normalise_file_name("file:///\x80\x7f").value(), "file:///%80%7f");

    const std::string head = "file:///";
    // A key holds one byte less than an address: its buffer keeps the NUL that ends it.
    EXPECT_EQ(normalise_file_name(head + std::string(kMaxPageKey - 8, 'a'))->size(), kMaxPageKey);
    EXPECT_EQ(normalise_file_name(head + std::string(kMaxUrl - 8, 'a')).error(), UrlError::KeyTooLong);
    // The limit applies to the key after escaping. The blank grows to the three bytes "%20": 8 +
    // (kMaxPageKey - 11) + 3 is exactly kMaxPageKey, and the next case is one byte over.
    EXPECT_EQ(normalise_file_name(head + std::string(kMaxPageKey - 11, 'a') + " ")->size(), kMaxPageKey);
    EXPECT_EQ(normalise_file_name(head + std::string(kMaxPageKey - 10, 'a') + " ").error(),
              UrlError::KeyTooLong);
}

// A file's page key stops at its query: every query of the file is the one page, while a '?'
// escaped in the name stays part of it.
TEST(LinkKey, FilePageKeyLeavesTheQueryOut) {
    const struct {
        std::string_view url;
        std::string_view key;
    } cases[] = {
        {"file:///C:/Site/A.htm?x=1", "file:///c%3a/site/a.htm"},
        {"file:///C:/Site/A.htm?", "file:///c%3a/site/a.htm"},
        {"file:///a.htm?x=1#f", "file:///a.htm"},
        {"file:///a%3Fb.htm", "file:///a%3fb.htm"},
        {"file:///C:/Site/My Page.htm", "file:///c%3a/site/my%20page.htm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(file_page_key(c.url).value(), c.key);
    }
}

TEST(LinkFilePath, CappedCopy) {
    struct Case {
        std::string_view url;
        std::string_view path;
    };
    // Slashes written in the url become backslashes, but one that comes out of an escape does not:
    // "a%2Fb" gives "a/b" within a single name. Escapes that are incomplete or not hex, such as
    // "%4" and "%zz", are copied as they stand. A host turns into a "\\\\server" prefix unless it
    // is "localhost", in whichever case.
    const std::vector<Case> cases = {
        {"file:///C:/dir/a%20b.htm", "C:\\dir\\a b.htm"},
        {"file://server/share/x.htm", "\\\\server\\share\\x.htm"},
        {"FILE:///C:/x.htm", "C:\\x.htm"},
        {"file:///c:", "c:"},
        // A path without a drive is the rooted path it spells, and so is the url that a rooted
        // source path is given ("file:///" and the path).
        {"file:///srv/site/a.htm", "\\srv\\site\\a.htm"},
        {"file:////srv/site/a.htm", "\\srv\\site\\a.htm"},
        {"file:///", "\\"},
        {"file:///a%2Fb", "\\a/b"},
        {"file:///a%4", "\\a%4"},
        {"file:///a%zz", "\\a%zz"},
        {"file:///a%41%4a", "\\aAJ"},
        // RFC 8089's other forms of a local path: no authority, or this machine's name.
        {"file:/srv/site/a.htm", "\\srv\\site\\a.htm"},
        {"FILE:/C:/x.htm", "C:\\x.htm"},
        {"file:/", "\\"},
        {"file://localhost/srv/site/a.htm", "\\srv\\site\\a.htm"},
        {"file://LocalHost/C:/x.htm", "C:\\x.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(capped_copy(c.url, kMaxUrl).value(), c.path);
    }
    // A path has to follow the colon with a slash, so "file:C:/x.htm" is refused although
    // "file:/C:/x.htm" is accepted above. "files:" shows that the whole scheme must match, not
    // just its beginning.
    for (const std::string_view other : {"file:x.htm", "file:C:/x.htm", "http://a/x.htm", "files:///x"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(capped_copy(other, kMaxUrl).error(), UrlError::NotFileUrl);
    }
    // The cap counts decoded bytes: "C:abc%41" shrinks to the 6 bytes "C:abcA" and fits 6 but not
    // 5. The two backslashes put before a host count as well, so "ab" needs 4.
    EXPECT_EQ(capped_copy("file:///C:abc%41", 6).value(), "C:abcA");
    EXPECT_EQ(capped_copy("file:///C:abc%41", 5).error(), UrlError::ResultTooLong);
    EXPECT_EQ(capped_copy("file://ab", 4).value(), "\\\\ab");
    EXPECT_EQ(capped_copy("file://ab", 3).error(), UrlError::ResultTooLong);
}

// The path ends at '?' but not at '#', so a caller has to remove a fragment first. A byte that is
// not UTF-8 after decoding, as from %FF, becomes U+FFFD and no longer names the original file. The
// _or_raw form hands back the url itself where the plain form gives nullopt.
TEST(LinkFilePath, UpToTheQuery) {
    EXPECT_EQ(file_path("file:///C:/x.htm?q#f"), "C:\\x.htm");
    EXPECT_EQ(file_path("file:///C:/x.htm#f"), "C:\\x.htm#f");
    EXPECT_EQ(file_path("file:///C:/%FF.htm"), "C:\\\xEF\xBF\xBD.htm");
    EXPECT_EQ(file_path("file:/C:/x.htm"), "C:\\x.htm");
    EXPECT_EQ(file_path("file:C:/x.htm"), std::nullopt);
    EXPECT_EQ(file_path_or_raw("file:C:/x.htm"), "file:C:/x.htm");
    EXPECT_EQ(file_path_or_raw("file:///C:/x.htm"), "C:\\x.htm");
}

TEST(LinkCharset, NamesInThePagesCharset) {
    using dom::charset::EncodingId;
    struct Case {
        EncodingId charset;
        std::string_view name;
        std::optional<std::string_view> bytes;
    };
    // No value comes back when the charset cannot spell the name, and also when its spelling would
    // not differ: plain ASCII, or a page in UTF-8. In ShiftJis and Big5 the second byte of a
    // character can be 0x5C, the code of a backslash, so such bytes must not be treated as
    // separators.
    const Case cases[] = {
        {EncodingId::Windows1252, "cr\xC3\xA8me.html", "cr\xE8me.html"},
        // A byte the ported reader read as the character of its value, and the character that
        // Windows-1252 gives that byte.
        {EncodingId::Windows1252,
         "a\xC2\x96"
         "b",
         "a\x96"
         "b"},
        {EncodingId::Windows1252,
         "a\xE2\x80\x93"
         "b",
         "a\x96"
         "b"},
        {EncodingId::Windows1252, "\xE8\xA1\xA8", std::nullopt},
        {EncodingId::ShiftJis,
         "\xE8\xA1\xA8"
         "a.html",
         "\x95\x5C"
         "a.html"},
        {EncodingId::Big5, "\xE8\xA8\xB1", "\xB3\x5C"},
        {EncodingId::EucKr, "\xEB\xAA\xA8\xEB\x93\x88", "\xB8\xF0\xB5\xE2"},
        {EncodingId::ShiftJis, "plain.html", std::nullopt},
        {EncodingId::Utf8, "cr\xC3\xA8me.html", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> bytes = name_in_charset(c.charset, c.name);
        EXPECT_EQ(bytes ? std::optional<std::string_view>(*bytes) : std::nullopt, c.bytes);
    }
}

// The url of the file a page's link names in the page's charset: its names as the disk spells them,
// the rest of the url as written.
TEST(LinkCharset, UrlOfTheFileTheDiskSpellsInThePagesCharset) {
    namespace fs = std::filesystem;
    // The process id keeps runs at the same time apart. The directory is removed before use too,
    // since an aborted run may have left files under the same id.
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-url-charset-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "caf\xC3\xA9");
    // The file name holds the single byte \xE8 and so is not valid UTF-8; the test needs a file
    // system that stores names as plain bytes.
    std::ofstream(dir / "caf\xC3\xA9" / "cr\xE8me.html") << "x";
    std::ofstream(dir /
                  "\x95\x5C"
                  "a.html")
        << "x";
    std::ofstream(dir / "utf8\xC3\xA9.html") << "x";
    const std::string base = "file:///" + dir.string();
    using dom::charset::EncodingId;
    // The last name is looked up as Windows-1252 bytes without regard to case, and the url then
    // takes the disk's spelling, with \xE8 written as %E8. The directory and the query come
    // through as they were.
    EXPECT_EQ(url_in_charset(base + "/caf%C3%A9/CR\xC3\xA8ME.html?q", EncodingId::Windows1252),
              base + "/caf%C3%A9/cr%E8me.html?q");
    // Found in its own bytes, but a url cannot spell a name holding a '\\'.
    EXPECT_TRUE(file_in_charset(base + "/\xE8\xA1\xA8"
                                       "a.html",
                                EncodingId::ShiftJis)
                    .has_value());
    EXPECT_EQ(url_in_charset(base + "/\xE8\xA1\xA8"
                                    "a.html",
                             EncodingId::ShiftJis),
              std::nullopt);
    // This file exists, but under its UTF-8 bytes. Its Windows-1252 spelling is not on the disk,
    // so there is no other url to offer.
    EXPECT_EQ(url_in_charset(base + "/utf8\xC3\xA9.html", EncodingId::Windows1252), std::nullopt);
    EXPECT_EQ(url_in_charset(base + "/caf%C3%A9/cr\xC3\xA8me.html", EncodingId::Utf8), std::nullopt);
    EXPECT_EQ(url_in_charset(base + "/none\xC3\xA9.html", EncodingId::Windows1252), std::nullopt);
    fs::remove_all(dir);
}

TEST(LinkWrite, ComponentRuns) {
    constexpr std::string_view url = "ftp://u:pw@h:21/p?q#f";
    const UrlParts parts = *split_url(url);
    struct Case {
        Component first, last;
        std::string_view out;
    };
    // Separators depend on the run, not just on its parts. A run from the host writes "//" before
    // it, and a query or fragment brings its '?' or '#', yet a password or port alone comes out
    // bare. A run that stops at the user gives "ftp:" without the user.
    const std::vector<Case> cases = {
        {kScheme, kFragment, url},    {kScheme, kQuery, "ftp://u:pw@h:21/p?q"},
        {kScheme, kUser, "ftp:"},     {kHost, kPath, "//h:21/p"},
        {kPassword, kPassword, "pw"}, {kPort, kPort, "21"},
        {kQuery, kFragment, "?q#f"},  {kFragment, kFragment, "#f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        std::string out;
        write_components(out, url, parts, c.first, c.last);
        EXPECT_EQ(out, c.out);
    }
}

}  // namespace
}  // namespace folvane::link
