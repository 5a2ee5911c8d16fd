#include "init/estimate.hpp"

#include <gtest/gtest.h>

#include <string>

#include "init/run.hpp"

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

// What was read of each page: the same counts and entry for every page, each page its own file.
std::vector<SitePage> read_alike(size_t n, PageCounts counts, PageCounts entry = {}) {
    std::vector<SitePage> out(n);
    for (size_t k = 0; k < n; ++k) out[k] = {"", counts, entry, k, {}, {}};
    return out;
}

std::vector<std::string> texts(const std::vector<Prefix>& prefixes) {
    std::vector<std::string> out;
    for (const Prefix& p : prefixes) out.push_back(p.text);
    return out;
}

std::vector<std::string> labels_of(const std::vector<SitePart>& parts, const Pages& pages, size_t k) {
    return part_summaries(parts, pages, "s")[k].labels;
}

TEST(SplitSite, PacksUnitsUnderTheThreshold) {
    const Pages pages = site({{"", "index.htm"}, {"a", "1.htm"}, {"a/x", "2.htm"}, {"b", "3.htm"}});
    const std::vector<SitePage> read = read_alike(pages.size(), {1, 100, 0, 0, 0, 0}, {0, 50, 1, 0, 0, 0});

    // Within the threshold every unit joins the first part.
    auto one = split_site({pages, read}, {}, kDefaultThreshold);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].pages, (std::vector<size_t>{0, 1, 2, 3}));
    EXPECT_EQ(labels_of(one, pages, 0), (std::vector<std::string>{"s (root folder)", "a/", "b/"}));

    // With a threshold of 1 every unit opens a part; folder a is split by its subfolder.
    auto many = split_site({pages, read}, {}, 1);
    ASSERT_EQ(many.size(), 4u);
    EXPECT_EQ(many[0].pages, (std::vector<size_t>{0}));
    EXPECT_EQ(labels_of(many, pages, 1), (std::vector<std::string>{"a/ (its own pages)"}));
    EXPECT_EQ(texts(many[1].prefixes), (std::vector<std::string>{"a/1.htm"}));
    EXPECT_EQ(labels_of(many, pages, 2), (std::vector<std::string>{"a/x/"}));
    EXPECT_EQ(labels_of(many, pages, 3), (std::vector<std::string>{"b/"}));
    EXPECT_FALSE(many[1].cut_by_tables);
}

// The site's own folder, too large for one part, is cut by its pages, the start page in the first
// part; a subfolder is cut by its subfolders, as far as it has any.
TEST(SplitSite, TheSitesOwnFolderIsCutByItsPages) {
    const Pages pages = site({{"", "a.htm"},
                              {"", "b.htm"},
                              {"", "index.htm"},
                              {"", "z.htm"},
                              {"d", "1.htm"},
                              {"d", "2.htm"},
                              {"d", "3.htm"}});
    // Each page 125 records: a threshold of 150 holds one a part.
    const std::vector<SitePage> read = read_alike(pages.size(), {1, 16384 * 60, 0, 0, 0, 0});
    const auto parts = split_site({pages, read}, {}, 150, 2);
    std::vector<std::vector<size_t>> got;
    for (const SitePart& p : parts) got.push_back(p.pages);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().front(), 2u);  // the start page
    std::vector<size_t> all;
    for (const auto& g : got) all.insert(all.end(), g.begin(), g.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6}));
    for (size_t k = 0; k + 1 < parts.size(); ++k)
        EXPECT_LE(estimate(parts[k].counts), 150u) << testing::PrintToString(parts[k].pages);
    EXPECT_EQ(parts.size(), 5u);
    // The first part names the root folder once, by the pages it holds of it.
    EXPECT_EQ(labels_of(parts, pages, 0), (std::vector<std::string>{"s (root folder: 1 of its pages)"}));
    EXPECT_EQ(labels_of(parts, pages, 1), (std::vector<std::string>{"s (root folder: 1 of its pages)"}));
    EXPECT_EQ(labels_of(parts, pages, parts.size() - 1), (std::vector<std::string>{"d/"}));
}

TEST(SplitSite, TablesOpenAPartOfTheirOwn) {
    const Pages pages = site({{"", "index.htm"}, {"a", "1.htm"}, {"b", "2.htm"}});
    std::vector<SitePage> read = read_alike(pages.size(), {1, 10, 0, 0, 0, 0});
    read[1].counts.tables = 40000;
    read[2].counts.tables = 30000;
    auto parts = split_site({pages, read}, {}, kDefaultThreshold);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_TRUE(parts[1].cut_by_tables);
    EXPECT_EQ(parts[1].pages, (std::vector<size_t>{2}));
}

