// The list road converts with the legacy engine the run was given, a stand-in here: the documents
// it writes are that engine's, and a document it stops on a field is judged by trying its pages at
// fault alone with that same engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/paths.hpp"
#include "cli/run_hooks.hpp"
#include "program/program_run.hpp"
#include "sdoc/legacy_tables.hpp"

namespace folvane {
namespace {

using test::Outcome;
using test::run_main;

std::string list_document(const std::string& title, const std::string& source, int depth) {
    return "<zAdozADocument><Source><Sources><Path>" + source +
           "</Path></Sources></Source><Destination><Title>" + title +
           "</Title></Destination><LinkOptions><MaximumDepth value=\"" + std::to_string(depth) +
           "\"/></LinkOptions></zAdozADocument>";
}

TEST(ListLegacyEngine, TheListRoadConvertsAndJudgesWithTheEngineItWasGiven) {
    const test::Folder site("list-legacy-engine");
    // The form makes the css engine refuse each document, which the legacy engine then converts.
    const std::string refused = "<title>r</title><form><input></form><p>";
    site.write("one.html", refused + "one");
    site.write("index.html", refused + "<a href=\"a.html\">a</a> <a href=\"b.html\">b</a>");
    site.write("a.html", "<title>a</title><p>a words");
    site.write("b.html", "<title>b</title><p>b words");
    const std::string list =
        site.write("site.ixl", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList>" +
                                   list_document("One", "one.html", 0) +
                                   list_document("Two", "index.html", 1) + "</zAdozADocumentList>\n");

    // The names of the pages of each call, in order.
    std::vector<std::vector<std::string>> calls;
    const auto is_a = [](const std::string& page) { return base::paths::file_name(page) == "a.html"; };
    cli::RunHooks hooks;
    // Converts a page alone but a.html, and stops a document of several pages on a.html's table.
    hooks.legacy_engine =
        [&](const cli::LegacyRequest& r) -> std::expected<cli::ConvertedFile, legacy::Failure> {
        calls.emplace_back();
        for (const std::string& page : r.pages) calls.back().emplace_back(base::paths::file_name(page));
        if (const auto at = std::find_if(r.pages.begin(), r.pages.end(), is_a); at != r.pages.end()) {
            legacy::FieldStop stop;
            stop.overflow = sdoc::field_overflow("the size of a cell", 70000, 16);
            stop.page = base::paths::absolute_path(*at);
            stop.faulty_pages = {*stop.page};
            return std::unexpected(legacy::Failure(stop));
        }
        cli::ConvertedFile file;
        const std::string bytes = "STAND-IN";
        file.bytes.head.assign(bytes.begin(), bytes.end());
        file.records = 1;
        cli::session::name_document(file, "One");
        return file;
    };
    const Outcome o = run_main({list, "-q", "-o", site.path("out")}, hooks);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(test::slurp(site.path("out/One.pdb")), "STAND-IN");
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{
                         {"one.html"}, {"index.html", "a.html", "b.html"}, {"a.html"}}));
    // a.html fails alone on that engine and is left out; the css engine converts it alone.
    EXPECT_NE(o.err.find("error[P0021]: the legacy engine cannot write this document: "), std::string::npos)
        << o.err;
    const size_t file = o.err.find("\n  file: ");
    ASSERT_NE(file, std::string::npos) << o.err;
    EXPECT_TRUE(o.err.substr(0, o.err.find('\n', file + 1)).ends_with("a.html")) << o.err;
    EXPECT_NE(o.err.find("\n  fix: leave the page out with --exclude "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("; the css engine converts this page alone: folvane-builder init keeps it, in a "
                         "document of its own"),
              std::string::npos)
        << o.err;
}

}  // namespace
}  // namespace folvane
