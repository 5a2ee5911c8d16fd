// init on sites where a page the legacy engine cannot lay out is set apart in a part the css engine
// converts: every link to it, however it is spelled, reaches it, no link to another page does, and
// the printed command writes every page once.
#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "program/program_run.hpp"

namespace folvane {
namespace {

using test::Outcome;
using test::run_main;
using test::run_printed_command;
using test::written_pages;

// A page the css engine converts alone and whose one cell is wider than the legacy engine's offsets
// within a table hold.
std::string apart_page(const std::string& links = "") {
    return "<title>W</title><p>" + links + "\n<table><tr><td>" + std::string(70000, 'x') +
           "<tr><td>b</table>";
}

// A start page the css engine refuses (a form element), linking to each of `links`.
std::string refusing_start(const std::vector<std::string>& links) {
    std::string page = "<title>Home</title><form><input></form><p>";
    for (const std::string& link : links) page += "<a href=\"" + link + "\">" + link + "</a> ";
    return page;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// init, then the command it printed: every page of the site, the contents page and each later
// part's start page written once, and as many pages linked nowhere between the parts (L0303) as
// init's report says.
void expect_every_page_once(const test::Folder& site, size_t site_pages, size_t linked_nowhere = 0) {
    const Outcome init = run_main({"init", site.path("index.htm"), "--name", "s", "--force"});
    ASSERT_EQ(init.status, 0) << init.err << init.out;
    EXPECT_EQ(init.out.find("left out of"), std::string::npos) << init.out;
    const std::optional<Outcome> converted = run_printed_command(init.out);
    ASSERT_TRUE(converted) << init.out;
    ASSERT_EQ(converted->status, 0) << converted->err;
    const std::vector<int> pages = written_pages(converted->out);
    ASSERT_GE(pages.size(), 2u) << converted->out;
    const int written = std::accumulate(pages.begin(), pages.end(), 0);
    EXPECT_EQ(written, static_cast<int>(site_pages) + 1 + static_cast<int>(pages.size()) - 1)
        << converted->out << init.out;
    EXPECT_EQ(count_of(converted->err, "L0303"), linked_nowhere) << converted->err;
    const std::string words =
        "the links to " + std::to_string(linked_nowhere) + " pages of other parts lead nowhere";
    EXPECT_EQ(init.out.find(words) != std::string::npos, linked_nowhere != 0) << init.out;
    EXPECT_EQ(init.out.find("nothing to do") != std::string::npos, linked_nowhere == 0) << init.out;
}

// The page set apart beside pages whose names start with its own, or fold to it, and the page
// linked by %XX spellings of its name: each page stays in the document that holds it.
TEST(InitParts, APageSetApartIsReachedByItsFileAlone) {
    struct Shape {
        const char* name;
        std::vector<std::pair<std::string, std::string>> pages;  // path, and the link to it
    };
    const std::vector<Shape> shapes = {
        {"longer names", {{"b/w.htm", "b/w.htm"}, {"b/w.html", "b/w.html"}, {"b/w.htm.htm", "b/w.htm.htm"}}},
        {"brackets as %XX", {{"b/q[1].htm", "b/q%5B1%5D.htm"}, {"b/q.htm", "b/q.htm"}}},
        {"other characters as %XX",
         {{"b/a?b{c}:d*(e|f.htm", "b/a%3Fb%7Bc%7D%3Ad%2A%28e%7Cf.htm"}, {"b/a.htm", "b/a.htm"}}},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const test::Folder site("init-parts-file");
        std::vector<std::string> links;
        for (size_t i = 0; i < shape.pages.size(); ++i) {
            const auto& [path, link] = shape.pages[i];
            site.write(path, i == 0 ? apart_page() : "<title>" + path + "</title><p>words of " + path);
            links.push_back(link);
        }
        site.write("index.htm", refusing_start(links));
        expect_every_page_once(site, shape.pages.size() + 1);
    }
}

// A page set apart whose links name the pages beside it from its own folder: a document names its
// pages from the site's folder, so those links lead nowhere in it. Every page is kept, and init's
// report says how many pages they name rather than "nothing to do".
TEST(InitParts, APartSetApartSaysWhichOfItsLinksLeadNowhere) {
    const test::Folder site("init-parts-links");
    std::string links;
    std::vector<std::string> listed = {"m/ref.htm"};
    for (int i = 0; i < 5; ++i) {
        const std::string name = "r" + std::to_string(i) + ".htm";
        site.write("m/" + name, "<title>" + name + "</title><p>words <a href=\"ref.htm\">back</a>");
        links += "<a href=\"" + name + "\">" + name + "</a> ";
        listed.push_back("m/" + name);
    }
    site.write("m/ref.htm", apart_page(links));
    site.write("n/other.htm", "<title>other</title><p>other words <a href=\"../m/ref.htm\">ref</a>");
    listed.push_back("n/other.htm");
    site.write("index.htm", refusing_start(listed));
    expect_every_page_once(site, listed.size() + 1, 5);
}

// Two files whose names differ only in letter case: the css engine refuses a document that holds
// both, no prefix names one without the other, and a document names both alike. init says so and
// names both, rather than print a command that loses one.
TEST(InitParts, NamesThatDifferInLetterCaseAloneAreNamed) {
    const std::vector<std::pair<std::string, std::string>> shapes = {{"b/q1.htm", "b/Q1.htm"},
                                                                     {"b/p.htm", "B/p.htm"}};
    for (const auto& [apart, other] : shapes) {
        SCOPED_TRACE(other);
        const test::Folder site("init-parts-case");
        site.write(apart, apart_page());
        site.write(other, "<title>o</title><p>other words");
        site.write("index.htm", refusing_start({apart, other}));
        const Outcome init = run_main({"init", site.path("index.htm"), "--name", "s"});
        EXPECT_EQ(init.status, 1) << init.out << init.err;
        EXPECT_NE(init.err.find("error[E0054]"), std::string::npos) << init.err;
        EXPECT_NE(init.err.find("page: " + site.path(apart)), std::string::npos) << init.err;
        EXPECT_NE(init.err.find("page: " + site.path(other)), std::string::npos) << init.err;
        EXPECT_NE(init.err.find("only in letter case"), std::string::npos) << init.err;
    }
}

}  // namespace
}  // namespace folvane
