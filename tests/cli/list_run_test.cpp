#include "cli/list_run.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace folvane::cli::session {
namespace {

namespace fs = std::filesystem;

TEST(ListOutputPath, FollowsTheOutputOptionAndTheNumberOfDocuments) {
    const fs::path dir = fs::temp_directory_path() / ("list-out-" + std::to_string(::getpid()));
    fs::create_directories(dir / "existing");
    const std::string list = (dir / "site.ixl").string();
    ixl::ListDocument doc;
    doc.title = "Book";
    Options options;

    auto refused = list_output_path(doc, options, list, 2);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, "E0011");
    EXPECT_TRUE(refused.error().words.starts_with("no output folder given: the list's own destination, " +
                                                  (dir / "Book.pdb").string() +
                                                  ", is used only with --force"))
        << refused.error().words;

    struct Case {
        std::optional<std::string> output;
        size_t documents;
        std::string path;
        bool named_by_title;
    };
    const Case cases[] = {
        {"out", 1, "out", false},
        {"out/", 1, "out/Book.pdb", true},
        {(dir / "existing").string(), 1, (dir / "existing" / "Book.pdb").string(), true},
        {"out", 2, "out/Book.pdb", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.output);
        options.output = c.output;
        auto out = list_output_path(doc, options, list, c.documents);
        ASSERT_TRUE(out.has_value()) << out.error().words;
        EXPECT_EQ(out->path, c.path);
        EXPECT_EQ(out->named_by_title, c.named_by_title);
    }

    // With --force and no -o: the document's own destination.
    options.output.reset();
    options.force = true;
    doc.title.clear();
    doc.files_path = "missing/";
    EXPECT_EQ(list_output_path(doc, options, list, 1)->path, (dir / "Untitled.pdb").string());
    doc.files_path = "existing";
    EXPECT_EQ(list_output_path(doc, options, list, 1)->path, dir.string() + "\\existing/Untitled.pdb");
    doc.files_path = "named.pdb";
    const auto named = list_output_path(doc, options, list, 1);
    EXPECT_EQ(named->path, dir.string() + "\\named.pdb");
    EXPECT_FALSE(named->named_by_title);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace folvane::cli::session
