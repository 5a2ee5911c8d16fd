/*
 * Packs a picture's pixels into rows of 1, 2, 4, 8 or 16 bits each, writes them into a byte
 * record, and compresses packed rows with the shortest of three encodings. `packer_for` picks the
 * packer for a depth, and `encode_bitmap` calls it run by run; the packers fetch samples through
 * `grey_run` or `rgb_run`, whose errors end the bitmap. Compression is a separate step on rows
 * already packed: `compress` compares the encodings and gives a result only when it saves space.
 * The only state kept between calls is a scratch buffer per thread.
 */
#include "image/palm.hpp"

#include <algorithm>

#include "format/try.hpp"
#include "image/image.hpp"
#include "image/pix_tables.hpp"

namespace folvane::image::palm {

// Returns a view into the picture's own plane when the samples are 8-bit, drawn and stored in
// full, and otherwise fills `scratch` and returns a view of that. The result therefore holds only
// while both the picture and `scratch` stay unchanged.
std::expected<std::span<const uint8_t>, ImageCode> grey_run(const pix::Pixmap& p, uint32_t x, uint32_t y,
                                                            uint32_t n, std::vector<uint8_t>& scratch) {
    if (p.plane_count() == 0) return std::unexpected(ImageCode::NoSuchPlane);
    if (x >= p.width() || y >= p.height()) return std::unexpected(ImageCode::Outside);
    // Compared by subtraction, which cannot wrap because x is already known to be below the width;
    // x + n could.
    if (p.width() - x < n) return std::unexpected(ImageCode::NotEstablished);
    const size_t start = size_t{y} * p.stride() + x;
    if (!p.wide() && p.drawn(y) && start + n <= p.plane(0).size()) return p.plane(0).subspan(start, n);
    scratch.resize(n);  // a wide sample's low byte, or the fill of a row that is not drawn
    for (uint32_t i = 0; i < n; ++i) scratch[i] = static_cast<uint8_t>(p.get(x + i, y));
    return std::span<const uint8_t>(scratch);
}

// Makes the same range checks as `grey_run` but needs three planes. The packers pass room for
// three bytes for each of `kPackRun` pixels.
std::expected<void, ImageCode> rgb_run(const pix::Pixmap& p, uint32_t x, uint32_t y, uint32_t n,
                                       std::span<uint8_t> out) {
    if (p.plane_count() < 3) return std::unexpected(ImageCode::NotColour);
    if (x >= p.width() || y >= p.height()) return std::unexpected(ImageCode::Outside);
    if (p.width() - x < n) return std::unexpected(ImageCode::NotEstablished);
    return p.read_rgb(x, y, n, out);
}

namespace {

// Grey packers: `bits` per pixel, the pixel value from the sample, and the value of the positions
// after the run's last pixel in its last byte.
template <uint32_t bits>
std::expected<uint32_t, ImageCode> pack_grey(const pix::Pixmap& p, uint32_t x, uint32_t y, uint32_t n,
                                             PackBuffer& out, uint32_t (*value)(uint8_t), uint32_t filler) {
    // Reused by later calls on the same thread, so `run` must not outlive this call.
    thread_local std::vector<uint8_t> scratch;
    FOLVANE_TRY_ASSIGN(auto run, grey_run(p, x, y, n, scratch));
    constexpr uint32_t per_byte = 8 / bits;
    // Rounds up to whole bytes: five pixels of 2 bits take (5 + 3) / 4 = 2 bytes, the second
    // holding one pixel and three fillers.
    const uint32_t bytes = (n + per_byte - 1) / per_byte;
    for (uint32_t b = 0; b < bytes; ++b) {
        uint32_t byte = 0;
        for (uint32_t i = 0; i < per_byte; ++i) {
            const uint32_t k = b * per_byte + i;
            // The first pixel ends up in the highest bits. Testing k before the access also keeps
            // the read inside the run.
            byte = (byte << bits) | (k < n ? value(run[k]) : filler);
        }
        out[b] = static_cast<uint8_t>(byte);
    }
    return bytes;
}

}  // namespace

std::expected<uint32_t, ImageCode> pack_1bit(const pix::Pixmap& p, uint32_t x, uint32_t y, uint32_t n,
                                             PackBuffer& out) {
    // Only a sample of exactly 0 sets its bit; all other greys become 0, as do the unused
    // positions.
    return pack_grey<1>(
        p, x, y, n, out, [](uint8_t s) -> uint32_t { return s == 0 ? 1 : 0; }, 0);
}

std::expected<uint32_t, ImageCode> pack_2bit(const pix::Pixmap& p, uint32_t x, uint32_t y, uint32_t n,
                                             PackBuffer& out) {
    // Dark samples get high values: 0 gives 3, 130 gives 3 - 2 = 1 and 255 gives 0. Unused
    // positions get the same value as black.
    return pack_grey<2>(
        p, x, y, n, out, [](uint8_t s) -> uint32_t { return 3 - (s >> 6); }, 3);
}

std::expected<uint32_t, ImageCode> pack_4bit(const pix::Pixmap& p, uint32_t x, uint32_t y, uint32_t n,
                                             PackBuffer& out) {
    // The same inversion in 16 steps: 200 gives 15 - 12 = 3.
    return pack_grey<4>(
        p, x, y, n, out, [](uint8_t s) -> uint32_t { return 15 - (s >> 4); }, 15);
}

std::expected<uint32_t, ImageCode> pack_8bit(const pix::Pixmap& p, uint32_t x, uint32_t y, uint32_t n,
                                             PackBuffer& out) {
    std::array<uint8_t, kPackRun * 3> rgb{};
    // Must come before the read, as `rgb` has room for `kPackRun` pixels only.
    if (n > kPackRun) return std::unexpected(ImageCode::NotEstablished);
    FOLVANE_TRY(rgb_run(p, x, y, n, rgb));
    for (uint32_t i = 0; i < n; ++i) {
        // Each channel falls to a level from 0 to 5, and only 255 reaches 5. The colour 255, 128,
        // 0 gives levels 5, 2, 0 and cube position 180 + 12 + 0 = 192, so positions stay within 0
        // to 215.
        const uint32_t r = rgb[3 * i] / 51u, g = rgb[3 * i + 1] / 51u, b = rgb[3 * i + 2] / 51u;
        out[i] = pix::CUBE_INDEX[r * 36 + g * 6 + b];
    }
    return n;
}

std::expected<uint32_t, ImageCode> pack_16bit(const pix::Pixmap& p, uint32_t x, uint32_t y, uint32_t n,
                                              PackBuffer& out) {
    std::array<uint8_t, kPackRun * 3> rgb{};
    if (n > kPackRun) return std::unexpected(ImageCode::NotEstablished);
    FOLVANE_TRY(rgb_run(p, x, y, n, rgb));
    for (uint32_t i = 0; i < n; ++i) {
        // Five bits of red, six of green and five of blue, stored high byte first: 255, 128, 8
        // gives 63488 + 1024 + 1 = 0xFC01, written as FC 01.
        const uint32_t v = (uint32_t{rgb[3 * i]} >> 3) * 2048 + (uint32_t{rgb[3 * i + 1]} >> 2) * 32 +
                           (uint32_t{rgb[3 * i + 2]} >> 3);
        out[2 * i] = static_cast<uint8_t>(v >> 8);
        out[2 * i + 1] = static_cast<uint8_t>(v);
    }
    return 2 * n;
}

// Any depth other than 1, 2, 4 or 8 gets the 16-bit packer, so callers must settle the depth
// beforehand.
Packer packer_for(uint32_t depth) {
    switch (depth) {
        case 1:
            return pack_1bit;
        case 2:
            return pack_2bit;
        case 4:
            return pack_4bit;
        case 8:
            return pack_8bit;
        default:
            return pack_16bit;
    }
}

std::expected<uint32_t, ImageCode> encode_bitmap(std::vector<uint8_t>& record, uint32_t data_position,
                                                 uint32_t row_bytes, uint32_t x0, uint32_t y0, uint32_t width,
                                                 uint32_t height, const pix::Pixmap& picture, Packer packer) {
    PackBuffer packed{};
    for (uint32_t row = 0; row < height; ++row) {
        // Each row starts at its own multiple of `row_bytes`, however many bytes the packer
        // produced for the row before.
        uint64_t at = uint64_t{data_position} + uint64_t{row} * row_bytes;
        for (uint32_t done = 0; done < width;) {
            // Each run starts on a fresh byte, so a full run must fill whole bytes at every depth;
            // only the last run of a row may end within one.
            const uint32_t n = std::min(kPackRun, width - done);
            FOLVANE_TRY_ASSIGN(auto bytes, packer(picture, x0 + done, y0 + row, n, packed));
            // Writing may overlap or extend the record but not leave a gap. Row padding must thus
            // already exist: with an empty record, 2 packed bytes and `row_bytes` 4, the second
            // row would start at 4 while the record ends at 2, and is refused.
            if (at > 0x7FFFFFFF || at > record.size()) return std::unexpected(ImageCode::BadFormat);
            if (at + bytes > record.size()) record.resize(static_cast<size_t>(at + bytes), 0);
            std::copy_n(packed.begin(), bytes, record.begin() + static_cast<ptrdiff_t>(at));
            at += bytes;
            done += n;
        }
    }
    // The end of the bitmap with the last row's padding counted, even if the record stops short of
    // it. A height of 0 gives `data_position` back.
    return static_cast<uint32_t>(uint64_t{data_position} + uint64_t{height} * row_bytes);
}

namespace {

std::span<const uint8_t> row_of(std::span<const uint8_t> rows, uint32_t row_bytes, uint32_t y) {
    // `rows` must hold row y in full, since `subspan` does not check it; `compress` tests the
    // total size before any row is taken.
    return rows.subspan(size_t{y} * row_bytes, row_bytes);
}

}  // namespace

// Works out the length of `scanline`'s output without building it; the two must agree, because
// `compress` writes this length into the data. Each group of eight bytes costs a flag byte, the
// first row is stored whole and later rows only where they differ. Two rows of 10 bytes with 3
// changes take 4 + 10 + 3 = 17.
size_t scanline_size(std::span<const uint8_t> rows, uint32_t row_bytes, uint32_t height) {
    if (height == 0) return 0;
    size_t size = size_t{height} * ((row_bytes + 7) / 8) + row_bytes;
    for (uint32_t y = 1; y < height; ++y) {
        const auto above = row_of(rows, row_bytes, y - 1), here = row_of(rows, row_bytes, y);
        for (uint32_t i = 0; i < row_bytes; ++i) size += here[i] != above[i] ? 1u : 0u;
    }
    return size;
}

std::vector<uint8_t> scanline(std::span<const uint8_t> rows, uint32_t row_bytes, uint32_t height) {
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < height; ++y) {
        const auto here = row_of(rows, row_bytes, y);
        for (uint32_t g = 0; g < row_bytes; g += 8) {
            const uint32_t n = std::min(8u, row_bytes - g);
            uint32_t flag = 0;
            for (uint32_t i = 0; i < n; ++i) {
                // The highest flag bit belongs to the group's first byte, so changes in bytes 0
                // and 3 give 0x90. The first row counts as changed throughout, and testing y first
                // avoids reading a row above it.
                if (y == 0 || here[g + i] != rows[size_t{y - 1} * row_bytes + g + i]) flag |= 0x80u >> i;
            }
            out.push_back(static_cast<uint8_t>(flag));
            for (uint32_t i = 0; i < n; ++i) {
                if ((flag & (0x80u >> i)) != 0) out.push_back(here[g + i]);
            }
        }
    }
    return out;
}

