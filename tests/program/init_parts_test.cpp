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

// A page no road converts, even alone: the same cell, and a form element the css engine refuses.
// What init's report says of a page set apart that it left out.
constexpr const char* kUnroutable =
    " in the list (1 page: the css engine converts it alone, but its links cannot be sent to a document "
    "of its own: ";

std::string refused_wide_page() {
    return "<title>F</title><p><input>\n<table><tr><td>" + std::string(70000, 'x') + "<tr><td>b</table>";
}

std::string plain_words_page(const std::string& title, const std::string& links = "") {
    return "<title>" + title + "</title><p>words of " + title + " " + links;
}

std::string anchors_to(const std::vector<std::string>& links) {
    std::string out;
    for (const std::string& link : links) out += "<a href=\"" + link + "\">" + link + "</a> ";
    return out;
}

// `count` tables that differ from one another: the legacy engine writes one table entry for each, and
// a document holds 255.
std::string table_entries_page(const std::string& title) {
    std::string page = "<title>" + title + "</title><p>" + title + "<input>";
    for (int border = 1; border <= 100; ++border)
        page += "<table border=" + std::to_string(border) + "><tr><td>x</table>";
    return page;
}

// init, then the command it printed: the site's pages but `left_out` written, with the contents page
// and each later part's start page.
void expect_written_without(const test::Folder& site, const std::vector<std::string>& init_args,
                            size_t site_pages, size_t left_out) {
    const Outcome init = run_main(init_args);
    ASSERT_EQ(init.status, 0) << init.err << init.out;
    EXPECT_EQ(count_of(init.out, "left out of "), left_out) << init.out;
    const std::optional<Outcome> converted = run_printed_command(init.out);
    ASSERT_TRUE(converted) << init.out;
    ASSERT_EQ(converted->status, 0) << converted->err;
    const std::vector<int> pages = written_pages(converted->out);
    const int written = std::accumulate(pages.begin(), pages.end(), 0);
    EXPECT_EQ(written, static_cast<int>(site_pages - left_out) + static_cast<int>(pages.size()))
        << converted->out << init.out;
    (void)site;
}

// A cut that gives a piece to pages left out alone would have the emptied piece dropped and its pages
// given back, which undoes the cut: the next round made the same cut, for ever. Pages left out weigh
// nothing in a cut, and init writes the site with the two pages no road converts left out, each with
// its reason.
TEST(InitFallback, ACutNeverGivesAPieceToPagesLeftOut) {
    const test::Folder site("init-fallback-drop");
    std::vector<std::string> links;
    for (const char* folder : {"a", "c"})
        for (int i = 0; i < 4; ++i) {
            const std::string path = std::string(folder) + "/t" + std::to_string(i) + ".html";
            site.write(path, table_entries_page(path));
            links.push_back(path);
        }
    for (const char* bad : {"b/bad0.html", "b/bad1.html"}) {
        site.write(bad, refused_wide_page());
        links.push_back(bad);
    }
    site.write("index.html", refusing_start(links));
    const Outcome init = run_main({"init", site.path("index.html"), "--name", "s"});
    ASSERT_EQ(init.status, 0) << init.err << init.out;
    EXPECT_NE(init.out.find("b/bad0.html' in the list (1 page, whose table the legacy engine cannot lay out"),
              std::string::npos)
        << init.out;
    EXPECT_NE(init.out.find("b/bad1.html' in the list (1 page, whose table the legacy engine cannot lay out"),
              std::string::npos)
        << init.out;
    const std::optional<Outcome> converted = run_printed_command(init.out);
    ASSERT_TRUE(converted) << init.out;
    ASSERT_EQ(converted->status, 0) << converted->err;
    const std::vector<int> pages = written_pages(converted->out);
    const int written = std::accumulate(pages.begin(), pages.end(), 0);
    // The start page and the 8 pages of a/ and c/, the contents page and each later part's start page.
    EXPECT_EQ(written, 9 + static_cast<int>(pages.size())) << converted->out << init.out;
}

