/*
 * Checks how external link targets are collected, numbered and looked up. Targets are added to a
 * spec's table as a page key with an optional anchor; number_targets then gives out the numbers
 * and fills the page and spec groups, and lookups find nothing until it has run.
 */
#include "css_engine/targets.hpp"

#include <gtest/gtest.h>

namespace folvane::css_engine::targets {
namespace {

ExternalTargets with_specs(size_t n) {
    ExternalTargets t;
    t.specs.resize(n);
    return t;
}

TEST(Targets, PagesBeforeTheirAnchorsFromTheLastPage) {
    ExternalTargets t = with_specs(1);
    EXPECT_FALSE(add_target(t, 0, "A.htm", ""));
    EXPECT_FALSE(add_target(t, 0, "B.htm", ""));
    EXPECT_FALSE(add_target(t, 0, "b.HTM", "x"));
    // Page keys match whatever their case, so the third add put its anchor under B.htm.
    EXPECT_EQ(find_target(t, 0, "a.htm", ""), (FindAnswer{FindTag::NotFound, 0}));  // not numbered yet
    EXPECT_EQ(number_targets(t, 0), 0U);
    ASSERT_EQ(t.tables[0].pages.size(), 2U);
    EXPECT_EQ(t.tables[0].pages[1].key, "B.htm");  // the letters of the first
    EXPECT_EQ(t.tables[0].pages[1].number, 1);
    EXPECT_EQ((*t.tables[0].pages[1].anchors)[0].number, 2);
    EXPECT_EQ(t.tables[0].pages[0].number, 3);
    ASSERT_EQ(t.page_groups.size(), 2U);
    EXPECT_EQ(t.page_groups[0].targets, 2U);
    EXPECT_EQ(t.page_groups[1].targets, 1U);
    ASSERT_EQ(t.spec_groups.size(), 1U);
    EXPECT_EQ(t.spec_groups[0].page_groups, 2U);
    EXPECT_EQ(t.spec_groups[0].targets, 3U);
    // Numbers count from 1 but answers from 0: A.htm has number 3 and is found as 2.
    EXPECT_EQ(find_target(t, 0, "A.HTM", ""), (FindAnswer{FindTag::Found, 2}));
    EXPECT_EQ(find_target(t, 0, "b.htm", "X"),
              (FindAnswer{FindTag::NotFound, 0}));  // anchors keep their case
}

TEST(Targets, APageNamedOnlyThroughAnchorsIsNoTarget) {
    ExternalTargets t = with_specs(1);
    add_target(t, 0, "p.htm", "one");
    number_targets(t, 0);
    EXPECT_EQ(t.tables[0].pages[0].number, kNotTarget);
    EXPECT_EQ(find_target(t, 0, "p.htm", ""), (FindAnswer{FindTag::NotFound, 0}));
    // The page takes no number, so its anchor gets the first.
    EXPECT_EQ(find_target(t, 0, "p.htm", "one"), (FindAnswer{FindTag::Found, 0}));
}

TEST(Targets, KeyLengthsAndIndices) {
    ExternalTargets t = with_specs(1);
    EXPECT_FALSE(add_target(t, 0, std::string(512, 'k'), ""));
    // 512 characters is the longest key, for pages and anchors alike.
    EXPECT_EQ(add_target(t, 0, std::string(513, 'k'), ""), -1);
    EXPECT_EQ(add_target(t, 0, "p", std::string(513, 'f')), -1);
    // With one spec, index 1 is out of range, and each function reports that with a value of its
    // own.
    EXPECT_EQ(add_target(t, 1, "p", ""), kUnnumbered);
    EXPECT_EQ(number_targets(t, 1), 1U);
    EXPECT_EQ(find_target(t, 1, "p", ""), (FindAnswer{FindTag::Failure, 0x80000000U}));
    EXPECT_EQ(find_target(t, 0, std::string(513, 'k'), ""), (FindAnswer{FindTag::Failure, 0xFFFFFFFFU}));
}

}  // namespace
}  // namespace folvane::css_engine::targets
