/*
 * Checks two decisions of a list run: where a document of the list is written, and which engine
 * converts each page when it is tried alone. The first test calls list_output_path on one document
 * and one Options value that it changes between calls, so its blocks depend on their order. The
 * second runs pages_alone on files in a temporary folder, with a lambda in the legacy engine's
 * place that records the pages of each request.
 */
#include "cli/list_run.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/paths.hpp"
#include "cli/program_outcome.hpp"
#include "sdoc/legacy_tables.hpp"

namespace folvane::cli::session {
namespace {

namespace fs = std::filesystem;

TEST(ListOutputPath, FollowsTheOutputOptionAndTheNumberOfDocuments) {
    const fs::path dir = fs::temp_directory_path() / ("list-out-" + std::to_string(::getpid()));
    // The third case of the table and the "existing" destination further down need a folder that
    // is really there.
    fs::create_directories(dir / "existing");
    const std::string list = (dir / "site.ixl").string();
    ixl::ListDocument doc;
    doc.title = "Book";
    Options options;

    // Options still holds neither an output nor force, so the list's own destination is named in
    // the refusal but not used.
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
    // With one document, "out" is the file itself. A trailing slash, a folder that exists or a
    // second document makes it a folder, and the title then names the file in it: "out/Book.pdb".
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
    // Without a title the file name falls back to "Untitled".
    doc.title.clear();
    // A destination folder that does not exist is passed over, and the file goes beside the list.
    doc.files_path = "missing/";
    EXPECT_EQ(list_output_path(doc, options, list, 1)->path, (dir / "Untitled.pdb").string());
    doc.files_path = "existing";
    // Compared as plain text: the destination is joined to the list's folder with a backslash, the
    // file name with a slash.
    EXPECT_EQ(list_output_path(doc, options, list, 1)->path, dir.string() + "\\existing/Untitled.pdb");
    // A destination that ends in a file name is taken as it is, so the title plays no part.
    doc.files_path = "named.pdb";
    const auto named = list_output_path(doc, options, list, 1);
    EXPECT_EQ(named->path, dir.string() + "\\named.pdb");
    EXPECT_FALSE(named->named_by_title);
    fs::remove_all(dir);
}

// Each page tried alone on a list document's road carries its verdict as it was made: the css engine
// converts it, or, where it refuses it, the legacy engine the run was given converts it, stops on a
// field, or fails otherwise. The css engine is asked first: the legacy engine sees only the pages it
// refuses.
TEST(PagesAlone, EachPageCarriesTheVerdictOfItsRoad) {
    const test::Folder site("pages-alone-roads");
    // The form with an input is what the css engine refuses; the word added after it only tells
    // the pages apart.
    const std::string refused = "<title>r</title><form><input></form><p>";
    const std::vector<std::string> pages = {
        site.write("css.htm", "<title>c</title><p>words"), site.write("legacy.htm", refused + "legacy"),
        site.write("wide.htm", refused + "wide"), site.write("empty.htm", refused + "empty")};
    // The list names css.htm alone; the four pages to try are handed to pages_alone separately.
    const std::string list = site.write(
        "site.ixl",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList><zAdozADocument><Source><Sources>"
        "<Path>css.htm</Path></Sources></Source><Destination><Title>Site</Title></Destination>"
        "</zAdozADocument></zAdozADocumentList>\n");
    legacy::FieldStop wide;
    wide.overflow = sdoc::field_overflow("the size of a cell", 70000, 16);
    // The stop carries the absolute path of its page, and the whole value is compared with the
    // result below.
    wide.page = base::paths::absolute_path(pages[2]);
    std::vector<std::vector<std::string>> calls;
    RunHooks hooks;
    // Answers by page: a field stop for wide.htm, no text for empty.htm, success for the rest. It
    // records the request first, so failed attempts are counted too.
    hooks.legacy_engine = [&](const LegacyRequest& r) -> std::expected<ConvertedFile, legacy::Failure> {
        calls.emplace_back(r.pages.begin(), r.pages.end());
        if (r.pages.front() == pages[2]) return std::unexpected(legacy::Failure(wide));
        if (r.pages.front() == pages[3]) return std::unexpected(legacy::Failure(legacy::NoText{}));
        return ConvertedFile{};
    };
    const auto roads = pages_alone(Options{}, list, 0, pages, {}, RunContext{nullptr, &hooks});
    ASSERT_TRUE(roads) << roads.error().words;
    ASSERT_EQ(roads->size(), 4u);
    EXPECT_TRUE(std::holds_alternative<CssConvertsAlone>((*roads)[0]));
    EXPECT_TRUE(std::holds_alternative<LegacyConvertsAlone>((*roads)[1]));
    const auto* field = std::get_if<FieldStopAlone>(&(*roads)[2]);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->stop, wide);
    const auto* other = std::get_if<OtherFailureAlone>(&(*roads)[3]);
    ASSERT_TRUE(other);
    // A legacy failure that is not a field stop arrives as a coded failure, here P0020 for a page
    // without text.
    EXPECT_EQ(other->failure.code, "P0020");
    // Three requests of one page each, in page order; css.htm is missing because the css engine
    // converted it.
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{pages[1]}, {pages[2]}, {pages[3]}}));
}

}  // namespace
}  // namespace folvane::cli::session
