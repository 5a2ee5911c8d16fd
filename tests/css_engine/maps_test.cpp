/*
 * Takes image maps from the text of a coords attribute to the bytes of the written map table. The
 * earlier tests drive the builder by hand: a pending map is set, add_area fills it, and
 * flush_image_map turns it into a recorded map with a link record for each area that has an
 * address. One test then carries such a map through tables_of, map_areas and map_table_bytes. The
 * page tests convert whole HTML pages and look at the state left in the builder. A pending map has
 * to be in place before add_area, and has to be flushed before the next one is assigned, or its
 * areas are lost.
 */
#include "css_engine/maps.hpp"

#include <vector>

#include "css_engine/objects.hpp"
#include "css_engine/write_tables.hpp"
#include "engine_fixture.hpp"

namespace folvane::css_engine::testing {
namespace {

using builder::kCoordinatePercent;
namespace shape = builder::area_shape;
// The bit that marks a percentage is joined to the number itself, so "10%" is read as 10 | P and a
// plain 10 stays 10.
constexpr uint32_t P = kCoordinatePercent;

TEST(Maps, Coordinates) {
    struct Case {
        std::string_view coords;
        std::vector<uint32_t> values;  // empty: the area is skipped
    };
    // A comma at the very end adds no value, but a blank after it does: "1,2," gives two values
    // and "1,2, " gives a third, 0. Nothing before a comma also reads as 0. Numbers wrap at 32
    // bits, so 4294967297, which is 2^32 + 1, reads as 1.
    const Case cases[] = {
        {"1, 2 ,3,4", {1, 2, 3, 4}},
        {"10%,20%", {10 | P, 20 | P}},
        {" 5 % , 6 ", {5 | P, 6}},
        {"1,2,", {1, 2}},
        {"1,2, ", {1, 2, 0}},
        {",5", {0, 5}},
        {"", {0}},
        {"  ", {0}},
        {"4294967297", {1}},
        {"1 2", {}},
        {"x,1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coords);
        const auto v = builder::read_coords(c.coords);
        ASSERT_TRUE(v);
        EXPECT_EQ(*v, c.values);
    }
    // Where the stray byte stands decides the answer. "1 2" stops before any comma and gives an
    // empty list, so the area is skipped, while "1,2 3" stops after one and is refused with an
    // error.
    const auto stopped = builder::read_coords("1,2 3");
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().function().function, "FUN_1000a050");
    EXPECT_EQ(stopped.error().function().reason,
              "coords stopped by a byte other than a comma after a value: the attribute is read again from "
              "an offset "
              "that is not established");
}

TEST(Maps, ShapesKeepTheirCoordinates) {
    struct Case {
        uint32_t shape;
        std::vector<uint32_t> given;
        // No value means that the area is not added at all; an empty list means that it is added
        // without coordinates, as the whole-image shape is.
        std::optional<std::vector<uint32_t>> kept;
    };
    // A rect needs four values and drops the rest. A circle needs three but keeps a fourth, so
    // five values become four. A poly needs three points and loses an odd last value: five values
    // make only two points and the area goes, seven make three points. An unknown shape such as 7
    // is dropped whatever its coordinates.
    const Case cases[] = {
        {shape::whole, {1, 2}, std::vector<uint32_t>{}},
        {shape::rect, {1, 2, 3}, std::nullopt},
        {shape::rect, {1, 2, 3, 4, 5}, std::vector<uint32_t>{1, 2, 3, 4}},
        {shape::circle, {1, 2}, std::nullopt},
        {shape::circle, {1, 2, 3}, std::vector<uint32_t>{1, 2, 3}},
        {shape::circle, {1, 2, 3, 4, 5}, std::vector<uint32_t>{1, 2, 3, 4}},
        {shape::poly, {0, 0, 5, 0, 5}, std::nullopt},
        {shape::poly, {0, 0, 5, 0, 5, 5, 9}, std::vector<uint32_t>{0, 0, 5, 0, 5, 5}},
        // A closing point that repeats the first is dropped, unless only two points would stay.
        {shape::poly, {0, 0, 5, 0, 0, 0}, std::nullopt},
        {shape::poly, {0, 0, 5, 0, 0, 0, 9}, std::nullopt},
        {shape::poly, {0, 0, 5, 0, 5, 5, 0, 0}, std::vector<uint32_t>{0, 0, 5, 0, 5, 5}},
        {7, {1, 2, 3, 4}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.given));
        builder::Builder b = builder::make_builder();
        b.maps.pending = builder::PendingMap{};
        // Dropping an area counts as success, so the return value cannot tell the two outcomes
        // apart; only the pending list can.
        ASSERT_TRUE(builder::add_area(b, c.shape, "", "", c.given));
        if (c.kept) {
            ASSERT_EQ(b.maps.pending->areas.size(), 1U);
            EXPECT_EQ(b.maps.pending->areas[0].coordinates, *c.kept);
        } else {
            EXPECT_TRUE(b.maps.pending->areas.empty());
        }
    }
    // Without a pending map there is nowhere to put an area, so even a valid rect is an error
    // here, not a silent drop.
    builder::Builder none = builder::make_builder();
    const std::vector<uint32_t> rect{1, 2, 3, 4};
    EXPECT_EQ(builder::add_area(none, shape::rect, "", "", rect),
              std::unexpected(builder::BuildError::NotEstablished));
}

// A builder with a page open, as the page loop leaves it before the walk.
struct OpenPage {
    Converter c = Converter::make({});
    // The page's address is entered in the name table before open_page is called with it. The
    // checks are EXPECT ones because the ASSERT macros return from the function and cannot be used
    // in a constructor.
    OpenPage() {
        builder::NameEntry start;
        EXPECT_GE(builder::name_key(c.builder, kPageUrl, start).status, 0);
        EXPECT_TRUE(c.open_page(kPageUrl, builder::mib::windows1252));
    }
};

TEST(Maps, RecordedMapsTheirLinksAndPositions) {
    OpenPage p;
    builder::Builder& b = p.c.builder;
    const std::vector<uint32_t> rect{1, 2, 3, 4};
    const std::vector<uint32_t> circle{5, 6, 7};
    b.open_link.start = 77;  // an open text link is left as it was

    b.maps.pending = builder::PendingMap{};
    ASSERT_TRUE(builder::add_area(b, shape::rect, "file:///t/a.htm", "x", rect));
    ASSERT_TRUE(builder::add_area(b, shape::circle, "", "", circle));
    ASSERT_TRUE(builder::flush_image_map(b));
    ASSERT_EQ(b.maps.maps.size(), 1U);
    const builder::RecordedMap& first = b.maps.maps[0];
    EXPECT_EQ(first.position, 0U);
    // Link positions are byte offsets into the link records, not indexes. The circle has no
    // address, so it gets kNone and makes no link, yet keeps its slot so that the list stays
    // parallel to the areas.
    EXPECT_EQ(first.link_positions, (std::vector<uint32_t>{0, builder::kNone}));
    ASSERT_EQ(b.links.size(), 1U);
    const builder::LinkRecord& l = b.links[0];
    // An area's link belongs to no text: the text flag is unset, and end holds a fixed constant
    // instead of a text position.
    EXPECT_EQ(l.text_flag, builder::kNone);
    EXPECT_EQ(l.start, 0U);
    EXPECT_EQ(l.end, 0x00060000U);
    EXPECT_EQ(l.target, builder::kNone);
    EXPECT_NE(l.fragment, builder::kNone);
    EXPECT_EQ(b.names.at(l.name), "file:///t/a.htm");
    // The record's bytes are counted, since later link positions build on them, but the link is
    // not counted among those of the page.
    EXPECT_EQ(b.link_bytes, builder::kLinkRecordSize);
    EXPECT_EQ(b.links_on_page, 0U);
    EXPECT_EQ(b.open_link.start, 77U);
    EXPECT_EQ(b.open_link_position, builder::kNone);

    // The same areas again share the map; other areas start after the first map's bytes.
    b.maps.pending = builder::PendingMap{};
    builder::add_area(b, shape::rect, "file:///t/a.htm", "x", rect);
    builder::add_area(b, shape::circle, "", "", circle);
    ASSERT_TRUE(builder::flush_image_map(b));
    EXPECT_EQ(b.maps.maps.size(), 1U);
    EXPECT_EQ(b.links.size(), 1U);
    b.maps.pending = builder::PendingMap{};
    builder::add_area(b, shape::circle, "", "", circle);
    ASSERT_TRUE(builder::flush_image_map(b));
    ASSERT_EQ(b.maps.maps.size(), 2U);
    // 16 for the map, then per area 4 + 20, its address and target, 4 per coordinate.
    EXPECT_EQ(b.maps.maps[1].position, 16U + (24 + 15 + 1 + 16) + (24 + 12));
    // The first map takes 16 + 56 + 36 = 108 bytes, so the second has position 108, which also
    // serves as its id. Lookup wants the exact start: 1 lies inside the first map and finds
    // nothing.
    EXPECT_EQ(builder::map_with_id(b.maps, b.maps.maps[1].position), &b.maps.maps[1]);
    EXPECT_EQ(builder::map_with_id(b.maps, 0), &b.maps.maps[0]);
    EXPECT_EQ(builder::map_with_id(b.maps, 1), nullptr);
    // A map without areas records nothing.
    b.maps.pending = builder::PendingMap{};
    ASSERT_TRUE(builder::flush_image_map(b));
    EXPECT_EQ(b.maps.maps.size(), 2U);
    // The flush clears the pending map even when it records nothing, so a later area cannot join a
    // map that has ended.
    EXPECT_FALSE(b.maps.pending);
}

TEST(Maps, TheRecordWriterReadsTheMapTable) {
    OpenPage p;
    builder::Builder& b = p.c.builder;
    const std::vector<uint32_t> rect{1, 2, 300, 4 | P};
    b.maps.pending = builder::PendingMap{};
    builder::add_area(b, shape::rect, "file:///t/a.htm", "", rect);
    ASSERT_TRUE(builder::flush_image_map(b));
    // The writer leaves out maps with no use, and no image here refers to this one, so the use is
    // set by hand.
    b.maps.maps[0].uses = 1;

    const cells::BuilderTables t = cells::tables_of(b);
    ASSERT_EQ(t.maps.size(), 1U);
    auto areas = cells::map_areas(t.maps, t.links);
    ASSERT_TRUE(areas);
    auto bytes = cells::map_table_bytes(t.maps, *areas);
    ASSERT_TRUE(bytes);
    // The id, the length of the areas, then the rect with its link (still unresolved), its
    // percentage bits and its four coordinates.
    const std::vector<uint8_t> expected{0,    0,    0,    0,    11, 0, 0,    0,    0x11, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0x08, 1,  2, 0x81, 0x2C, 4};
    // The length 11 is 1 byte for shape and link bit, 4 for the link, 1 of percentage bits and 5
    // of coordinates. 300 is 0x12C, too large for the one-byte form, so it takes two bytes with
    // the top bit set, 0x81 0x2C. The fourth coordinate is the percentage, hence bit 3, 0x08.
    EXPECT_EQ(bytes->stream, expected);
    EXPECT_EQ(bytes->count, 1U);
}

// The image-map name table of the converted page: each name with its map's position.
std::vector<std::pair<std::string, uint32_t>> map_names(const builder::Builder& b) {
    std::vector<std::pair<std::string, uint32_t>> out;
    // The page stores the table's number plus one, so 0 means that the page has no map names and
    // must not reach the subtraction below.
    if (b.pages.empty() || b.pages[0].image_map[0] == 0) return out;
    const builder::AnchorTable& t = b.anchor_tables.at(b.pages[0].image_map[0] - 1);
    for (size_t i = 0; i < t.names.size(); ++i) out.emplace_back(t.names[i], t.positions[i]);
    return out;
}

TEST(Maps, MapsOfAPage) {
    const Converted p(
        "<p id=nav>x"
        "<map><area href=a.htm coords='1,2,3,4'></map>"
        "<map name='#'><area href=a.htm coords='1,2,3,4'></map>"
        "<map name=nav><area href='a.htm#top' shape=circle coords='5,6,7'><area nohref href=b.htm "
        "coords=1,2,3,4>"
        "<area href=c.htm><area shape=poly coords='0,0,5,0,0,0'><area href=d.htm shape=default "
        "coords=0></map>"
        "<map name=nav><area href=e.htm coords='1,2,3,4'></map>"
        "<map name=same><area href='a.htm#top' shape=circle coords='5,6,7'><area nohref href=b.htm "
        "coords=1,2,3,4>"
        "<area href=c.htm><area shape=poly coords='0,0,5,0,0,0'><area href=d.htm shape=default "
        "coords=0></map>"
        "<map name=empty><area shape=rect coords='1,2,3'></map>");
    ASSERT_TRUE(p.outcome) << refusal_text(p.outcome.error());
    const builder::Builder& b = p.c.builder;
    // Six maps leave one record. The unnamed map and the one named '#' are not recorded, the
    // second "nav" loses to the first, "same" shares the record of "nav" because its areas are
    // equal, and "empty" has no valid area.
    ASSERT_EQ(b.maps.maps.size(), 1U);
    const builder::RecordedMap& m = b.maps.maps[0];
    // Of the five areas, the one without coords and the poly that closes after two points are
    // dropped. The nohref area stays, but with an empty address and so without a link.
    ASSERT_EQ(m.areas.size(), 3U);
    EXPECT_EQ(m.areas[0].shape, shape::circle);
    EXPECT_EQ(m.areas[0].target, "top");
    EXPECT_TRUE(m.areas[1].address.empty());
    EXPECT_EQ(m.areas[2].shape, shape::whole);
    EXPECT_EQ(m.link_positions, (std::vector<uint32_t>{0, builder::kNone, builder::kLinkRecordSize}));
    EXPECT_EQ(b.links.size(), 2U);
    // Map names live apart from the anchors: the id "nav" is an anchor all the same.
    EXPECT_EQ(map_names(b), (std::vector<std::pair<std::string, uint32_t>>{
                                {"nav", 0}, {"same", 0}, {"empty", builder::kNone}}));
    ASSERT_EQ(b.pages.size(), 1U);
    EXPECT_EQ(b.pages[0].image_map[1], 3U);
    EXPECT_EQ(b.pages[0].anchors, 1U);
}

TEST(Maps, AnImageUsesAMapOfItsPage) {
    // Both images come before the map in the source, so the name in usemap can be matched only
    // after the map has been read.
    Converter c = Converter::make({});
    ASSERT_TRUE(convert_source(c,
                               bytes_of("<img src=a.gif usemap='#m'><img src=a.gif usemap='#none'>"
                                        "<map name=m><area href=b.htm coords='1,2,3,4'></map>"),
                               kPageUrl));
    ASSERT_TRUE(c.finish(std::nullopt));
    ASSERT_EQ(c.builder.maps.maps.size(), 1U);
    EXPECT_EQ(c.builder.maps.maps[0].uses, 1U);
    // The area's link, then the two uses at the images' line feeds; the second names no map.
    ASSERT_EQ(c.builder.links.size(), 3U);
    EXPECT_EQ(c.builder.links[1].start, 0U);
    EXPECT_EQ(c.builder.links[1].end, builder::kImageMapUseKind);
    // The target is the position of the map, 0 for the first one, so a use without a map needs
    // kNone to be told apart from it.
    EXPECT_EQ(c.builder.links[1].target, 0U);
    EXPECT_EQ(c.builder.links[2].target, builder::kNone);
}

TEST(Maps, PageRefusals) {
    // The limit 0x800 is 2048 bytes, so 2049 is the shortest value that is refused.
    const std::string long_value(2049, '1');
    struct Case {
        std::string page;
        std::string_view function;
        std::string_view reason;
    };
    const Case cases[] = {
        {"<map name=" + long_value + "></map>", "FUN_1000a050",
         "a map name longer than the 0x800 bytes read"},
        {"<map name=m><area coords=" + long_value + "></map>", "FUN_1000a050",
         "a coords value longer than the 0x800 bytes read"},
        {"<map name=m><area href=" + long_value + " coords=1,2,3,4></map>", "FUN_1001ebe0",
         "an area href longer than the 0x800 bytes read"},
        {"<map name=m><area coords='1,2 3'></map>", "FUN_1000a050",
         "coords stopped by a byte other than a comma after a value: the attribute is read again from an "
         "offset that is not established"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.substr(0, 40));
        const Converted p(c.page);
        ASSERT_FALSE(p.outcome);
        EXPECT_EQ(p.outcome.error().function().function, c.function);
        EXPECT_EQ(p.outcome.error().function().reason, c.reason);
    }
    // Exactly 2048 bytes still pass. The digits form a single number, too few for a rect, so the
    // area is dropped without an error.
    const std::string exact(2048, '1');
    EXPECT_TRUE(Converted("<map name=m><area coords=" + exact + "></map>").outcome);
}

}  // namespace
}  // namespace folvane::css_engine::testing
