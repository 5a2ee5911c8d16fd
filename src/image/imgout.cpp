#include "image/imgout.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <utility>

#include "format/deflate.hpp"
#include "format/store.hpp"
#include "format/try.hpp"
#include "image/image.hpp"
#include "image/palm.hpp"

namespace folvane::image::imgout {
namespace {

// The writer's budget: a bitmap of more than 32768 bytes is cut into tiles of at most 0x40000 bits.
constexpr uint64_t kMaxBitmap = 32768;
constexpr uint32_t kTileBits = 0x40000;
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kDirectColourSize = 8;

uint32_t row_bytes_of(uint32_t width, uint32_t depth) {
    return ((width * depth + 15) >> 4) * 2;
}
uint32_t ceil_div(uint32_t a, uint32_t b) {
    return (a + b - 1) / b;
}

// The routine of the desktop converter that writes a document's image records.
constexpr std::string_view kWriterFunction = "FUN_100c1040";

base::Refusal builder_refusal(std::string_view function) {
    return base::Refusal(function, "a builder slot met a case whose code is not established (css/builder)");
}

base::Refusal refusal_of_code(ImageCode code, std::string_view not_established) {
    if (code == ImageCode::NotEstablished) return builder_refusal(not_established);
    return base::Refusal(std::to_underlying(code));
}

struct Tile {
    uint32_t x0, y0, width, height, depth;
};

uint32_t bitmap_length(const Tile& tile) {
    const uint32_t head = kHeaderSize + (tile.depth == 16 ? kDirectColourSize : 0);
    return head + row_bytes_of(tile.width, tile.depth) * tile.height;
}

}  // namespace

std::optional<uint32_t> requested_depth(uint32_t options) {
    static constexpr std::array<std::pair<uint32_t, uint32_t>, 5> kBits{{{image_bit::kBitDepth1, 1},
                                                                         {image_bit::kBitDepth2, 2},
                                                                         {image_bit::kBitDepth4, 4},
                                                                         {image_bit::kBitDepth8, 8},
                                                                         {image_bit::kBitDepth16, 16}}};
    std::optional<uint32_t> depth;
    for (auto [bit, d] : kBits) {
        if ((options & bit) == 0) continue;
        if (depth) return std::nullopt;
        depth = d;
    }
    return depth;
}

TileLayout tile_layout(uint32_t width, uint32_t height, uint32_t depth) {
    const uint64_t bitmap = depth == 16 ? 2 * uint64_t{width} * height + 24
                                        : uint64_t{row_bytes_of(width, depth)} * height + kHeaderSize;
    if (bitmap <= kMaxBitmap) return TileLayout{width, height, 1, 1, 0};
    TileLayout best{};
    uint32_t best_tiles = 0;
    for (uint32_t w : {256u, 128u, 64u, 32u, 16u}) {
        const uint32_t h = kTileBits / (w * depth);
        const uint32_t rows = ceil_div(height, h), columns = ceil_div(width, w);
        const uint32_t tiles = rows * columns;
        if (best_tiles == 0 || tiles < best_tiles) {  // of equal counts the wider tile stays
            best = TileLayout{w, h, columns, rows, 0};
            best_tiles = tiles;
        }
    }
    best.tile_shape =
        static_cast<uint16_t>(std::countr_zero(best.tile_height) * 256 + std::countr_zero(best.tile_width));
    return best;
}

uint32_t tile_depth(const pix::PictureView& p, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height) {
    std::array<bool, 256> level{};
    bool colour_seen = false;
    // Notes a pixel's grey level or palette colour; true when it needs 16 bits.
    auto needs_16 = [&](uint8_t r, uint8_t g, uint8_t b) {
        if (r == g && g == b) {
            level[r] = true;
        } else if (pix::palette_contains(r, g, b)) {
            colour_seen = true;
        } else {
            return true;
        }
        return false;
    };
    const uint32_t planes = p.colour() ? 3 : 1;
    bool fill_seen = false;
    for (uint32_t y = y0; y < y0 + height; ++y) {
        if (!p.drawn(y)) {
            // Every row that is not drawn is the same pixel.
            if (fill_seen) continue;
            fill_seen = true;
            if (!p.colour()) {
                level[p.fill[0]] = true;
            } else if (needs_16(p.fill[0], p.fill[1], p.fill[2])) {
                return 16;
            }
            continue;
        }
        const size_t row = size_t{y - p.drawn_first} * p.stride;
        for (uint32_t x = x0; x < x0 + width; ++x) {
            const size_t i = row + x;
            bool outside = false;
            for (uint32_t c = 0; c < planes; ++c) outside = outside || i >= p.planes[c].size();
            if (outside) continue;
            if (!p.colour()) {
                level[p.planes[0][i]] = true;
            } else if (needs_16(p.planes[0][i], p.planes[1][i], p.planes[2][i])) {
                return 16;
            }
        }
    }
    if (colour_seen) return 8;
    uint32_t n = 0;
    bool black_white = true, four = true, sixteen = true;
    for (uint32_t v = 0; v < 256; ++v) {
        if (!level[v]) continue;
        ++n;
        black_white = black_white && (v == 0 || v == 255);
        four = four && v % 85 == 0;
        sixteen = sixteen && v % 17 == 0;
    }
    if (n <= 2 && black_white) return 1;
    if (n <= 4 && four) return 2;
    if (n <= 16 && sixteen) return 4;
    return sixteen ? 8 : 16;
}

namespace {

// What a tile's record is made of, as its trace writes it and as the document holds it.
struct TileRecord {
    // The bytes the trace writes from offset 4, the whole bitmap's room: held once for every tile
    // that has this record.
    std::shared_ptr<const folvane_format::Bytes> written;
    uint32_t length = 0;           // the bitmap's length, compressed or not
    folvane_format::Bytes sealed;  // the record
};

// The record of one tile of a picture converted to the tile's depth.
std::expected<TileRecord, base::Refusal> tile_record(const Tile& tile, uint32_t full, uint32_t options,
                                                     const pix::Pixmap& converted) {
    const uint32_t depth = tile.depth;
    folvane_format::Bytes record(full, 0);
    if (record.size() < 4) return std::unexpected(builder_refusal(kWriterFunction));

    const uint32_t row_bytes = row_bytes_of(tile.width, depth);
    folvane_format::Bytes header;
    folvane_format::put_be16(header, static_cast<uint16_t>(tile.width));
    folvane_format::put_be16(header, static_cast<uint16_t>(tile.height));
    folvane_format::put_be16(header, static_cast<uint16_t>(row_bytes));
    folvane_format::put_be16(header, depth == 16 ? 0x0400 : 0);  // directColor
    header.insert(header.end(), {static_cast<uint8_t>(depth), 2, 0, 0, 0, 0, 0, 0});
    if (depth == 16) header.insert(header.end(), {5, 6, 5, 0, 0, 0, 0, 0});
    std::copy(header.begin(), header.end(), record.begin() + 4);
    const auto data = static_cast<uint32_t>(4 + header.size());

    auto packed = palm::encode_bitmap(record, data, row_bytes, tile.x0, tile.y0, tile.width, tile.height,
                                      converted, palm::packer_for(depth));
    if (!packed) return std::unexpected(refusal_of_code(packed.error(), "FUN_100c0de0"));

    const uint32_t uncompressed = bitmap_length(tile);
    TileRecord made;
    made.length = uncompressed;
    if ((options & image_bit::kCompress) != 0) {
        const std::span<const uint8_t> rows(record.data() + data, size_t{row_bytes} * tile.height);
        if (auto c = palm::compress(rows, row_bytes, tile.height, depth)) {
            std::copy(c->data.begin(), c->data.end(), record.begin() + data);
            record[4 + 6] = static_cast<uint8_t>(record[4 + 6] | 0x80);  // compressed
            record[4 + 13] = c->compression_type;
            made.length = static_cast<uint32_t>(header.size() + c->data.size());
        }
    }
    made.written =
        std::make_shared<const folvane_format::Bytes>(record.begin() + 4, record.begin() + 4 + uncompressed);
    made.sealed = folvane_format::seal_record(4, std::span<const uint8_t>(record.data() + 4, made.length));
    return made;
}

}  // namespace

namespace {

// Where the store operations of a picture's records go: kept in its records' trace, or, when
// checked as they are made, replayed at once in a store of the picture's own and dropped.
class TraceSink {
  public:
    TraceSink(folvane_format::StoreTrace& trace, bool check) : m_trace(trace), m_check(check) {}

