// Pictures whose headers claim 12000 x 12000 while their files hold a few bytes to a few kilobytes
// of data: a page of eight converts with every picture shrunk to the document's largest size, the
// rows the data drew shown as they are and the others black (or the paragraph's colour where black
// is the transparent colour), and `check` loads them all. palmtopnm reads the pictures back. What
// they cost on each road is measured in bench/compare/short-pictures.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "format/read/doc.hpp"
#include "format/read/page.hpp"
#include "program/program_run.hpp"

namespace folvane::program {
namespace short_pictures {

namespace fs = std::filesystem;
namespace fr = folvane_format::read;

using test::Outcome;
using test::run_main;
using test::slurp;
using Rgb = std::array<uint8_t, 3>;

constexpr uint32_t kSide = 12000;
constexpr uint32_t kDrawnRows =
    90;  // the first or last of the 144 rows of the shrunk picture, and a little more
constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed{255, 0, 0}, kGreen{0, 255, 0};

void put_le(std::string& b, size_t at, uint32_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

std::string bmp(uint16_t bits, uint32_t compression, const std::vector<Rgb>& palette, std::string_view data,
                uint32_t width = kSide, uint32_t height = kSide) {
    std::string b(54, '\0');
    b[0] = 'B';
    b[1] = 'M';
    put_le(b, 14, 40, 4);
    put_le(b, 18, width, 4);
    put_le(b, 22, height, 4);
    b[26] = 1;
    put_le(b, 28, bits, 2);
    put_le(b, 30, compression, 4);
    put_le(b, 46, static_cast<uint32_t>(palette.size()), 4);
    for (const Rgb& c : palette)
        b += {static_cast<char>(c[2]), static_cast<char>(c[1]), static_cast<char>(c[0]), 0};
    put_le(b, 10, static_cast<uint32_t>(b.size()), 4);
    b += data;
    put_le(b, 2, static_cast<uint32_t>(b.size()), 4);
    return b;
}

// RLE8 runs of palette entry 1 over the lowest `rows` rows, each row ended.
std::string rle8_rows(uint32_t rows) {
    std::string data;
    for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < kSide; x += 250) data += {static_cast<char>(std::min(250u, kSide - x)), 1};
        data += {0, 0};
    }
    return data + std::string{0, 1};
}

// `pixels` of one palette entry.
struct Run {
    uint32_t index, pixels;
};

// A GIF of two colours with LZW data of its runs and its end. A run starts after a clear code, and
// each code after its first stands for the string of the code before it and one more pixel, so that
// n codes draw n(n+1)/2 pixels: a run draws the first such number that is not below its pixels.
std::string gif(const Rgb& first, const Rgb& second, const std::vector<Run>& runs, bool interlaced,
                int transparent, uint32_t width = kSide, uint32_t height = kSide) {
    std::string b = "GIF89a";
    b += std::string(7, '\0');
    put_le(b, 6, width, 2);
    put_le(b, 8, height, 2);
    b[10] = static_cast<char>(0x80);
    for (const Rgb& c : {first, second})
        b += {static_cast<char>(c[0]), static_cast<char>(c[1]), static_cast<char>(c[2])};
    if (transparent >= 0) b += {0x21, static_cast<char>(0xF9), 4, 1, 0, 0, static_cast<char>(transparent), 0};
    b += std::string{0x2C, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<char>(interlaced ? 0x40 : 0)};
    put_le(b, b.size() - 5, width, 2);
    put_le(b, b.size() - 3, height, 2);
    constexpr uint32_t kMinimum = 2, kClear = 1u << kMinimum;
    std::string data;
    uint32_t buffer = 0, bits = 0, size = kMinimum + 1, next = kClear + 2;
    auto emit = [&](uint32_t code) {
        buffer |= code << bits;
        bits += size;
        while (bits >= 8) {
            data += static_cast<char>(buffer);
            buffer >>= 8;
            bits -= 8;
        }
    };
    for (const Run& run : runs) {
        emit(kClear);
        size = kMinimum + 1;
        next = kClear + 2;
        emit(run.index);
        for (uint32_t drawn = 1, length = 1; drawn < run.pixels; drawn += ++length) {
            emit(next++);
            if (size < 12 && next >= (1u << size)) ++size;
        }
    }
    emit(kClear + 1);
    if (bits != 0) data += static_cast<char>(buffer);
    b += static_cast<char>(kMinimum);
    for (size_t at = 0; at < data.size(); at += 255) {
        const std::string block = data.substr(at, 255);
        b += static_cast<char>(block.size());
        b += block;
    }
    return b + std::string{0, 0x3B};
}

std::string gif(const Rgb& first, const Rgb& second, uint32_t pixels, bool interlaced, int transparent) {
    return gif(first, second, {{1, pixels}}, interlaced, transparent);
}

// A picture of the page, in a paragraph of its own whose colour shows through its transparent
// colour when it is on green.
struct Shown {
    std::string name;
    bool on_green = false;
};

// site/page.html, with the pictures one a paragraph; its path.
std::string write_page(const test::Folder& dir, std::string_view title, const std::vector<Shown>& pictures) {
    std::string body;
    for (const Shown& p : pictures)
        body += std::string(p.on_green ? "<p style=\"background-color: #00FF00\">" : "<p>") + "<img src=\"" +
                p.name + "\" alt=\"" + p.name + "\"></p>\n";
    return dir.write("site/page.html",
                     "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head><title>" +
                         std::string(title) + "</title></head><body>\n" + body + "</body></html>\n");
}

// site/full.ixl, a list of site/page.html that keeps every picture at its full size; its path.
std::string write_full_list(const test::Folder& dir) {
    return dir.write(
        "site/full.ixl",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList><zAdozADocument><Source>"
        "<Sources><Path>page.html</Path></Sources></Source><Destination><Title>Full</Title>"
        "</Destination><ImageOptions><MaximumWidth value=\"0\"/><MaximumHeight value=\"0\"/>"
        "</ImageOptions></zAdozADocument></zAdozADocumentList>\n");
}

bool netpbm_installed() {
    return std::system(
               "{ command -v palmtopnm && command -v pnmtoplainpnm && command -v ppmtoppm; } >/dev/null "
               "2>&1") == 0;
}

// The pixel at (0, y) of a Palm bitmap, as palmtopnm reads it.
std::optional<Rgb> left_pixel(const test::Folder& dir, std::string_view bitmap, uint32_t y) {
    const std::string palm = dir.write("tile.palm", std::string(bitmap));
    const std::string ppm = dir.path("tile.ppm");
    if (std::system(
            ("palmtopnm '" + palm + "' 2>/dev/null | ppmtoppm | pnmtoplainpnm >'" + ppm + "' 2>/dev/null")
                .c_str()) != 0)
        return std::nullopt;
    // A plain P3 picture: its header, then three samples a pixel.
    std::istringstream in(slurp(ppm));
    std::string magic;
    uint32_t width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    if (magic != "P3" || maximum != 255 || y >= height) return std::nullopt;
    for (uint32_t skip = 0; skip < size_t{y} * width * 3; ++skip) in >> maximum;
    uint32_t r = 0, g = 0, b = 0;
    in >> r >> g >> b;
    return Rgb{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
}

TEST(ShortPictures, APageOfEightClaimsConvertsToTheirDrawnRows) {
    const test::Folder dir("short-pictures");
    struct Picture {
        std::string name;
        std::string bytes;
        bool on_green = false;  // in a paragraph whose colour shows through the transparent colour
        Rgb top, bottom;        // the first and the last row of the shrunk picture, at its left
    };
    const std::string ten_bytes("\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA", 10);
    const Picture pictures[] = {
        {"ten.bmp", bmp(24, 0, {}, ten_bytes), false, kBlack, kBlack},
        {"low-white.bmp", bmp(8, 1, {kBlack, kWhite}, rle8_rows(kDrawnRows)), false, kBlack, kWhite},
        // The 83 white pixels of the lowest row under the first column of 144 average a grey of 3:
        // green 1 of 63 at 16 bits a pixel.
        {"one-bit.bmp", bmp(1, 0, {kBlack, kWhite}, std::string(17, '\xFF')), false, kBlack, {0, 4, 0}},
        {"few.gif", gif(kRed, kWhite, 5, false, -1), false, kBlack, kBlack},
        {"high-red.gif", gif(kBlack, kRed, kSide * kDrawnRows, false, -1), false, kRed, kBlack},
        {"every-eighth-red.gif", gif(kBlack, kRed, kSide * kDrawnRows, true, -1), false, {32, 0, 0}, kBlack},
        // Black, the colour of the rows the data leaves out, is transparent: they show the green.
        {"black-clear.gif", gif(kBlack, kRed, 5, false, 0), true, kGreen, kGreen},
        {"red-clear.gif", gif(kBlack, kRed, kSide * kDrawnRows, false, 1), true, kGreen, kBlack},
    };
    std::vector<Shown> shown;
    for (const Picture& p : pictures) {
        dir.write("site/" + p.name, p.bytes);
        shown.push_back({p.name, p.on_green});
    }
    const std::string page = write_page(dir, "Short", shown);

    const Outcome converted = run_main({page, "-o", dir.path("page.pdb"), "--report", "json", "-q"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.out.find("\"images\":8,"), std::string::npos) << converted.out;
    EXPECT_NE(converted.out.find("\"engine\":\"css\""), std::string::npos) << converted.out;

    const std::string bytes = slurp(dir.root() / "page.pdb");
    auto doc = fr::doc::open_bytes(folvane_format::Bytes(bytes.begin(), bytes.end()));
    ASSERT_TRUE(doc);
    const fr::page::ImageTable& table = fr::page::image_table(**doc);
    ASSERT_FALSE(table.failure);
    ASSERT_EQ(table.entries.size(), std::size(pictures));
    if (!netpbm_installed()) GTEST_SKIP() << "netpbm is not installed: the pictures are not read back";
    for (size_t i = 0; i < std::size(pictures); ++i) {
        const Picture& p = pictures[i];
        SCOPED_TRACE(p.name);
        const fr::page::ImageEntry& e = table.entries[i];
        EXPECT_EQ(e.number_a, 144);
        EXPECT_EQ(e.number_b, 144);
        // A tiled picture's tiles lie one below the other, 144 pixels being narrower than a tile.
        const uint16_t tiles = (e.flags & 0x01) != 0 ? e.record_count : 1;
        const auto first = (*doc)->record(e.first_record);
        const auto last = (*doc)->record(size_t{e.first_record} + tiles - 1);
        ASSERT_TRUE(first && last);
        const auto bitmap = [](const auto& record) {
            return std::string_view(reinterpret_cast<const char*>(record->data()) + 4, record->size() - 4);
        };
        const uint32_t last_height = (uint32_t{(*last)[4 + 2]} << 8) | (*last)[4 + 3];
        ASSERT_GT(last_height, 0u);
        EXPECT_EQ(left_pixel(dir, bitmap(first), 0), p.top);
        EXPECT_EQ(left_pixel(dir, bitmap(last), last_height - 1), p.bottom);
    }

    // The checks load every picture too, and find none that cannot be loaded.
    const Outcome checked = run_main({"check", page, "--diagnostics", "json"});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    EXPECT_EQ(checked.out.find("L0103"), std::string::npos) << checked.out;
}

// Pictures whose files draw a few rows or none (pixel data past the file's end, whatever the BMP
// header's shape; ten bytes of a 24-bit picture; its lowest rows; the first pixels of a GIF, one on
// a paragraph whose colour shows through its transparent black) give the bytes of the documents
// their whole twins give, whose data draws every row with what the short ones leave to the fill:
// shrunk to the document's largest size, and at full size, where the tiles that only the fill
// reaches are each made once.
TEST(ShortPictures, RowsWithoutDataGiveTheBytesOfWholeTwins) {
    constexpr uint32_t kWidth = 700, kHeight = 300;  // 3 x 5 tiles of 256 x 64 at full size
    const test::Folder dir("whole-twins");
    const auto past_end = [](std::string b) {
        put_le(b, 10, static_cast<uint32_t>(b.size()) + 5000, 4);
        return b;
    };
    const auto claimed = [&](uint16_t bits, uint32_t compression, std::string_view data) {
        return bmp(bits, compression, {kBlack, kWhite}, data, kWidth, kHeight);
    };
    const auto rows_of = [&](uint16_t bits, uint32_t rows, char value) {
        return std::string(size_t{(kWidth * bits + 31) / 32 * 4} * rows, value);
    };
    std::string black_runs;  // RLE8 runs of entry 0 over every row, each row ended
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; x += 250)
            black_runs += {static_cast<char>(std::min(250u, kWidth - x)), 0};
        black_runs += {0, 0};
    }
    black_runs += {0, 1};
    std::string os2_short = past_end(claimed(8, 0, "")), os2_whole = claimed(8, 0, rows_of(8, kHeight, 0));
    put_le(os2_short, 14, 12, 4);  // the size of an OS/2 header
    put_le(os2_whole, 14, 12, 4);
    std::string low_rows;  // five rows of colours, the lowest of the picture
    for (size_t i = 0; i < rows_of(24, 5, 0).size(); ++i) low_rows += static_cast<char>(i * 7 % 251);
    const uint32_t first_rows = 3 * kWidth + 5;
    struct Twins {
        std::string name, short_file, whole_file;
        bool on_green = false;
    };
    const Twins twins[] = {
        {"rle8.bmp", past_end(claimed(8, 1, "")), claimed(8, 1, black_runs)},
        {"eight.bmp", past_end(claimed(8, 0, "")), claimed(8, 0, rows_of(8, kHeight, 0))},
        {"one.bmp", past_end(claimed(1, 0, "")), claimed(1, 0, rows_of(1, kHeight, 0))},
        {"os2.bmp", os2_short, os2_whole},
        {"ten.bmp", claimed(24, 0, std::string(10, '\x7F')), claimed(24, 0, rows_of(24, kHeight, 0))},
        {"low.bmp", claimed(24, 0, low_rows), claimed(24, 0, low_rows + rows_of(24, kHeight - 5, 0))},
        {"few.gif", gif(kBlack, kRed, {{1, first_rows}}, false, -1, kWidth, kHeight),
         gif(kBlack, kRed, {{1, first_rows}, {0, kWidth * kHeight}}, false, -1, kWidth, kHeight)},
        {"clear.gif", gif(kBlack, kRed, {{1, first_rows}}, false, 0, kWidth, kHeight),
         gif(kBlack, kRed, {{1, first_rows}, {0, kWidth * kHeight}}, false, 0, kWidth, kHeight), true},
    };
    std::vector<Shown> shown;
    for (const Twins& t : twins) shown.push_back({t.name, t.on_green});
    const std::string page = write_page(dir, "Twins", shown);
    const std::string list = write_full_list(dir);

    // The documents of both roads, each written the same second.
    ASSERT_EQ(::setenv("SOURCE_DATE_EPOCH", "1700000000", 1), 0);
    const auto convert = [&](const std::string& road, bool whole) {
        for (const Twins& t : twins) dir.write("site/" + t.name, whole ? t.whole_file : t.short_file);
        const Outcome shrunk = run_main({page, "-o", dir.path(road + "/page.pdb"), "--engine", "css", "-q"});
        EXPECT_EQ(shrunk.status, 0) << shrunk.err;
        const Outcome full = run_main({list, "-o", dir.path(road + "/"), "--engine", "css", "-q"});
        EXPECT_EQ(full.status, 0) << full.err;
        return std::array{slurp(dir.root() / road / "page.pdb"), slurp(dir.root() / road / "Full.pdb")};
    };
    const auto fast = convert("short", false);
    const auto slow = convert("whole", true);
    ::unsetenv("SOURCE_DATE_EPOCH");
    for (size_t i = 0; i < fast.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "shrunk" : "full size");
        auto doc = fr::doc::open_bytes(folvane_format::Bytes(fast[i].begin(), fast[i].end()));
        ASSERT_TRUE(doc);
        EXPECT_EQ(fr::page::image_table(**doc).entries.size(), std::size(twins));
        EXPECT_TRUE(fast[i] == slow[i]) << "the documents differ";
    }
}