// A file that two pages are (a symbolic link beside the page it leads to) is one page of a
// document: a part counts it once, and each part that holds one of its pages counts it.
TEST(SplitSite, APartCountsEachFileOnce) {
    const Pages pages = site({{"", "index.htm"}, {"a", "1.htm"}, {"a", "2.htm"}, {"b", "1.htm"}});
    std::vector<SitePage> read = read_alike(pages.size(), {1, 100, 0, 0, 0, 0});
    read[2].file = read[3].file = 1;  // a/2.htm and b/1.htm lead to a/1.htm

    auto one = split_site({pages, read}, {}, kDefaultThreshold);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].files, 2u);
    EXPECT_EQ(one[0].counts, (PageCounts{2, 200, 0, 0, 0, 0}));

    // A unit whose files the part holds already adds nothing to its document, and joins it.
    auto many = split_site({pages, read}, {}, 1);
    ASSERT_EQ(many.size(), 2u);
    EXPECT_EQ(many[1].pages, (std::vector<size_t>{1, 2, 3}));
    EXPECT_EQ(many[1].files, 1u);
    EXPECT_EQ(many[1].counts, (PageCounts{1, 100, 0, 0, 0, 0} + kStartPageCounts));
    EXPECT_EQ(part_summaries(many, pages, "s")[1].pages, 1u);
}

