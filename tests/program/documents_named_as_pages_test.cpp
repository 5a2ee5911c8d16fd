// A document this program writes is known by its bytes, whatever its name: behind a page's name it
// is a document on every road, never a page read as HTML or text.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/program_outcome.hpp"
#include "program/program_run.hpp"

namespace folvane::program {
namespace documents_named_as_pages {

namespace fs = std::filesystem;

using test::Folder;
using test::Outcome;
using test::run_main;
using test::slurp;

constexpr std::string_view kOtherWords = "other page words";
constexpr std::string_view kAsDocument = "E0046]: the input is a document (.pdb), not a page";

// A site whose start page links a page and a dIzev document copied under an .htm name, the way a
// user renames a file: `cp site.pdb disguised.htm`.
struct Site {
    Folder folder{"documents-named-as-pages"};
    std::string index;
    std::string disguised;

    Site() {
        const std::string other =
            folder.write("site/other.htm", fmt::format("<title>Other</title><p>{}\n", kOtherWords));
        index = folder.write("site/index.htm",
                             "<title>Start</title><p>start words <a href=\"other.htm\">other</a> "
                             "<a href=\"disguised.htm\">disguised</a>\n");
        const std::string pdb = folder.path("made.pdb");
        const Outcome made = run_main({other, "-o", pdb, "-q"});
        EXPECT_EQ(made.status, 0) << made.err;
        disguised = folder.write("site/disguised.htm", slurp(pdb));
    }
};

// Followed from a page, the document is no page of the run: no engine reads its bytes as a page,
// and the run says it does not convert it where it says so of a linked .pdb.
TEST(DocumentsNamedAsPages, AFollowedDocumentIsNoPageOnEveryRoad) {
    const Site site;
    struct Road {
        std::string_view name;
        std::vector<std::string> args;  // after the start page
        bool writes = true;
        bool told = true;  // P0005 names the document
    };
    const std::vector<Road> roads = {
        {"default engine", {"--follow", "--report", "json"}},
        {"css engine", {"--follow", "--engine", "css", "--report", "json"}},
        // The legacy engine's walk leaves a link to a file that is no page as it leaves a .pdb's.
        {"legacy engine", {"--follow", "--engine", "legacy", "--report", "json"}, true, false},
        {"check", {"--follow"}, false},
    };
    int n = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        std::vector<std::string> args;
        if (!road.writes) args.push_back("check");
        args.push_back(site.index);
        args.insert(args.end(), road.args.begin(), road.args.end());
        const std::string pdb = site.folder.path(fmt::format("out{}.pdb", n++));
        if (road.writes) args.insert(args.end(), {"-o", pdb});
        const Outcome o = run_main(args);
        EXPECT_EQ(o.err.find("H0404"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("H0403"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("[P0003]"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("warning[P0005]: Unsupported content type") != std::string::npos, road.told)
            << o.err;
        if (road.told) {
            EXPECT_NE(o.err.find("url: " + site.disguised), std::string::npos) << o.err;
        }
        if (!road.writes) {
            EXPECT_EQ(o.status, 1) << o.err;
            continue;
        }
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find("\"characters_replaced\":0"), std::string::npos) << o.out;
        const std::string text = test::document_text(pdb);
        EXPECT_NE(text.find(kOtherWords), std::string::npos) << text;
        EXPECT_EQ(text.find("SDocZazI"), std::string::npos) << text;
    }

    // The walk's list of pages holds no document.
    const std::string list = site.folder.path("pages.ixl");
    const Outcome crawled = run_main({"crawl", site.index, "-o", list, "-q"});
    ASSERT_EQ(crawled.status, 0) << crawled.err;
    EXPECT_NE(slurp(list).find("other.htm"), std::string::npos) << slurp(list);
    EXPECT_EQ(slurp(list).find("disguised.htm"), std::string::npos) << slurp(list);
}

// Named where a page is expected, on the command line, as a list's source or as init's start page,
// it is refused as a document whatever its name; dir and init, which list the folder's files, leave
// it out and say why.
TEST(DocumentsNamedAsPages, ANamedDocumentIsRefusedAndAListedOneLeftOut) {
    const Site site;
    const std::string list = site.folder.write(
        "list.ixl",
        fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList><zAdozADocument>"
                    "<Source><Sources><Path>{}</Path></Sources></Source><Destination><Title>L</Title>"
                    "</Destination></zAdozADocument></zAdozADocumentList>\n",
                    site.disguised));
    const std::vector<std::vector<std::string>> named = {
        {site.disguised, "-o", site.folder.path("named.pdb")},
        {"check", site.disguised},
        {list, "-o", site.folder.path("listed/")},
        {"init", site.disguised, "-o", site.folder.path("init.ixl")},
    };
    for (const std::vector<std::string>& args : named) {
        SCOPED_TRACE(args.front());
        const Outcome o = run_main(args);
        EXPECT_NE(o.status, 0);
        EXPECT_NE(o.err.find(kAsDocument), std::string::npos) << o.err;
    }
    EXPECT_FALSE(fs::exists(site.folder.path("named.pdb")));
    EXPECT_FALSE(fs::exists(site.folder.path("init.ixl")));

    const Outcome dir = run_main({"dir", site.folder.path("site"), "-o", site.folder.path("dir.pdb")});
    ASSERT_EQ(dir.status, 0) << dir.err;
    EXPECT_NE(dir.err.find("warning[E0020]: " + site.disguised +
                           ": skipped, a document (.pdb) this program writes, not a page"),
              std::string::npos)
        << dir.err;
    EXPECT_EQ(test::document_text(site.folder.path("dir.pdb")).find("SDocZazI"), std::string::npos);

    const std::string init_list = site.folder.path("site.ixl");
    const Outcome init = run_main({"init", site.index, "-o", init_list, "--name", "site"});
    ASSERT_EQ(init.status, 0) << init.err;
    EXPECT_NE(init.err.find("warning[E0021]: page left out of the list: it holds a document (.pdb)"),
              std::string::npos)
        << init.err;
    EXPECT_NE(init.err.find("file: " + site.disguised), std::string::npos) << init.err;
    EXPECT_EQ(slurp(site.folder.path("site/sommaire.htm")).find("disguised.htm"), std::string::npos);
}

}  // namespace documents_named_as_pages
}  // namespace folvane::program
