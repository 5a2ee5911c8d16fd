// The roads a run takes to save work give what the plain roads give: the verdicts on links past
// what the run shows, made without what only a reader sees, and a folder listed once for all the
// documents of a run, on a disk that changes while the run goes on.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "cli/program_outcome.hpp"
#include "lint/session.hpp"
#include "program/main.hpp"

namespace folvane::program {
namespace {

namespace fs = std::filesystem;

using Ran = test::Outcome;

Ran run_with(const std::vector<std::string>& args, const cli::RunHooks& hooks) {
    base::CapturedConsole console;
    const int status = main(args, console, hooks);
    return {status, console.out, console.err};
}

std::string list_of(const std::vector<std::string>& pages) {
    std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList>\n";
    for (size_t k = 0; k < pages.size(); ++k)
        list += fmt::format(
            "<zAdozADocument><Source><Sources><Path>{}</Path></Sources></Source><Destination><Title>Doc{}"
            "</Title></Destination><LinkOptions><MaximumDepth value=\"0\"/></LinkOptions></zAdozADocument>\n",
            pages[k], k);
    return list + "</zAdozADocumentList>\n";
}

constexpr std::string_view kHead =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
    "\"http://www.w3.org/TR/html4/loose.dtd\">\n<html><head><title>p</title></head><body>\n";

// Pages of many verdicts of each kind: the same broken links on every page (grouped past the third),
// broken links of their own, missing anchors, images missing, folders and files of no image kind.
void write_broken_site(const test::Folder& site, int pages) {
    site.write("sub/index.htm", "<p>folder");
    site.write("bad.png", "not an image at all");
    for (int k = 0; k < pages; ++k) {
        std::string page(kHead);
        page += fmt::format("<p><a href=\"p{}.html\">next</a>\n", (k + 1) % pages);
        for (int i = 0; i < 40; ++i)
            page += fmt::format(
                "<a href=\"gone{}.htm\">g</a> <a href=\"only{}_{}.htm\">o</a> <a "
                "href=\"p{}.html#nope{}\">a</a> "
                "<img src=\"i{}.png\" alt=\"\"> <a href=\"sub\">s</a> <img src=\"bad.png\" alt=\"\">\n",
                i % 3, k, i, (k + 2) % pages, i % 2, i % 4);
        site.write(fmt::format("p{}.html", k), page + "</body></html>\n");
    }
}

// Past the hundred diagnostics of a code the text form shows, a verdict is counted (and grouped)
// without its target, cause and excerpt: every form writes the same lines, counts and summaries, and
// the run ends with the same status, as when each verdict is made whole.
TEST(RunCosts, VerdictsPastWhatIsShownGiveTheSameOutputInEveryForm) {
    test::Folder site("counted-verdicts");
    write_broken_site(site, 5);
    site.write("list.ixl", list_of({"p0.html", "p1.html", "p2.html"}));
    const std::string start = site.path("p0.html");
    const std::vector<std::vector<std::string>> runs = {
        {"check", start, "--follow"},
        {"check", start, "--follow", "--no-group"},
        {"check", start, "--follow", "--diagnostics", "json"},
        {"check", start, "--follow", "--depth", "1", "-q"},
        {"check", site.path("list.ixl")},
        {start, "--follow", "-o", site.path("out.pdb"), "--force"},
    };
    cli::RunHooks whole;
    whole.counted_verdicts = false;
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(args, " ")));
        const Ran counted = run_with(args, {});
        EXPECT_EQ(counted, run_with(args, whole));
        EXPECT_TRUE(counted.err.find("L0001") != std::string::npos ||
                    counted.out.find("L0001") != std::string::npos);
    }
    // The first run shows the cap's count lines and the groups' notes it would show anyway.
    const Ran grouped = run_with(runs.front(), {});
    EXPECT_EQ(grouped.status, 1);
    EXPECT_NE(grouped.err.find("more L0001"), std::string::npos) << grouped.err;
    EXPECT_NE(grouped.err.find("note[P0009]: 5 pages, 70 occurrences of L0001: broken link: 'gone0.htm'"),
              std::string::npos)
        << grouped.err;
}

