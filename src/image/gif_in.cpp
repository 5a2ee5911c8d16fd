// The first image of a GIF file (GIF89a; GIF87a alike), read as the zAdozA GIF handler reads it:
// its palette, its transparent index isolated on a grey of its own, and its LZW data.
#include "image/gif_in.hpp"

#include <algorithm>
#include <vector>

#include "format/try.hpp"
#include "image/decoders.hpp"

namespace folvane::image::gif_in {

namespace {

uint8_t grey_of(const std::array<uint8_t, 3>& c) {
    return static_cast<uint8_t>((77u * c[0] + 150u * c[1] + 28u * c[2]) / 255);
}

}  // namespace

bool read_colour_table(std::span<const uint8_t> file, size_t& position, PaletteState& state) {
    const size_t bytes = size_t{state.colour_count} * 3;
    const size_t left = position <= file.size() ? file.size() - position : 0;
    if (left < bytes) {
        position = file.size();
        return false;
    }
    const uint32_t n = std::min(state.colour_count, 256u);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t at = position + size_t{i} * 3;
        state.palette[i] = {file[at], file[at + 1], file[at + 2]};
        state.grey[i] = grey_of(state.palette[i]);
    }
    position += bytes;
    state.table_seen = true;
    return true;
}

void isolate_transparent(PaletteState& state) {
    const int32_t t = state.transparent;
    const uint32_t n = std::min(state.colour_count, 256u);
    if (t < 0 || static_cast<uint32_t>(t) >= n) return;
    const auto tu = static_cast<uint32_t>(t);
    bool shared = false;
    for (uint32_t i = 0; i < n; ++i) shared = shared || (i != tu && state.palette[i] == state.palette[tu]);
    if (!shared) return;
    // The bands starting at 120 and 128 are not tried.
    static constexpr std::array<uint8_t, 16> kBands{248, 232, 216, 200, 184, 168, 152, 136,
                                                    112, 96,  80,  64,  48,  32,  16,  0};
    for (uint8_t d : kBands) {
        bool taken = false;
        for (uint32_t i = 0; i < n; ++i)
            taken = taken || (i != tu && state.grey[i] >= d && state.grey[i] <= d + 7);
        if (!taken) {
            state.palette[tu] = {d, d, d};
            state.grey[tu] = d;
            return;
        }
    }
}

namespace {

constexpr uint32_t kCodes = 4096;

// Places decoded pixels row by row, or in the four passes of an interlaced image (rows 0, 4, 2,
// 1 apart by 8, 8, 4, 2); a fifth pass stays on row 0.
class Placer {
  public:
    Placer(pix::Pixmap& p, const PaletteState& s, bool interlaced)
        : m_p(p), m_s(s), m_interlaced(interlaced) {}

    // Places the bytes of one string, which `stack` holds last first. False when an interlaced
    // image runs into a pass after the fifth: the picture is dropped. The picture's and the
    // palette's fields are read once into locals: each sample stored could otherwise be taken for
    // a change to them.
    bool put_reversed(const uint8_t* stack, size_t depth) {
        // A new picture, whose rows are all drawn until `mark_drawn`.
        uint8_t* const red = m_p.drawn_plane(0).data();
        uint8_t* const green = m_p.drawn_plane(1).data();
        uint8_t* const blue = m_p.drawn_plane(2).data();
        const uint32_t width = m_p.width(), stride = m_p.stride(), count = m_p.count();
        const uint32_t colours = m_s.colour_count;
        const auto& palette = m_s.palette;
        uint32_t x = m_x;
        uint32_t line = m_row * stride;
        if (depth != 0) m_drawn_end = std::max(m_drawn_end, m_row + 1);
        for (size_t i = depth; i-- > 0;) {
            if (x >= width) {
                x = 0;
                if (!next_row()) return false;
                line = m_row * stride;
                m_drawn_end = std::max(m_drawn_end, m_row + 1);
            }
            const uint8_t index = stack[i];
            const uint32_t at = line + x;
            if (index < colours && at < count) {
                red[at] = palette[index][0];
                green[at] = palette[index][1];
                blue[at] = palette[index][2];
            }
            ++x;
        }
        m_x = x;
        return true;
    }

