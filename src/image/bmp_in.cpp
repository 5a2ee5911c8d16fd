// Windows bitmaps of 1, 4 and 8 bits with a palette, their RLE8 and RLE4 forms, and 24-bit
// bitmaps, read as the zAdozA BMP handler reads them: the palette always at offset 54, rows
// bottom-up, and a window over the pixel data whose arithmetic that handler fixed.
#include <algorithm>
#include <array>

#include "format/try.hpp"
#include "image/decoders.hpp"

namespace folvane::image::bmp_in {
namespace {

constexpr size_t kHeaderSize = 54;

uint32_t le16(std::span<const uint8_t> b, size_t at) {
    return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8);
}
uint32_t le32(std::span<const uint8_t> b, size_t at) {
    return le16(b, at) | (le16(b, at + 2) << 16);
}

std::unexpected<ImageFailure> short_window_refusal() {
    return fail_refusal(
        "FUN_100956f0",
        "a BMP whose bfOffBits is one byte below its size: the window of FUN_10095640 is -1, and "
        "the bytes past the file that FUN_100956f0 hands over come from a short read of its cache "
        "that is not checked");
}

struct Palette {
    std::array<std::array<uint8_t, 3>, 256> rgb{};
    uint32_t size = 0;
};

// The pixel data that the handler reads: bytes data[0 .. window) from bfOffBits.
struct Window {
    std::span<const uint8_t> data;
    int64_t size = 0;  // -1 for bfOffBits one byte below the file's length
};

// The samples placed, as the span of their indices, so that the picture knows its drawn rows.
struct Placed {
    uint32_t lowest = UINT32_MAX;
    uint32_t highest = 0;

