// A JPEG whose later frame header claims another size than its first (the seed of the JPEG fuzz
// target: a progressive 40 x 39 frame, then one of 65183 x 65471) is dropped with its code on every
// road that loads it, and the page's document is written without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "program/program_run.hpp"

namespace folvane::program {
namespace picture_frames {

namespace fs = std::filesystem;

using test::Outcome;
using test::run_main;
using test::slurp;

bool holds(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

TEST(LaterFrame, ThePictureIsDroppedWithItsCodeOnEveryRoad) {
    const test::Folder dir("picture-frames");
    const std::string grows =
        slurp(fs::path(FOLVANE_SOURCE_DIR) / "fuzz" / "corpus" / "image_jpeg" / "frame-grows.jpg");
    // The same file, its later frame claiming 16 x 16: smaller than the first, still another size.
    std::string shrinks = grows;
    const size_t later = shrinks.find("\xFF\xC0\x00\x0B\x08");
    ASSERT_NE(later, std::string::npos);
    shrinks.replace(later + 5, 4, std::string("\x00\x10\x00\x10", 4));
    const struct {
        const char* name;
        const std::string& bytes;
    } pictures[] = {{"grows.jpg", grows}, {"shrinks.jpg", shrinks}};
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.name);
        fs::remove_all(dir.root() / "site");
        dir.write("site/" + std::string(picture.name), picture.bytes);
        const std::string page = dir.write(
            "site/page.html",
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head><title>P</title></head>"
            "<body><p>Words before the picture.</p><p><img src=\"" +
                std::string(picture.name) + "\" alt=\"p\"></p></body></html>\n");

        const Outcome converted = run_main({page, "-o", dir.path("page.pdb"), "--force", "--report", "json"});
        EXPECT_EQ(converted.status, 0) << converted.err;
        EXPECT_TRUE(holds(converted.err, "warning[L0103]: the image '")) << converted.err;
        EXPECT_TRUE(holds(converted.err, "' could not be loaded (0x84010001)")) << converted.err;
        EXPECT_TRUE(holds(converted.out, "\"images\":0,")) << converted.out;
        EXPECT_TRUE(holds(converted.out, "\"engine\":\"css\"")) << converted.out;
        EXPECT_TRUE(holds(test::document_text(dir.root() / "page.pdb"), "Words before the picture."));

        const Outcome checked = run_main({"check", page, "--diagnostics", "json"});
        EXPECT_TRUE(holds(checked.out, "\"code\":\"L0103\"")) << checked.out;
        EXPECT_TRUE(holds(checked.out, "\"code\":\"0x84010001\"")) << checked.out;

        const Outcome folder =
            run_main({"dir", dir.path("site"), "-o", dir.path("site.pdb"), "--force", "-q"});
        EXPECT_EQ(folder.status, 0) << folder.err;
        EXPECT_TRUE(fs::is_regular_file(dir.root() / "site.pdb"));

        const Outcome listed = run_main({"init", page, "-o", dir.path("site.ixl"), "--force", "--name", "s",
                                         "--title", "S", "--author", "a", "--year", "2020"});
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_TRUE(fs::is_regular_file(dir.root() / "site.ixl"));
    }
}

}  // namespace picture_frames
}  // namespace folvane::program
