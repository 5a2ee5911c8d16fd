/*
 * Checks the serialisers that turn plain records into the map table, the link table, the object
 * entries and the image table. For maps, map_areas picks the used ones and map_table_bytes writes
 * them. The ids of the written maps are also what link_table needs, as it replaces a map's id with
 * its index among them. Object entries merge markers and image placements into one list by text
 * position, and the image table is split into records of at most 512 entries. Inputs are built by
 * hand, without a builder.
 */
#include "css_engine/objects.hpp"

#include <gtest/gtest.h>

#include "css_engine/refusals.hpp"
#include "format/deflate.hpp"

namespace folvane::css_engine::cells {
namespace {

using ff_Bytes = folvane_format::Bytes;

// Writes a table of one used map with one area and cuts off the eight bytes of id and length, so
// that the cases can compare the area alone.
ff_Bytes area_of(uint32_t shape, std::vector<uint32_t> coordinates, bool link = false, uint32_t target = 0) {
    ImageMap m{0x40, 1, {{shape, std::move(coordinates)}}, {0xFFFFFFFF}};
    MapAreas w{{{0x40, {{shape, link, target, m.areas[0].coordinates}}}}, {0x40}};
    const auto d = map_table_bytes({m}, w);
    EXPECT_TRUE(d);
    // id, length, then the area bytes
    return ff_Bytes(d->stream.begin() + 8, d->stream.end());
}

TEST(MapTable, AreaBytes) {
    struct Case {
        const char* name;
        uint32_t shape;
        std::vector<uint32_t> coordinates;
        ff_Bytes head;  // the first bytes of the area
    };
    std::vector<uint32_t> many(300, 1), ten{kPercent | 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    // Coordinates from 0x80 up take two bytes with the top bit set, so 0x90 becomes 0x80 0x90, and
    // anything above 0x7FFF is capped, giving 0xFF 0xFF. A poly starts with its number of points
    // in the same form: seven values make 3 points, 300 make 150, written 0x80 0x96. Ten
    // coordinates need two bytes of percentage bits, the first coordinate in the lowest bit of the
    // first byte.
    const Case cases[] = {
        {"rect", 1, {1, 2, 0x90, 0x8000}, {0x01, 0x00, 1, 2, 0x80, 0x90, 0xFF, 0xFF}},
        {"poly of 7", 3, {1, 2, 3, 4, 5, 6, 7}, {0x03, 3, 0x00, 1, 2, 3, 4, 5, 6}},
        {"poly of 300", 3, many, {0x03, 0x80, 0x96}},
        {"poly with a percentage", 3, ten, {0x03, 5, 0x01, 0x00, 10, 20}},
        {"percent past 0x7fff", 2, {kPercent | 0x12345, 3, 4}, {0x02, 0x01, 0xFF, 0xFF, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ff_Bytes b = area_of(c.shape, c.coordinates);
        ASSERT_GE(b.size(), c.head.size());
        EXPECT_EQ(ff_Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(c.head.size())), c.head);
    }
    // 3 bytes for the shape and the two-byte count, 38 for 300 percentage bits rounded up to whole
    // bytes, and one byte for each coordinate.
    EXPECT_EQ(area_of(3, many).size(), 3u + 38 + 300);
    // A link adds 0x10 to the shape byte and puts its target, high byte first, before the
    // percentage bits. The writer does not ask a rect for four coordinates.
    EXPECT_EQ(area_of(1, {5}, true, 0x7FF10002), (ff_Bytes{0x11, 0x7F, 0xF1, 0x00, 0x02, 0x00, 5}));
}

TEST(MapTable, MapsWithoutUseAreLeftOut) {
    const std::vector<ImageMap> maps{{4, 0, {{1, {1}}}, {0xFFFFFFFF}},
                                     {9, 2, {{0, {}}, {7, {1}}}, {0xFFFFFFFF, 0xFFFFFFFF}}};
    const auto areas = map_areas(maps, {});
    ASSERT_TRUE(areas);
    EXPECT_EQ(areas->ids, (std::vector<uint32_t>{9}));
    const auto d = map_table_bytes(maps, *areas);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->count, 1u);
    EXPECT_EQ(d->start, 4u);
    // The whole-image area stays; the shape 7 is not written.
    EXPECT_EQ(d->stream, (ff_Bytes{9, 0, 0, 0, 1, 0, 0, 0, 0x00}));
    EXPECT_EQ(map_table_bytes(std::vector<ImageMap>(0xFFFF), {}).error(),
              Refusal(static_cast<int32_t>(0x8516000E)));
}

LinkRecord text_link(uint32_t start, uint32_t end, uint32_t target) {
    return {1, 0, 0xFFFFFFFF, 0, start, end, target};
}
// A map use covers no range of text: kMapUse takes the place of the end and the map's id that of
// the target.
LinkRecord map_use(uint32_t start, uint32_t map) {
    return {1, 0, 0xFFFFFFFF, 0xFFFFFFFF, start, kMapUse, map};
}

TEST(LinkTable, EntriesAndRefusals) {
    const std::vector<uint32_t> ids{0x10, 0x30};
    // Results hold start, length and target. The empty link at 5 is left out before its missing
    // target can matter, and the bookmark link is left out too. A map use has length 1 and the
    // map's index added to 0x7FF10000: 0x30 is at index 1. The unknown map 0x99 is kept with
    // 0xFFFFFFFF. The record with 0x50000 has its target 3 marked with 0x40000000.
    auto table = link_table({text_link(0, 4, 7),
                             text_link(5, 5, 0xFFFFFFFF),
                             map_use(6, 0x30),
                             map_use(8, 0x99),
                             {0xFFFFFFFF, 0x50000, 0, 0, 9, 12, 3},
                             {1, 0, 0, 0xFFFFFFFF, 13, kBookmarkLink, 2}},
                            ids);
    ASSERT_TRUE(table);
    EXPECT_EQ(*table, (std::vector<sdoc::ResolvedLink>{
                          {0, 4, 7}, {6, 1, 0x7FF10001}, {8, 1, 0xFFFFFFFF}, {9, 3, 0x40000003}}));

    struct Case {
        const char* name;
        std::vector<LinkRecord> links;
        Refusal refusal;
    };
    // The same missing target that an empty link gets away with is refused once the link covers
    // text. Starts must strictly grow, so two links at 4 are refused.
    const Case cases[] = {
        {"unresolved", {text_link(0, 4, 0xFFFFFFFF)}, refusal::kUnresolvedLink},
        {"starts do not grow", {text_link(4, 6, 1), text_link(4, 8, 1)}, refusal::kLinkStarts},
        {"kind 2", {{0xFFFFFFFF, 0x20000, 0, 0, 1, 2, 0}}, refusal::kLinkKind2},
        {"kind 4", {{0xFFFFFFFF, 0x40000, 0, 0, 1, 2, 0}}, refusal::kLinkKind4},
    };
    for (const Case& c : cases) EXPECT_EQ(link_table(c.links, ids).error(), c.refusal) << c.name;
    EXPECT_EQ(resolve_link({}, ids, 0).error(), Refusal(-1));
}

TEST(ObjectEntries, MarkersAndImages) {
    // An image is written as 0x10000 plus the index of its key in this list, so key 120 gives
    // 0x10001 and key 0 gives 0x10000.
    const std::vector<uint32_t> keys{0, 120};
    auto entries = css_engine::cells::object_entries({{2, 0, 1}, {5, 0, 6}, {7, 1, 2}, {9, 0, 3}},
                                                     {{120, 4, 0}, {0, 9, 0x01}, {0, 11, 0}}, keys);
    ASSERT_TRUE(entries);
    EXPECT_EQ(*entries, (std::vector<sdoc::RunEntry>{{2, 1}, {4, 0x10001}, {9, 3}, {11, 0x10000}}));

    // A marker and an image at the same position cannot be ordered, so the whole list is refused.
    EXPECT_EQ(css_engine::cells::object_entries({{4, 0, 1}}, {{0, 4, 0}}, keys).error(),
              refusal::kEntryPositions);
    EXPECT_EQ(css_engine::cells::object_entries({}, {{7, 4, 0}}, keys).error(), refusal::kImageSearch);
    // A picture never stored (missing, declined, or excluded: filter byte 1 shifted by 2) leaves out
    // its own placement only.
    auto kept = css_engine::cells::object_entries(
        {{2, 0, 1}}, {{kNoStoredPicture, 4, 0}, {0, 6, 0}, {kNoStoredPicture, 8, 0x04}}, keys);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, (std::vector<sdoc::RunEntry>{{2, 1}, {6, 0x10000}}));
    EXPECT_EQ(css_engine::cells::object_entries({}, {{0, 4, kPlacementSecond}}, keys).error(),
              refusal::kImageSearch);
}

TEST(ImageTable, RecordsOf512Entries) {
    // One entry more than a record holds, which forces a second record with a single entry.
    std::vector<image::imgout::ImageEntry> entries(513);
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = {static_cast<uint32_t>(i), 10, 20, static_cast<uint16_t>(3 + i), 4, 0, 0, 0};
    entries[1].width = 300;
    entries[1].tile_shape = 0x0807;
    entries[1].tiled = 1;
    entries[2].scale_byte = 9;
    const auto records = image_table_records(entries);
    ASSERT_EQ(records.size(), 2u);
    const folvane_format::ByteView first(records[0]);
    EXPECT_EQ(first[0], 0x04);
    EXPECT_EQ(first[1], 0x05);
    EXPECT_EQ(ff_Bytes(first.begin() + 4, first.begin() + 12),
              (ff_Bytes{0x06, 0x00, 0, 0, 0x01, 0xFF, 0x10, 0x00}));
    // Entries 0 to 0x1FF take 512 * 8 = 0x1000 bytes. The total adds four bytes each for entry 1,
    // which is tiled, and entry 2, which has a scale byte; these extras follow all the entries, in
    // entry order.
    EXPECT_EQ(*folvane_format::get_be16(first, 12), 512 * 8 + 4 + 4);
    EXPECT_EQ(ff_Bytes(first.begin() + 22, first.begin() + 30), (ff_Bytes{0x11, 0, 0x2C, 20, 0, 4, 0, 4}));
    EXPECT_EQ(ff_Bytes(first.begin() + 14 + 512 * 8, first.end()),
              (ff_Bytes{0x01, 0x00, 0x07, 0x08, 9, 0, 0, 0}));
    // Entry 512 stands alone, so first and last index are both 0x0200 and both sizes are 8, as it
    // has no extra. Its 0x0203 is 3 + 512.
    EXPECT_EQ(records[1],
              folvane_format::seal_record(0x05, ff_Bytes{0x06, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x08, 0x00,
                                                         0x08, 0x00, 0x00, 10, 20, 0x02, 0x03, 0x00, 0x04}));
    EXPECT_TRUE(image_table_records({}).empty());
}

}  // namespace
}  // namespace folvane::css_engine::cells