    bool checks() const { return m_check; }
    folvane_format::StoreTrace& trace() { return m_trace; }

    // The operations so far create the picture's records, numbered from 0, and write none.
    std::expected<void, base::Refusal> created(size_t count) {
        if (!m_check) return {};
        FOLVANE_TRY_ASSIGN_MAP(auto numbers, m_store.replay(m_trace), folvane_format::store::refusal_of);
        m_trace.ops.clear();
        if (numbers.size() != count) return std::unexpected(mismatch());
        for (size_t i = 0; i < count; ++i)
            if (numbers[i] != i) return std::unexpected(mismatch());
        return {};
    }
    // The operations since make the record `number` of the picture, whose bytes are `record`.
    std::expected<void, base::Refusal> made(uint16_t number, const folvane_format::Bytes& record) {
        if (!m_check) return {};
        FOLVANE_TRY_ASSIGN_MAP(auto numbers, m_store.replay(m_trace), folvane_format::store::refusal_of);
        m_trace.ops.clear();
        if (!numbers.empty() || m_store.record_bytes(number) != record) return std::unexpected(mismatch());
        m_store.forget(number);
        return {};
    }

  private:
    static base::Refusal mismatch() {
        return base::Refusal(kWriterFunction, folvane_format::store::TRACE_MISMATCH);
    }