// A part the legacy engine's tables cannot hold is cut by folders, else by the pages of its one
// folder (the site's own folder too, but for its start page), each unit in the piece its middle
// byte falls in; every page of it is in exactly one piece, the start page in the first.
TEST(SplitPart, CutsByFoldersElseByPagesAndKeepsEveryPage) {
    const Pages pages = site({{"", "index.htm"},
                              {"a", "1.htm"},
                              {"a/x", "2.htm"},
                              {"b", "3.htm"},
                              {"c", "4.htm"},
                              {"c", "5.htm"},
                              {"c", "6.htm"},
                              {"", "p.htm"},
                              {"", "q.htm"}});
    const std::vector<SitePage> read = read_alike(pages.size(), {1, 100, 0, 0, 0, 0}, {0, 50, 1, 0, 0, 0});
    struct Case {
        const char* name;
        std::vector<size_t> part_pages;
        std::vector<std::string> prefixes;
        size_t part;
        size_t pieces;
        std::vector<std::vector<size_t>> expected;
        std::vector<std::string> second_prefixes;
    };
    const std::vector<Case> cases = {
        {"the root's pages stay in the first",
         {0, 1, 2, 3},
         {"a/", "b/"},
         0,
         2,
         {{0, 1}, {2, 3}},
         {"a/x/", "b/"}},
        {"as many pieces as asked",
         {1, 2, 3, 4, 5, 6},
         {"a/", "b/", "c/"},
         1,
         3,
         {{1, 2}, {3}, {4, 5, 6}},
         {"b/"}},
        {"one folder, by its pages", {4, 5, 6}, {"c/"}, 1, 2, {{4}, {5, 6}}, {"c/5.htm", "c/6.htm"}},
        {"folders within folders", {1, 2}, {"a/"}, 1, 2, {{1}, {2}}, {"a/x/"}},
        {"one page cannot be cut", {3}, {"b/"}, 1, 2, {}, {}},
        {"the root's pages alone cannot be cut", {0}, {}, 0, 2, {}, {}},
        {"the site's own folder, by its pages but for the start page",
         {0, 7, 8},
         {},
         0,
         2,
         {{0}, {7, 8}},
         {"p.htm", "q.htm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SitePart> parts(2);
        parts[c.part].pages = c.part_pages;
        for (const std::string& prefix : c.prefixes) parts[c.part].prefixes.push_back({prefix, std::nullopt});
        const std::vector<SitePart> cut = split_part(parts, c.part, {pages, read}, {}, c.pieces, 0);
        std::vector<std::vector<size_t>> got;
        for (const SitePart& p : cut) got.push_back(p.pages);
        EXPECT_EQ(got, c.expected);
        if (cut.size() >= 2) {
            EXPECT_EQ(texts(cut[1].prefixes), c.second_prefixes);
        }
    }
}

// Pages set apart from their part: a folder held whole that holds one is cut into what it holds, so
// that no two parts' prefixes name the same page.
TEST(MovePages, AFolderHoldingAMovedPageIsNamedByWhatItKeeps) {
    const Pages pages =
        site({{"", "index.htm"}, {"a", "1.htm"}, {"a", "2.htm"}, {"a/x", "3.htm"}, {"b", "4.htm"}});
    const std::vector<SitePage> read = read_alike(pages.size(), {1, 100, 0, 0, 0, 0});
    SitePart part;
    part.pages = {1, 2, 3, 4};
    part.prefixes = {{"a/", std::nullopt}, {"b/", std::nullopt}};
    const std::vector<size_t> moved = {2};
    const auto split = move_pages(part, moved, {pages, read}, kStartPageCounts);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->first.pages, (std::vector<size_t>{1, 3, 4}));
    EXPECT_EQ(texts(split->first.prefixes), (std::vector<std::string>{"a/1.htm", "a/x/", "b/"}));
    EXPECT_EQ(split->second.pages, (std::vector<size_t>{2}));
    EXPECT_EQ(texts(split->second.prefixes), (std::vector<std::string>{"a/2.htm"}));
    // Nothing to set apart, or nothing left: no move.
    EXPECT_FALSE(move_pages(part, std::vector<size_t>{0}, {pages, read}, kStartPageCounts));
    EXPECT_FALSE(move_pages(part, std::vector<size_t>{1, 2, 3, 4}, {pages, read}, kStartPageCounts));
}

// How the parts name one another, with the part of each page as init's plan gives it.
PartNames names_of(const std::vector<SitePart>& parts, const Pages& pages) {
    Parts p;
    p.parts = parts;
    return PartNames(parts, pages, p.part_of(pages.size()));
}

TEST(PartSpecifications, PrefixesOfTheOtherParts) {
    const Pages pages = site({{"", "about.htm"}, {"", "index.htm"}, {"doc s", "a.htm"}, {"z", "about.html"}});
    std::vector<SitePart> parts(3);
    parts[0].pages = {0, 1};
    parts[1].prefixes = {{"doc s/", std::nullopt}};
    parts[1].pages = {2};
    parts[2].prefixes = {{"z/", std::nullopt}};
    parts[2].pages = {3};
    const std::vector<std::string> docs = {"n.pdb", "n_part_2.pdb", "n_part_3.pdb"};
    for (size_t k = 0; k < parts.size(); ++k) parts[k].name = docs[k];
    EXPECT_EQ(names_of(parts, pages).specifications(0),
              (std::vector<ixl::ExternalDocument>{
                  {"doc s/", "n_part_2.pdb"}, {"doc%20s/", "n_part_2.pdb"}, {"z/", "n_part_3.pdb"}}));
    // A page's name loses its last character (so that .htm also names .html), unless a page of a
    // part other than the named one starts with what is left.
    const Pages other = site({{"", "about.htm"}, {"", "index.htm"}, {"doc s", "a.htm"}, {"", "about.html"}});
    const auto third = names_of(parts, other).specifications(2);
    ASSERT_EQ(third.size(), 4u);
    EXPECT_EQ(third[2], (ixl::ExternalDocument{"about.htm", "n.pdb"}));
    EXPECT_EQ(third[3], (ixl::ExternalDocument{"index.ht", "n.pdb"}));
    EXPECT_FALSE(percent_form("a~b"));
    EXPECT_EQ(percent_form("caf\xC3\xA9"), "caf%C3%A9");
}

// A page named by its own place is named only by the parts whose pages link to it: a folder cut
// into many parts does not make each name every page of the others.
TEST(PartSpecifications, APageIsNamedWhereItIsLinked) {
    const Pages pages = site({{"", "index.htm"}, {"d", "1.htm"}, {"d", "2.htm"}, {"d", "3.htm"}});
    std::vector<SitePart> parts(3);
    parts[0].pages = {0};
    parts[1].pages = {1};
    parts[1].prefixes = {{"d/1.htm", 1}};
    parts[2].pages = {2, 3};
    parts[2].prefixes = {{"d/2.htm", 2}, {"d/3.htm", 3}};
    const std::vector<std::string> docs = {"n", "n_part_2", "n_part_3"};
    for (size_t k = 0; k < parts.size(); ++k) parts[k].name = docs[k];
    const PartNames names = names_of(parts, pages);
    const std::vector<size_t> linked = {3};
    EXPECT_EQ(names.specifications(1, &linked), (std::vector<ixl::ExternalDocument>{{"d/3.ht", "n_part_3"}}));
    const std::vector<size_t> none;
    EXPECT_EQ(names.specifications(1, &none), (std::vector<ixl::ExternalDocument>{}));
    EXPECT_EQ(names.specifications(1).size(), 3u);
}

}  // namespace
}  // namespace folvane::init