// A progressive JPEG of three components whose one scan, of AC coefficients, ends every block at
// once; `tail` after its end makes each copy a picture of its own.
std::string progressive_jpeg(uint32_t side, char tail) {
    const auto segment = [](uint8_t marker, std::string body) {
        const auto length = static_cast<uint32_t>(body.size() + 2);
        return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                           static_cast<char>(length)} +
               body;
    };
    const std::string sides{static_cast<char>(side >> 8), static_cast<char>(side),
                            static_cast<char>(side >> 8), static_cast<char>(side)};
    using namespace std::string_literals;
    return "\xFF\xD8"s + segment(0xE0, "JFIF\0\1\1\0\0\1\0\1\0\0"s) +
           segment(0xDB, "\0"s + std::string(64, 1)) +
           segment(0xC2, "\x08"s + sides + "\x03\x01\x11\0\x02\x11\0\x03\x11\0"s) +
           segment(0xC4, "\x10\x01"s + std::string(15, 0) + "\0"s) + segment(0xDA, "\x01\x01\0\x01\x3f\0"s) +
           "\0\0\xFF\xD9"s + tail;
}

// Eight 12000 x 12000 pictures kept at their full size take more records than a document holds:
// the document is refused with the record store's code, as when its records are written, and
// nothing is written. Seven are one GIF shown on paragraphs of seven colours (a picture stored for
// each colour, decoded once); the eighth, the JPEG, passes the bound with them.
TEST(ShortPictures, RecordsPastTheDocumentRefuseIt) {
    const test::Folder dir("past-records");
    dir.write("site/few.gif", gif(kRed, kWhite, 5, false, -1));
    dir.write("site/past.jpg", progressive_jpeg(kSide, 0));
    std::string body;
    for (int colour = 1; colour <= 7; ++colour)
        body += fmt::format("<p style=\"background-color: #0000{:02X}\"><img src=\"few.gif\" alt=\"\"></p>\n",
                            colour);
    body += "<p><img src=\"past.jpg\" alt=\"\"></p>\n";
    dir.write("site/page.html",
              "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head><title>Past"
              "</title></head><body>\n" +
                  body + "</body></html>\n");
    const std::string list = write_full_list(dir);
    const Outcome refused = run_main({list, "-o", dir.path("out/"), "-q", "--diagnostics", "json"});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_EQ(
        refused.out,
        "{\"type\":\"diagnostic\",\"code\":\"P0002\",\"severity\":\"error\",\"message\":\"the css engine "
        "stopped with the DLL code 0x86010008\",\"file\":null,\"line\":null,\"column\":null,\"excerpt\":null,"
        "\"cause\":null,\"fix\":\"pass --engine legacy to convert it with the older engine\","
        "\"referenced_by\":null,\"document\":\"Full\",\"fields\":{}}\n"
        "{\"type\":\"summary\",\"document\":\"Full\",\"errors\":1,\"warnings\":0,\"notes\":0,\"codes\":{"
        "\"P0002\":1}}\n");
    EXPECT_FALSE(fs::exists(dir.root() / "out" / "Full.pdb"));
}

}  // namespace short_pictures
}  // namespace folvane::program
