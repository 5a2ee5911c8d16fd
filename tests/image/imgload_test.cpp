#include "image/imgload.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

#include "format/store.hpp"
#include "image/decoders.hpp"
#include "image/image.hpp"
#include "image/imgout.hpp"
#include "tools.hpp"

namespace folvane::image::imgload {
namespace {

namespace image_bit = folvane_format::image_bit;

using Bytes = std::vector<uint8_t>;
using Rgb = std::array<uint8_t, 3>;

uint32_t le32(const Bytes& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
void put32(Bytes& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 24-bit BMP file whose pixel (x, y) is `colour(x, y)`.
Bytes bmp24(uint32_t w, uint32_t h, const std::function<Rgb(uint32_t, uint32_t)>& colour) {
    const uint32_t row = (w * 3 + 3) / 4 * 4;
    Bytes b(54 + size_t{row} * h, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(b.size()));
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, w);
    put32(b, 22, h);
    b[26] = 1;
    b[28] = 24;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const Rgb c = colour(x, y);
            const size_t at = 54 + size_t{h - 1 - y} * row + size_t{x} * 3;
            b[at] = c[2];
            b[at + 1] = c[1];
            b[at + 2] = c[0];
        }
    return b;
}

Bytes grey_ramp(uint32_t w, uint32_t h) {
    return bmp24(w, h, [](uint32_t x, uint32_t y) {
        const auto v = static_cast<uint8_t>((x + 3 * y) % 256);
        return Rgb{v, v, v};
    });
}

// Places the image at `address` as the image handler does.
void place(ImageTable& t, const std::string& address, uint32_t width = 0, uint32_t height = 0,
           uint32_t flags = kNoUsemap, Rgb colour = {}) {
    Placement p;
    p.address = address;
    p.flags = flags;
    p.width = width;
    p.height = height;
    p.colour = colour;
    auto found =
        std::find_if(t.entries.begin(), t.entries.end(), [&](const auto& e) { return e.address == address; });
    if (found == t.entries.end()) {
        t.entries.push_back({address, t.next_position, 1, 0, 1, 0});
    } else {
        p.previous = found->last_placement;
        found->last_placement = t.next_position;
        ++found->placements;
        ++found->uses;
    }
    t.placements.push_back(p);
    t.next_position += kPlacementUnit;
}

struct Stored {
    uint32_t index, flags, size, scale, width, height, planes;
};
Stored stored_at(const ImageStore& s, uint32_t o) {
    const Bytes& b = s.bytes;
    return {le32(b, o),      le32(b, o + 4),  le32(b, o + 8), b[o + 12],
            le32(b, o + 20), le32(b, o + 24), le32(b, o + 28)};
}

std::optional<ImageCode> loaded(ImageTable& t, ImageStore& s, const Bytes& file,
                                const LoadOptions& options = {}, uint32_t index = 0,
                                std::optional<uint64_t> records_before = std::nullopt) {
    auto r = load(t, s, options, index, file, records_before);
    if (!r) {
        ADD_FAILURE() << "refused: " << r.error().text();
        return ImageCode::NotEstablished;
    }
    return *r;
}

TEST(ImageLoader, SizesOfAPlacement) {
    constexpr LoadOptions kPlain{};
    constexpr LoadOptions kLargest{image_bit::kResizeLargeImages, 144, 144};
    struct Case {
        uint32_t width_request, height_request;
        LoadOptions options;
        uint32_t width, height, scale;
    };
    const Case cases[] = {
        {0, 0, kPlain, 300, 200, 0},
        {150, 0, kPlain, 150, 100, 0},
        {0, 50, kPlain, 75, 50, 0},
        {150, 60, kPlain, 90, 60, 0},
        {0, 0, kLargest, 144, 96, 122},
        {150, 0, kLargest, 144, 96, 245},
        {400, 0, kPlain, 300, 200, 0},
        {0, 0, LoadOptions{image_bit::kResizeLargeImages, 0, 0}, 300, 200, 0},
        {0, 0, LoadOptions{0, 144, 144}, 300, 200, 0},
    };
    const Bytes file = grey_ramp(300, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width_request << "x" << c.height_request);
        ImageTable t;
        ImageStore s;
        place(t, "a.bmp", c.width_request, c.height_request);
        EXPECT_EQ(loaded(t, s, file, c.options), std::nullopt);
        const Stored got = stored_at(s, 0);
        EXPECT_EQ(got.width, c.width);
        EXPECT_EQ(got.height, c.height);
        EXPECT_EQ(got.scale, c.scale);
        EXPECT_EQ(got.planes, 3u);
        EXPECT_EQ(got.size, c.width * c.height * 3 + 24);
        EXPECT_EQ(s.next, 16 + got.size);
        EXPECT_EQ(s.bytes.size(), s.next);
        EXPECT_EQ(t.placements[0].stored, 0u);
        EXPECT_EQ(t.entries[0].uses, 0u);
    }
}

TEST(ImageLoader, ShrinkAveragesAreas) {
    struct Case {
        std::vector<uint8_t> row;
        uint32_t width;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {{10, 20, 30, 41}, 2, {15, 36}},  // 35.5 rounds up
        {{0, 90, 180}, 2, {30, 150}},     // the middle column weighs 1 in each output, the outer ones 2
        {{7, 9, 11}, 3, {7, 9, 11}},      // no shrink at the picture's own width
    };
    for (const Case& c : cases) {
        auto p = pix::Pixmap::create(static_cast<uint32_t>(c.row.size()), 1, 0);
        ASSERT_TRUE(p);
        std::ranges::copy(c.row, p->drawn_plane(0).begin());
        shrink(*p, c.width);
        ASSERT_EQ(p->width(), c.width);
        EXPECT_EQ(std::vector<uint8_t>(p->plane(0).begin(), p->plane(0).begin() + c.width), c.expected);
    }

    // Rows average as columns do: a 2 × 4 picture to 1 × 2.
    auto tall = pix::Pixmap::create(2, 4, 0);
    ASSERT_TRUE(tall);
    const uint8_t samples[] = {0, 10, 20, 30, 100, 100, 200, 201};
    std::ranges::copy(samples, tall->drawn_plane(0).begin());
    shrink(*tall, 1);
    EXPECT_EQ(tall->height(), 2u);
    EXPECT_EQ(tall->plane(0)[0], 15);   // (0 + 10 + 20 + 30) / 4
    EXPECT_EQ(tall->plane(0)[2], 150);  // 601 / 4 = 150.25, in row 1 of stride 2
}

// The area average of every output sample, summed straight over the source samples it overlaps,
// against shrink's: ratios that leave rows and columns shared by two outputs, 8-bit and 16-bit.
TEST(ImageLoader, ShrinkMatchesTheAreaAverage) {
    struct Case {
        uint32_t width, height, to;
        uint32_t flags;
    };
    const Case cases[] = {
        {37, 23, 10, 0}, {97, 61, 13, pix::kColour}, {40, 7, 39, 0}, {29, 31, 5, pix::kWide}};
    for (const Case& c : cases) {
        auto p = pix::Pixmap::create(c.width, c.height, c.flags);
        ASSERT_TRUE(p);
        uint32_t seed = 12345;
        for (uint32_t plane = 0; plane < p->plane_count(); ++plane)
            for (uint8_t& sample : p->drawn_plane(plane))
                sample = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
        const pix::Pixmap source = *p->copy();
        const bool wide = p->wide();
        auto at = [&](std::span<const uint8_t> plane, size_t i) -> uint64_t {
            return wide ? uint64_t{plane[2 * i]} | uint64_t{plane[2 * i + 1]} << 8 : plane[i];
        };
        shrink(*p, c.to);
        const uint32_t th = p->height();
        ASSERT_EQ(p->width(), c.to);
        ASSERT_EQ(th, (c.to * c.height + c.width - 1) / c.width);
        // Output (X, Y) covers [X·W, (X+1)·W) × [Y·H, (Y+1)·H) where a source sample is T × TH.
        auto overlap = [](uint64_t out, uint64_t size, uint64_t in, uint64_t unit) {
            const uint64_t lo = std::max(out * size, in * unit),
                           hi = std::min((out + 1) * size, (in + 1) * unit);
            return hi > lo ? hi - lo : 0;
        };
        for (uint32_t plane = 0; plane < p->plane_count(); ++plane)
            for (uint32_t y = 0; y < th; ++y)
                for (uint32_t x = 0; x < c.to; ++x) {
                    uint64_t sum = 0;
                    for (uint32_t sy = 0; sy < c.height; ++sy)
                        for (uint32_t sx = 0; sx < c.width; ++sx)
                            sum += overlap(x, c.width, sx, c.to) * overlap(y, c.height, sy, th) *
                                   at(source.plane(plane), size_t{sy} * source.stride() + sx);
                    const uint64_t n = uint64_t{c.width} * c.height;
                    const uint64_t expected = sum / n + (2 * (sum % n) >= n ? 1 : 0);
                    EXPECT_EQ(at(p->plane(plane), size_t{y} * p->stride() + x), expected)
                        << c.width << "x" << c.height << " to " << c.to << " at " << x << "," << y;
                }
    }
}

TEST(ImageLoader, ShrinkSumsDoNotWrap) {
    // 4200 × 4200 samples of 255 to one pixel: 255 × 17.64e6 passes 2^32.
    auto p = pix::Pixmap::create(4200, 4200, 0);
    ASSERT_TRUE(p);
    std::ranges::fill(p->drawn_plane(0), uint8_t{255});
    shrink(*p, 1);
    EXPECT_EQ(p->width(), 1u);
    EXPECT_EQ(p->height(), 1u);
    EXPECT_EQ(p->plane(0)[0], 255);
}

TEST(ImageLoader, PlacementsShareAStoredPicture) {
    const Bytes file = grey_ramp(200, 20);
    ImageTable t;
    ImageStore s;
    for (int i = 0; i < 3; ++i) place(t, "a.bmp", 100);
    EXPECT_EQ(loaded(t, s, file), std::nullopt);
    EXPECT_EQ(s.pictures.size(), 1u);
    for (const Placement& p : t.placements) EXPECT_EQ(p.stored, 0u);
    EXPECT_EQ(t.entries[0].uses, 0u);
    EXPECT_EQ(t.entries[0].placements, 3u);

    // Other requests or another colour make pictures of their own, each placement holding its own.
    ImageTable u;
    ImageStore v;
    place(u, "a.bmp", 100);
    place(u, "a.bmp", 50);
    place(u, "a.bmp", 100, 0, kNoUsemap | kColourApplies, Rgb{255, 0, 0});
    place(u, "a.bmp", 50);
    EXPECT_EQ(loaded(u, v, file), std::nullopt);
    ASSERT_EQ(v.pictures.size(), 3u);
    const uint32_t last = u.placements[3].stored;
    EXPECT_EQ(stored_at(v, last).width, 50u);
    EXPECT_EQ(u.placements[1].stored, last);
    EXPECT_EQ(stored_at(v, u.placements[0].stored).width, 100u);
    EXPECT_EQ(stored_at(v, u.placements[2].stored).width, 100u);
    EXPECT_NE(u.placements[0].stored, u.placements[2].stored);
    EXPECT_EQ(stored_at(v, u.placements[2].stored).flags, kNoUsemap | kColourApplies);
}

TEST(ImageLoader, PlacementsLargerThanThePicture) {
    const Bytes file = grey_ramp(10, 10);
    ImageTable t;
    ImageStore s;
    place(t, "a.bmp", 20);
    place(t, "a.bmp", 20);
    EXPECT_EQ(loaded(t, s, file), std::nullopt);
    EXPECT_EQ(s.pictures.size(), 1u);
    EXPECT_EQ(stored_at(s, 0).width, 10u);
    // One keeps the picture and the mark that the record writing refuses; the other points at it.
    const Placement& latest = t.placements[1];
    const Placement& first = t.placements[0];
    EXPECT_EQ(latest.flag_byte & kLargerBoth, kLarger);
    EXPECT_EQ(latest.stored, 0u);
    EXPECT_EQ(first.flag_byte & kLargerBoth, kLargerMark);
    EXPECT_EQ(first.stored, kPlacementUnit);
}

TEST(ImageLoader, TransparentColourTakesTheParagraphColour) {
    FOLVANE_NEED_TOOL("ppmtogif");
    // A 2 × 1 picture, white and black, whose white is the transparent colour.
    const auto ppm = testing::scratch() / "transparent.ppm";
    const std::string text = "P6\n2 1\n255\n";
    Bytes pnm(text.begin(), text.end());
    pnm.insert(pnm.end(), {255, 255, 255, 0, 0, 0});
    testing::write_file(ppm, pnm);
    const auto gif = testing::run("ppmtogif -transparent=rgb:ff/ff/ff " + ppm.string() + " 2>/dev/null");
    ASSERT_TRUE(gif);

    for (const bool coloured : {true, false}) {
        SCOPED_TRACE(coloured);
        ImageTable t;
        ImageStore s;
        place(t, "t.gif", 0, 0, coloured ? kColourApplies : 0, Rgb{255, 0, 0});
        EXPECT_EQ(loaded(t, s, *gif), std::nullopt);
        const size_t planes = 16 + 24;
        const Rgb first{s.bytes[planes], s.bytes[planes + 2], s.bytes[planes + 4]};
        EXPECT_EQ(first, coloured ? Rgb({255, 0, 0}) : Rgb({255, 255, 255}));
        EXPECT_EQ(s.bytes[planes + 1], 0);  // black stays black
        EXPECT_EQ(le32(s.bytes, 16 + 16) & pix::kHasTransparent, pix::kHasTransparent);
        EXPECT_EQ(le32(s.bytes, 16 + 20), 0xFFFFFFu);
    }
}

TEST(ImageLoader, StoreEndsBeforeItsCapacity) {
    const Bytes file = grey_ramp(10, 10);
    ImageTable t;
    ImageStore s;
    place(t, "a.bmp");
    place(t, "b.bmp");
    const uint32_t one = 16 + 24 + 300;
    s.capacity = one + 100;
    EXPECT_EQ(loaded(t, s, file, {}, 0), std::nullopt);
    const Bytes before = s.bytes;
    EXPECT_EQ(loaded(t, s, file, {}, 1), ImageCode::BadFormat);
    EXPECT_EQ(s.bytes, before);
    EXPECT_EQ(s.next, one);
    EXPECT_EQ(s.pictures.size(), 1u);
    EXPECT_EQ(t.placements[1].stored, kNone);
    EXPECT_EQ(t.entries[1].uses, 1u);
}

// The records a picture takes, as the record writing makes them for the store: its New operations.
uint64_t records_written(const Bytes& file, uint32_t options) {
    auto decoded = bmp_in::decode(file);
    if (!decoded) {
        ADD_FAILURE() << "not decoded";
        return 0;
    }
    imgout::ImageRecords records;
    EXPECT_TRUE(imgout::write_images(records, options, 0, 0, pix::PictureView(*decoded)));
    return static_cast<uint64_t>(
        std::count_if(records.trace.ops.begin(), records.trace.ops.end(),
                      [](const auto& op) { return std::holds_alternative<folvane_format::trace::New>(op); }));
}

// A picture whose records with those before them pass what a record store holds is refused once
// decoded, with the refusal the store gives when the records are written, exactly where the
// road that decodes every picture writes records past the store's bound; short of it, the store
// is the decoding road's, byte for byte.
TEST(ImageLoader, RecordsPastTheStoreRefusedBeforeTheyAreStored) {
    constexpr uint32_t kDepth16 = image_bit::kBitDepth16;
    const auto refused = folvane_format::store::refusal_of(folvane_format::StoreFailure::TooManyRecords);
    struct Case {
        uint32_t width, height;
    };
    const Case cases[] = {{10, 10}, {256, 64}, {257, 64}, {300, 300}, {1000, 70}};
    for (const Case& c : cases) {
        const Bytes file = grey_ramp(c.width, c.height);
        const uint64_t records = records_written(file, kDepth16);
        ImageTable slow_table;
        ImageStore slow;
        place(slow_table, "a.bmp");
        ASSERT_EQ(loaded(slow_table, slow, file, {kDepth16, 0, 0}), std::nullopt);
        EXPECT_EQ(slow.records, records);
        const uint64_t bound = folvane_format::STORE_MAX_RECORDS - records;
        for (uint64_t before = bound - 2; before <= bound + 2; ++before) {
            SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << ", " << before << " before");
            ImageTable table;
            ImageStore store;
            place(table, "a.bmp");
            const auto answer = load(table, store, {kDepth16, 0, 0}, 0, file, before);
            if (before + records > folvane_format::STORE_MAX_RECORDS) {
                ASSERT_FALSE(answer);
                EXPECT_EQ(answer.error(), refused);
                EXPECT_TRUE(store.bytes.empty());
                continue;
            }
            ASSERT_TRUE(answer);
            EXPECT_EQ(*answer, std::nullopt);
            EXPECT_EQ(store.bytes, slow.bytes);
            EXPECT_EQ(store.pictures, slow.pictures);
            EXPECT_EQ(table.placements, slow_table.placements);
        }
    }
}