// Writes pairs of count and value. Runs stop at the row's end and at 255, the most a count byte
// holds: 300 equal bytes become counts of 255 and 45. Without repeats the output is twice the
// input.
std::vector<uint8_t> rle(std::span<const uint8_t> rows, uint32_t row_bytes, uint32_t height) {
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < height; ++y) {
        const auto here = row_of(rows, row_bytes, y);
        for (uint32_t i = 0; i < row_bytes;) {
            uint32_t n = 1;
            while (i + n < row_bytes && n < 255 && here[i + n] == here[i]) ++n;
            out.push_back(static_cast<uint8_t>(n));
            out.push_back(here[i]);
            i += n;
        }
    }
    return out;
}

std::vector<uint8_t> packbits(std::span<const uint8_t> rows, uint32_t row_bytes, uint32_t height,
                              uint32_t depth) {
    // At depth 16 repeats are sought among two-byte pixels. Only whole units are written, so
    // `row_bytes` must then be even.
    const uint32_t unit = depth == 16 ? 2 : 1;
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < height; ++y) {
        const auto here = row_of(rows, row_bytes, y);
        const uint32_t units = row_bytes / unit;
        auto at = [&](uint32_t u) { return here.subspan(size_t{u} * unit, unit); };
        auto same = [&](uint32_t a, uint32_t b) { return std::ranges::equal(at(a), at(b)); };
        // Three equal units are needed: for single bytes, a repeat of two takes as much room as
        // the bytes themselves.
        auto starts_repeat = [&](uint32_t u) { return u + 2 < units && same(u, u + 1) && same(u, u + 2); };
        for (uint32_t u = 0; u < units;) {
            if (starts_repeat(u)) {
                uint32_t n = 3;
                while (u + n < units && n < 127 && same(u, u + n)) ++n;
                // The count is stored as 1 - n in one byte: 3 gives 0xFE and 127 gives 0x82.
                // Literal runs store n - 1, at most 126, so the top bit tells the two apart.
                out.push_back(static_cast<uint8_t>((1 - n) & 0xFF));
                out.insert(out.end(), at(u).begin(), at(u).end());
                u += n;
                continue;
            }
            // A literal run stops where a worthwhile repeat begins. The unit at u starts none, so
            // at least one is taken and the loop advances.
            uint32_t n = 1;
            while (u + n < units && n < 127 && !starts_repeat(u + n)) ++n;
            out.push_back(static_cast<uint8_t>(n - 1));
            for (uint32_t i = 0; i < n; ++i) out.insert(out.end(), at(u + i).begin(), at(u + i).end());
            u += n;
        }
    }
    return out;
}

