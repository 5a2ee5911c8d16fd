#include "init/estimate.hpp"

#include <gtest/gtest.h>

#include <string>

namespace folvane::init {
namespace {

PageCounts counts_of(std::string_view text) {
    return page_counts({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

TEST(PageCounts, CountsEachKindByItsRule) {
    struct Case {
        const char* text;
        PageCounts expected;  // pages and bytes are filled in below
    };
    const Case cases[] = {
        {"", {}},
        {"<A HREF=x>", {0, 0, 1, 0, 0, 0}},
        {"<a>", {}},
        {"<abbr title=x>", {}},
        {"<table> <TABLE/> <tables> <table\n", {0, 0, 0, 0, 0, 3}},
        {"<img src=a> <IMG\tsrc=b><imgx >", {0, 0, 0, 0, 2, 0}},
        {"<p name =x> <p aname=x>", {}},
        {"<p name=a id=b>", {0, 0, 0, 2, 0, 0}},
        {"name=a", {}},     // the first byte never opens a counted attribute
        {"x\vname=a", {}},  // a vertical tab is no white space here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PageCounts expected = c.expected;
        expected.pages = 1;
        expected.bytes = std::string_view(c.text).size();
        EXPECT_EQ(counts_of(c.text), expected);
    }
}

TEST(Estimate, RoundsEachDivisionUp) {
    EXPECT_EQ(estimate({}), 64u);
    EXPECT_EQ(estimate({1, 1, 0, 0, 0, 0}), 66u);
    EXPECT_EQ(estimate({512, 16384, 0, 0, 3, 0}), 1u + 1u + 6u + 64u);
    EXPECT_EQ(estimate({1, 16385, 511, 1, 0, 0}), 2u + 2u + 64u);
}

Pages site(std::initializer_list<std::pair<const char*, const char*>> entries) {
    Pages pages;
    for (const auto& [folder, name] : entries)
        pages.push_back({std::string("/s/") + folder + "/" + name, folder, name});
    return pages;
}

TEST(SplitSite, PacksUnitsUnderTheThreshold) {
    const Pages pages = site({{"", "index.htm"}, {"a", "1.htm"}, {"a/x", "2.htm"}, {"b", "3.htm"}});
    const std::vector<PageCounts> counts(pages.size(), PageCounts{1, 100, 0, 0, 0, 0});
    const std::vector<PageCounts> entries(pages.size(), PageCounts{0, 50, 1, 0, 0, 0});

    // Within the threshold every unit joins the first part.
    auto one = split_site(pages, counts, entries, {}, kDefaultThreshold);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].pages, (std::vector<size_t>{0, 1, 2, 3}));
    EXPECT_EQ(one[0].labels, (std::vector<std::string>{"a/", "b/"}));

    // With a threshold of 1 every unit opens a part; folder a is split by its subfolder.
    auto many = split_site(pages, counts, entries, {}, 1);
    ASSERT_EQ(many.size(), 4u);
    EXPECT_EQ(many[0].pages, (std::vector<size_t>{0}));
    EXPECT_EQ(many[1].labels, (std::vector<std::string>{"a/ (its own pages)"}));
    EXPECT_EQ(many[1].prefixes, (std::vector<std::string>{"a/1.htm"}));
    EXPECT_EQ(many[2].labels, (std::vector<std::string>{"a/x/"}));
    EXPECT_EQ(many[3].labels, (std::vector<std::string>{"b/"}));
    EXPECT_FALSE(many[1].cut_by_tables);
}

TEST(SplitSite, TablesOpenAPartOfTheirOwn) {
    const Pages pages = site({{"", "index.htm"}, {"a", "1.htm"}, {"b", "2.htm"}});
    const std::vector<PageCounts> counts = {PageCounts{1, 10, 0, 0, 0, 0}, PageCounts{1, 10, 0, 0, 0, 40000},
                                            PageCounts{1, 10, 0, 0, 0, 30000}};
    const std::vector<PageCounts> entries(pages.size(), PageCounts{});
    auto parts = split_site(pages, counts, entries, {}, kDefaultThreshold);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_TRUE(parts[1].cut_by_tables);
    EXPECT_EQ(parts[1].pages, (std::vector<size_t>{2}));
}

// A file that two pages are (a symbolic link beside the page it leads to) is one page of a
// document: a part counts it once, and each part that holds one of its pages counts it.
TEST(SplitSite, APartCountsEachFileOnce) {
    const Pages pages = site({{"", "index.htm"}, {"a", "1.htm"}, {"a", "2.htm"}, {"b", "1.htm"}});
    const std::vector<PageCounts> counts(pages.size(), PageCounts{1, 100, 0, 0, 0, 0});
    const std::vector<PageCounts> entries(pages.size(), PageCounts{});
    const std::vector<size_t> files = {0, 1, 1, 1};  // a/2.htm and b/1.htm lead to a/1.htm

    auto one = split_site(pages, counts, entries, {}, kDefaultThreshold, files);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].files, 2u);
    EXPECT_EQ(one[0].counts, (PageCounts{2, 200, 0, 0, 0, 0}));

