#include "crawl/identity.hpp"

#include <gtest/gtest.h>

#include "base/run_state.hpp"
#include "site_fixture.hpp"

namespace folvane::crawl {
namespace {

TEST(PageIdentity, SamePageHoweverWritten) {
    EXPECT_EQ(page_identity("a.htm"), page_identity(".\\A.HTM"));
    EXPECT_EQ(page_identity("x/../y.htm"), page_identity("y.htm"));
    EXPECT_EQ(page_identity("C:\\..\\a.htm"), "c:/a.htm");
    EXPECT_EQ(page_identity("C:\\Site\\Docs\\..\\Index.HTM"), "c:/site/index.htm");
    EXPECT_EQ(page_identity("c:/site/index.htm"), "c:/site/index.htm");
    // Full Unicode lower case; a name that is not UTF-8 lowers its ASCII letters only and keeps
    // its other bytes, so that two such pages stay two.
    EXPECT_EQ(page_identity("/Été/ΣΟΦΊΑ.HTM"), "/été/σοφία.htm");
    EXPECT_EQ(page_identity("/A\xFF.htm"), "/a\xFF.htm");
    EXPECT_NE(page_identity("/a\xFF.htm"), page_identity("/a\xFE.htm"));
}

TEST(ResolveOnDisk, FindsTheDiskFormOfEachName) {
    testing::TempSite site;
    const std::string logo = site.write("images/logo.gif", "GIF89a");
    const auto found = resolve_on_disk(site.path("Images/Logo.GIF"));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, logo);
    const auto bytes = read_page_bytes(site.path("IMAGES/LOGO.gif"));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 6u);
    // As written: no listing needed, the absolute form comes back.
    EXPECT_EQ(resolve_on_disk(logo), logo);
}

TEST(ResolveOnDisk, FirstInByteOrderWinsInACaseSensitiveFolder) {
    testing::TempSite site;
    site.write("page.htm", "lower");
    const std::string upper = site.write("Page.htm", "upper");
    EXPECT_EQ(resolve_on_disk(site.path("PAGE.HTM")), upper);
}

TEST(ResolveOnDisk, MissingNameGivesNothingAndTheFirstErrorStands) {
    testing::TempSite site;
    EXPECT_FALSE(resolve_on_disk(site.path("nowhere/a.htm")));
    const auto bytes = read_page_bytes(site.path("nowhere/a.htm"));
    ASSERT_FALSE(bytes);
    EXPECT_TRUE(bytes.error().not_found());
}

TEST(ResolveOnDisk, ListingIsKeptForTheThread) {
    const base::RunState run;  // a thread keeps its listings for its run
    testing::TempSite site;
    site.write("a.htm", "a");
    EXPECT_FALSE(resolve_on_disk(site.path("B.HTM")));
    const std::string b = site.write("b.htm", "b");
    // The folder was listed before b.htm existed: the fallback of this thread does not see it.
    EXPECT_FALSE(resolve_on_disk(site.path("B.HTM")));
    EXPECT_FALSE(read_page_bytes(site.path("B.HTM")));
    EXPECT_TRUE(read_page_bytes(b));
}

TEST(ReadPageBytes, AFolderFailsWithoutLookup) {
    testing::TempSite site;
    site.write("sub/a.htm", "a");
    const auto bytes = read_page_bytes(site.path("sub"));
    ASSERT_FALSE(bytes);
    EXPECT_FALSE(bytes.error().not_found());
}

}  // namespace
}  // namespace folvane::crawl
