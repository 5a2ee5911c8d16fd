#include "image/imgload.hpp"

#include <algorithm>
#include <new>
#include <optional>

#include "format/try.hpp"
#include "image/decoders.hpp"
#include "image/image.hpp"
#include "image/imgout.hpp"

namespace folvane::image::imgload {
namespace {

using base::Refusal;

Refusal dictionary_slot() {
    return Refusal("FUN_10019340", base::kBuilderSlotReason);
}
Refusal scale_slot() {
    return Refusal("FUN_10017930", base::kBuilderSlotReason);
}

uint32_t ceil_div(uint32_t a, uint32_t b) {
    return a / b + (a % b != 0 ? 1 : 0);
}

void put_le32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

Decoded decode(ImageKind kind, std::span<const uint8_t> file, const Limits& limits) {
    switch (kind) {
        case ImageKind::Bmp:
            return bmp_in::decode(file, limits);
        case ImageKind::Gif:
            return gif_in::decode(file, limits);
        case ImageKind::Jpeg:
            return jpeg_in::decode(file, limits);
        case ImageKind::Png:
            return png_in::decode(file, limits);
        case ImageKind::None:
            return fail_code(ImageCode::NotAnImage);
        case ImageKind::PalmBitmap:
            return fail_refusal("FUN_1008b5f0", "a Palm bitmap (handler 5): its loader is not ported");
        case ImageKind::Isx:
            return fail_code(ImageCode::Unsupported);
        case ImageKind::IsBackslash:
            return fail_refusal("FUN_1008a370", "a seventh-kind image (handler 7): its loader is not ported");
    }
    return fail_code(ImageCode::NotAnImage);
}

// Samples equal to the transparent colour take the placement's colour: those of the drawn rows one
// by one, those of the other rows as their one fill.
void replace_transparent(pix::Pixmap& p, const std::array<uint8_t, 3>& colour) {
    if (p.plane_count() < 3) return;
    const size_t unit = p.wide() ? 2 : 1;
    const std::array<std::span<uint8_t>, 3> planes{p.drawn_plane(0), p.drawn_plane(1), p.drawn_plane(2)};
    const std::array<uint8_t, 3>& clear = p.transparent();
    // The drawn rows' samples, whose memory starts at the first of them.
    const size_t first = size_t{p.drawn_rows_first()} * p.stride();
    const size_t end = std::min(size_t{p.drawn_rows_end()} * p.stride(), size_t{p.count()});
    for (size_t i = first; i < end; ++i) {
        const size_t at = (i - first) * unit;
        bool match = true;
        for (size_t c = 0; c < 3; ++c) match = match && at < planes[c].size() && planes[c][at] == clear[c];
        if (!match) continue;
        for (size_t c = 0; c < 3; ++c) {
            planes[c][at] = colour[c];
            if (unit == 2) planes[c][at + 1] = 0;
        }
    }
    if (p.fill() == clear) p.set_fill(colour);
}

// Where the chain of a placement goes on: its previous placement, or, at the image's first, its
// last again.
uint32_t previous_of(const Placement& p, const ImageTableEntry& entry) {
    return p.previous == kNone ? entry.last_placement : p.previous;
}

// The samples a picture takes in the store (every row, drawn or not).
uint64_t stored_samples(const pix::Pixmap& p) {
    return uint64_t{p.width()} * p.height() * p.plane_count() * (p.wide() ? 2 : 1);
}

// Whether the store can take the picture: its head, header and samples from where it writes next.
bool store_takes(const ImageStore& store, const pix::Pixmap& p) {
    const uint64_t end = store.next + stored::kHeadSize + stored::kHeaderSize + stored_samples(p);
    return end <= store.capacity && end <= kNone;
}

// Appends a picture to the store: its head, its header and width samples of each of its drawn
// rows, the store counting the others too; a picture whose records are written as it is stored
// keeps its head and header alone. The store is left as it was when the picture cannot be kept.
std::expected<uint32_t, ImageCode> store_picture(ImageStore& store, uint32_t index, uint32_t flags,
                                                 uint8_t scale, const pix::Pixmap& p, bool keep_samples) {
    if (!store_takes(store, p)) return std::unexpected(ImageCode::BadFormat);
    const uint64_t o = store.next;
    const uint64_t planes = p.plane_count();
    const size_t unit = p.wide() ? 2 : 1;
    const uint64_t samples = stored_samples(p);
    const uint64_t end = o + stored::kHeadSize + stored::kHeaderSize + samples;
    // Only 8-bit pictures have rows that are not drawn.
    const uint32_t drawn_first = unit == 1 ? std::min(p.drawn_rows_first(), p.height()) : 0;
    const uint32_t drawn_end = unit == 1 ? std::min(p.drawn_rows_end(), p.height()) : p.height();
    const size_t row = size_t{p.width()} * unit;
    const size_t at = store.bytes.size();
    const size_t kept = stored::kHeadSize + stored::kHeaderSize +
                        (keep_samples ? size_t{drawn_end - drawn_first} * row * planes : 0);
    try {
        // Grown by half rather than doubled, so that a store of gigabytes does not ask for twice that.
        std::vector<uint8_t>& b = store.bytes;
        if (at + kept > b.capacity())
            b.reserve(static_cast<size_t>(std::min<uint64_t>(
                store.capacity, std::max<uint64_t>(at + kept, b.capacity() + uint64_t{b.capacity()} / 2))));
        b.resize(at + kept);
        store.pictures.push_back(
            {static_cast<uint32_t>(o), at, drawn_first, drawn_end, p.fill(), keep_samples});
    } catch (const std::bad_alloc&) {
        store.bytes.resize(at);
        return std::unexpected(ImageCode::OutOfMemory);
    } catch (const std::length_error&) {
        store.bytes.resize(at);
        return std::unexpected(ImageCode::OutOfMemory);
    }
    std::vector<uint8_t>& b = store.bytes;
    const size_t header = at + stored::kHeadSize;
    put_le32(b, header + stored::kWidth, p.width());
    put_le32(b, header + stored::kHeight, p.height());
    put_le32(b, header + stored::kPlanes, static_cast<uint32_t>(planes));
    put_le32(b, header + stored::kImageFlags, p.image_flags());
    put_le32(b, header + stored::kTransparent,
             uint32_t{p.transparent()[0]} << 16 | uint32_t{p.transparent()[1]} << 8 | p.transparent()[2]);
    size_t to = header + stored::kHeaderSize;
    for (uint32_t c = 0; c < p.plane_count() && keep_samples; ++c) {
        const std::span<const uint8_t> plane = p.plane(c);
        for (uint32_t y = drawn_first; y < drawn_end; ++y) {
            const size_t from = size_t{y} * p.stride() * unit;
            if (from + row <= plane.size())
                std::copy_n(plane.begin() + static_cast<ptrdiff_t>(from), row,
                            b.begin() + static_cast<ptrdiff_t>(to));
            to += row;
        }
    }
    const auto size = static_cast<uint32_t>(samples + stored::kHeaderSize);
    put_le32(b, at + stored::kIndex, index);
    put_le32(b, at + stored::kFlags, flags);
    put_le32(b, at + stored::kSize, size);
    b[at + stored::kScale] = scale;
    store.next = static_cast<uint32_t>(end);
    return static_cast<uint32_t>(o);
}

// Writes the records of the picture just stored as `key`, converting the picture itself, unless
// the writing refused a picture before it.
void write_stored(WrittenPictures& written, size_t stored_index, uint32_t key, uint8_t scale,
                  pix::Pixmap& picture) {
    if (written.refused) return;
    if (auto refusal = imgout::lossy_refusal(written.options, static_cast<uint8_t>(picture.image_flags()))) {
        written.refused.emplace(stored_index, std::move(*refusal));
        return;
    }
    imgout::ImageRecords& records = written.records;
    const size_t before = records.records.size();
    const pix::PictureView view(picture);
    if (auto done = imgout::write_checked(records, written.options, key, scale, view, &picture); !done) {
        records.records.resize(before);
        records.trace.ops.clear();
        written.refused.emplace(stored_index, std::move(done.error()));
    }
}

// Whether a placement asks for more than the picture's own size (W, H).
bool shows_larger(uint32_t w, uint32_t h, const Placement& p) {
    return w < p.width || h < p.height;
}

// Settles the placements that show their picture larger than it is stored: the first one found
// keeps the picture (and its kLarger bit, which the record writing refuses); the others with the
// same requests point at that placement instead.
std::expected<void, Refusal> settle_larger(ImageTable& table, const ImageTableEntry& entry, uint32_t cursor,
                                           uint32_t marked) {
    uint32_t budget = entry.placements;
    while (marked != 0 && budget != 0) {
        std::optional<uint32_t> first;
        Placement f;
        while (budget != 0) {
            --budget;
            auto q = get_placement(table, cursor);
            if (!q) return std::unexpected(dictionary_slot());
            const uint32_t at = cursor;
            cursor = previous_of(*q, entry);
            if ((q->flag_byte & kLargerBoth) != kLargerBoth) continue;
            q->flag_byte = static_cast<uint8_t>(q->flag_byte & ~kLargerMark);
            if (!put_placement(table, at, *q)) return std::unexpected(dictionary_slot());
            --marked;
            first = at;
            f = *q;
            break;
        }
        if (!first) break;
        uint32_t walk = entry.last_placement;
        for (uint32_t n = 0; n < entry.placements && marked != 0; ++n) {
            auto q = get_placement(table, walk);
            if (!q) return std::unexpected(dictionary_slot());
            const uint32_t at = walk;
            walk = previous_of(*q, entry);
            if ((q->flag_byte & kLargerBoth) != kLargerBoth || q->width != f.width || q->height != f.height)
                continue;
            q->flag_byte = static_cast<uint8_t>(q->flag_byte & ~kLarger);
            q->stored = *first;
            if (!put_placement(table, at, *q)) return std::unexpected(dictionary_slot());
            --marked;
        }
    }
    return {};
}

}  // namespace

std::expected<Placement, ImageCode> get_placement(const ImageTable& table, uint32_t position) {
    if (position % kPlacementUnit != 0 || position / kPlacementUnit >= table.placements.size())
        return std::unexpected(ImageCode::Unsupported);
    return table.placements[position / kPlacementUnit];
}

std::expected<void, ImageCode> put_placement(ImageTable& table, uint32_t position, const Placement& p) {
    if (position % kPlacementUnit != 0 || position / kPlacementUnit >= table.placements.size())
        return std::unexpected(ImageCode::Unsupported);
    table.placements[position / kPlacementUnit] = p;
    return {};
}

std::expected<TargetSize, Refusal> target_size(uint32_t w, uint32_t h, uint32_t wr, uint32_t hr,
                                               const LoadOptions& options) {
    // Every product below stays within 16000 × 16000: requests count only when smaller.
    uint32_t w1 = w, h1 = h;
    if (wr > 0 && wr < w) {
        w1 = wr;
        h1 = ceil_div(h * wr, w);
    }
    if (hr > 0 && hr < h1) {
        w1 = ceil_div(w1 * hr, h1);
        h1 = hr;
    }
    if ((options.image_options & folvane_format::image_bit::kResizeLargeImages) == 0)
        return TargetSize{w1, 0};
    uint32_t w2 = w1, h2 = h1;
    if (options.max_width > 0 && options.max_width < w2) {
        h2 = ceil_div(h1 * options.max_width, w1);
        w2 = options.max_width;
    }
    if (options.max_height > 0 && options.max_height < h2) {
        w2 = ceil_div(w2 * options.max_height, h2);
        h2 = options.max_height;
    }
    uint8_t scale = 0;
    if (w2 < w1 || h2 < h1) {
        const uint32_t divisor = w2 > h2 ? w1 : h1;
        if (divisor == 0) return std::unexpected(scale_slot());
        scale = static_cast<uint8_t>(std::max(w2, h2) * 256 / divisor);
    }
    return TargetSize{w2, scale};
}

namespace {

// The source samples that make one output sample along one axis, with their weights: output X
// covers [X·S, (X+1)·S) where each of the S source samples is U wide. A weight is at most U and
// the weights of one output sum to S.
struct Spans {
    std::vector<uint32_t> first;   // per output: its first source sample
    std::vector<uint32_t> offset;  // per output: where its weights begin in `weights`; one more at the end
    std::vector<uint32_t> weights;