    folvane_format::StoreTrace& m_trace;
    bool m_check;
    folvane_format::Store m_store;
};

// Whether a picture's memory is laid out as its copy's would be, so that converting it in place
// gives what converting a copy gives: rows a width apart, no row past its height.
bool laid_out_as_copy(const pix::Pixmap& p) {
    return p.stride() == p.width() && p.rows() == p.height() && p.count() == p.width() * p.height();
}

// The picture's tiles as `layout` cuts it, each of the depth its pixels need, at most `requested`;
// the depths used are added to `depths`.
std::vector<Tile> cut_tiles(const pix::PictureView& picture, const TileLayout& layout, uint32_t requested,
                            uint8_t& depths) {
    const uint32_t tile_total = layout.count();
    std::vector<Tile> tiles;
    tiles.reserve(tile_total);
    for (uint32_t t = 0; t < tile_total; ++t) {
        const uint32_t column = t % layout.columns, row = t / layout.columns;
        Tile tile{column * layout.tile_width, row * layout.tile_height, layout.tile_width, layout.tile_height,
                  1};
        if (column == layout.columns - 1) tile.width = picture.width - tile.x0;
        if (row == layout.rows - 1) tile.height = picture.height - tile.y0;
        if (requested != 1) {
            tile.depth = std::min(tile_depth(picture, tile.x0, tile.y0, tile.width, tile.height), requested);
        }
        depths = static_cast<uint8_t>(depths | tile.depth);
        tiles.push_back(tile);
    }
    return tiles;
}

std::expected<void, base::Refusal> write_picture(ImageRecords& out, uint32_t options, uint32_t key,
                                                 uint8_t scale_byte, const pix::PictureView& picture,
                                                 pix::Pixmap* own, bool check) {
    const std::optional<uint32_t> asked = requested_depth(options);
    if (!asked) throw base::InternalDefect("image options without exactly one bit depth");
    const uint32_t requested = *asked;
    const TileLayout layout = tile_layout(picture.width, picture.height, requested);
    const uint32_t tile_total = layout.count();
    const std::vector<Tile> tiles = cut_tiles(picture, layout, requested, out.depths);

    const size_t first = out.records.size();
    const auto base = static_cast<uint16_t>(out.first_record + first);
    // A checked picture's records are numbered from 0 in its own store.
    const uint16_t traced_base = check ? 0 : base;
    TraceSink sink(out.trace, check);
    std::vector<uint32_t> full(tile_total);
    for (uint32_t t = 0; t < tile_total; ++t) {
        full[t] = (4 + bitmap_length(tiles[t]) + 3) / 4 * 4;
        out.trace.push_new(full[t]);
    }
    FOLVANE_TRY(sink.created(tile_total));
    // Each record is made when its depth's turn comes, so that the records are held as written.
    out.records.resize(first + tile_total);

    static constexpr std::array<uint32_t, 5> kDepths{1, 2, 4, 8, 16};
    const auto used = [&](uint32_t depth) {
        return std::any_of(tiles.begin(), tiles.end(), [&](const Tile& t) { return t.depth == depth; });
    };
    uint32_t last_depth = 0;
    for (uint32_t depth : kDepths)
        if (used(depth)) last_depth = depth;
    for (uint32_t depth : kDepths) {
        if (!used(depth)) continue;
        // The last depth converts the caller's picture itself, where it may.
        std::optional<pix::Pixmap> copy;
        pix::Pixmap* converted = own;
        if (depth != last_depth || own == nullptr || !laid_out_as_copy(*own)) {
            auto made = picture.copy();
            if (!made) return std::unexpected(refusal_of_code(made.error(), "FUN_10087110"));
            copy = std::move(*made);
            converted = &*copy;
        }
        if (auto done = pix::to_depth(*converted, depth, options); !done)
            return std::unexpected(done.error());
        // A tile whose rows the conversion left the fill has the record of every other such tile of
        // its size: made once, for each width and height, and used again.
        const uint32_t drawn_first = converted->drawn_rows_first(), drawn_end = converted->drawn_rows_end();
        std::vector<std::pair<Tile, TileRecord>> fill_records;
        for (uint32_t t = 0; t < tile_total; ++t) {
            const Tile& tile = tiles[t];
            if (tile.depth != depth) continue;
            out.trace.push_open(static_cast<uint16_t>(traced_base + t));
            out.trace.push_write_zeros(0, full[t]);
            const auto add = [&](const TileRecord& made, folvane_format::Bytes sealed) {
                out.trace.push_write(made.written, 4);
                out.trace.push_seal(4 + made.length, 4);
                out.trace.push_close();
                out.records[first + t] = std::move(sealed);
                return sink.made(static_cast<uint16_t>(t), out.records[first + t]);
            };
            if (tile.y0 < drawn_end && tile.y0 + tile.height > drawn_first) {
                FOLVANE_TRY_ASSIGN(TileRecord made, tile_record(tile, full[t], options, *converted));
                FOLVANE_TRY(add(made, std::move(made.sealed)));
                continue;
            }
            auto found = std::find_if(fill_records.begin(), fill_records.end(), [&](const auto& made) {
                return made.first.width == tile.width && made.first.height == tile.height;
            });
            if (found == fill_records.end()) {
                FOLVANE_TRY_ASSIGN(TileRecord made, tile_record(tile, full[t], options, *converted));
                found = fill_records.insert(fill_records.end(), {tile, std::move(made)});
            }
            FOLVANE_TRY(add(found->second, found->second.sealed));
        }
    }

    ImageEntry entry;
    entry.key = key;
    entry.width = static_cast<uint16_t>(picture.width);
    entry.height = static_cast<uint16_t>(picture.height);
    entry.first_record = base;
    entry.tile_count = static_cast<uint16_t>(tile_total >= 2 ? tile_total : 4);
    entry.tile_shape = layout.tile_shape;
    entry.scale_byte = scale_byte;
    entry.tiled = tile_total >= 2 ? 1 : 0;
    out.entries.push_back(entry);
    return {};
}

}  // namespace

std::optional<base::Refusal> depth_refusal(uint32_t options) {
    if (!requested_depth(options)) return kDepthMask;
    return std::nullopt;
}

std::optional<base::Refusal> lossy_refusal(uint32_t options, uint8_t image_flags_low) {
    const uint32_t level = options & image_bit::kLossyLevel;
    if (level == image_bit::kLossyLevelOne && (image_flags_low & kLossyBit) != 0) return kLossyImage;
    if (level != 0 && level != image_bit::kLossyLevelOne) return kLossyLevel;
    return std::nullopt;
}

std::expected<void, base::Refusal> write_images(ImageRecords& out, uint32_t options, uint32_t key,
                                                uint8_t scale_byte, const pix::PictureView& picture) {
    return write_picture(out, options, key, scale_byte, picture, nullptr, false);
}

std::expected<void, base::Refusal> write_checked(ImageRecords& out, uint32_t options, uint32_t key,
                                                 uint8_t scale_byte, const pix::PictureView& picture,
                                                 pix::Pixmap* own) {
    return write_picture(out, options, key, scale_byte, picture, own, true);
}

}  // namespace folvane::image::imgout
