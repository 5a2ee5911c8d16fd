// The images of a page: the `img` handler's placements and image table, then the loader over
// real files of each kind, compared with decoders we did not write, and the record writing of
// what was stored.
#include "css_engine/page_images.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "css_engine/handlers.hpp"
#include "css_engine/objects.hpp"
#include "css_engine/refusals.hpp"
#include "css_engine/write_tables.hpp"
#include "dom/names.hpp"
#include "dom/reader.hpp"
#include "engine_fixture.hpp"
#include "image/tools.hpp"

namespace folvane::css_engine::testing {
namespace {

namespace imgload = image::imgload;
using Rgb = std::array<uint8_t, 3>;

// A page's tree with every `img` handled in document order, as the walk calls the handler.
struct Placed {
    Converter c;
    dom::Tree tree;
    std::expected<void, base::Refusal> outcome;

    // With `open`, a page of text is converted and left open first, as the walk would leave it.
    explicit Placed(std::string_view html, std::optional<std::string_view> key = std::string_view(kPageUrl),
                    bool open = false)
        : c(Converter::make({})) {
        if (open) outcome = convert_source(c, bytes_of("<p>x"), *key);
        auto parsed = dom::read_page(bytes_of(html));
        EXPECT_TRUE(parsed);
        tree = std::move(*parsed);
        for (dom::NodeIndex i = 0; i < tree.nodes.size() && outcome; ++i) {
            const dom::Node& n = tree.nodes[i];
            if (!n.is_element() || (n.element != dom::element::img && n.element != dom::element::image))
                continue;
            builder::TagCall call{c, tree.nodes, i, n.element, false, {key, std::nullopt}, nullptr};
            outcome = builder::image_handler(call);
        }
    }
    const imgload::ImageTable& table() const { return c.builder.images.table; }
};

TEST(PageImages, PlacementsAndTheImageTable) {
    const Placed p(
        "<p>a<img src='pics/a.png' width=40 height='30'>"
        "<img src=''><img src=' \n '>"
        "<img src='pics/a.png#part' width='50%'>"
        "<img src='b.gif' usemap='#m'>"
        "<img src='pics/a.png' height=7>",
        kPageUrl, true);
    ASSERT_TRUE(p.outcome) << refusal_text(p.outcome.error());
    const imgload::ImageTable& t = p.table();
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(t.entries[0],
              (imgload::ImageTableEntry{"file:///t/pics/a.png", 3 * 36, 3, 0, 3, 0, t.entries[0].node}));
    EXPECT_EQ(t.entries[1].address, "file:///t/b.gif");
    // Each entry keeps the tree node of its first <img>, which a refusal of the picture names.
    EXPECT_LT(t.entries[0].node, t.entries[1].node);
    ASSERT_EQ(t.placements.size(), 4u);
    EXPECT_EQ(t.next_position, 4 * 36u);

    struct Expected {
        uint32_t flags, width, height, previous;
    };
    const Expected expected[] = {
        {imgload::kNoUsemap, 40, 30, imgload::kNone},
        {imgload::kNoUsemap, 0, 0, 0},  // a percentage leaves the width unset
        {0, 0, 0, imgload::kNone},
        {imgload::kNoUsemap, 0, 7, 36},
    };
    const std::string text(p.c.builder.text.begin(), p.c.builder.text.end());
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const imgload::Placement& pl = t.placements[i];
        EXPECT_EQ(pl.flags, expected[i].flags);
        EXPECT_EQ(pl.width, expected[i].width);
        EXPECT_EQ(pl.height, expected[i].height);
        EXPECT_EQ(pl.previous, expected[i].previous);
        EXPECT_EQ(pl.stored, imgload::kNone);
        ASSERT_LT(pl.text_position, text.size());
        EXPECT_EQ(text[pl.text_position], '\n');
    }
    EXPECT_EQ(t.placements[1].address, "file:///t/pics/a.png");
    EXPECT_EQ(p.c.walk.previous, 0);
}

TEST(PageImages, AnImageMapUseIsALinkWithoutText) {
    // Through the page walk: the image's own line feed carries the map use, beside an open link.
    const Converted p(
        "<p><a href='#top'>x<img src=a.png usemap='#m'>y</a><img src=b.png usemap='other.htm'>");
    ASSERT_TRUE(p.outcome) << refusal_text(p.outcome.error());
    const builder::Builder& b = p.c.builder;
    const auto& placements = b.images.table.placements;
    ASSERT_EQ(placements.size(), 2u);
    EXPECT_EQ(placements[0].flags & imgload::kNoUsemap, 0u);
    ASSERT_EQ(b.links.size(), 2u);
    // The anchor's link is closed after the image's line feed first; the map use follows it.
    const builder::LinkRecord& anchor = b.links[0];
    EXPECT_EQ(anchor.end, placements[0].text_position + 1);
    const builder::LinkRecord& use = b.links[1];
    EXPECT_EQ(use.text_flag, builder::kNone);
    EXPECT_EQ(use.start, placements[0].text_position);
    EXPECT_EQ(use.end, cells::kMapUse);
    EXPECT_EQ(use.target, builder::kNone);
    EXPECT_NE(use.fragment, builder::kNone);
    EXPECT_EQ(b.open_link_position, builder::kNone);
}

TEST(PageImages, Refusals) {
    struct Case {
        std::string page;
        std::optional<std::string_view> key;
        std::string refusal;
    };
    const Case cases[] = {
        {"<img src=a.png width=12px>", kPageUrl,
         "FUN_10075c30: a length with a unit, read by the string service slot +0x48"},
        {"<img src=a.png>", std::nullopt,
         "FUN_1001f1e0: an img src without the page start of FUN_1000bd60 (conv+0xcc0 not written)"},
        {"<img src='" + std::string(2049, 'a') + "'>", kPageUrl,
         "FUN_1001f1e0: a src value longer than the 0x800 bytes read"},
        {"<img src=a.png usemap='" + std::string(2049, 'm') + "'>", kPageUrl,
         "FUN_1001ebe0: a usemap value longer than the 0x800 bytes read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.substr(0, 40));
        const Placed p(c.page, c.key);
        ASSERT_FALSE(p.outcome);
        EXPECT_EQ(refusal_text(p.outcome.error()), c.refusal);
    }
    // 2048 bytes are read; the clean-up leaves the name.
    const Placed longest("<img src='" + std::string(2043, ' ') + "a.png'>");
    EXPECT_TRUE(longest.outcome);
    EXPECT_EQ(longest.table().entries.at(0).address, "file:///t/a.png");
}

TEST(PageImages, ParagraphColourAndImagesOff) {
    Placed p("<p>x");
    builder::Builder& b = p.c.builder;
    builder::ParaFormat f{};
    builder::put_u32(f, builder::para::set_flags, builder::set::kBackground);
    f[builder::para::background] = 10;
    f[builder::para::background + 1] = 20;
    f[builder::para::background + 2] = 30;
    b.current.para = builder::intern_para_format(b, f);
    auto tree = dom::read_page(bytes_of("<img src=a.png>"));
    ASSERT_TRUE(tree);
    const dom::NodeIndex img = [&] {
        for (dom::NodeIndex i = 0; i < tree->nodes.size(); ++i)
            if (tree->nodes[i].is_element() && tree->nodes[i].element == dom::element::img) return i;
        return dom::NodeIndex{0};
    }();
    builder::TagCall call{p.c, tree->nodes, img, dom::element::img, false, {kPageUrl, std::nullopt}, nullptr};
    ASSERT_TRUE(builder::image_handler(call));
    ASSERT_EQ(p.table().placements.size(), 1u);
    EXPECT_EQ(p.table().placements[0].flags, imgload::kColourApplies | imgload::kNoUsemap);
    EXPECT_EQ(p.table().placements[0].colour, (Rgb{10, 20, 30}));

    b.image_handler |= builder::kImagesOff;
    ASSERT_TRUE(builder::image_handler(call));
    EXPECT_EQ(p.table().placements.size(), 1u);
}

// Four files of the four kinds, made from one picture by netpbm and libjpeg (the PNG in true
// colour: palette PNGs are refused).
struct Fixture {
    std::filesystem::path dir;
    bool made = false;
};

Fixture four_files() {
    Fixture f;
    // A folder of this process: the tests that use the files run side by side under ctest.
    f.dir = image::testing::scratch() / ("four-images-" + std::to_string(::getpid()));
    std::filesystem::create_directories(f.dir);
    // 12 × 6 colours, and the same size in grey for the JPEG, whose grey decoding is exact.
    std::string ppm = "P6\n12 6\n255\n", pgm = "P5\n12 6\n255\n";
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 12; ++x) {
            ppm += static_cast<char>(x * 20);
            ppm += static_cast<char>(y * 40);
            ppm += static_cast<char>((x + y) % 2 == 0 ? 255 : 0);
            pgm += static_cast<char>(x * 21 + y);
        }
    image::testing::write_file(f.dir / "p.ppm", {ppm.begin(), ppm.end()});
    image::testing::write_file(f.dir / "g.pgm", {pgm.begin(), pgm.end()});
    const std::string d = f.dir.string() + "/";
    f.made = true;
    for (const std::string& command :
         {"ppmtobmp " + d + "p.ppm > " + d + "p.bmp", "pamtogif " + d + "p.ppm > " + d + "p.gif",
          "pnmtopng -force " + d + "p.ppm > " + d + "p.png",
          "cjpeg -grayscale -outfile " + d + "g.jpg " + d + "g.pgm"}) {
        if (image::testing::run(command + " 2>/dev/null")) continue;
        ADD_FAILURE() << command;
        f.made = false;
    }
    return f;
}

// The stored picture of a placement as width, height and its three planes.
struct StoredPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> planes;
    uint8_t at(uint32_t x, uint32_t y, uint32_t c) const {
        return planes[(size_t{c} * height + y) * width + x];
    }
};
StoredPicture stored(const imgload::ImageStore& s, uint32_t offset) {
    auto le = [&](size_t at) {
        return uint32_t{s.bytes[at]} | uint32_t{s.bytes[at + 1]} << 8 | uint32_t{s.bytes[at + 2]} << 16 |
               uint32_t{s.bytes[at + 3]} << 24;
    };
    const auto where = std::find_if(s.pictures.begin(), s.pictures.end(),
                                    [&](const imgload::StoredPicture& p) { return p.offset == offset; });
    if (where == s.pictures.end()) return {};
    const size_t o = where->at;  // every row of these pictures is drawn
    StoredPicture p{le(o + 20), le(o + 24), {}};
    const size_t n = size_t{p.width} * p.height * 3;
    p.planes.assign(s.bytes.begin() + static_cast<std::ptrdiff_t>(o + 40),
                    s.bytes.begin() + static_cast<std::ptrdiff_t>(o + 40 + n));
    return p;
}

