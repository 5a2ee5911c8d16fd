#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "program/program_run.hpp"

namespace folvane::program {
namespace diagnostic_fields {

using test::Folder;
using test::lines_of;

// The text of a JSON line's string value at `key`, as written (escapes left in); nothing when the
// key holds no string.
std::optional<std::string> string_at(std::string_view line, std::string_view key) {
    const std::string head = "\"" + std::string(key) + "\":\"";
    const size_t at = line.find(head);
    if (at == std::string_view::npos) return std::nullopt;
    const size_t from = at + head.size();
    size_t end = from;
    while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? size_t{2} : size_t{1};
    return std::string(line.substr(from, end - from));
}

// init names the document of its list that a warning is about: the JSON form gives that name in the
// object's "document", where a script looks for it, not glued to the message; the text form keeps
// its line.
TEST(DiagnosticFields, InitsWarningsNameTheirDocumentInItsField) {
    const std::string name = "a-name-of-thirty-two-bytes-long!";
    const auto run = [&](bool json) {
        const Folder site(json ? "diagnostic-fields-json" : "diagnostic-fields-text");
        site.write("index.htm", "<title>Home</title><p>home <a href=\"sub/x.htm\">x</a>\n");
        site.write("sub/x.htm", "<title>X</title><p>x words\n");
        std::vector<std::string> args = {"init", site.path("index.htm"), "--max-records", "1", "--name",
                                         name};
        if (json) args.insert(args.end(), {"--diagnostics", "json"});
        return test::run_main(args);
    };

    const test::Outcome json = run(true);
    ASSERT_EQ(json.status, 0) << json.err;
    for (const std::string_view code : {"P0028", "P0029"}) {
        SCOPED_TRACE(code);
        size_t seen = 0;
        for (const std::string_view line : lines_of(json.out)) {
            if (string_at(line, "code") != code) continue;
            ++seen;
            const std::optional<std::string> document = string_at(line, "document");
            ASSERT_TRUE(document) << line;
            EXPECT_TRUE(document->starts_with(name)) << line;
            const std::optional<std::string> message = string_at(line, "message");
            ASSERT_TRUE(message) << line;
            EXPECT_EQ(message->find("document:"), std::string::npos) << line;
            EXPECT_EQ(message->find(name), std::string::npos) << line;
        }
        EXPECT_GT(seen, 0u) << json.out;
    }

    const test::Outcome text = run(false);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(
        text.err.find("warning[P0029]: the name is longer than the 31 bytes of a .pdb name and is cut in "
                      "the .pdb\n  document: " +
                      name),
        std::string::npos)
        << text.err;
    const size_t over = text.err.find("warning[P0028]: ");
    ASSERT_NE(over, std::string::npos) << text.err;
    EXPECT_NE(text.err.find("\n  document: " + name, over), std::string::npos) << text.err;
}

}  // namespace diagnostic_fields
}  // namespace folvane::program