    void mark_drawn(pix::Pixmap& p) const {
        if (lowest > highest) {
            p.keep_drawn_rows(0, 0);
        } else {
            p.keep_drawn_rows(lowest / p.stride(), highest / p.stride() + 1);
        }
    }
};

void put(pix::Pixmap& p, uint32_t index, const Palette& palette, uint32_t entry, Placed& placed) {
    if (index >= p.count() || entry >= palette.size) return;
    // A new picture, whose rows are all drawn until `mark_drawn`.
    for (uint32_t c = 0; c < 3; ++c) p.drawn_plane(c)[index] = palette.rgb[entry][c];
    placed.lowest = std::min(placed.lowest, index);
    placed.highest = std::max(placed.highest, index);
}

// Rows lie bottom-up, so the rows a short file reaches are the lowest of the picture: the first
// row whose start lies past the data ends the reading, and the rows above it stay the fill.
void read_indexed(pix::Pixmap& p, const Window& w, const Palette& palette, uint32_t bits) {
    const uint64_t stride = (uint64_t{p.width()} * bits + 31) / 32 * 4;
    const auto window = static_cast<uint64_t>(w.size);
    const uint32_t mask = (1u << bits) - 1;
    Placed placed;
    for (uint32_t y = p.height(); y-- > 0;) {
        const uint64_t start = uint64_t{p.height() - 1 - y} * stride;
        if (start >= window) break;
        for (uint32_t x = 0; x < p.width(); ++x) {
            const uint64_t at = start + uint64_t{x} * bits / 8;
            if (at >= window) break;
            const uint32_t shift = 8 - bits - (x * bits) % 8;
            put(p, y * p.stride() + x, palette, (uint32_t{w.data[at]} >> shift) & mask, placed);
        }
    }
    placed.mark_drawn(p);
}

// The escapes and runs of RLE8 and RLE4 data, until the data or the picture ends.
template <typename Next, typename Pixel>
void read_runs(Next& next, Pixel& pixel, uint32_t& x, uint32_t& y, bool four_bits) {
    uint32_t count = 0, value = 0;
    while (next(count) && next(value)) {
        if (count > 0) {
            for (uint32_t i = 0; i < count; ++i)
                pixel(four_bits ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
            continue;
        }
        if (value == 0) {
            if (y == 0) return;
            --y;
            x = 0;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            uint32_t dx = 0, dy = 0;
            if (!next(dx) || !next(dy)) return;
            x += dx;
            y -= dy;
        } else {
            const uint32_t bytes = four_bits ? (value + 1) / 2 : value;
            uint32_t b = 0;
            for (uint32_t i = 0; i < value; ++i) {
                if ((!four_bits || i % 2 == 0) && !next(b)) return;
                pixel(four_bits ? (i % 2 == 0 ? b >> 4 : b & 15) : b);
            }
            if (bytes % 2 == 1) {
                uint32_t pad = 0;
                if (!next(pad)) return;
            }
        }
    }
}

void read_rle(pix::Pixmap& p, const Window& w, const Palette& palette, bool four_bits) {
    const auto window = static_cast<size_t>(w.size);
    size_t at = 0;
    auto next = [&](uint32_t& out) {
        if (at >= window) return false;
        out = w.data[at++];
        return true;
    };
    // Rows and columns wrap as the handler's 32-bit counters do; a place outside the picture is
    // skipped.
    uint32_t x = 0, y = p.height() - 1;
    Placed placed;
    auto pixel = [&](uint32_t entry) {
        put(p, y * p.stride() + x, palette, entry, placed);
        ++x;
    };
    read_runs(next, pixel, x, y, four_bits);
    placed.mark_drawn(p);
}

void read_24bit(pix::Pixmap& p, std::span<const uint8_t> file, uint32_t offset) {
    constexpr uint32_t kPiece = 512;
    const uint64_t stride = (uint64_t{p.width()} * 3 + 3) & ~uint64_t{3};
    std::array<uint8_t, kPiece * 3> rgb{};
    // From the lowest row up, as the file holds them, until the first that the data does not reach.
    uint32_t y = p.height();
    while (y > 0) {
        const uint64_t row = uint64_t{offset} + uint64_t{p.height() - y} * stride;
        if (row + uint64_t{std::min(kPiece, p.width())} * 3 > file.size()) break;
        --y;
        for (uint32_t x = 0; x < p.width(); x += kPiece) {
            const uint32_t n = std::min(kPiece, p.width() - x);
            const uint64_t at = row + uint64_t{x} * 3;
            if (at + uint64_t{n} * 3 > file.size()) break;  // the rest of the row stays black
            for (uint32_t i = 0; i < n; ++i) {
                rgb[3 * i] = file[at + 3 * i + 2];
                rgb[3 * i + 1] = file[at + 3 * i + 1];
                rgb[3 * i + 2] = file[at + 3 * i];
            }
            p.write_rgb(x, y, n, std::span<const uint8_t>(rgb.data(), size_t{n} * 3));
        }
    }
    p.keep_drawn_rows(y, p.height());
}

}  // namespace

Decoded decode(std::span<const uint8_t> file, const Limits& limits) {
    if (file.size() < kHeaderSize || file[0] != 0x42 || file[1] != 0x4D)
        return fail_code(ImageCode::NotAnImage);
    const uint32_t offset = le32(file, 10);
    const uint32_t width = le32(file, 18);
    const uint32_t height = le32(file, 22);
    const uint32_t bits = le16(file, 28);
    const uint32_t compression = le32(file, 30);
    const uint32_t colours_used = le32(file, 46);

    Palette palette;
    if (bits == 1 || bits == 4 || bits == 8) {
        const uint32_t full = 1u << bits;
        palette.size = colours_used > 0 && colours_used < full ? colours_used : full;
        if (file.size() - kHeaderSize < size_t{palette.size} * 4) return fail_code(ImageCode::NotAnImage);
        for (uint32_t i = 0; i < palette.size; ++i) {
            const size_t at = kHeaderSize + size_t{i} * 4;
            palette.rgb[i] = {file[at + 2], file[at + 1], file[at]};
        }
    } else if (bits != 24) {
        return fail_code(ImageCode::NotAnImage);
    }
    // The size limit comes before any other answer, as the picture is made first; checked here so
    // that nothing is allocated for a file that is refused.
    if (width > pix::kMaxSide || height > pix::kMaxSide ||
        !limits.admits(width, height, Limits::colour_picture_bytes(width, height)))
        return fail_code(ImageCode::TooLarge);
    if (bits == 24 && compression != 0) return fail_code(ImageCode::Unsupported);

    Window window;
    if (offset <= file.size()) {
        window.size = static_cast<int64_t>(file.size() - offset);
        if (window.size == 1) window.size = -1;
        window.data = file.subspan(offset);
    }
    const bool rle = (bits == 8 && compression == 1) || (bits == 4 && compression == 2);
    const bool empty = height == 0 || width == 0;
    if (bits != 24 && !rle && !(height == 0 || (bits == 8 && width == 0)) && window.size == -1) {
        return short_window_refusal();
    }
    if (rle && !(height == 0 || window.size == 0) && window.size == -1) return short_window_refusal();

    auto made = pix::Pixmap::create(width, height, pix::kColour);
    if (!made) return fail_code(made.error());
    pix::Pixmap& p = *made;
    if (empty) return std::move(p);
    // A window of no pixel data (its offset at or past the file's end) or of one byte draws no row:
    // the picture is its fill, as the handler leaves it.
    if (bits == 24) {
        read_24bit(p, file, offset);
    } else if (rle && window.size > 1) {
        read_rle(p, window, palette, bits == 4);
    } else if (!rle && window.size > 0) {
        read_indexed(p, window, palette, bits);
    } else {
        p.keep_drawn_rows(0, 0);
    }
    return std::move(p);
}

}  // namespace folvane::image::bmp_in
