// The screenshot: what the picture says, how text is drawn, and the PNG file it is saved as,
// decoded by netpbm and checked by pngcheck.
#include "shot/screenshot.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/output.hpp"
#include "format/pdb_parse.hpp"
#include "legacy/document.hpp"
#include "legacy/reader.hpp"
#include "shot/font.hpp"

namespace folvane::shot {
namespace {

namespace fs = std::filesystem;

// Thirteen lines, one more than the transcript shows, with a single CR LF among plain line feeds.
constexpr std::string_view kHelp =
    "line 1\r\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8\nline 9\nline 10\nline 11\nline "
    "12\nline 13";

// The shell's exit status is 0 when it finds the command. The name goes into the command line
// unquoted, so it has to be a plain word.
bool has_tool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Reads in binary so that no byte of a picture is altered; a file that cannot be opened gives an
// empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process id keeps test programs running at the same time apart. Within one process every
// TempDir has the same path, so two must not be alive together, and the removal gives the next
// test an empty folder.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("folvane-shot-" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

TEST(Screenshot, TranscriptTellsWhatTheSameConversionWrites) {
    const auto scene = make_scene(kHelp);
    ASSERT_TRUE(scene) << scene.error().words;
    // Runs the conversion separately from make_scene, so the counts and sizes in the transcript
    // are compared with real results instead of fixed numbers.
    const legacy::LegacyPage page = legacy::read_page(SAMPLE_PAGE);
    const auto outcome = legacy::build_document_legacy(page, "Field Guide", 1, {}, {});
    ASSERT_TRUE(outcome);
    const auto database = folvane_format::pdb::parse(outcome->bytes.joined());
    ASSERT_TRUE(database);

    ASSERT_EQ(scene->transcript.size(), 24U);
    const auto text = [&](size_t i) { return scene->transcript[i].text; };
    EXPECT_EQ(text(0), "$ folvane-builder guide.html -o guide.pdb");
    EXPECT_EQ(text(1), "Reading guide.html (" + std::to_string(outcome->blocks) + " blocks, " +
                           std::to_string(outcome->links) + " links)");
    EXPECT_EQ(text(2), "Title: Field Guide");
    EXPECT_EQ(text(3), "Wrote guide.pdb: " + std::to_string(outcome->bytes.size()) + " bytes, " +
                           std::to_string(outcome->records) + " records");
    EXPECT_EQ(text(4), "");
    EXPECT_EQ(text(6), "Title:    Field Guide");
    EXPECT_EQ(text(7), "Type:     SDoc  Creator: ZazI");
    EXPECT_EQ(text(8), "Records:  " + std::to_string(database->records.size()));
    EXPECT_EQ(text(9), "Kind:     dIzev document");
    EXPECT_EQ(text(12), "line 1");  // the carriage return before the line feed is dropped
    EXPECT_EQ(text(23), "line 12");
    // The command, the line reporting success and ordinary output each have their own colour.
    EXPECT_EQ(scene->transcript[0].colour, rgb(0x6EC8E6));
    EXPECT_EQ(scene->transcript[3].colour, rgb(0x78DC78));
    EXPECT_EQ(scene->transcript[1].colour, rgb(0xBEC2CC));
}

TEST(Screenshot, PanelRowsFollowTheBlocks) {
    const auto scene = make_scene(kHelp);
    ASSERT_TRUE(scene);
    std::vector<std::string> bold, underlined, all;
    for (const PanelRow& row : scene->rows) {
        all.push_back(row.text);
        if (row.bold) bold.push_back(row.text);
        if (row.underline) underlined.push_back(row.text);
    }
    EXPECT_EQ(bold, (std::vector<std::string>{"Field Guide", "Contents", "Birds", "Trees"}));
    EXPECT_EQ(underlined, (std::vector<std::string>{"* Birds", "* Trees"}));
    // Every block is followed by an empty row; rows hold at most 32 bytes, cut at blanks.
    EXPECT_EQ(all[0], "Field Guide");
    EXPECT_EQ(all[1], "");
    // This row has 29 bytes; a blank and "HTML" would make 34, over the limit of 32, so the word
    // moves to the next row.
    EXPECT_EQ(all[2], "A pocket edition made from an");
    EXPECT_EQ(all[3], "HTML page.");
    EXPECT_EQ(all[4], "");
    for (const std::string& row : all) EXPECT_LE(row.size(), 32U) << row;
    EXPECT_EQ(all.back(), "");
}

// The pixels of one character drawn alone at (0, 0).
std::vector<uint32_t> glyph_pixels(std::string_view text, bool bold = false) {
    Canvas canvas;
    draw_text(canvas, 0, 0, text, rgb(0xFFFFFF), bold);
    std::vector<uint32_t> pixels;
    // A dot is 2 by 2 pixels, so 12 by 14 covers the seven dot rows and the full advance of one
    // character.
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 12; ++x) pixels.push_back(canvas.at(x, y));
    return pixels;
}

TEST(Screenshot, CharactersWithoutAGlyphBorrowOne) {
    struct Case {
        const char* text;
        const char* drawn_as;
    };
    // Accented letters fall back to their base letter only where a case exists: É becomes E, but Ñ
    // becomes a question mark. The lone byte 0xFF is not valid UTF-8 and must still draw
    // something.
    constexpr Case kCases[] = {
        {"ñ", "n"}, {"é", "e"},  {"É", "E"}, {"Ñ", "?"},  {"•", "*"},
        {"—", "-"}, {"«", "\""}, {"’", "'"}, {"\n", "?"}, {"\xFF", "?"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(glyph_pixels(c.text), glyph_pixels(c.drawn_as));
    }
    // Without this the comparisons above would also pass if every character came out the same, or
    // blank.
    EXPECT_NE(glyph_pixels("n"), glyph_pixels("?"));
}

TEST(Screenshot, TextAdvancesTwelvePixelsAndIsClippedAtTheEdges) {
    Canvas canvas;
    EXPECT_EQ(draw_text(canvas, 100, 10, "", 1, false), 100);
    // Three characters in four bytes: the advance counts characters, 100 + 3 * 12 = 136, and bold
    // does not widen it.
    EXPECT_EQ(draw_text(canvas, 100, 10, "añb", 1, true), 136);

    // "H" at 1278: only its first column (0x7F, all seven rows) is inside the canvas.
    Canvas clipped;
    // The returned position ignores clipping: 1278 + 12 = 1290 although the canvas ends at 1280.
    // Downwards, only 5 of the 14 pixel rows from 795 fit.
    EXPECT_EQ(draw_text(clipped, 1278, 795, "H", rgb(0x0000FF), false), 1290);
    EXPECT_EQ(clipped.at(1278, 795), rgb(0x0000FF));  // first column, top row
    EXPECT_EQ(clipped.at(1279, 799), rgb(0x0000FF));
    EXPECT_EQ(clipped.at(1277, 795), 0U);

    // Bold widens every dot to three pixels.
    const auto plain = glyph_pixels("I");
    const auto bold = glyph_pixels("I", true);
    EXPECT_GT(std::count(bold.begin(), bold.end(), rgb(0xFFFFFF)),
              std::count(plain.begin(), plain.end(), rgb(0xFFFFFF)));
}

TEST(Screenshot, LongTranscriptLinesContinueOnTheNextRow) {
    Scene scene;
    scene.title = "T";
    // The first line has 62 characters, two more than a row holds, since the break comes after 60.
    scene.transcript = {{std::string(60, 'x') + "yz", rgb(0xFF0000)}, {"after", rgb(0x00FF00)}};
    const Canvas canvas = draw(scene);
    // "y" starts the second row, 22 pixels lower, at x = 44; "after" follows 22 further down.
    Canvas expected = draw(Scene{"T", {}, {}});
    int x = 44;
    // Each call returns where the next character goes, so 60 single characters must equal one run
    // of text.
    for (int i = 0; i < 60; ++i) x = draw_text(expected, x, 80, "x", rgb(0xFF0000), false);
    draw_text(expected, 44, 102, "yz", rgb(0xFF0000), false);
    draw_text(expected, 44, 124, "after", rgb(0x00FF00), false);
    EXPECT_TRUE(canvas.pixels == expected.pixels);
}

TEST(Screenshot, PictureHasItsFixedPlaces) {
    const auto scene = make_scene(kHelp);
    ASSERT_TRUE(scene);
    const Canvas canvas = draw(*scene);
    // Opposite corners show the background; the points after them each sample one fixed area or
    // mark, so moving or recolouring a part of the picture fails its own line.
    EXPECT_EQ(canvas.at(0, 0), rgb(0x181A21));
    EXPECT_EQ(canvas.at(1279, 799), rgb(0x181A21));
    EXPECT_EQ(canvas.at(30, 30), rgb(0x2C2F3A));
    EXPECT_EQ(canvas.at(45, 40), rgb(0xED6A5E));
    EXPECT_EQ(canvas.at(70, 40), rgb(0xF5BF4F));
    EXPECT_EQ(canvas.at(90, 40), rgb(0x62C554));
    EXPECT_EQ(canvas.at(30, 700), rgb(0x0C0D12));
    EXPECT_EQ(canvas.at(810, 50), rgb(0x3A3E4A));
    EXPECT_EQ(canvas.at(1230, 730), rgb(0xD6DEC4));
    EXPECT_EQ(canvas.at(1230, 62), rgb(0x344678));
    // "$" of the first command: its second column (0x2A) sets rows 1, 3 and 5.
    EXPECT_EQ(canvas.at(46, 82), rgb(0x6EC8E6));
    // The underline of "* Birds", the first underlined row.
    int y = 104;
    for (const PanelRow& row : scene->rows) {
        if (row.underline) break;
        y += 20;
    }
    // The line is two pixels thick and starts two pixels below the 14 pixel high text.
    EXPECT_EQ(canvas.at(830, y + 16), rgb(0x283CA0));
    EXPECT_EQ(canvas.at(830, y + 17), rgb(0x283CA0));
    const int width = 7 * 12 - 2;  // "* Birds" ends at 830 + 84; the line is 84 - 2 wide
    EXPECT_EQ(canvas.at(830 + width - 1, y + 16), rgb(0x283CA0));
    EXPECT_NE(canvas.at(830 + width, y + 17), rgb(0x283CA0));
}

TEST(Screenshot, PngDecodesToTheCanvas) {
    const auto scene = make_scene(kHelp);
    ASSERT_TRUE(scene);
    const Canvas canvas = draw(*scene);
    const auto png = encode_png(canvas);
    ASSERT_TRUE(png) << png.error();
    // Guards the iterators below. The name is read from offset 1 because a PNG signature begins
    // with a byte that is not a letter.
    ASSERT_GT(png->size(), 8U);
    EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");

    // The skip comes after the checks that need no tools, so those run on every machine.
    if (!has_tool("pngtopam") || !has_tool("pngcheck")) GTEST_SKIP() << "netpbm or pngcheck is not installed";
    TempDir dir;
    const fs::path file = dir.path / "shot.png";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // pngtopam opens the file.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    const fs::path pam = dir.path / "shot.ppm";
    ASSERT_EQ(std::system(("pngtopam '" + file.string() + "' > '" + pam.string() + "'").c_str()), 0);
    const std::string ppm = slurp(pam);
    // A binary PPM is this header followed by raw red, green and blue bytes row by row, the same
    // order as canvas.pixels, so the two can be compared directly.
    const std::string head = "P6\n1280 800\n255\n";
    ASSERT_TRUE(ppm.starts_with(head));
    EXPECT_TRUE(std::equal(canvas.pixels.begin(), canvas.pixels.end(),
                           reinterpret_cast<const uint8_t*>(ppm.data() + head.size())));

    const fs::path report = dir.path / "check.txt";
    ASSERT_EQ(std::system(("pngcheck -v '" + file.string() + "' > '" + report.string() + "'").c_str()), 0);
    const std::string chunks = slurp(report);
    EXPECT_NE(chunks.find("chunk IHDR"), std::string::npos);
    EXPECT_NE(chunks.find("1280 x 800 image, 24-bit RGB, non-interlaced"), std::string::npos);
    std::istringstream lines(chunks);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("chunk ");
        if (at == std::string::npos) continue;
        // The name is the four characters after "chunk ", which is 6 long. Only these three kinds
        // are accepted, so a text or time chunk in the file would fail the test.
        const std::string name = line.substr(at + 6, 4);
        EXPECT_TRUE(name == "IHDR" || name == "IDAT" || name == "IEND") << line;
    }
}

// The save function handed to render_screenshot. It refuses an existing file unless force is set,
// and reports that with another code than a failed write, so the test can tell the two apart.
std::expected<void, diag::Message> save(std::string_view path, bool force, base::ByteView bytes) {
    if (!force && fs::exists(fs::path(std::string(path))))
        return std::unexpected(diag::Message::of("E0005", "exists"));
    base::output::Journal alone;  // each save a run of its own, as the program's are
    if (auto w = base::output::write_output_file(alone, path, bytes, force); !w)
        return std::unexpected(diag::Message::of("E0006", w.error().system_text()));
    return {};
}

TEST(Screenshot, SavedUnderItsPathCreatingFolders) {
    TempDir dir;
    base::output::Journal journal;
    const fs::path file = dir.path / "new" / "deeper" / "shot.png";
    ASSERT_TRUE(render_screenshot(journal, file.string(), false, kHelp, save));
    EXPECT_TRUE(fs::is_regular_file(file));
    // The refusal's words come back from render_screenshot unchanged, while a failed write below
    // gets the path put in front.
    EXPECT_EQ(render_screenshot(journal, file.string(), false, kHelp, save).error().words, "exists");
    std::ofstream(file) << "old";
    ASSERT_TRUE(render_screenshot(journal, file.string(), true, kHelp, save));
    // The old content was 3 bytes long, so a larger file shows that force replaced it.
    EXPECT_GT(fs::file_size(file), 3U);

    // A folder that cannot be made: a file stands where it would be.
    const fs::path blocked = dir.path / "plain";
    std::ofstream(blocked) << "x";
    // A path below a regular file counts as not existing, so save gets past its first check and
    // the error comes from the write itself.
    const auto failed = render_screenshot(journal, (blocked / "shot.png").string(), false, kHelp, save);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "E0006");
    EXPECT_TRUE(failed.error().words.starts_with("cannot save " + (blocked / "shot.png").string() + ": "))
        << failed.error().words;
}

}  // namespace
}  // namespace folvane::shot