    // Past the last row of a plain image nothing more can be drawn, so the rest of the data need
    // not be decoded (a string of 12-bit codes can stand for thousands of pixels).
    bool done() const {
        return !m_interlaced && uint64_t{m_row} + (m_x >= m_p.width() ? 1 : 0) >= m_p.height();
    }

    // The rows below the lowest that the data reached (each pass starts again near the top) hold
    // no sample of the file: they stay the fill.
    void mark_drawn() { m_p.keep_drawn_rows(0, m_drawn_end); }

  private:
    bool next_row() {
        if (!m_interlaced) {
            ++m_row;
            return true;
        }
        static constexpr std::array<uint32_t, 5> kStep{8, 8, 4, 2, 0};
        static constexpr std::array<uint32_t, 5> kStart{4, 2, 1, 0, 0};
        m_row += kStep[m_pass];
        if (m_row >= m_p.height()) {
            if (m_pass == 4) return false;
            m_row = kStart[m_pass];
            ++m_pass;
        }
        return true;
    }

    pix::Pixmap& m_p;
    const PaletteState& m_s;
    bool m_interlaced;
    uint32_t m_x = 0, m_row = 0, m_pass = 0;
    uint32_t m_drawn_end = 0;
};

// The codes of the image data, least significant bit first across the bytes of the sub-blocks.
class CodeReader {
  public:
    CodeReader(std::span<const uint8_t> file, size_t position) : m_file(file), m_at(position) {}

    bool read(uint32_t size, uint32_t& code) {
        while (m_bits < size) {
            if (m_block_left == 0) {
                if (m_at >= m_file.size()) return false;
                m_block_left = m_file[m_at++];
                if (m_block_left == 0) return false;
            }
            if (m_at >= m_file.size()) return false;
            m_buffer |= uint32_t{m_file[m_at++]} << m_bits;
            m_bits += 8;
            --m_block_left;
        }
        code = m_buffer & ((1u << size) - 1);
        m_buffer >>= size;
        m_bits -= size;
        return true;
    }

  private:
    std::span<const uint8_t> m_file;
    size_t m_at;
    uint32_t m_block_left = 0;
    uint32_t m_buffer = 0;
    uint32_t m_bits = 0;
};

std::expected<void, ImageFailure> decode_lzw(std::span<const uint8_t> file, size_t position, uint32_t minimum,
                                             Placer& placer) {
    const uint32_t clear = 1u << minimum, end = clear + 1;
    uint32_t next = clear + 2, size = minimum + 1, limit = 1u << size;
    std::vector<uint32_t> prefix(kCodes, 0);
    std::vector<uint8_t> suffix(kCodes, 0);
    std::vector<uint8_t> stack(kCodes, 0);
    bool have_previous = false;
    uint32_t previous = 0;
    uint8_t previous_first = 0;
    CodeReader reader(file, position);
    uint32_t c = 0;
    while (!placer.done() && reader.read(size, c)) {
        size_t depth = 0;
        auto push = [&](uint8_t b) {
            if (depth >= kCodes) return false;
            stack[depth++] = b;
            return true;
        };
        uint32_t unwind = c;
        if (c >= next) {
            if (!have_previous || c != next) break;
            push(previous_first);  // KwKwK: the previous string followed by its own first byte
            unwind = previous;
        } else if (c == end) {
            break;
        } else if (c == clear) {
            size = minimum + 1;
            limit = 1u << size;
            next = clear + 2;
            have_previous = false;
            continue;
        }
        while (unwind >= clear) {
            if (!push(suffix[unwind])) {
                return std::unexpected(ImageFailure(base::Refusal(
                    "FUN_10093610",
                    "a string of more than 0x1000 bytes: the DLL's 0x1000-byte buffer overflows")));
            }
            unwind = prefix[unwind];
        }
        if (!push(static_cast<uint8_t>(unwind))) {
            return std::unexpected(ImageFailure(
                base::Refusal("FUN_10093610",
                              "a string of more than 0x1000 bytes: the DLL's 0x1000-byte buffer overflows")));
        }
        const auto first = static_cast<uint8_t>(unwind);
        if (!placer.put_reversed(stack.data(), depth))
            return std::unexpected(ImageFailure::code(ImageCode::Unsupported));
        if (have_previous && next < kCodes) {
            prefix[next] = previous;
            suffix[next] = first;
            ++next;
            if (size < 12 && next >= limit) {
                limit *= 2;
                ++size;
            }
        }
        have_previous = true;
        previous = c;
        previous_first = first;
    }
    return {};
}

uint32_t le16(std::span<const uint8_t> b, size_t at) {
    return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8);
}

}  // namespace