// Where the record writing could stop the document first for another cause, or the picture is
// not kept at its full size or not kept at all, the picture is stored as ever.
TEST(ImageLoader, RecordsPastTheStoreDecodedWhereAnotherAnswerComesFirst) {
    const Bytes file = grey_ramp(300, 300);
    const uint64_t past = folvane_format::STORE_MAX_RECORDS;  // every picture passes
    struct Case {
        const char* what;
        uint32_t options;
        uint32_t width_request;
        uint64_t capacity;
        std::optional<ImageCode> answer;
    };
    const Case cases[] = {
        {"two depths", image_bit::kBitDepth8 | image_bit::kBitDepth16, 0, 0xFFFFFFFFu, std::nullopt},
        {"lossy", image_bit::kBitDepth16 | (2U << image_bit::kLossyShift), 0, 0xFFFFFFFFu, std::nullopt},
        {"shrunk", image_bit::kBitDepth16, 100, 0xFFFFFFFFu, std::nullopt},
        {"shown larger", image_bit::kBitDepth16, 400, 0xFFFFFFFFu, std::nullopt},
        {"past the store", image_bit::kBitDepth16, 0, 1000, ImageCode::BadFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageTable t;
        ImageStore s;
        s.capacity = c.capacity;
        place(t, "a.bmp", c.width_request);
        EXPECT_EQ(loaded(t, s, file, {c.options, 0, 0}, 0, past), c.answer);
    }

    // A picture its decoder drops goes as it always did, whatever its header claims: a JPEG whose
    // data ends after its frame header, before any scan.
    const Bytes frame_alone = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0x2C, 0x01, 0x2C, 0x03,
                               0x01, 0x11, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00, 0xFF, 0xD9};
    for (const std::optional<uint64_t> before : {std::optional<uint64_t>(), std::optional<uint64_t>(past)}) {
        SCOPED_TRACE(before ? "records past the store" : "no records counted");
        ImageTable t;
        ImageStore s;
        place(t, "a.jpg");
        EXPECT_EQ(loaded(t, s, frame_alone, {image_bit::kBitDepth16, 0, 0}, 0, before),
                  ImageCode::NotAnImage);
    }

    // The records of the pictures stored before count: the second passes with them.
    const uint64_t one = records_written(file, image_bit::kBitDepth16);
    ImageTable t;
    ImageStore s;
    place(t, "a.bmp");
    place(t, "b.bmp");
    const LoadOptions options{image_bit::kBitDepth16, 0, 0};
    const uint64_t before = folvane_format::STORE_MAX_RECORDS - 2 * one + 1;
    EXPECT_EQ(loaded(t, s, file, options, 0, before), std::nullopt);
    const auto second = load(t, s, options, 1, file, before);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(),
              folvane_format::store::refusal_of(folvane_format::StoreFailure::TooManyRecords));
    EXPECT_EQ(s.pictures.size(), 1u);
}

