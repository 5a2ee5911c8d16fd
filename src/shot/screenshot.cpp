/*
 * Makes the picture in three stages: make_scene turns the sample page into lines of text, draw
 * paints them on a Canvas, and encode_png packs the pixels. render_screenshot runs the stages in
 * that order and only then creates folders and saves. Text is walked character by character both
 * when it is drawn and when long transcript lines are cut, so a cut falls between characters.
 * Clipping sits in Canvas::set alone, and the other painting code relies on it.
 */
#include "shot/screenshot.hpp"

#include <fmt/format.h>
#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "base/folders.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "format/pdb_parse.hpp"
#include "format/try.hpp"
#include "format/utf8.hpp"
#include "legacy/document.hpp"
#include "legacy/reader.hpp"
#include "legacy/walk.hpp"
#include "shot/font.hpp"

namespace folvane::shot {

// The block and link counts in the transcript and the rows of the right panel come from this text,
// so editing it changes both halves of the picture. The bold and italic words do not stand out in
// the panel, because a PanelRow has one style for its whole row.
const std::string_view SAMPLE_PAGE =
    "<html><head><title>Field Guide</title></head><body>\n"
    "<h1>Field Guide</h1>\n"
    "<p>A <b>pocket</b> edition made from an <i>HTML</i> page.</p>\n"
    "<h2>Contents</h2>\n"
    "<ul><li><a href=\"#birds\">Birds</a></li><li><a href=\"#trees\">Trees</a></li></ul>\n"
    "<h2 id=\"birds\">Birds</h2>\n"
    "<p>Look up early in the morning, when they sing the most.</p>\n"
    "<h2 id=\"trees\">Trees</h2>\n"
    "<p>Bark, leaves and seeds tell them apart.</p>\n"
    "<p>More online: <a href=\"https://www.example.org/field-guide/\">www.example.org</a></p>\n"
    "</body></html>";

namespace {

namespace colour {
// rgb() moves red to the low byte, the order in which Canvas::set stores a pixel: 0xED6A5E becomes
// 0x5E6AED.
constexpr uint32_t background = rgb(0x181A21);
constexpr uint32_t terminal = rgb(0x0C0D12);
constexpr uint32_t title_bar = rgb(0x2C2F3A);
constexpr uint32_t close_button = rgb(0xED6A5E);
constexpr uint32_t minimise_button = rgb(0xF5BF4F);
constexpr uint32_t zoom_button = rgb(0x62C554);
constexpr uint32_t terminal_title = rgb(0xC8CBD6);
constexpr uint32_t command = rgb(0x6EC8E6);
constexpr uint32_t output = rgb(0xBEC2CC);
constexpr uint32_t result = rgb(0x78DC78);
constexpr uint32_t panel_frame = rgb(0x3A3E4A);
constexpr uint32_t page = rgb(0xD6DEC4);
constexpr uint32_t page_header = rgb(0x344678);
constexpr uint32_t page_title = rgb(0xFFFFFF);
constexpr uint32_t page_text = rgb(0x141814);
constexpr uint32_t underline = rgb(0x283CA0);
}  // namespace colour

// Five glyph columns of 2 pixels take 10, which leaves a gap of 2; a bold dot spills 1 pixel into
// it.
constexpr int kAdvance = 12;             // pixels a character, bold or not
// 60 * 12 = 720 pixels from x = 44 end at 764, inside the terminal's right edge at 783.
constexpr size_t kTranscriptPiece = 60;  // characters of a transcript line on one row
// 32 characters from x = 830 end at 1214, inside the page's edge at 1239. The limit counts bytes,
// so a row with accented letters comes out shorter than it could be.
constexpr size_t kPanelRowBytes = 32;
constexpr size_t kHelpLines = 12;

// The glyph that stands for a character: accented small letters and a few capitals lose their
// accent, typographic quotes, dots and dashes become their ASCII forms, anything else is "?".
char32_t glyph_of(char32_t c) {
    struct Range {
        char32_t first, last, glyph;
    };
    // 233 (e with an acute accent) lies in 232-235 and becomes 'e'. Of the accented capitals only
    // forms of A, C and E are listed; 214, for one, ends as '?'.
    static constexpr Range kFolded[] = {
        {171, 171, '"'},   {187, 187, '"'},   {8220, 8221, '"'}, {8216, 8217, '\''}, {183, 183, '*'},
        {8226, 8226, '*'}, {8211, 8212, '-'}, {192, 197, 'A'},   {199, 199, 'C'},    {200, 203, 'E'},
        {224, 229, 'a'},   {231, 231, 'c'},   {232, 235, 'e'},   {236, 239, 'i'},    {241, 241, 'n'},
        {242, 246, 'o'},   {249, 252, 'u'},
    };
    for (const Range& r : kFolded)
        if (c >= r.first && c <= r.last) return r.glyph;
    // draw_text subtracts kFirstGlyph and indexes FONT with the result, so nothing outside this
    // range may be returned.
    if (c >= kFirstGlyph && c <= kLastGlyph) return c;
    return '?';
}

// The characters of a UTF-8 text, each with its byte range.
template <typename F>
void for_each_char(std::string_view text, F&& f) {
    // The step is the decoded length, so the loop ends only if decode reports at least one byte
    // each time.
    for (size_t at = 0; at < text.size();) {
        const folvane_format::utf8::Decoded d = folvane_format::utf8::decode(text, at);
        f(d.code_point, at, d.length);
        at += d.length;
    }
}

// The first lines of a text, split at line feeds, a carriage return before a line feed removed.
std::vector<std::string> first_lines(std::string_view text, size_t count) {
    std::vector<std::string> lines;
    // A line feed at the very end adds no empty last line, while an empty line in the middle is
    // kept.
    while (lines.size() < count && !text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// A text block cut at every blank and laid into rows of at most 32 bytes; a piece longer than a
// row gets a row of its own.
void lay_rows(std::string_view text, bool bold, bool underline, std::vector<PanelRow>& rows) {
    PanelRow row{{}, bold, underline};
    size_t start = 0;
    while (true) {
        const size_t blank = text.find(' ', start);
        const std::string_view piece =
            text.substr(start, blank == std::string_view::npos ? blank : blank - start);
        // An empty row takes the piece without a width check, which is how an overlong piece gets
        // through whole. Two blanks in a row give an empty piece, which keeps the second blank
        // inside a row and vanishes at its start.
        if (row.text.empty()) {
            row.text = piece;
        } else if (row.text.size() + 1 + piece.size() <= kPanelRowBytes) {
            row.text += ' ';
            row.text += piece;
        } else {
            rows.push_back(row);
            row.text = piece;
        }
        if (blank == std::string_view::npos) break;
        start = blank + 1;
    }
    // The last row is pushed even when it is empty, so an empty block still takes up a row.
    rows.push_back(std::move(row));
}

std::vector<PanelRow> panel_rows(const legacy::LegacyPage& page) {
    std::vector<PanelRow> rows;
    for (const legacy::Block& block : page.blocks) {
        // Null for a block that is not text; such a block is then neither bold nor underlined.
        const auto* text = std::get_if<legacy::TextBlock>(&block.content);
        const bool item = text && text->style == legacy::LegacyStyle::ListItem;
        const bool heading = text && text->style == legacy::LegacyStyle::Heading;
        // The star goes in before the rows are laid, so its 2 bytes count towards the 32.
        lay_rows((item ? "* " : "") + legacy::layout_text(block), heading, item, rows);
        rows.push_back({});
    }
    return rows;
}

}  // namespace

void Canvas::set(int x, int y, uint32_t c) {
    // Lets fill and draw_text run past an edge without tests of their own.
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
    const size_t at = (size_t(y) * kWidth + size_t(x)) * 3;
    pixels[at] = uint8_t(c);
    pixels[at + 1] = uint8_t(c >> 8);
    pixels[at + 2] = uint8_t(c >> 16);
}

void Canvas::fill(int x0, int y0, int x1, int y1, uint32_t c) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) set(x, y, c);
}

// Unlike set, this does not test its coordinates: the caller must keep them inside the canvas.
uint32_t Canvas::at(int x, int y) const {
    const size_t i = (size_t(y) * kWidth + size_t(x)) * 3;
    return pixels[i] | uint32_t(pixels[i + 1]) << 8 | uint32_t(pixels[i + 2]) << 16;
}

int draw_text(Canvas& canvas, int x, int y, std::string_view text, uint32_t c, bool bold) {
    for_each_char(text, [&](char32_t code, size_t, size_t) {
        const Glyph& glyph = FONT[glyph_of(code) - kFirstGlyph];
        for (int i = 0; i < kGlyphColumns; ++i) {
            for (int j = 0; j < kGlyphRows; ++j) {
                // Each glyph entry is one column, and bit 0 is its top dot.
                if (!(glyph[size_t(i)] >> j & 1)) continue;
                canvas.fill(x + 2 * i, y + 2 * j, x + 2 * i + 1, y + 2 * j + 1, c);
                // Repeats the dot one pixel to the right, so a bold dot covers 3 columns.
                if (bold) canvas.fill(x + 2 * i + 1, y + 2 * j, x + 2 * i + 2, y + 2 * j + 1, c);
            }
        }
        x += kAdvance;
    });
    // Includes the 2-pixel gap after the last character, which draw takes off again for the
    // underline.
    return x;
}

std::expected<Scene, diag::Message> make_scene(std::string_view help_text) {
    const legacy::LegacyPage page = legacy::read_page(SAMPLE_PAGE);
    Scene scene;
    scene.title = legacy::page_name(page, kSampleName);
    FOLVANE_TRY_ASSIGN_MAP(
        auto outcome, legacy::build_document_legacy(page, scene.title, 1, {}, legacy::BuildOptions{}),
        [](const legacy::Failure&) {
            return diag::Message::of("E0000", "the legacy engine wrote no sample document");
        });
    // The document is parsed from its own bytes, so the lines under the info command show what was
    // read back, while the lines above them show what the conversion reported.
    const base::Bytes bytes = outcome.bytes.joined();
    FOLVANE_TRY_ASSIGN_MAP(auto database, folvane_format::pdb::parse(bytes),
                           [](std::string cause) { return diag::Message::of("E0000", std::move(cause)); });

    // The type sits in bytes 0-3 and the creator in bytes 4-7; lossy decoding keeps the line
    // printable when they are not valid UTF-8.
    const auto four = [&](size_t from) {
        const auto& tc = database.type_creator;
        return base::utf8::decode_lossy(std::string_view(reinterpret_cast<const char*>(tc.data()) + from, 4));
    };
    // The commands and the Kind line are fixed text. Empty entries are spacers, which draw turns
    // into gaps.
    scene.transcript = {
        {"$ folvane-builder guide.html -o guide.pdb", colour::command},
        {fmt::format("Reading guide.html ({} blocks, {} links)", outcome.blocks, outcome.links),
         colour::output},
        {fmt::format("Title: {}", outcome.title), colour::output},
        {fmt::format("Wrote guide.pdb: {} bytes, {} records", outcome.bytes.size(), outcome.records),
         colour::result},
        {"", colour::output},
        {"$ folvane-builder info guide.pdb", colour::command},
        {fmt::format("Title:    {}", database.title), colour::output},
        {fmt::format("Type:     {}  Creator: {}", four(0), four(4)), colour::output},
        {fmt::format("Records:  {}", database.records.size()), colour::output},
        {"Kind:     dIzev document", colour::result},
        {"", colour::output},
        {"$ folvane-builder --help", colour::command},
    };
    for (std::string& line : first_lines(help_text, kHelpLines))
        scene.transcript.push_back({std::move(line), colour::output});
    scene.rows = panel_rows(page);
    return scene;
}

Canvas draw(const Scene& scene) {
    Canvas canvas;
    // Later fills cover earlier ones, so the order runs from the background to the text.
    canvas.fill(0, 0, kWidth - 1, kHeight - 1, colour::background);

    canvas.fill(24, 24, 783, 775, colour::terminal);
    canvas.fill(24, 24, 783, 59, colour::title_bar);
    canvas.fill(40, 36, 51, 47, colour::close_button);
    canvas.fill(62, 36, 73, 47, colour::minimise_button);
    canvas.fill(84, 36, 95, 47, colour::zoom_button);
    draw_text(canvas, 120, 36, "Terminal - Folvane Builder", colour::terminal_title, false);

    int y = 80;
    for (const TranscriptLine& line : scene.transcript) {
        // An empty line moves down 12 pixels instead of 22; empty lines of the help text do the
        // same.
        if (line.text.empty()) {
            y += 12;
            continue;
        }
        // Pieces of at most 60 characters, cut without regard to words.
        std::vector<std::string_view> pieces;
        size_t piece_start = 0, count = 0;
        for_each_char(line.text, [&](char32_t, size_t at, size_t) {
            // The cut is made when the 61st character arrives, so a line of exactly 60 stays one
            // piece and one of 125 gives 60, 60 and 5.
            if (count == kTranscriptPiece) {
                pieces.push_back(std::string_view(line.text).substr(piece_start, at - piece_start));
                piece_start = at;
                count = 0;
            }
            ++count;
        });
        pieces.push_back(std::string_view(line.text).substr(piece_start));
        for (std::string_view piece : pieces) {
            // Glyphs are 14 pixels high, so a row at 759 ends at 772, above the terminal's lower
            // edge at 775. Lower rows are skipped.
            if (y <= 759) draw_text(canvas, 44, y, piece, line.colour, false);
            y += 22;
        }
    }

    canvas.fill(804, 44, 1255, 755, colour::panel_frame);
    canvas.fill(820, 60, 1239, 739, colour::page);
    canvas.fill(820, 60, 1239, 89, colour::page_header);
    draw_text(canvas, 830, 68, scene.title, colour::page_title, true);

    y = 104;
    for (const PanelRow& row : scene.rows) {
        // Rows step by 20 from 104, so the last one drawn is at 704: 31 rows at most, blank ones
        // included.
        if (y > 716) break;
        if (!row.text.empty()) {
            const int end = draw_text(canvas, 830, y, row.text, colour::page_text, row.bold);
            // Taking 832 off leaves the width without the last gap: 7 characters end at 914 and
            // give an 82-pixel line from 830 to 911. The cap of 450 stops a long row's line at
            // 1279, the last column of the canvas.
            if (row.underline && end > 832)
                canvas.fill(830, y + 16, 830 + std::min(end - 832, 450) - 1, y + 17, colour::underline);
        }
        y += 20;
    }
    return canvas;
}

std::expected<base::Bytes, std::string> encode_png(const Canvas& canvas) {
    const std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                                  spng_ctx_free);
    if (!ctx) return std::unexpected(std::string("out of memory"));
    // Fields left at zero select the standard compression and filter methods and no interlacing.
    spng_ihdr ihdr{};
    ihdr.width = kWidth;
    ihdr.height = kHeight;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    // Zero means success, and each step runs only if the ones before it succeeded, so failure
    // keeps the first error. Without this option there would be no buffer to fetch below.
    int failure = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    if (!failure) failure = spng_set_ihdr(ctx.get(), &ihdr);
    // SPNG_FMT_PNG takes the pixels in the layout the header declares, so their size must be
    // exactly 1280 * 800 * 3 bytes.
    if (!failure)
        failure = spng_encode_image(ctx.get(), canvas.pixels.data(), canvas.pixels.size(), SPNG_FMT_PNG,
                                    SPNG_ENCODE_FINALIZE);
    if (failure) return std::unexpected(std::string(spng_strerror(failure)));
    size_t size = 0;
    // The library hands ownership of the buffer to the caller, to be released with free.
    const std::unique_ptr<void, decltype(&std::free)> png(spng_get_png_buffer(ctx.get(), &size, &failure),
                                                          std::free);
    if (!png) return std::unexpected(std::string(spng_strerror(failure)));
    const auto* bytes = static_cast<const uint8_t*>(png.get());
    return base::Bytes(bytes, bytes + size);
}

std::expected<void, diag::Message> render_screenshot(base::output::Journal& journal, std::string_view path,
                                                     bool force, std::string_view help_text,
                                                     const SaveFile& save) {
    FOLVANE_TRY_ASSIGN(auto scene, make_scene(help_text));
    // Encoding comes before any folder is made, so a failed encoding leaves nothing behind on
    // disk.
    auto png = encode_png(draw(scene));
    if (!png)
        return std::unexpected(
            diag::Message::of("E0006", fmt::format("cannot save {}: {}", path, png.error())));
    // A bare file name has no folder to create.
    if (const auto folder = base::paths::parent(path); folder && !folder->empty()) {
        if (auto made = base::folders::create_noting(journal, *folder); !made) {
            diag::Message m =
                diag::Message::of("E0006", fmt::format("cannot save {}: {}", path, made.error().text()));
            // The hint is added only when the system refused access; for other causes a different
            // folder need not help.
            if (made.error().kind == base::paths::FileError::Kind::Os &&
                base::paths::access_refused(made.error().os_code))
                m.fix("give a --screenshot path in a folder you can write");
            return std::unexpected(std::move(m));
        }
    }
    return save(path, force, *png);
}

}  // namespace folvane::shot