Decoded decode(std::span<const uint8_t> file, const Limits& limits) {
    if (file.size() < 13 || file[0] != 'G' || file[1] != 'I' || file[2] != 'F')
        return fail_code(ImageCode::NotAnImage);
    PaletteState state;
    const uint32_t screen_flags = file[10];
    state.colour_count = 1u << ((screen_flags & 7) + 1);
    size_t at = 13;
    if ((screen_flags & 0x80) != 0 && !read_colour_table(file, at, state))
        return fail_code(ImageCode::NotAnImage);

    uint32_t width = 0, height = 0, flags = 0;
    for (;;) {
        if (at >= file.size()) return fail_code(ImageCode::NotAnImage);
        const uint8_t block = file[at];
        if (block == 0x21) {
            if (file.size() - at < 3) return fail_code(ImageCode::NotAnImage);
            const uint8_t label = file[at + 1];
            at += 2;
            for (;;) {
                if (at >= file.size()) return fail_code(ImageCode::NotAnImage);
                const uint32_t length = file[at++];
                if (length == 0) break;
                if (label == 0xF9 && length == 4) {
                    if (file.size() - at < 4) return fail_code(ImageCode::NotAnImage);
                    if ((file[at] & 1) != 0) state.transparent = file[at + 3];
                }
                at += length;
            }
            continue;
        }
        if (block != 0x2C) return fail_code(ImageCode::NotAnImage);
        if (file.size() - at < 10) {
            return fail_refusal(
                "FUN_10093130",
                "a short read of the image descriptor: FUN_10095770's count is positive, so the DLL "
                "goes on with the stack bytes of its header");
        }
        width = le16(file, at + 5);
        height = le16(file, at + 7);
        flags = file[at + 9];
        at += 10;
        if ((flags & 0x80) != 0) {
            state.colour_count = 1u << ((flags & 7) + 1);
            if (!read_colour_table(file, at, state)) {
                return fail_refusal(
                    "FUN_10093130",
                    "a short read of the local colour table: FUN_10095770's count is positive, so "
                    "the DLL goes on with the stack palette");
            }
        }
        break;
    }
    isolate_transparent(state);
    if (!state.table_seen) {
        return fail_refusal(
            "FUN_10094080",
            "neither a global nor a local colour table: the palette and the grey table the DLL reads "
            "are the uninitialised stack of its header");
    }
    if (width > pix::kMaxSide || height > pix::kMaxSide ||
        !limits.admits(width, height, Limits::colour_picture_bytes(width, height)))
        return fail_code(ImageCode::TooLarge);
    // Checked before the picture is made so that a file without image data allocates nothing.
    if (at >= file.size() || file[at] < 1 || file[at] > 8) return fail_code(ImageCode::Unsupported);
    const uint32_t minimum = file[at];

    auto made = pix::Pixmap::create(width, height, pix::kColour);
    if (!made) return fail_code(made.error());
    pix::Pixmap& p = *made;
    if (state.transparent >= 0 && static_cast<uint32_t>(state.transparent) < state.colour_count) {
        p.add_image_flags(pix::kHasTransparent);
        const auto& clear = state.palette[static_cast<size_t>(state.transparent)];
        p.set_transparent({clear[0], clear[1], clear[2]});
    }
    Placer placer(p, state, (flags & 0x40) != 0);
    FOLVANE_TRY(decode_lzw(file, at + 1, minimum, placer));
    placer.mark_drawn();
    return std::move(p);
}

}  // namespace folvane::image::gif_in
