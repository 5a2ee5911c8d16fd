// What a run says of a list's element names the place where the list's reader found it, in both
// forms: a line and a column of their own, never written into the file's name, and never found by
// looking for the element's text (which a comment before it may hold too).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/program_run.hpp"

namespace folvane::program {
namespace list_places {

using test::Folder;
using test::run_main;

std::string list_of(const std::string& documents) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList>\n" + documents +
           "</zAdozADocumentList>\n";
}

// A document of p.htm; `destination` and `sources` are its lines as written.
std::string document(const std::string& destination, const std::string& sources = "<Path>p.htm</Path>\n") {
    return "<zAdozADocument>\n<Source><Sources>\n" + sources + "</Sources></Source>\n<Destination>\n" +
           destination + "</Destination>\n</zAdozADocument>\n";
}

TEST(ListPlaces, AnElementIsPlacedWhereTheReaderFoundIt) {
    Folder f("list-places");
    f.write("p.htm", "<title>P</title><p>text\n");
    struct Case {
        std::string name;
        std::string list;
        std::vector<std::string> options;
        std::string code;
        std::string label;  // the item that names the list, and its key in JSON
        std::string json_key;
        std::string place;
    };
    const std::string commented_title = "<!-- <Title>old</Title> -->\n  <Title>";
    const Case cases[] = {
        // The title that cannot name a file: line 9 holds its <Title>, line 8 the comment.
        {"E0013",
         list_of(document(commented_title + "a:b</Title>\n")),
         {},
         "E0013",
         "file",
         R"("file":)",
         "9:3"},
        // The second document would replace the first's file: its <Title> on line 17.
        {"E0012",
         list_of(document("<Title>Site</Title>\n") + document(commented_title + "SITE</Title>\n")),
         {},
         "E0012",
         "referenced by",
         R"("referenced_by":{"file":)",
         "17:3"},
        // A source not found, named again in a comment before its <Path>: line 6.
        {"E0014",
         list_of(document("<Title>T</Title>\n", "<!-- <Path>gone.htm</Path> -->\n  <Path>gone.htm</Path>\n")),
         {"--engine", "legacy"},
         "E0014",
         "referenced by",
         R"("referenced_by":{"file":)",
         "6:3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string list = f.write(c.name + ".ixl", c.list);
        std::vector<std::string> args = {list, "-o", f.path("out-" + c.name) + "/"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const test::Outcome text = run_main(args);
        EXPECT_NE(text.err.find("error[" + c.code + "]"), std::string::npos) << text.err;
        EXPECT_NE(text.err.find("  " + c.label + ": " + list + ":" + c.place + "\n"), std::string::npos)
            << text.err;
        args.insert(args.end(), {"--diagnostics", "json", "--force"});
        const test::Outcome json = run_main(args);
        const size_t line = json.out.find("\"code\":\"" + c.code + "\"");
        ASSERT_NE(line, std::string::npos) << json.out;
        const std::string said = json.out.substr(line, json.out.find('\n', line) - line);
        const std::string at = c.place.substr(0, c.place.find(':'));
        const std::string column = c.place.substr(c.place.find(':') + 1);
        EXPECT_NE(said.find(c.json_key + "\"" + list + "\",\"line\":" + at + ",\"column\":" + column),
                  std::string::npos)
            << said;
    }
}

}  // namespace list_places
}  // namespace folvane::program