TEST(PageImages, FourKindsPlacedLoadedAndWritten) {
    for (const char* tool :
         {"ppmtobmp", "pamtogif", "pnmtopng", "cjpeg", "djpeg", "bmptopnm", "giftopnm", "pngtopnm"})
        FOLVANE_NEED_TOOL(tool);
    const Fixture f = four_files();
    ASSERT_TRUE(f.made);
    const std::string key = "file://" + f.dir.string() + "/page.htm";
    Placed p("<p><img src=p.bmp><img src=p.gif><img src=p.png><img src=g.jpg><img src=p.png width=6>", key,
             true);
    ASSERT_TRUE(p.outcome) << refusal_text(p.outcome.error());
    ASSERT_EQ(p.table().entries.size(), 4u);

    const char* files[] = {"p.bmp", "p.gif", "p.png", "g.jpg"};
    for (uint32_t i = 0; i < 4; ++i) {
        auto answer = engine::load_image(p.c, i, image::testing::read_file(f.dir / files[i]));
        ASSERT_TRUE(answer) << files[i] << ": " << refusal_text(answer.error());
        EXPECT_EQ(*answer, std::nullopt) << files[i];
    }
    const imgload::ImageStore& store = p.c.builder.images.store;
    EXPECT_EQ(store.pictures.size(), 5u);

    // Unshrunk pictures are the files' own pixels, as decoders we did not write read them.
    const char* oracles[] = {"bmptopnm", "giftopnm", "pngtopnm", "djpeg -dct int -pnm"};
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(files[i]);
        const StoredPicture ours = stored(store, p.table().placements[i].stored);
        auto theirs = image::testing::picture_from(std::string(oracles[i]) + " " +
                                                   (f.dir / files[i]).string() + " 2>/dev/null");
        ASSERT_TRUE(theirs);
        ASSERT_EQ(ours.width, 12u);
        ASSERT_EQ(ours.height, 6u);
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 12; ++x)
                for (uint32_t c = 0; c < 3; ++c)
                    ASSERT_EQ(ours.at(x, y, c), theirs->at(x, y, theirs->channels == 1 ? 0 : c))
                        << x << "," << y << " plane " << c;
    }
    // The PNG placed at width 6 is stored 6 × 3, each sample the mean of a 2 × 2 block rounded up.
    const StoredPicture half = stored(store, p.table().placements[4].stored);
    const StoredPicture whole = stored(store, p.table().placements[2].stored);
    ASSERT_EQ(half.width, 6u);
    ASSERT_EQ(half.height, 3u);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 6; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                const uint32_t sum = uint32_t{whole.at(2 * x, 2 * y, c)} + whole.at(2 * x + 1, 2 * y, c) +
                                     whole.at(2 * x, 2 * y + 1, c) + whole.at(2 * x + 1, 2 * y + 1, c);
                EXPECT_EQ(half.at(x, y, c), (sum + 2) / 4) << x << "," << y << " plane " << c;
            }

    // The record writing reads the store and the placements: five image records, one object entry
    // per placement in text order, and a grey JPEG at BitDepth8 like any other picture.
    builder::close_page(p.c.builder);
    builder::close_runs(p.c.builder);
    auto out = cells::write_tables(cells::tables_of(p.c.builder), 0, image::imgout::image_bit::kBitDepth8);
    ASSERT_TRUE(out) << refusal_text(out.error());
    ASSERT_TRUE(out->images);
    EXPECT_EQ(out->images->records.size(), 5u);
    EXPECT_EQ(out->image_keys.size(), 5u);
    ASSERT_EQ(out->objects.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(out->objects[i].position, p.table().placements[i].text_position);
}

TEST(PageImages, APictureShownLargerThanItIsIsRefusedWhenWritten) {
    FOLVANE_NEED_TOOL("ppmtobmp");
    const Fixture f = four_files();
    ASSERT_TRUE(f.made);
    Placed p("<p><img src=p.bmp width=20>", "file://" + f.dir.string() + "/page.htm", true);
    ASSERT_TRUE(p.outcome) << refusal_text(p.outcome.error());
    auto answer = engine::load_image(p.c, 0, image::testing::read_file(f.dir / "p.bmp"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_EQ(p.table().placements[0].flag_byte, imgload::kLarger);
    builder::close_page(p.c.builder);
    builder::close_runs(p.c.builder);
    auto out = cells::write_tables(cells::tables_of(p.c.builder), 0, image::imgout::image_bit::kBitDepth8);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), cells::refusal::kSharedImage);
}

}  // namespace
}  // namespace folvane::css_engine::testing
