// A list whose pages are symbolic links, written again over its own documents: no document takes the
// place of a file a page of the list leads to, whatever the disk does while the run works.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "cli/program_outcome.hpp"
#include "lint/session.hpp"
#include "program/main.hpp"

namespace folvane::program {
namespace {

namespace fs = std::filesystem;

constexpr int kLinkedPages = 6;

// The site of the list while a test changes it during a run, and the change made when the run's
// checks read the first page.
fs::path g_linked_site;
std::function<void(const fs::path&)> g_change_on_first_page;

lint::session::PageReading reading_that_changes_the_site(const image::Page& page, const std::string& key,
                                                         bool gather_links) {
    if (page.url.ends_with("p0.htm") && g_change_on_first_page) g_change_on_first_page(g_linked_site);
    return lint::session::read_html(page, key, gather_links);
}

test::Outcome run_changing(const std::vector<std::string>& args) {
    cli::RunHooks changing;
    changing.html_reading = &reading_that_changes_the_site;
    base::CapturedConsole console;
    const int status = main(args, console, changing);
    return {status, console.out, console.err};
}

// Pages list/p<k>.htm, each a link to real/q<k>.html, in a list of one-page documents Doc<k>.
void write_linked_list(const test::Folder& site) {
    std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList>\n";
    for (int k = 0; k < kLinkedPages; ++k) {
        site.write(fmt::format("real/q{}.html", k), fmt::format("<title>Q{}</title><p>page {}\n", k, k));
        fs::create_directories(site.path("list"));
        fs::create_symlink(fmt::format("../real/q{}.html", k), site.path(fmt::format("list/p{}.htm", k)));
        list += fmt::format(
            "<zAdozADocument><Source><Sources><Path>p{}.htm</Path></Sources></"
            "Source><Destination><Title>Doc{}"
            "</Title></Destination><LinkOptions><MaximumDepth value=\"0\"/></LinkOptions></zAdozADocument>\n",
            k, k);
    }
    site.write("list/list.ixl", list + "</zAdozADocumentList>\n");
}

void relink(const fs::path& link, const fs::path& to) {
    fs::remove(link);
    fs::create_symlink(to, link);
}

// Written again with --force, the list is refused at the first document whose output is a file a page
// leads to: a page's link made to lead to a document of the list, that document replaced by another
// program after the run has looked at the pages' links, an output that is itself a link to a page or
// another name of its file. The pages' files keep their bytes.
TEST(LinkedPages, AListWrittenAgainNeverReplacesAFileItsLinksLeadTo) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> before;  // after the first run
        std::function<void(const fs::path&)> during;  // when the checks read the first page
        const char* output;
        const char* input;
    };
    const Case cases[] = {
        {"a page that leads to a document of the list",
         [](const fs::path& site) { relink(site / "list/p4.htm", "../out/Doc2.pdb"); }, nullptr, "Doc2.pdb",
         "p4.htm"},
        {"that document replaced while the run works",
         [](const fs::path& site) { relink(site / "list/p4.htm", "../out/Doc2.pdb"); },
         [](const fs::path& site) {
             std::ofstream(site / "out/new.pdb") << "another program's file";
             fs::rename(site / "out/new.pdb", site / "out/Doc2.pdb");
         },
         "Doc2.pdb", "p4.htm"},
        {"a page's link made while nothing is at its end",
         [](const fs::path& site) {
             fs::remove(site / "out/Doc2.pdb");
             relink(site / "list/p4.htm", "../out/Doc2.pdb");
         },
         [](const fs::path& site) { std::ofstream(site / "out/Doc2.pdb") << "another program's file"; },
         "Doc2.pdb", "p4.htm"},
        {"an output that is a link to a page",
         [](const fs::path& site) { relink(site / "out/Doc1.pdb", "../real/q3.html"); }, nullptr, "Doc1.pdb",
         "p3.htm"},
        {"an output that is another name of a page's file",
         [](const fs::path& site) {
             fs::remove(site / "out/Doc1.pdb");
             fs::create_hard_link(site / "real/q3.html", site / "out/Doc1.pdb");
         },
         nullptr, "Doc1.pdb", "p3.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Folder site("linked-pages");
        write_linked_list(site);
        const std::vector<std::string> line = {site.path("list/list.ixl"), "-o", site.path("out") + "/"};
        ASSERT_EQ(run_changing(line).status, 0);
        c.before(site.root());
        g_linked_site = site.root();
        g_change_on_first_page = c.during;
        std::vector<std::string> again = line;
        again.push_back("--force");
        const test::Outcome o = run_changing(again);
        g_change_on_first_page = nullptr;
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find(fmt::format("error[E0044]: the output is the same file as the input {}: a run "
                                         "never replaces its own input, even with --force\n  file: {}\n",
                                         site.path(std::string("list/") + c.input),
                                         site.path(std::string("out/") + c.output))),
                  std::string::npos)
            << o.err;
        for (int k = 0; k < kLinkedPages; ++k)
            EXPECT_EQ(test::slurp(site.path(fmt::format("real/q{}.html", k))),
                      fmt::format("<title>Q{}</title><p>page {}\n", k, k));
    }
}

}  // namespace
}  // namespace folvane::program
