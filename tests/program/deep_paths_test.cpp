// A page whose path is far longer than the css engine addresses, past what the address that would
// name it holds, is refused for its path on every road, with its file named and a fix its command
// takes; a missing picture is missing whatever its path's length.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/program_outcome.hpp"
#include "program/program_run.hpp"
#include "short_folder.hpp"

namespace folvane::program {
namespace deep_paths {

namespace fs = std::filesystem;

using test::document_text;
using test::Folder;
using test::lines_of;
using test::Outcome;
using test::run_main;
using test::ShortFolder;

constexpr std::string_view kDeepPastBound = "a page whose path is longer than the converter addresses";
constexpr std::string_view kDeepName = "deep.html";
constexpr std::string_view kDeepWords = "deep page words";
// Names of folders made to reach a path's length: this long at most.
constexpr size_t kFolderNameBytes = 100;
// A picture's name this long (a name holds 255 bytes at most) has a path past the engine's bound
// from any folder, though the page beside it does not.
constexpr size_t kPictureNameBytes = 250;
constexpr std::string_view kGifExtension = ".gif";

std::string deep_page_html(std::string_view title, std::string_view body) {
    return fmt::format(
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head><title>{}</title></head>"
        "<body>{}</body></html>\n",
        title, body);
}

std::string deep_page_text() {
    return deep_page_html("Deep", fmt::format("<p>{}</p>", kDeepWords));
}

// A file named `name` under `root` whose path is `length` bytes exactly: folders of at most
// kFolderNameBytes bytes, the last one as long as the rest needs.
std::string deep_file_of_length(const fs::path& root, size_t length, std::string_view name,
                                std::string_view text) {
    fs::path folder = root;
    for (size_t rest = length - (root.string().size() + 1 + name.size()); rest > 0;) {
        // Each folder takes its name and a separator; none leaves a single byte to make.
        size_t bytes = std::min(rest - 1, kFolderNameBytes);
        if (rest - (bytes + 1) == 1) bytes -= 1;
        folder /= std::string(bytes, 'd');
        rest -= bytes + 1;
    }
    fs::create_directories(folder);
    const fs::path file = folder / std::string(name);
    test::write_file(file, text);
    return file.string();
}

// The item line `label` of a message, or an empty view.
std::string_view deep_item_line(std::string_view err, std::string_view label) {
    const std::string head = fmt::format("  {}: ", label);
    for (const std::string_view line : lines_of(err))
        if (line.starts_with(head)) return line;
    return {};
}

// The lengths around the address's bound: the page's address just at the bound of a name
// (2,048 bytes from 2,040 of path), just past it, and far past it.
constexpr size_t kDeepLengths[] = {2040, 2041, 3000};

// By default the deep page falls back to the legacy engine, which reads it; check says why the css
// engine cannot convert it. Both name the page's file and the cause, and offer no fix that needs
// an engine code.
TEST(DeepPaths, APageFarPastTheBoundFallsBackAndSaysWhy) {
    for (const size_t length : kDeepLengths) {
        SCOPED_TRACE(length);
        // The start page beside the deep folders is within the bound whatever TMPDIR is.
        const ShortFolder site("deep");
        const std::string deep = deep_file_of_length(site.path(), length, kDeepName, deep_page_text());
        ASSERT_EQ(deep.size(), length);

        const std::string pdb = (site.path() / "out.pdb").string();
        const Outcome converted = run_main({deep, "-o", pdb});
        ASSERT_EQ(converted.status, 0) << converted.err;
        EXPECT_NE(converted.err.find("warning[P0003]"), std::string::npos) << converted.err;
        EXPECT_NE(converted.err.find(kDeepPastBound), std::string::npos) << converted.err;
        EXPECT_EQ(converted.err.find("DLL code"), std::string::npos) << converted.err;
        EXPECT_TRUE(deep_item_line(converted.err, "file").ends_with(kDeepName)) << converted.err;
        EXPECT_NE(document_text(pdb).find(kDeepWords), std::string::npos);

        // Followed from a page beside the deep folders, the link's address is as long: the reason
        // says it is that length, or that the page's path is.
        const std::string link = fs::relative(deep, site.path()).generic_string();
        const std::string start = (site.path() / "index.html").string();
        test::write_file(
            start, deep_page_html("Start", fmt::format("<p>start words <a href=\"{}\">deep</a></p>", link)));
        const std::string followed_pdb = (site.path() / "followed.pdb").string();
        const Outcome followed = run_main({start, "--follow", "-o", followed_pdb});
        ASSERT_EQ(followed.status, 0) << followed.err;
        EXPECT_NE(followed.err.find("warning[P0003]"), std::string::npos) << followed.err;
        const std::string_view reason = deep_item_line(followed.err, "reason");
        EXPECT_TRUE(reason.find(kDeepPastBound) != std::string_view::npos ||
                    reason.find("0x800 bytes") != std::string_view::npos)
            << followed.err;
        const std::string both = document_text(followed_pdb);
        EXPECT_NE(both.find(kDeepWords), std::string::npos) << both;
        EXPECT_NE(both.find("start words"), std::string::npos) << both;

        const Outcome checked = run_main({"check", deep});
        EXPECT_EQ(checked.status, 2) << checked.err;
        EXPECT_NE(checked.err.find("error[P0001]"), std::string::npos) << checked.err;
        EXPECT_NE(checked.err.find(kDeepPastBound), std::string::npos) << checked.err;
        EXPECT_EQ(checked.err.find("DLL code"), std::string::npos) << checked.err;
        EXPECT_TRUE(deep_item_line(checked.err, "file").ends_with(kDeepName)) << checked.err;
        const std::string_view fix = deep_item_line(checked.err, "fix");
        EXPECT_NE(fix.find("convert the pages from a shorter folder"), std::string::npos) << checked.err;
        EXPECT_EQ(fix.find("--engine"), std::string::npos) << checked.err;
    }
}

// dir names the deep file, never another of its folder nor its own index, and its fix takes only
// what dir takes; no document is written.
TEST(DeepPaths, DirNamesTheDeepFileAlone) {
    for (const size_t length : kDeepLengths) {
        SCOPED_TRACE(length);
        // The file beside the deep folders is within the bound whatever TMPDIR is.
        const ShortFolder site("deep");
        const fs::path folder = site.path() / "site";
        deep_file_of_length(folder, length, kDeepName, deep_page_text());
        test::write_file(folder / "top.html", deep_page_html("Top", "<p>top words</p>"));
        const std::string pdb = (site.path() / "site.pdb").string();
        const Outcome o = run_main({"dir", folder.string(), "-o", pdb});
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(o.err.find("error[P0001]: the folder cannot be converted"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(kDeepPastBound), std::string::npos) << o.err;
        EXPECT_TRUE(deep_item_line(o.err, "file").ends_with(kDeepName)) << o.err;
        EXPECT_EQ(o.err.find("top.html"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("folvane-index"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("[E0020]"), std::string::npos) << o.err;
        const std::string_view fix = deep_item_line(o.err, "fix");
        EXPECT_NE(fix.find("convert the folder from a shorter path"), std::string::npos) << o.err;
        EXPECT_EQ(fix.find("--engine"), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(pdb));
    }
}

// A link whose address is as long as a name of the document's table holds stops the conversion
// between two pages: dir's message names neither the page converted before nor the index.
TEST(DeepPaths, DirNamesNoInnocentFileForAnAddressTooLong) {
    constexpr std::string_view kHost = "http://example.com/";
    constexpr size_t kNameBytes = 2048;  // an address as long as a name of the table holds no more
    const ShortFolder site("deep");
    const fs::path folder = site.path() / "site";
    fs::create_directories(folder);
    const std::string address = std::string(kHost) + std::string(kNameBytes - kHost.size(), 'a');
    test::write_file(folder / "a.html",
                     deep_page_html("Far", fmt::format("<p>far words <a href=\"{}\">far</a></p>", address)));
    test::write_file(folder / "b.html", deep_page_html("Near", "<p>near words</p>"));
    const std::string pdb = (site.path() / "site.pdb").string();
    const Outcome o = run_main({"dir", folder.string(), "-o", pdb});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.err.find("b.html"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("folvane-index"), std::string::npos) << o.err;
    EXPECT_EQ(deep_item_line(o.err, "fix").find("move that file"), std::string_view::npos) << o.err;
    EXPECT_FALSE(fs::exists(pdb));
}

// A link to a missing page whose address is just short of what its buffer holds, just as long
// (its page key then passes the buffer with its NUL) and just past it: the first converts on the css
// engine with a broken link, the other two fall back for the link's address, in the same words, at
// the page and element of the link; dir names that page and takes a fix for it.
TEST(DeepPaths, ALinkAtTheAddressBoundSaysItsLength) {
    constexpr std::string_view kBufferWords = "0x800 bytes of its buffer";
    // Paths of 2,039 to 2,041 bytes, whose addresses ("file:///" before each) are of 2,047 to 2,049.
    for (const size_t length : {size_t{2039}, kDeepLengths[0], kDeepLengths[1]}) {
        SCOPED_TRACE(length);
        const bool past = length >= kDeepLengths[0];
        const ShortFolder site("deep-link");
        const fs::path folder = site.path() / "site";
        const std::string deep = deep_file_of_length(folder, length, kDeepName, deep_page_text());
        ASSERT_EQ(deep.size(), length);
        fs::remove(deep);
        const std::string link = fs::relative(deep, folder).generic_string();
        const std::string start = (folder / "index.html").string();
        test::write_file(
            start, deep_page_html("Start", fmt::format("<p>start words <a href=\"{}\">deep</a></p>", link)));

        const std::string pdb = (site.path() / "out.pdb").string();
        const Outcome converted = run_main({start, "--follow", "-o", pdb});
        ASSERT_EQ(converted.status, 0) << converted.err;
        EXPECT_EQ(converted.err.find("warning[P0003]") != std::string::npos, past) << converted.err;
        EXPECT_EQ(converted.err.find("builder slot"), std::string::npos) << converted.err;
        EXPECT_NE(document_text(pdb).find("start words"), std::string::npos);

        const std::string dir_pdb = (site.path() / "site.pdb").string();
        const Outcome dir = run_main({"dir", folder.string(), "-o", dir_pdb});
        EXPECT_EQ(dir.status, past ? 1 : 0) << dir.err;
        EXPECT_EQ(fs::exists(dir_pdb), !past);
        if (!past) continue;
        for (const Outcome* o : {&converted, &dir}) {
            EXPECT_NE(deep_item_line(o->err, "reason").find(kBufferWords), std::string_view::npos) << o->err;
            EXPECT_NE(deep_item_line(o->err, "file").find(start + ":2:"), std::string_view::npos) << o->err;
            EXPECT_NE(deep_item_line(o->err, "element").find("<a>"), std::string_view::npos) << o->err;
        }
        EXPECT_NE(deep_item_line(dir.err, "fix").find("move that file out of the folder"),
                  std::string_view::npos)
            << dir.err;
    }
}

// A link of another site as long as an address may be, left out of the walk, is listed as unresolved
// at the end of the document: its name with its NUL passes the same buffer, and the fall back says so.
TEST(DeepPaths, AnUnresolvedAddressAtTheBoundSaysItsLength) {
    constexpr std::string_view kHost = "http://example.com/";
    const ShortFolder site("deep-web");
    const std::string address = std::string(kHost) + std::string(2048 - kHost.size(), 'a');
    const std::string page = (site.path() / "a.html").string();
    test::write_file(page,
                     deep_page_html("Far", fmt::format("<p>far words <a href=\"{}\">far</a></p>", address)));
    const std::string pdb = (site.path() / "a.pdb").string();
    const Outcome o = run_main({page, "--exclude", "*example.com*", "-o", pdb});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("warning[P0003]"), std::string::npos) << o.err;
    EXPECT_NE(deep_item_line(o.err, "reason").find("0x800 bytes of its buffer"), std::string_view::npos)
        << o.err;
    EXPECT_EQ(o.err.find("builder slot"), std::string::npos) << o.err;
    EXPECT_NE(document_text(pdb).find("far words"), std::string::npos);
}

// A list whose bookmarks file lies past the bound: by default the document falls back to the
// legacy engine and says why, as it does from an address past 0x800 bytes; no engine code is shown.
// At the bound the css engine reads it.
TEST(DeepPaths, ABookmarkFileFarPastTheBoundFallsBackAndSaysWhy) {
    for (const size_t length : kDeepLengths) {
        SCOPED_TRACE(length);
        const ShortFolder site("deep-marks");
        const std::string marks = deep_file_of_length(
            site.path(), length, "bookmarks.htm", deep_page_html("Bookmarks", "<a href=\"#top\">Top</a>"));
        const std::string page = (site.path() / "index.html").string();
        test::write_file(page, deep_page_text());
        const std::string list = (site.path() / "marks.ixl").string();
        test::write_file(list,
                         fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList>"
                                     "<zAdozADocument><Source><Sources><Path>{}</Path></Sources></Source>"
                                     "<Destination><Title>marks</Title></Destination><Bookmarks><Document>"
                                     "<UseFile value=\"yes\"/><Path>{}</Path></Document></Bookmarks>"
                                     "</zAdozADocument></zAdozADocumentList>\n",
                                     page, marks));
        const std::string pdb = (site.path() / "marks.pdb").string();
        const Outcome converted = run_main({list, "-o", pdb});
        ASSERT_EQ(converted.status, 0) << converted.err;
        const bool past = length > kDeepLengths[0];
        EXPECT_EQ(converted.err.find("warning[P0003]") != std::string::npos, past) << converted.err;
        EXPECT_EQ(deep_item_line(converted.err, "reason").find("a bookmark file path over the 0x800 bytes") !=
                      std::string_view::npos,
                  past)
            << converted.err;
        EXPECT_EQ(converted.err.find("DLL code"), std::string::npos) << converted.err;
        EXPECT_NE(document_text(pdb).find(kDeepWords), std::string::npos);
    }
}

// init's trial converts the deep page with the legacy engine, as it does from 260 bytes, and its
// command converts it as HTML.
TEST(DeepPaths, InitsCommandConvertsADeepPage) {
    for (const size_t length : kDeepLengths) {
        SCOPED_TRACE(length);
        Folder site(fmt::format("deep-init-{}", length));
        const std::string deep =
            deep_file_of_length(site.root() / "site", length, kDeepName, deep_page_text());
        const std::string list = site.path("site.ixl");
        const Outcome init = run_main({"init", deep, "-o", list, "--name", "deep"});
        ASSERT_EQ(init.status, 0) << init.err;
        EXPECT_EQ(init.err.find("DLL code"), std::string::npos) << init.err;
        const Outcome converted = run_main({list, "-o", site.path("out/"), "-q"});
        ASSERT_EQ(converted.status, 0) << converted.err;
        std::string texts;
        for (const auto& entry : fs::directory_iterator(site.path("out")))
            texts += document_text(entry.path());
        EXPECT_NE(texts.find(kDeepWords), std::string::npos) << texts;
    }
}

// A picture that is not there is missing (L0101) whatever its path's length: the css engine writes
// the document without it, as it does for a short name, and check ends as it does for one.
TEST(DeepPaths, AMissingPictureIsMissingWhateverItsPathsLength) {
    const ShortFolder site("deep");
    const std::string long_name =
        std::string(kPictureNameBytes - kGifExtension.size(), 'a') + std::string(kGifExtension);
    const auto page_with = [&](std::string_view file, std::string_view src) {
        const fs::path page = site.path() / file;
        test::write_file(page, deep_page_html("Pictures", fmt::format("<p>picture words <img src=\"{}\" "
                                                                      "alt=\"gone\"></p>",
                                                                      src)));
        return page.string();
    };
    const std::string short_page = page_with("short.html", "gone.gif");
    const std::string long_page = page_with("long.html", long_name);
    ASSERT_LE(long_page.size(), 259U);
    ASSERT_GT((site.path() / long_name).string().size(), 259U);

    struct Road {
        std::string_view name;
        std::vector<std::string> args;  // after the page
        bool writes = true;
    };
    const std::vector<Road> roads = {
        {"css engine", {"--engine", "css"}, true},
        {"default engine", {}, true},
        {"check", {}, false},
    };
    int n = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        std::vector<Outcome> outcomes;
        for (const std::string& page : {short_page, long_page}) {
            std::vector<std::string> args;
            if (!road.writes) args.push_back("check");
            args.push_back(page);
            if (road.writes) {
                args.push_back("-o");
                args.push_back((site.path() / fmt::format("out{}.pdb", n++)).string());
            }
            args.insert(args.end(), road.args.begin(), road.args.end());
            outcomes.push_back(run_main(args));
        }
        const Outcome& alike = outcomes.front();
        const Outcome& o = outcomes.back();
        EXPECT_EQ(o.status, alike.status) << o.err;
        EXPECT_NE(o.err.find("warning[L0101]"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("[P0001]"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("[P0003]"), std::string::npos) << o.err;
        if (road.writes) {
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_NE(o.out.find("dIzev format"), std::string::npos) << o.out;
        }
    }
}

// A picture that is there is refused for its path, named as the disk spells it, not as the page
// key that its address was resolved against folds it.
TEST(DeepPaths, ARefusedPictureIsNamedInItsOwnCase) {
    constexpr std::string_view kPixelGif(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00!\xF9\x04\x01\x00\x00\x00\x00,"
        "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
        43);
    const ShortFolder site("deep");
    fs::create_directories(site.path() / "Pics");
    constexpr std::string_view kStem = "Pic";
    const std::string name = std::string(kStem) +
                             std::string(kPictureNameBytes - kStem.size() - kGifExtension.size(), 'a') +
                             std::string(kGifExtension);
    test::write_file(site.path() / "Pics" / name, kPixelGif);
    const fs::path page = site.path() / "Pics" / "index.html";
    test::write_file(page, deep_page_html("Pictures", fmt::format("<p>picture words <img src=\"{}\" "
                                                                  "alt=\"there\"></p>",
                                                                  name)));
    const Outcome o = run_main({page.string(), "--engine", "css", "-o", (site.path() / "out.pdb").string()});
    EXPECT_EQ(o.status, 1) << o.err;
    const std::string_view picture = deep_item_line(o.err, "picture");
    EXPECT_NE(picture.find("/Pics/Pic"), std::string::npos) << o.err;
}

}  // namespace deep_paths
}  // namespace folvane::program