// Four distinct pictures, of grey and of colour, each with rows and columns of its own.
std::vector<Bytes> four_pictures(uint32_t w, uint32_t h) {
    std::vector<Bytes> files;
    for (uint32_t k = 0; k < 4; ++k)
        files.push_back(bmp24(w, h, [k](uint32_t x, uint32_t y) {
            const auto v = static_cast<uint8_t>((x * (k + 1) + 7 * y) % 256);
            // The first picture grey, the others of colours; the last white in its first 128 rows,
            // whose tiles take one bit where the others take more, and grey on its left half.
            if (k == 3 && y < 128) return Rgb{255, 255, 255};
            if (k == 0 || (k == 3 && x < 150)) return Rgb{v, v, v};
            return Rgb{v, static_cast<uint8_t>(v ^ (k * 40)), static_cast<uint8_t>(y * k)};
        }));
    return files;
}

// Four distinct pictures at their full size on one page: where the options ask for one depth,
// each picture's records are written as it is stored and its samples given back before the next
// is read, so that the loader never holds two pictures' samples, where keeping them whole until
// the records are written held all four.
TEST(ImageLoader, PicturesAtFullSizeAreNotHeldTogether) {
    constexpr uint32_t kWidth = 300, kHeight = 200;
    constexpr uint64_t kRaster = uint64_t{3} * kWidth * kHeight;
    const std::vector<Bytes> files = four_pictures(kWidth, kHeight);
    const auto load_four = [&](uint32_t options) {
        ImageTable t;
        ImageStore s;
        for (size_t i = 0; i < files.size(); ++i) place(t, "p" + std::to_string(i) + ".bmp");
        for (uint32_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(loaded(t, s, files[i], {options, 0, 0}, i), std::nullopt);
        return s;
    };
    const ImageStore written = load_four(image_bit::kBitDepth16 | image_bit::kCompress);
    ASSERT_TRUE(written.written);
    EXPECT_FALSE(written.written->refused);
    EXPECT_EQ(written.pictures.size(), 4u);
    EXPECT_EQ(written.bytes.size(), 4 * (stored::kHeadSize + stored::kHeaderSize));
    EXPECT_GE(written.peak_bytes, kRaster);
    EXPECT_LT(written.peak_bytes, 2 * kRaster);
    // The measure sees what keeping the pictures whole holds.
    const ImageStore kept = load_four(0);
    EXPECT_FALSE(kept.written);
    EXPECT_GE(kept.peak_bytes, 4 * kRaster);
}

// The records the loader writes as it stores each picture, converting the picture itself, are
// those the record writing makes of a copy of it: at every depth, dithered or not, of pictures at
// their full size (converted in place) and shrunk (whose memory is not laid out as a copy's).
TEST(ImageLoader, RecordsWrittenAsStoredAreThoseOfTheWriter) {
    const std::vector<Bytes> files = four_pictures(300, 200);
    const uint32_t options[] = {
        image_bit::kBitDepth16,
        image_bit::kBitDepth8 | image_bit::kCompress,
        image_bit::kBitDepth8 | image_bit::kDither,
        image_bit::kBitDepth4 | image_bit::kDither | image_bit::kImproveContrast | image_bit::kCompress,
        image_bit::kBitDepth2 | image_bit::kDither,
        image_bit::kBitDepth1,
    };
    for (const uint32_t o : options) {
        for (const uint32_t width_request : {0u, 120u}) {
            SCOPED_TRACE(::testing::Message() << "options " << o << ", width " << width_request);
            ImageTable t;
            ImageStore s;
            for (size_t i = 0; i < files.size(); ++i)
                place(t, "p" + std::to_string(i) + ".bmp", width_request);
            imgout::ImageRecords slow;
            for (uint32_t i = 0; i < files.size(); ++i) {
                ASSERT_EQ(loaded(t, s, files[i], {o, 0, 0}, i), std::nullopt);
                auto decoded = bmp_in::decode(files[i]);
                ASSERT_TRUE(decoded);
                if (width_request != 0) shrink(*decoded, width_request);
                const auto made = pix::PictureView(*decoded).copy();
                ASSERT_TRUE(made);
                ASSERT_TRUE(imgout::write_images(slow, o, s.pictures[i].offset, 0, pix::PictureView(*made)));
            }
            ASSERT_TRUE(s.written);
            ASSERT_FALSE(s.written->refused);
            const imgout::ImageRecords& fast = s.written->records;
            EXPECT_TRUE(fast.records == slow.records) << "the records differ";
            EXPECT_TRUE(fast.trace.ops.empty());
            EXPECT_EQ(fast.depths, slow.depths);
            ASSERT_EQ(fast.entries.size(), slow.entries.size());
            for (size_t i = 0; i < fast.entries.size(); ++i) {
                EXPECT_EQ(fast.entries[i].key, slow.entries[i].key);
                EXPECT_EQ(fast.entries[i].first_record, slow.entries[i].first_record);
                EXPECT_EQ(fast.entries[i].width, slow.entries[i].width);
                EXPECT_EQ(fast.entries[i].tile_count, slow.entries[i].tile_count);
            }
            // The slow road's trace makes the records the loader checked as it wrote them.
            folvane_format::Store store;
            EXPECT_TRUE(
                folvane_format::store::check_trace(store, "FUN_00000000", slow.trace, fast.records, 0));
        }
    }
}

// What the record writing refuses of a picture is known as it is stored: the pictures after it
// are not written, and none is kept.
TEST(ImageLoader, APictureTheWriterRefusesEndsTheWriting) {
    const std::vector<Bytes> files = four_pictures(40, 30);
    ImageTable t;
    ImageStore s;
    for (size_t i = 0; i < 2; ++i) place(t, "p" + std::to_string(i) + ".bmp");
    const LoadOptions options{image_bit::kBitDepth8 | (2U << image_bit::kLossyShift), 0, 0};
    for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(loaded(t, s, files[i], options, i), std::nullopt);
    ASSERT_TRUE(s.written);
    ASSERT_TRUE(s.written->refused);
    EXPECT_EQ(s.written->refused->first, 0u);
    EXPECT_EQ(s.written->refused->second, imgout::kLossyLevel);
    EXPECT_TRUE(s.written->records.records.empty());
    EXPECT_EQ(s.bytes.size(), 2 * (stored::kHeadSize + stored::kHeaderSize));
}

TEST(ImageLoader, FilesThatAreNotLoaded) {
    auto answer = [](const Bytes& file, uint8_t filter = 0) -> std::string {
        ImageTable t;
        ImageStore s;
        place(t, "x");
        t.entries[0].filter = filter;
        auto r = load(t, s, {}, 0, file);
        if (!r) return r.error().text();
        EXPECT_TRUE(s.bytes.empty());
        EXPECT_EQ(t.placements[0].stored, kNone);
        return *r ? std::to_string(std::to_underlying(**r)) : "0";
    };
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg'/>";
    EXPECT_EQ(answer(Bytes(svg.begin(), svg.end())),
              std::to_string(std::to_underlying(ImageCode::NotAnImage)));
    EXPECT_EQ(answer(grey_ramp(4, 4), 1), "0");  // excluded by the link patterns
    // A header that claims 16000 × 16000 is refused before the picture is made.
    Bytes hostile = grey_ramp(1, 1);
    put32(hostile, 18, 16000);
    put32(hostile, 22, 16000);
    EXPECT_EQ(answer(hostile), std::to_string(std::to_underlying(ImageCode::TooLarge)));

    ImageTable t;
    ImageStore s;
    auto past = load(t, s, {}, 0, grey_ramp(1, 1));
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().text(),
              "FUN_10019340: an index past the image dictionary: the answer of its slot +0x18 is not read");
}

}  // namespace
}  // namespace folvane::image::imgload
