// PNG images (ISO/IEC 15948): the program's own walk over the chunks before the image data, as
// zAdozA reads them, and the copy of the rows that libspng decompresses and unfilters.
#include "image/png_in.hpp"

#include <spng.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "format/try.hpp"
#include "image/decoders.hpp"

namespace folvane::image::png_in {

uint32_t sample(std::span<const uint8_t> row, uint32_t bit_depth, uint32_t k) {
    if (bit_depth == 16) return (uint32_t{row[2 * size_t{k}]} << 8) | row[2 * size_t{k} + 1];
    return row[k];
}

namespace {

bool truecolour(uint32_t colour_type) {
    return colour_type == SPNG_COLOR_TYPE_TRUECOLOR || colour_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
}

bool greyscale(uint32_t colour_type) {
    return colour_type == SPNG_COLOR_TYPE_GRAYSCALE || colour_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
}

// Copies the pixels x_start, x_start + x_step, … of a decoded row into row y of the picture.
std::expected<void, ImageCode> read_pixels(const RowFormat& f, std::span<const uint8_t> row, uint32_t y,
                                           pix::Pixmap& p, uint32_t x_start, uint32_t x_step) {
    const bool colour = truecolour(f.colour_type);
    if (colour && p.plane_count() < 3) return std::unexpected(ImageCode::NotColour);
    const size_t unit = f.bit_depth == 16 ? 2 : 1;
    // A new picture, whose rows are all drawn.
    std::array<std::span<uint8_t>, 3> planes{};
    if (colour)
        for (uint32_t c = 0; c < 3; ++c) planes[c] = p.drawn_plane(c);
    for (uint32_t x = x_start; x < p.width(); x += x_step) {
        const uint32_t at = y * p.stride() + x;
        if (at >= p.count()) return std::unexpected(ImageCode::Outside);
        const size_t first = size_t{x} * f.samples;
        if ((first + (colour ? 3 : 1)) * unit > row.size()) return std::unexpected(ImageCode::Outside);
        if (colour) {
            for (uint32_t c = 0; c < 3; ++c) planes[c][at] = row[(first + c) * unit];  // the high byte
        } else {
            p.store(0, at, row[first * unit]);
        }
    }
    return {};
}

}  // namespace

std::expected<void, ImageCode> read_rows(const RowFormat& f, std::span<const uint8_t> row, uint32_t y,
                                         pix::Pixmap& p) {
    return read_pixels(f, row, y, p, 0, 1);
}

std::expected<void, ImageCode> read_all_rows(const RowFormat& f, std::span<const uint8_t> image,
                                             size_t row_length, pix::Pixmap& p) {
    for (uint32_t y = 0; y < p.height(); ++y) {
        if ((size_t{y} + 1) * row_length > image.size()) return std::unexpected(ImageCode::Outside);
        FOLVANE_TRY(read_rows(f, image.subspan(size_t{y} * row_length, row_length), y, p));
    }
    return {};
}

namespace {

// zAdozA reads these files; the decoder does not. One text for every failure of the decoder.
std::unexpected<ImageFailure> decoder_refusal() {
    return fail_refusal("FUN_1008bbe0", "zAdozA accepts this PNG image, but the PNG decoder refuses it");
}

// What the decoder may hold in memory for one file, and the chunks zAdozA reads before the
// image data.
constexpr size_t kDecoderMemory = 0x4000000;
constexpr uint32_t kChunkLimit = 32000;

uint32_t be32(std::span<const uint8_t> b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

bool chunk_is(std::span<const uint8_t> b, size_t at, const char (&type)[5]) {
    return b[at] == type[0] && b[at + 1] == type[1] && b[at + 2] == type[2] && b[at + 3] == type[3];
}

struct Header {
    uint32_t width = 0, height = 0, bit_depth = 0, colour_type = 0, interlace = 0;
};

struct Chunks {
    std::array<std::array<uint8_t, 3>, 256> palette{};
    uint32_t palette_count = 0;
    bool palette_seen = false;
    std::array<uint8_t, 256> alpha{};
    uint32_t alpha_length = 0;
    std::array<uint32_t, 3> key{};  // grey in [0] for type 0; red, green, blue for type 2
    bool transparency_seen = false;
    bool background_seen = false;
    size_t idat = 0;  // offset of the first IDAT chunk's header
};

bool valid_combination(uint32_t type, uint32_t depth) {
    switch (type) {
        case SPNG_COLOR_TYPE_GRAYSCALE:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case SPNG_COLOR_TYPE_TRUECOLOR:
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
        case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
            return depth == 8 || depth == 16;
        case SPNG_COLOR_TYPE_INDEXED:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        default:
            return false;
    }
}

std::expected<Chunks, ImageFailure> walk_chunks(std::span<const uint8_t> file, const Header& h) {
    Chunks c;
    size_t at = 8 + 8 + 13 + 4;  // signature, IHDR header, data and CRC
    const size_t size = file.size();
    auto have = [&](size_t from, size_t n) { return from <= size && size - from >= n; };
    for (uint32_t count = 1;; ++count) {
        if (!have(at, 8)) return fail_code(ImageCode::NotAnImage);
        const uint32_t length = be32(file, at);
        const size_t data = at + 8;
        if (chunk_is(file, at + 4, "IDAT")) {
            c.idat = at;
            return c;
        }
        if (chunk_is(file, at + 4, "PLTE")) {
            const uint32_t n = std::min(length / 3, 256u);
            if (h.colour_type == SPNG_COLOR_TYPE_INDEXED && c.transparency_seen && c.alpha_length < n) {
                return fail_refusal(
                    "FUN_1008bbe0",
                    "type 3: PLTE after tRNS with more entries than the alpha filled              "
                    "            (the rest of +0x318 is the uninitialized stack of FUN_1008eee0)");
            }
            if (!have(data, size_t{n} * 3)) return fail_code(ImageCode::NotAnImage);
            for (uint32_t i = 0; i < n; ++i) {
                c.palette[i] = {file[data + 3 * i], file[data + 3 * i + 1], file[data + 3 * i + 2]};
            }
            c.palette_count = n;
            c.palette_seen = true;
        } else if (chunk_is(file, at + 4, "tRNS")) {
            if (h.colour_type == SPNG_COLOR_TYPE_GRAYSCALE && length >= 2) {
                if (!have(data, 2)) return fail_code(ImageCode::NotAnImage);
                c.key[0] = (uint32_t{file[data]} << 8) | file[data + 1];
                c.transparency_seen = true;
            } else if (h.colour_type == SPNG_COLOR_TYPE_TRUECOLOR && length >= 6) {
                if (!have(data, 6)) return fail_code(ImageCode::NotAnImage);
                for (size_t i = 0; i < 3; ++i)
                    c.key[i] = (uint32_t{file[data + 2 * i]} << 8) | file[data + 2 * i + 1];
                c.transparency_seen = true;
            } else if (h.colour_type == SPNG_COLOR_TYPE_INDEXED) {
                if (!c.palette_seen) {
                    return fail_refusal(
                        "FUN_1008bbe0",
                        "type 3: tRNS before PLTE (the alpha of +0x318 is the                        "
                        "      uninitialized stack of FUN_1008eee0)");
                }
                const uint32_t n = std::min(c.palette_count, length);
                if (!have(data, n)) return fail_code(ImageCode::NotAnImage);
                c.alpha.fill(0);
                for (uint32_t i = 0; i < n; ++i) c.alpha[i] = file[data + i];
                for (uint32_t i = n; i < c.palette_count; ++i) c.alpha[i] = 255;
                c.alpha_length = n;
                c.transparency_seen = true;
            }
        } else if (chunk_is(file, at + 4, "bKGD")) {
            size_t need = 0;
            if (greyscale(h.colour_type) && length >= 2) need = 2;
            if (truecolour(h.colour_type) && length >= 6) need = 6;
            if (h.colour_type == SPNG_COLOR_TYPE_INDEXED) need = 1;
            if (need > 0) {
                if (!have(data, need)) return fail_code(ImageCode::NotAnImage);
                c.background_seen = true;  // checked and kept by zAdozA; it never changes the picture
            }
        }
        if (count >= kChunkLimit) {
            return fail_refusal("FUN_1008bbe0",
                                "32000 chunks before IDAT: the DLL reads the last one as image data");
        }
        at = data + size_t{length} + 4;
    }
}

// The zlib header (RFC 1950) of the image data: deflate, without a preset dictionary. Its two
// bytes may be spread over the first IDAT chunks.
bool zlib_header_ok(std::span<const uint8_t> file, size_t at) {
    std::array<uint8_t, 2> head{};
    size_t got = 0;
    while (got < 2) {
        if (at > file.size() || file.size() - at < 8 || !chunk_is(file, at + 4, "IDAT")) return false;
        const uint32_t length = be32(file, at);
        const size_t data = at + 8;
        for (size_t i = 0; i < length && got < 2; ++i) {
            if (data + i >= file.size()) return false;
            head[got++] = file[data + i];
        }
        at = data + size_t{length} + 4;
    }
    return (head[0] & 0x0F) == 8 && (head[1] & 0x20) == 0;
}

// What the decoder is given: the signature, IHDR, the run of IDAT chunks that starts at the first
// one, and IEND. The chunks before the image data have been read by the walk above; the decoder
// would otherwise refuse files that zAdozA reads (libspng keeps at most 1000 ancillary chunks).
std::vector<uint8_t> image_stream(std::span<const uint8_t> file, size_t idat) {
    std::vector<uint8_t> out(file.begin(), file.begin() + 8 + 8 + 13 + 4);
    for (size_t at = idat; at <= file.size() && file.size() - at >= 12 && chunk_is(file, at + 4, "IDAT");) {
        const size_t length = be32(file, at);
        if (file.size() - at - 12 < length) {
            out.insert(out.end(), file.begin() + static_cast<ptrdiff_t>(at),
                       file.end());  // cut: the decoder says so
            return out;
        }
        out.insert(out.end(), file.begin() + static_cast<ptrdiff_t>(at),
                   file.begin() + static_cast<ptrdiff_t>(at + 12 + length));
        at += 12 + length;
    }
    static constexpr std::array<uint8_t, 12> kEnd{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    out.insert(out.end(), kEnd.begin(), kEnd.end());
    return out;
}

struct ContextFree {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

// The signature and the IHDR chunk, checked before anything else is read.
std::expected<Header, ImageFailure> read_header(std::span<const uint8_t> file) {
    static constexpr std::array<uint8_t, 8> kSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (file.size() < 8 || !std::equal(kSignature.begin(), kSignature.end(), file.begin())) {
        return fail_code(ImageCode::NotAnImage);
    }
    if (file.size() < 8 + 8 + 13 || be32(file, 8) != 13 || !chunk_is(file, 12, "IHDR")) {
        return fail_code(ImageCode::NotAnImage);
    }
    Header h{be32(file, 16), be32(file, 20), file[24], file[25], file[28]};
    if (!valid_combination(h.colour_type, h.bit_depth) || file[26] != 0 || file[27] != 0 || h.interlace > 1) {
        return fail_code(ImageCode::NotAnImage);
    }
    return h;
}

// The colour a tRNS chunk makes transparent, when it names one.
std::optional<std::array<uint8_t, 3>> transparent_colour(const Header& h, const Chunks& chunks) {
    if (!chunks.transparency_seen) return std::nullopt;
    // A 16-bit key gives its high byte, a key of 8 bits or fewer its low byte.
    auto byte_of = [&](uint32_t key) { return static_cast<uint8_t>(h.bit_depth == 16 ? key >> 8 : key); };
    std::array<uint8_t, 3> transparent{};
    if (h.colour_type == SPNG_COLOR_TYPE_INDEXED) {
        for (uint32_t i = 0; i < chunks.palette_count; ++i) {
            if (chunks.alpha[i] == 0) {
                std::copy_n(chunks.palette[i].begin(), 3, transparent.begin());
                return transparent;
            }
        }
    } else if (h.colour_type == SPNG_COLOR_TYPE_TRUECOLOR) {
        for (size_t i = 0; i < 3; ++i) transparent[i] = byte_of(chunks.key[i]);
        return transparent;
    } else if (h.colour_type == SPNG_COLOR_TYPE_GRAYSCALE) {
        transparent.fill(byte_of(chunks.key[0]));
        return transparent;
    }
    return std::nullopt;
}

// Sets libspng on the image's stream, checks that it reads the header as we do, and starts a
// progressive decoding into raw rows.
std::expected<void, ImageFailure> start_decoder(spng_ctx* c, std::span<const uint8_t> stream, const Header& h,
                                                uint64_t image_size) {
    if (spng_set_image_limits(c, pix::kMaxSide, pix::kMaxSide) != 0 ||
        spng_set_chunk_limits(c, kDecoderMemory, kDecoderMemory) != 0 ||
        spng_set_png_buffer(c, stream.data(), stream.size()) != 0) {
        return decoder_refusal();
    }
    spng_ihdr info{};
    if (spng_get_ihdr(c, &info) != 0 || info.width != h.width || info.height != h.height ||
        info.bit_depth != h.bit_depth || info.color_type != h.colour_type) {
        return decoder_refusal();
    }
    size_t decoded_size = 0;
    // The size in the file's own format (libspng answers it for SPNG_FMT_PNG, not for the raw form).
    if (spng_decoded_image_size(c, SPNG_FMT_PNG, &decoded_size) != 0 || decoded_size != image_size) {
        return decoder_refusal();
    }
    if (spng_decode_image(c, nullptr, 0, SPNG_FMT_RAW, SPNG_DECODE_PROGRESSIVE) != 0)
        return decoder_refusal();
    return {};
}

// The picture the decoded rows are copied into, made when the first row has been read. A row
// that cannot be copied is kept as the failure while the decoder reads on to the end.
struct PictureRows {
    const Header& h;
    RowFormat format;
    std::optional<std::array<uint8_t, 3>> transparent;
    pix::Pixmap picture;
    std::expected<void, ImageCode> copied;

    std::expected<void, ImageFailure> make() {
        FOLVANE_TRY_ASSIGN_MAP(picture, pix::Pixmap::create(h.width, h.height, pix::kColour),
                               ImageFailure::code);
        if (transparent) {
            picture.add_image_flags(pix::kHasTransparent);
            picture.set_transparent(*transparent);
        }
        return {};
    }
};

std::expected<void, ImageFailure> read_sequential(spng_ctx* c, std::span<uint8_t> row, PictureRows& out) {
    for (uint32_t y = 0;; ++y) {
        const int status = spng_decode_row(c, row.data(), row.size());
        if (status != 0 && status != SPNG_EOI) return decoder_refusal();
        if (y == 0) FOLVANE_TRY(out.make());
        if (out.copied && y < out.h.height) out.copied = read_rows(out.format, row, y, out.picture);
        if (status == SPNG_EOI) return {};
    }
}

// Adam7 (PNG 8.2): the rows of each pass arrive de-interlaced into a full-width row, and only that
// pass's pixels are copied, so no buffer of the whole image is needed and a file far shorter than
// its header claims allocates no picture before the decoder reads a row of it. The picture equals
// the copy of the whole de-interlaced image.
std::expected<void, ImageFailure> read_interlaced(spng_ctx* c, std::span<uint8_t> row, PictureRows& out) {
    static constexpr std::array<uint32_t, 7> kStart{0, 4, 0, 2, 0, 1, 0};
    static constexpr std::array<uint32_t, 7> kStep{8, 8, 4, 4, 2, 2, 1};
    for (bool first = true;; first = false) {
        spng_row_info where{};
        const int row_info = spng_get_row_info(c, &where);
        // When the passes after the last row read are empty (a picture one pixel high has rows
        // only in passes 1, 2, 4 and 6), the end of the image is told here.
        if (row_info == SPNG_EOI && !first) return {};
        if (row_info != 0 || where.pass < 0 || where.pass > 6) return decoder_refusal();
        const int status = spng_decode_row(c, row.data(), row.size());
        if (status != 0 && status != SPNG_EOI) return decoder_refusal();
        if (first) FOLVANE_TRY(out.make());
        const auto pass = static_cast<size_t>(where.pass);
        if (out.copied && where.row_num < out.h.height) {
            out.copied = read_pixels(out.format, row, where.row_num, out.picture, kStart[pass], kStep[pass]);
        }
        if (status == SPNG_EOI) return {};
    }
}

}  // namespace

Decoded decode(std::span<const uint8_t> file, const Limits& limits) {
    FOLVANE_TRY_ASSIGN(const Header h, read_header(file));
    FOLVANE_TRY_ASSIGN(auto chunks, walk_chunks(file, h));
    if (!zlib_header_ok(file, chunks.idat)) return fail_code(ImageCode::NotAnImage);
    if (h.width > pix::kMaxSide || h.height > pix::kMaxSide ||
        !limits.admits(h.width, h.height, Limits::colour_picture_bytes(h.width, h.height)))
        return fail_code(ImageCode::TooLarge);
    const std::optional<std::array<uint8_t, 3>> transparent = transparent_colour(h, chunks);
    if (h.colour_type == SPNG_COLOR_TYPE_INDEXED) {
        return fail_refusal("FUN_1008e0a0",
                            "palette: the DLL unfilters index by index on a ring of width + 1");
    }
    if (h.bit_depth < 8) {
        return fail_refusal("FUN_1008dc70",
                            "grey in 1, 2 or 4 bits: the DLL filters the expanded samples again");
    }

    std::vector<uint8_t> stream;
    try {
        stream = image_stream(file, chunks.idat);
    } catch (const std::bad_alloc&) {
        return fail_code(ImageCode::OutOfMemory);
    }
    std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(0));
    if (!ctx) return fail_code(ImageCode::OutOfMemory);
    static constexpr std::array<uint32_t, 7> kSamples{1, 0, 3, 1, 2, 0, 4};
    const RowFormat format{h.colour_type, h.bit_depth, kSamples[h.colour_type]};
    const uint64_t row_length = (uint64_t{h.width} * format.samples * h.bit_depth + 7) / 8;
    FOLVANE_TRY(start_decoder(ctx.get(), stream, h, row_length * h.height));

    // The picture is made once the decoder has shown it can read the file.
    PictureRows out{h, format, transparent, {}, {}};
    try {
        std::vector<uint8_t> row(static_cast<size_t>(row_length));
        FOLVANE_TRY(h.interlace == 0 ? read_sequential(ctx.get(), row, out)
                                     : read_interlaced(ctx.get(), row, out));
    } catch (const std::bad_alloc&) {
        return fail_code(ImageCode::OutOfMemory);
    }
    if (!out.copied) return fail_code(out.copied.error());
    pix::Pixmap& p = out.picture;
    if (greyscale(h.colour_type)) {
        p.copy_first_plane();
    }
    return std::move(p);
}

}  // namespace folvane::image::png_in