// A page set apart that a part still reaches by a link from its own folder spelled with %XX, which no
// prefix of the list takes: it is left out by its own path, with why, and every other page written.
TEST(InitFallback, APageSetApartThatAPartStillReachesIsLeftOut) {
    struct Shape {
        std::string file;
        std::string link;
    };
    const std::vector<Shape> shapes = {
        {"q*.htm", "q%2A.htm"}, {"q[1].htm", "q%5B1%5D.htm"}, {"qz.htm", "q%7A.htm"}};
    for (const Shape& shape : shapes) {
        for (const bool split : {false, true}) {
            SCOPED_TRACE(shape.link + (split ? " --max-records 1" : ""));
            const test::Folder site("init-fallback-lo");
            site.write("index.htm", plain_words_page("Home", anchors_to({"a/p.htm", "b/s.htm"})));
            site.write("a/p.htm", plain_words_page("P", anchors_to({"../b/s.htm"})));
            site.write("b/s.htm", "<title>S</title><p><input>" +
                                      anchors_to({"q1.htm", shape.link, "qa.htm", "../index.htm"}));
            site.write("b/" + shape.file, apart_page());
            site.write("b/q1.htm", plain_words_page("Q1"));
            site.write("b/qa.htm", plain_words_page("QA"));
            std::vector<std::string> args = {"init", site.path("index.htm"), "--name", "s", "--force"};
            if (split) args.insert(args.end(), {"--max-records", "1"});
            const Outcome init = run_main(args);
            ASSERT_EQ(init.status, 0) << init.err << init.out;
            EXPECT_EQ(count_of(init.out, kUnroutable), 1u) << init.out;
            expect_written_without(site, args, 6, 1);
        }
    }
}

// Two files whose names differ only in letter case, one of them a page set apart: the documents name
// both alike, so no document of its own can hold it as its links name it. It is left out by its own
// path, and its twin kept.
TEST(InitFallback, APageSetApartBesideItsCaseTwinIsLeftOut) {
    const std::vector<std::pair<std::string, std::string>> shapes = {{"b/Q1.htm", "b/q1.htm"},
                                                                     {"B/p.htm", "b/p.htm"},
                                                                     {"b/q.htm", "b/Q.HTM"},
                                                                     {"RE:C:x.htm", "re:c:x.htm"}};
    for (const auto& [apart, twin] : shapes) {
        SCOPED_TRACE(apart);
        const test::Folder site("init-fallback-twin");
        site.write(apart, apart_page());
        site.write(twin, plain_words_page("T"));
        site.write("index.htm", refusing_start({"./" + apart, "./" + twin}));
        const Outcome init = run_main({"init", site.path("index.htm"), "--name", "s"});
        ASSERT_EQ(init.status, 0) << init.err << init.out;
        EXPECT_EQ(count_of(init.out, kUnroutable), 1u) << init.out;
        expect_written_without(site, {"init", site.path("index.htm"), "--name", "s", "--force"}, 3, 1);
    }
}

// A file set apart that the walk reaches by two paths in two parts (a symbolic link to it from another
// folder): it is set apart once, in one document, and every path leads there.
TEST(InitFallback, AFileSetApartIsInOneDocument) {
    namespace fs = std::filesystem;
    const test::Folder site("init-fallback-one");
    site.write("en/q.htm", apart_page());
    site.write("en/p.htm", "<title>P</title><p><input>" + anchors_to({"q.htm"}));
    site.write("da/p.htm", "<title>DP</title><p><input>" + anchors_to({"q.htm"}));
    fs::create_symlink(site.root() / "en" / "q.htm", site.root() / "da" / "q.htm");
    site.write("index.htm", refusing_start({"en/p.htm", "en/q.htm", "da/p.htm", "da/q.htm"}));
    const Outcome init = run_main({"init", site.path("index.htm"), "--name", "s", "--max-records", "1"});
    ASSERT_EQ(init.status, 0) << init.err << init.out;
    EXPECT_EQ(count_of(init.out, "pages set apart: "), 1u) << init.out;
    const std::optional<Outcome> converted = run_printed_command(init.out);
    ASSERT_TRUE(converted) << init.out;
    ASSERT_EQ(converted->status, 0) << converted->err;
    EXPECT_EQ(count_of(converted->err, "L0303"), 0u) << converted->err;
}

}  // namespace
}  // namespace folvane