    Spans(uint32_t outputs, uint32_t source, uint32_t unit) : first(outputs), offset(outputs + 1) {
        for (uint32_t x = 0; x < outputs; ++x) {
            const uint64_t lo = uint64_t{x} * source, hi = lo + source;
            first[x] = static_cast<uint32_t>(lo / unit);
            offset[x] = static_cast<uint32_t>(weights.size());
            for (uint64_t c = first[x]; c * unit < hi && c < source; ++c) {
                const uint64_t a = std::max(lo, c * unit), b = std::min(hi, (c + 1) * unit);
                weights.push_back(static_cast<uint32_t>(b > a ? b - a : 0));
            }
        }
        offset[outputs] = static_cast<uint32_t>(weights.size());
    }
};

// The weighted sums of one source row along the columns. A sum is at most the source width times
// the largest sample (16000 × 65535): 32 bits hold it.
template <typename Sample>
void sum_columns(const Sample* line, const Spans& columns, std::vector<uint32_t>& out) {
    const uint32_t* weights = columns.weights.data();
    for (size_t x = 0; x < out.size(); ++x) {
        const Sample* from = line + columns.first[x];
        uint32_t s = 0;
        for (uint32_t j = columns.offset[x], k = 0; j < columns.offset[x + 1]; ++j, ++k)
            s += weights[j] * from[k];
        out[x] = s;
    }
}

}  // namespace

void shrink(pix::Pixmap& p, uint32_t t) {
    const uint32_t w = p.width(), h = p.height();
    if (t == 0 || t >= w || h == 0) return;
    const uint32_t th = ceil_div(t * h, w);
    // Output column X covers [X·W, (X+1)·W) where each source column is T wide; output row Y covers
    // [Y·H, (Y+1)·H) where each source row is h high. Weights are the overlaps; the sums of a whole
    // output take 64 bits, as a 32-bit sum of 16000 × 16000 samples wraps. Each source row is summed
    // along the columns once: a row that two output rows share is kept from one to the next.
    const Spans columns(t, w, t), rows(th, h, th);
    // A source row that is not drawn is the plane's fill throughout: its sum along the columns is
    // the fill times W for every output column, as the weights of one output column sum to W. An
    // output row made of such rows alone is the fill itself, and stays one.
    const uint32_t drawn_first = p.drawn_rows_first(), drawn_end = p.drawn_rows_end();
    const auto reaches_drawn = [&](uint32_t y) {
        const uint32_t first = rows.first[y], end = first + (rows.offset[y + 1] - rows.offset[y]);
        return first < drawn_end && end > drawn_first;
    };
    uint32_t out_first = 0, out_end = 0;
    for (uint32_t y = 0; y < th; ++y) {
        if (!reaches_drawn(y)) continue;
        if (out_end == 0) out_first = y;
        out_end = y + 1;
    }
    const bool wide = p.wide();
    const size_t unit = wide ? 2 : 1;
    std::vector<uint64_t> sums(t);
    std::vector<uint32_t> line_sums(t);
    std::vector<uint16_t> wide_line(wide ? w : 0);
    for (uint32_t c = 0; c < p.plane_count(); ++c) {
        const std::span<uint8_t> plane = p.plane_to_remake(c);
        if (plane.size() < size_t{p.count()} * unit) continue;
        const uint64_t fill_line = uint64_t{p.fill()[c]} * w;
        size_t summed = SIZE_MAX;  // the source row whose sums line_sums holds
        for (uint32_t y = 0; y < th; ++y) {
            if (y < out_first || y >= out_end) {
                // The planes' memory outside the drawn rows stays zero.
                if (y >= drawn_first && y < drawn_end)
                    std::fill_n(plane.begin() + static_cast<ptrdiff_t>(size_t{y} * p.stride() * unit),
                                t * unit, uint8_t{0});
                continue;
            }
            std::fill(sums.begin(), sums.end(), 0);
            for (uint32_t k = rows.offset[y]; k < rows.offset[y + 1]; ++k) {
                const uint32_t source = rows.first[y] + (k - rows.offset[y]);
                const uint64_t wy = rows.weights[k];
                if (source < drawn_first || source >= drawn_end) {
                    for (uint32_t x = 0; x < t; ++x) sums[x] += wy * fill_line;
                    continue;
                }
                const size_t line = size_t{source} * p.stride();
                if (line != summed) {
                    if (!wide) {
                        sum_columns(plane.data() + line, columns, line_sums);
                    } else {
                        for (size_t i = 0; i < w; ++i)
                            wide_line[i] =
                                static_cast<uint16_t>(plane[2 * (line + i)] | plane[2 * (line + i) + 1] << 8);
                        sum_columns(wide_line.data(), columns, line_sums);
                    }
                    summed = line;
                }
                for (uint32_t x = 0; x < t; ++x) sums[x] += wy * line_sums[x];
            }
            const uint64_t n = uint64_t{w} * h;  // the weights of one output sum to W × H
            for (uint32_t x = 0; x < t; ++x) {
                uint64_t q = sums[x] / n;
                if (2 * (sums[x] % n) >= n) ++q;
                const size_t at = size_t{y} * p.stride() + x;
                if (!wide) {
                    plane[at] = static_cast<uint8_t>(std::min<uint64_t>(q, 255));
                } else {
                    plane[2 * at] = static_cast<uint8_t>(q);
                    plane[2 * at + 1] = static_cast<uint8_t>(q >> 8);
                }
            }
        }
    }
    if (th <= pix::kMaxSide && th <= h && uint64_t{t} * th <= uint64_t{p.stride()} * p.rows()) {
        p.crop(t, th);
        p.keep_drawn_rows(out_first, out_end);
    }
}

namespace {

// The entry of the image to load, as it stands before loading; none when the link patterns
// exclude its address.
std::expected<std::optional<ImageTableEntry>, Refusal> entry_to_load(const ImageTable& table,
                                                                     uint32_t index) {
    if (index >= table.entries.size())
        return std::unexpected(Refusal(
            "FUN_10019340", "an index past the image dictionary: the answer of its slot +0x18 is not read"));
    if (table.entries[index].filter != 0) return std::nullopt;
    return table.entries[index];
}

// The refusal that the picture `d` decoded from the image of `entry` would bring its document to,
// known once it is decoded, before it is stored: where every placement still to load keeps it at its full
// size and the store takes it, and its image records with those before them pass what a record store holds,
// the document's records meet the store's refusal when they are written. None wherever the record writing
// could refuse the document first for another cause, as the writer answers (the document's options, this
// picture or one before it), or a placement shown larger than its picture.
std::optional<Refusal> refusal_of_size(const ImageTable& table, const ImageStore& store,
                                       const LoadOptions& options, uint64_t records_before,
                                       const ImageTableEntry& entry, const pix::Pixmap& d) {
    const uint32_t w = d.width(), h = d.height();
    const uint32_t image_options = options.image_options;
    if (imgout::depth_refusal(image_options) ||
        imgout::lossy_refusal(image_options, static_cast<uint8_t>(d.image_flags())) ||
        (store.written && store.written->refused))
        return std::nullopt;
    const uint32_t depth = *imgout::requested_depth(image_options);
    if (std::any_of(table.placements.begin(), table.placements.end(),
                    [](const Placement& p) { return refused_when_written(p.flag_byte); }))
        return std::nullopt;
    uint32_t at = entry.last_placement;
    for (uint32_t n = 0; n < entry.placements; ++n) {
        const auto p = get_placement(table, at);
        if (!p) return std::nullopt;
        if (p->stored == kNone) {
            const auto target = target_size(w, h, p->width, p->height, options);
            if (!target || target->width != w || shows_larger(w, h, *p)) return std::nullopt;
        }
        at = previous_of(*p, entry);
    }
    if (!store_takes(store, d)) return std::nullopt;
    const uint64_t records = records_before + store.records + imgout::tile_layout(w, h, depth).count();
    if (records <= folvane_format::STORE_MAX_RECORDS) return std::nullopt;
    return folvane_format::store::refusal_of(folvane_format::StoreFailure::TooManyRecords);
}

LoadAnswer place_picture(ImageTable& table, ImageStore& store, const LoadOptions& options, uint32_t index,
                         const ImageTableEntry& entry, pix::Pixmap& d) {
    const uint32_t w = d.width(), h = d.height();

    uint32_t uses = entry.uses;
    while (uses != 0) {
        // The next placement still to load, walking the chain backwards from the latest.
        uint32_t at = entry.last_placement;
        std::optional<Placement> found;
        for (uint32_t n = 0; n < entry.placements; ++n) {
            auto p = get_placement(table, at);
            if (!p) return std::unexpected(dictionary_slot());
            if (p->stored == kNone) {
                found = std::move(*p);
                break;
            }
            at = previous_of(*p, entry);
        }
        if (!found) return ImageCode::Unsupported;
        Placement& placement = *found;

        // The last placement takes the decoded picture itself; the others work on a copy.
        std::optional<pix::Pixmap> copy;
        if (uses != 1) {
            auto made = d.copy();
            if (!made) {
                if (made.error() == ImageCode::NotEstablished)
                    return std::unexpected(Refusal("FUN_10087110", base::kBuilderSlotReason));
                return made.error();
            }
            copy = std::move(*made);
        }
        pix::Pixmap& picture = copy ? *copy : d;

        if ((placement.flags & kColourApplies) != 0 && (picture.image_flags() & pix::kHasTransparent) != 0 &&
            picture.colour() && picture.count() != 0)
            replace_transparent(picture, placement.colour);

        FOLVANE_TRY_ASSIGN(auto target, target_size(w, h, placement.width, placement.height, options));
        const bool shrunk = target.width > 0 && target.width < w;
        if (shrunk) shrink(picture, target.width);

        auto o = store_picture(store, index, placement.flags, target.scale, picture, !store.written);
        if (!o) return o.error();
        if (const auto depth = imgout::requested_depth(options.image_options))
            store.records += imgout::tile_layout(picture.width(), picture.height(), *depth).count();
        const uint64_t placing = d.bytes() + (copy ? copy->bytes() : 0);
        store.peak_bytes = std::max(store.peak_bytes, uint64_t{store.bytes.capacity()} + placing);
        // The picture of this placement is not used again: its records may convert it.
        if (store.written) write_stored(*store.written, store.pictures.size() - 1, *o, target.scale, picture);
        copy.reset();

        placement.stored = *o;
        uint32_t marked = 0;
        if (!shrunk && shows_larger(w, h, placement)) {
            placement.flag_byte |= kLargerBoth;
            marked = 1;
        }
        if (!put_placement(table, at, placement)) return std::unexpected(dictionary_slot());
        --uses;

        // Placements that show the same stored picture.
        uint32_t cursor = previous_of(placement, entry);
        if (entry.placements >= 2 && uses != 0) {
            for (uint32_t n = 0; n + 1 < entry.placements && uses != 0; ++n) {
                auto q = get_placement(table, cursor);
                if (!q) return std::unexpected(dictionary_slot());
                const uint32_t q_at = cursor;
                cursor = previous_of(*q, entry);
                if (q->stored != kNone || q->flags != placement.flags || q->colour != placement.colour)
                    continue;
                const bool larger = !shrunk && shows_larger(w, h, *q);
                const bool same = q->width == placement.width && q->height == placement.height;
                if (!same && !larger) continue;
                q->stored = *o;
                if (larger) {
                    q->flag_byte |= kLargerBoth;
                    ++marked;
                }
                if (!put_placement(table, q_at, *q)) return std::unexpected(dictionary_slot());
                --uses;
            }
        }
        if (marked != 0) FOLVANE_TRY(settle_larger(table, entry, cursor, marked));
    }
    ImageTableEntry& kept = table.entries[index];
    kept.last_placement = entry.last_placement;
    kept.placements = entry.placements;
    kept.uses = 0;
    return std::nullopt;
}

// A store whose pictures' records can be written as they are stored writes them from its first
// picture on: where the options ask for one depth, which every picture of the document is written
// at.
void start_writing(ImageStore& store, const LoadOptions& options) {
    if (store.written) {
        if (store.written->options != options.image_options)
            throw base::InternalDefect("the pictures of one image store written at two image options");
        return;
    }
    if (store.pictures.empty() && imgout::requested_depth(options.image_options))
        store.written.emplace(WrittenPictures{options.image_options, {}, std::nullopt});
}

}  // namespace

LoadAnswer load(ImageTable& table, ImageStore& store, const LoadOptions& options, uint32_t index,
                std::span<const uint8_t> file, std::optional<uint64_t> records_before) {
    FOLVANE_TRY_ASSIGN(const auto entry, entry_to_load(table, index));
    start_writing(store, options);
    if (!entry) return std::nullopt;
    auto decoded = decode(sniff_kind(file), file, store.limits.for_next_image(store.next));
    if (!decoded) {
        if (decoded.error().is_refusal()) return std::unexpected(decoded.error().refusal());
        return decoded.error().code();
    }
    // Known once the picture decodes (a file the decoder drops goes as it always did), and before
    // it is stored and its records written.
    if (records_before)
        if (auto refusal = refusal_of_size(table, store, options, *records_before, *entry, *decoded))
            return std::unexpected(std::move(*refusal));
    return place_picture(table, store, options, index, *entry, *decoded);
}

LoadAnswer load_picture(ImageTable& table, ImageStore& store, const LoadOptions& options, uint32_t index,
                        pix::Pixmap picture) {
    FOLVANE_TRY_ASSIGN(const auto entry, entry_to_load(table, index));
    start_writing(store, options);
    if (!entry) return std::nullopt;
    return place_picture(table, store, options, index, *entry, picture);
}

}  // namespace folvane::image::imgload