// The folder the list's pages lie in, while a test changes it during a run.
fs::path g_changing_folder;

// Reads the page as the session does; reading p2.html removes gone.htm, makes new.htm and renames
// Moved.htm to other.htm, between the documents that look for them.
lint::session::PageReading reading_that_changes_the_folder(const image::Page& page, const std::string& key,
                                                           bool gather_links) {
    if (page.url.ends_with("p2.html")) {
        fs::remove(g_changing_folder / "gone.htm");
        std::ofstream(g_changing_folder / "new.htm") << "<p>new";
        fs::rename(g_changing_folder / "Moved.htm", g_changing_folder / "other.htm");
    }
    return lint::session::read_html(page, key, gather_links);
}

// A folder's listing is made once for the documents of a list while its names do not change; a file
// that appears, disappears or is renamed between two documents is seen by the later one as the disk
// holds it, as when each document lists the folder anew. A folder changed within the last moments
// before its listing is listed anew by each document: the two runs give the same output.
TEST(RunCosts, AFolderListedOnceForTheRunAnswersAsTheDiskDoes) {
    const auto run_in = [](bool settled) {
        test::Folder site(settled ? "listed-settled" : "listed-fresh");
        g_changing_folder = site.root();
        const std::string links =
            "<a href=\"GONE.HTM\">g</a> <a href=\"NEW.HTM\">n</a> <a href=\"MOVED.HTM\">m</a> "
            "<a href=\"OTHER.HTM\">o</a>\n";
        site.write("gone.htm", "<p>gone");
        site.write("Moved.htm", "<p>moved");
        for (const char* name : {"p0.html", "p1.html", "p3.html"})
            site.write(name, std::string(kHead) + "<p>" + links + "</body></html>\n");
        site.write("p2.html", std::string(kHead) + "<p>the page whose reading changes the folder\n");
        site.write("list.ixl", list_of({"p0.html", "p1.html", "p2.html", "p3.html"}));
        // A folder whose names last changed a minute ago is listed once for the run; one changed just
        // now, by each document.
        fs::last_write_time(site.root(),
                            fs::file_time_type::clock::now() - std::chrono::seconds(settled ? 60 : 0));
        cli::RunHooks changing;
        changing.html_reading = &reading_that_changes_the_folder;
        Ran ran = run_with({"check", site.path("list.ixl")}, changing);
        // Named by the folder's path, which differs between the two runs.
        const std::string folder = site.root().string();
        for (std::string* text : {&ran.out, &ran.err})
            for (size_t at = text->find(folder); at != std::string::npos; at = text->find(folder, at))
                text->replace(at, folder.size(), "SITE");
        return ran;
    };
    const Ran settled = run_in(true);
    EXPECT_EQ(settled, run_in(false));
    const auto broken = [&](std::string_view page, std::string_view link) {
        const std::string line = fmt::format("SITE/{}:", page);
        const std::string said = fmt::format("warning[L0001]: broken link: '{}' leads to no file", link);
        for (size_t at = settled.err.find(line); at != std::string::npos;
             at = settled.err.find(line, at + 1)) {
            const size_t end = settled.err.find('\n', at);
            if (settled.err.substr(at, end - at).ends_with(said)) return true;
        }
        return false;
    };
    for (const char* page : {"p0.html", "p1.html"}) {
        SCOPED_TRACE(page);
        EXPECT_FALSE(broken(page, "GONE.HTM")) << settled.err;
        EXPECT_TRUE(broken(page, "NEW.HTM")) << settled.err;
        EXPECT_FALSE(broken(page, "MOVED.HTM")) << settled.err;
        EXPECT_TRUE(broken(page, "OTHER.HTM")) << settled.err;
    }
    EXPECT_TRUE(broken("p3.html", "GONE.HTM")) << settled.err;
    EXPECT_FALSE(broken("p3.html", "NEW.HTM")) << settled.err;
    EXPECT_TRUE(broken("p3.html", "MOVED.HTM")) << settled.err;
    EXPECT_FALSE(broken("p3.html", "OTHER.HTM")) << settled.err;
}

}  // namespace
}  // namespace folvane::program