    auto many = split_site(pages, counts, entries, {}, 1, files);
    ASSERT_EQ(many.size(), 3u);
    EXPECT_EQ(many[1].pages, (std::vector<size_t>{1, 2}));
    EXPECT_EQ(many[1].files, 1u);
    EXPECT_EQ(many[1].counts, (PageCounts{1, 100, 0, 0, 0, 0} + kStartPageCounts));
    EXPECT_EQ(many[2].files, 1u);
    EXPECT_EQ(part_summaries(many, std::vector<std::string>(3), "s", {})[1].pages, 1u);
}

// A part the legacy engine's tables cannot hold is cut by folders, else by the pages of its one
// folder, each unit in the piece its middle byte falls in; every page of it is in exactly one
// piece, the root folder's own pages in the first.
TEST(SplitPart, CutsByFoldersElseByPagesAndKeepsEveryPage) {
    const Pages pages = site({{"", "index.htm"},
                              {"a", "1.htm"},
                              {"a/x", "2.htm"},
                              {"b", "3.htm"},
                              {"c", "4.htm"},
                              {"c", "5.htm"},
                              {"c", "6.htm"}});
    const std::vector<PageCounts> counts(pages.size(), PageCounts{1, 100, 0, 0, 0, 0});
    const std::vector<PageCounts> entries(pages.size(), PageCounts{0, 50, 1, 0, 0, 0});
    struct Case {
        const char* name;
        std::vector<size_t> part_pages;
        size_t part;
        size_t pieces;
        std::vector<std::vector<size_t>> expected;
        std::vector<std::string> second_prefixes;
    };
    const std::vector<Case> cases = {
        {"the root's pages stay in the first", {0, 1, 2, 3}, 0, 2, {{0, 1}, {2, 3}}, {"a/x/", "b/"}},
        {"as many pieces as asked", {1, 2, 3, 4, 5, 6}, 1, 3, {{1, 2}, {3}, {4, 5, 6}}, {"b/"}},
        {"one folder, by its pages", {4, 5, 6}, 1, 2, {{4}, {5, 6}}, {"c/5.htm", "c/6.htm"}},
        {"folders within folders", {1, 2}, 1, 2, {{1}, {2}}, {"a/x/"}},
        {"one page cannot be cut", {3}, 1, 2, {}, {}},
        {"the root's pages alone cannot be cut", {0}, 0, 2, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SitePart> parts(2);
        parts[c.part].pages = c.part_pages;
        const std::vector<SitePart> cut = split_part(parts, c.part, pages, counts, entries, {}, c.pieces);
        std::vector<std::vector<size_t>> got;
        for (const SitePart& p : cut) got.push_back(p.pages);
        EXPECT_EQ(got, c.expected);
        if (cut.size() >= 2) {
            EXPECT_EQ(cut[1].prefixes, c.second_prefixes);
        }
    }
}

TEST(PartSpecifications, PrefixesOfTheOtherParts) {
    const Pages pages = site({{"", "about.htm"}, {"", "index.htm"}, {"doc s", "a.htm"}, {"z", "about.html"}});
    std::vector<SitePart> parts(3);
    parts[0].pages = {0, 1};
    parts[1].prefixes = {"doc s/"};
    parts[1].pages = {2};
    parts[2].prefixes = {"z/"};
    parts[2].pages = {3};
    const std::vector<std::string> docs = {"n.pdb", "n_part_2.pdb", "n_part_3.pdb"};
    EXPECT_EQ(part_specifications(0, parts, docs, pages),
              (std::vector<ixl::ExternalDocument>{
                  {"doc s/", "n_part_2.pdb"}, {"doc%20s/", "n_part_2.pdb"}, {"z/", "n_part_3.pdb"}}));
    // A page's name loses its last character (so that .htm also names .html), unless a page of a
    // part other than the named one starts with what is left.
    parts[2].pages = {3};
    const Pages other = site({{"", "about.htm"}, {"", "index.htm"}, {"doc s", "a.htm"}, {"", "about.html"}});
    const auto third = part_specifications(2, parts, docs, other);
    ASSERT_EQ(third.size(), 4u);
    EXPECT_EQ(third[2], (ixl::ExternalDocument{"about.htm", "n.pdb"}));
    EXPECT_EQ(third[3], (ixl::ExternalDocument{"index.ht", "n.pdb"}));
    EXPECT_FALSE(percent_form("a~b"));
    EXPECT_EQ(percent_form("caf\xC3\xA9"), "caf%C3%A9");
}

}  // namespace
}  // namespace folvane::init
