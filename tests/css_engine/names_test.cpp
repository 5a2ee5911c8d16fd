/*
 * Checks how addresses become keys in the name table, how links and anchors are tied to those
 * names, and which followed links the filter lets through. The tests share no state: each makes
 * its own builder and sets the page fields by hand where a page has to be open or numbered. Links
 * to one key meet in one name entry, which counts them and holds the head of their chain, while
 * the newest link waits in open_link. The filter tests go from single patterns to the exclude and
 * include lists together.
 */
#include <gtest/gtest.h>

#include <utility>

#include "css_engine/builder.hpp"

namespace folvane::css_engine::builder {
namespace {

TEST(Names, FileKeysFoldCaseAndSeparatorsOtherUrlsKeepThem) {
    EXPECT_EQ(*key_of("FILE:///C:\\Docs\\A B.htm"), "file:///c%3a/docs/a%20b.htm");
    EXPECT_EQ(*key_of("file:///c:/docs/a b.htm"), *key_of("FILE:///C:\\DOCS\\A B.HTM"));
    // Outside file addresses case is kept even in the host, so these two stay separate names.
    EXPECT_NE(*key_of("http://A/x"), *key_of("http://a/x"));
    EXPECT_EQ(key_of("file:///" + std::string(3000, 'a')).error(), BuildError::TooLong);
}

TEST(Names, AddingAKnownKeyLeavesTheStoreAsItWas) {
    Builder b = make_builder();
    EXPECT_EQ(name_key(b, "file:///a.htm", {}).status, 0);
    const size_t store = b.strings.size();
    const NameKey again = name_key(b, "FILE:///A.htm", {});
    // A known key gives a non-zero status together with a usable index, so callers have to look at
    // added_or_found before they treat the status as a failure.
    EXPECT_EQ(again.status, std::to_underlying(BuildError::NameKnown));
    EXPECT_TRUE(again.added_or_found);
    EXPECT_EQ(again.index, 0U);
    EXPECT_EQ(b.strings.size(), store);
}

TEST(Names, LinksCountOnTheirTargetAndChain) {
    Builder b = make_builder();
    b.page_number = 4;
    b.page_depth = 2;
    ASSERT_TRUE(link(b, "file:///b.htm", true, "", std::nullopt));
    close_page(b);
    b.page_number = 5;
    ASSERT_TRUE(link(b, "file:///B.htm", false, "p3", std::nullopt));
    const NameEntry& e = b.name_entries[0];
    // Depth is the linking page's depth plus one, 2 + 1. Depth and referrer come from the first
    // link and are not changed by the one from page 5.
    EXPECT_EQ(e.depth, 3U);
    EXPECT_EQ(e.referrer, 4U);
    EXPECT_EQ(e.link_count, 2U);
    // The chain runs from newest to oldest by byte offset: the entry points at the second record,
    // whose next is 0, the offset of the first.
    EXPECT_EQ(e.first_link, kLinkRecordSize);
    EXPECT_EQ(b.open_link.next, 0U);
    EXPECT_NE(b.open_link.fragment, kNone);
}

TEST(Names, ExternalLinksNameTheirSpecification) {
    Builder b = make_builder();
    ASSERT_TRUE(link(b, "doc.htm#p3", false, "ignored", 26U));
    ASSERT_EQ(b.names.size(), 1U);
    // The specification number is written as eight hex digits, 26 being 0x1A. The fragment inside
    // the address wins over the one passed as an argument.
    EXPECT_EQ(b.names[0], "X0000001A:doc.htm");
    EXPECT_EQ(b.name_entries[0].flags, kNameExternal);
    EXPECT_EQ(b.name_entries[0].target, 26U);
    const uint32_t f = b.open_link.fragment;
    // The fragment's text begins two bytes after its position in the string store.
    EXPECT_EQ(std::string(b.strings.begin() + f + 2, b.strings.begin() + f + 4), "p3");
}

TEST(Names, AnEmptyUrlLinksTheOpenPage) {
    Builder b = make_builder();
    EXPECT_EQ(link(b, "", false, "top", std::nullopt), std::unexpected(BuildError::NotEstablished));
    ASSERT_EQ(name_key(b, "file:///a.htm", {}).status, 0);
    b.opened_page = 0;
    b.open_page_record = 0;
    EXPECT_TRUE(link(b, "", false, "top", std::nullopt));
    EXPECT_EQ(b.name_entries[0].link_count, 1U);
}

TEST(Names, FollowedLinksPassTheFilter) {
    Builder b = make_builder();
    // The include list rescues what the exclude list catches: both http addresses match the
    // exclusion, but the one under /docs/ is let through. The file address matches no exclusion.
    b.exclude = {"RE::https?://.*"};
    b.include = {"WC::*/docs/*"};
    ASSERT_TRUE(link(b, "http://x/a.htm", true, "", std::nullopt));
    ASSERT_TRUE(link(b, "http://x/docs/a.htm", true, "", std::nullopt));
    ASSERT_TRUE(link(b, "file:///a.htm", true, "", std::nullopt));
    ASSERT_TRUE(link(b, "http://y/", false, "", std::nullopt));
    EXPECT_EQ(b.name_entries[0].flags, kNameExcluded);
    EXPECT_EQ(b.name_entries[1].flags, 0);
    EXPECT_EQ(b.name_entries[2].flags, 0);
    EXPECT_EQ(b.name_entries[3].flags, 0);  // not followed: not filtered
}

TEST(Anchors, OnePerNameAndPage) {
    Builder b = make_builder();
    EXPECT_EQ(add_anchor_name(b, "x").status, std::to_underlying(BuildError::NoPageOpen));
    b.open_page_record = 0;
    EXPECT_EQ(add_anchor_name(b, "x").status, 0);
    b.text = {'a'};
    const size_t store = b.strings.size();
    const AnchorAnswer again = add_anchor_name(b, "x");
    EXPECT_EQ(again.status, kAnchorKnown);
    EXPECT_EQ(b.strings.size(), store);
    EXPECT_EQ(add_anchor_name(b, "X").place, 1U);
    // The repeated "x" keeps its first position, 0, although text has been added since. "X"
    // differs by case, so it is a new anchor, placed after the one byte of text.
    EXPECT_EQ(b.anchor_tables[0].positions, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(b.anchors_on_page, 2U);
}

struct Wild {
    std::string_view pattern;
    std::string_view url;
    bool matched;
};

TEST(Filter, Patterns) {
    css::pcre::CompileCache cache;
    // The middle field C asks for exact case; left empty, case is folded. Wildcards may match
    // anywhere in the address, so a?c is found in xxabcxx. In ab*ab the two parts may not overlap,
    // which is why "aba" fails. Unknown kinds and empty patterns match nothing and are not errors.
    const Wild cases[] = {
        {"WC:C:*.GIF", "a/b.gif", false},
        {"WC::*.GIF", "a/b.gif", true},
        {"WC::a?c", "abc", true},
        {"WC::a?c", "xxabcxx", true},
        {"WC::a?c", "ac", false},
        {"WC::ab*ab", "abab", true},
        {"WC::ab*ab", "aba", false},
        {"WC::*", "x", true},
        {"ZZ:x", "x", false},
        {"WC:", "x", false},
        {"WC::", "x", false},
        {"wc::*.gif", "a.gif.htm", true},
        {"RE::h.tp", "see http", true},
        {"re:c:HTTP", "http", false},
        {"RE::x", "y", false},
    };
    for (const Wild& c : cases) {
        SCOPED_TRACE(c.pattern);
        auto a = filter_link_pattern(c.pattern, c.url, cache);
        ASSERT_TRUE(a);
        EXPECT_EQ(*a == PatternAnswer::Matched, c.matched);
    }
    EXPECT_EQ(filter_link_pattern("RE", "x", cache).error(), BuildError::NotEstablished);
    EXPECT_EQ(filter_link_pattern("WC::x", "", cache).error(), BuildError::NotEstablished);
    EXPECT_EQ(filter_link_pattern("RE::(a|b)", "a", cache).error(), BuildError::PatternOutsideSubset);
}

TEST(Filter, ManyStarsStayLinear) {
    // A matcher that went back to every earlier star would try a huge number of splits before
    // finding that there is no b. No time is measured, so such a slowdown would show only as a
    // test that does not end.
    const std::string url(200000, 'a');
    EXPECT_FALSE(match_wildcard("*a*a*a*a*a*a*a*a*b", false, url));
    EXPECT_TRUE(match_wildcard("*a*a*a*a*", false, url));
}

TEST(Filter, ListAnswers) {
    Builder b = make_builder();
    b.include = {"WC::*"};
    // Without an exclude list the include list is not consulted, even if it would match.
    EXPECT_EQ(*filter_link(b, "x"), FilterAnswer::NoPatterns);
    b.exclude = {"ZZ:x"};
    EXPECT_EQ(*filter_link(b, "x"), FilterAnswer::NotExcluded);
    b.exclude = {"WC::x"};
    EXPECT_EQ(*filter_link(b, "x"), FilterAnswer::NotExcluded);
    b.include.clear();
    EXPECT_EQ(*filter_link(b, "x"), FilterAnswer::Excluded);
}

}  // namespace
}  // namespace folvane::css_engine::builder
