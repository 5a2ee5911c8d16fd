// `--screenshot`: a picture of the program at work. A built-in sample page is converted with the
// legacy engine and read back; the left half of the picture is a terminal with the transcript of
// that conversion, of `info` on its result and of `--help`, the right half the converted page as a
// handheld reader shows it. Everything is drawn with a built-in 5x7 font into an RGB canvas and
// saved as a PNG picture holding only IHDR, IDAT and IEND.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/output.hpp"
#include "diag/diagnostic.hpp"

namespace folvane::shot {

inline constexpr int kWidth = 1280;
inline constexpr int kHeight = 800;

// The sample page, converted under the name "guide.html".
extern const std::string_view SAMPLE_PAGE;
inline constexpr std::string_view kSampleName = "guide.html";

// Red, green and blue, three bytes a pixel, rows from the top.
struct Canvas {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t{kWidth} * kHeight * 3);

    // Sets one pixel; a pixel outside the canvas is not drawn.
    void set(int x, int y, uint32_t colour);
    // Fills the rectangle from (x0, y0) to (x1, y1), both corners included.
    void fill(int x0, int y0, int x1, int y1, uint32_t colour);
    uint32_t at(int x, int y) const;
};

// A colour given as #RRGGBB, packed as red + 256 x green + 65536 x blue.
constexpr uint32_t rgb(uint32_t hex) {
    return (hex >> 16 & 0xFF) | (hex & 0xFF00) | (hex & 0xFF) << 16;
}

// Draws UTF-8 text with its top left corner at (x, y), each dot a 2x2 square (3x2 when bold);
// returns the x where a following text would start (12 pixels a character).
int draw_text(Canvas& canvas, int x, int y, std::string_view text, uint32_t colour, bool bold);

struct TranscriptLine {
    std::string text;
    uint32_t colour = 0;
};

struct PanelRow {
    std::string text;
    bool bold = false;
    bool underline = false;
};

// What the picture shows, made by converting the sample page and reading the document back.
struct Scene {
    std::string title;
    std::vector<TranscriptLine> transcript;
    std::vector<PanelRow> rows;
};

// `help_text` is the help of the default command (its first twelve lines are shown). Fails only
// when the sample page does not convert or its document does not read back.
std::expected<Scene, diag::Message> make_scene(std::string_view help_text);

Canvas draw(const Scene& scene);

// The picture as a PNG file: 8-bit RGB, no interlace, only IHDR, IDAT and IEND.
std::expected<base::Bytes, std::string> encode_png(const Canvas& canvas);

// Writes a file as the run writes its outputs: an existing file refused without `force`.
using SaveFile = std::function<std::expected<void, diag::Message>(std::string_view path, bool force,
                                                                  base::ByteView bytes)>;

// Converts, draws and saves the picture under `path`, creating the folders above it (noted in the
// run's `journal`, which takes them away again when nothing is saved into them). A picture that
// cannot be encoded or a folder that cannot be made is "cannot save {path}: {cause}"; the rest is
// what `save` says.
std::expected<void, diag::Message> render_screenshot(base::output::Journal& journal, std::string_view path,
                                                     bool force, std::string_view help_text,
                                                     const SaveFile& save);

}  // namespace folvane::shot