std::optional<Compressed> compress(std::span<const uint8_t> rows, uint32_t row_bytes, uint32_t height,
                                   uint32_t depth) {
    const size_t packed = size_t{row_bytes} * height;
    if (rows.size() < packed) return std::nullopt;
    // Only the length is needed for the comparison; the scanline body is built later if it wins.
    const size_t s = scanline_size(rows, row_bytes, height);
    std::vector<uint8_t> r = rle(rows, row_bytes, height);
    std::vector<uint8_t> p = packbits(rows, row_bytes, height, depth);
    // Of equal lengths scanline is preferred, then RLE, then PackBits.
    const size_t best = std::min({s, r.size(), p.size()});
    // The two extra bytes are the size field, which counts itself and must fit 16 bits. At least
    // one byte has to be saved: of 100 packed bytes, a best of 97 is kept and 98 is not. Empty
    // rows give no result.
    if (best + 2 >= packed || best + 2 > 0xFFFF) return std::nullopt;
    Compressed c;
    std::vector<uint8_t> body;
    if (best == s) {
        body = scanline(rows, row_bytes, height);
        c.compression_type = kScanline;
    } else if (best == r.size()) {
        body = std::move(r);
        c.compression_type = kRle;
    } else {
        body = std::move(p);
        c.compression_type = kPackBits;
    }
    const auto size = static_cast<uint16_t>(best + 2);
    // High byte first: a body of 300 bytes has size 302, written as 01 2E.
    c.data = {static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    c.data.insert(c.data.end(), body.begin(), body.end());
    return c;
}

}  // namespace folvane::image::palm
