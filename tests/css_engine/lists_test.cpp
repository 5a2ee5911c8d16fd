/*
 * Checks how list items get their markers: numerals written as text, bullets written as line feeds
 * with an entry in a marker table, and the count kept per list. ListPage calls only the list
 * handlers, so its text is the markers alone, while ThroughTheWalk converts whole pages and shows
 * them between the content. The last tests call single functions on states set up by hand.
 */
#include "css_engine/lists.hpp"

#include <vector>

#include "css_engine/handlers.hpp"
#include "engine_fixture.hpp"
#include "format/bytes.hpp"

namespace folvane::css_engine::testing {
namespace {

namespace el = dom::element;
using builder::marker_code::circle;
using builder::marker_code::disc;
using builder::marker_code::line_after;
using builder::marker_code::line_before;
using builder::marker_code::square;

// The fields stand in the order of the bytes in an entry, so expected entries can be written as
// position, zero, code.
struct MarkerEntry {
    uint32_t position = 0;
    uint32_t zero = 0;
    uint32_t code = 0;
    bool operator==(const MarkerEntry&) const = default;
};

// Reads the raw table back as three little-endian 32-bit numbers per entry. The size check catches
// a marker_count that does not agree with the bytes, and the loop stops before an incomplete
// entry, so the reads stay in range.
std::vector<MarkerEntry> markers_of(const builder::Builder& b) {
    std::vector<MarkerEntry> out;
    const folvane_format::ByteView m(b.markers);
    EXPECT_EQ(m.size(), size_t{b.marker_count} * builder::kMarkerEntrySize);
    for (size_t at = 0; at + builder::kMarkerEntrySize <= m.size(); at += builder::kMarkerEntrySize) {
        out.push_back({*folvane_format::get_le32(m, at), *folvane_format::get_le32(m, at + 4),
                       *folvane_format::get_le32(m, at + 8)});
    }
    return out;
}

// Runs only the list handlers over a page, in document order, opening and closing each element:
// the document text holds the markers alone.
struct ListPage : Cascaded {
    // How the walk ended; it holds the first refusal, and what was written before it stays in the
    // builder.
    std::expected<void, base::Refusal> walked;

    // The base class has already parsed the page and run the cascade. The code page must be set
    // before the walk, since it decides how many bytes a line feed takes.
    explicit ListPage(std::string_view html) : Cascaded(html) {
        EXPECT_TRUE(outcome);
        c.builder.code_page = builder::mib::windows1252;
        c.walk.text_flags = 0;
        walked = walk();
    }

    builder::HandlerResult call(dom::NodeIndex i, bool closing) {
        const dom::Node& n = tree.nodes[i];
        // A node beyond the styles, or one without a style, is passed on with a null style.
        const engine::StyleBlock* block = i < styles.size() && styles[i].has_style()
                                              ? engine::block_of(c.styles, styles[i].handle)
                                              : nullptr;
        const builder::TagCall t{
            c, tree.nodes, i, n.element, closing, {}, block != nullptr ? &block->style : nullptr};
        switch (n.element) {
            case el::ol:
            case el::ul:
            case el::dir:
            case el::menu:
                return builder::list_handler(t);
            case el::li:
                return builder::list_item_handler(t);
            default:
                // Other elements succeed without output; this keeps paragraphs and the like out of
                // the text.
                return {};
        }
    }

    // Goes through the tree with a stack of its own instead of recursion. An element is popped
    // twice: first to open it, and again to close it once its children are done.
    std::expected<void, base::Refusal> walk() {
        std::vector<std::pair<dom::NodeIndex, bool>> stack{{tree.body_root, false}};
        while (!stack.empty()) {
            auto [i, closing] = stack.back();
            stack.pop_back();
            const dom::Node& n = tree.nodes[i];
            // Text nodes are left out, so item content never reaches the document text.
            if (!n.is_element()) continue;
            if (auto r = call(i, closing); !r) return r;
            if (closing) continue;
            // Pushed before the children, so that it lies under them and comes off after the last
            // one.
            stack.push_back({i, true});
            std::vector<dom::NodeIndex> children;
            for (dom::NodeIndex k = n.first_child; k != dom::NONE; k = tree.nodes[k].next_sibling)
                children.push_back(k);
            // Pushed last to first, because the stack hands them back reversed and item numbers
            // depend on document order.
            for (auto k = children.rbegin(); k != children.rend(); ++k) stack.push_back({*k, false});
        }
        return {};
    }

    std::string text() const { return std::string(c.builder.text.begin(), c.builder.text.end()); }
};

TEST(Lists, Numerals) {
    struct Case {
        uint32_t n;
        std::string_view upper_roman, lower_roman, upper_letters, lower_letters;
    };
    // The letters have no zero digit: 26 is Z, 27 is AA, 702 is ZZ (26 times 26 plus 26) and 703
    // is AAA. 0 gives A, the same as 1. Roman numerals write 0 as a digit and stay at MMMM from
    // 4000 on, so the largest number does not build an endless row of M.
    const Case cases[] = {
        {0, "0", "0", "A", "a"},
        {1, "I", "i", "A", "a"},
        {4, "IV", "iv", "D", "d"},
        {9, "IX", "ix", "I", "i"},
        {26, "XXVI", "xxvi", "Z", "z"},
        {27, "XXVII", "xxvii", "AA", "aa"},
        {49, "XLIX", "xlix", "AW", "aw"},
        {702, "DCCII", "dccii", "ZZ", "zz"},
        {703, "DCCIII", "dcciii", "AAA", "aaa"},
        {1994, "MCMXCIV", "mcmxciv", "BXR", "bxr"},
        {3999, "MMMCMXCIX", "mmmcmxcix", "EWU", "ewu"},
        {4000, "MMMM", "mmmm", "EWV", "ewv"},
        {4294967295U, "MMMM", "mmmm", "MWLQKWU", "mwlqkwu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(builder::roman_numeral(c.n, false), c.upper_roman);
        EXPECT_EQ(builder::roman_numeral(c.n, true), c.lower_roman);
        EXPECT_EQ(builder::letter_numeral(c.n, false), c.upper_letters);
        EXPECT_EQ(builder::letter_numeral(c.n, true), c.lower_letters);
    }
    EXPECT_EQ(builder::decimal_text(0), "0");
    EXPECT_EQ(builder::decimal_text(4294967295U), "4294967295");
}

TEST(Lists, ItemNumbersAndTextMarkers) {
    struct Case {
        std::string_view page;
        std::string_view text;
    };
    // A start of 0 or one that is no number is passed over, and of several the last usable one
    // wins: 3, x, 8 gives 8. A value of 0 is ignored as well, so the count goes on from the item
    // before. An item without a marker still counts, which is why the decimal item after it shows
    // 2.
    const Case cases[] = {
        {"<ol start=5><li>a<li>b</ol>", "5. 6. "},
        {"<ol start=0><li>a</ol>", "1. "},
        {"<ol start=x><li>a</ol>", "1. "},
        {"<ol start=3 start=x start=8><li>a</ol>", "8. "},
        {"<ol><li value=0>a<li>b<li value=10>c<li>d</ol>", "1. 2. 10. 11. "},
        // The inner list keeps its own count; the outer one goes on after it.
        {"<ol><li>a<ol><li>x<li>y</ol><li>b</ol>", "1. 1. 2. 2. "},
        {"<ol type=i start=1994><li>a</ol>", "mcmxciv. "},
        {"<ol type=I start=4000><li>a</ol>", "MMMM. "},
        {"<ol type=I><li value=0>a</ol>", "I. "},
        // The counter wraps to 0 after the largest number.
        {"<ol style='list-style-type: upper-roman' start=4294967295><li>a<li>b</ol>", "MMMM. 0. "},
        {"<ol style='list-style-type: upper-alpha' start=26><li>a<li>b<li>c</ol>", "Z. AA. AB. "},
        {"<ol style='list-style-type: lower-alpha' start=4294967295><li>a<li>b</ol>", "mwlqkwu. a. "},
        {"<ol style='list-style-type: decimal-leading-zero'><li>a</ol>", "1. "},
        {"<ol style='list-style-type: none'><li>a<li style='list-style-type: decimal'>b</ol>", "2. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const ListPage p(c.page);
        ASSERT_TRUE(p.walked) << refusal_text(p.walked.error());
        EXPECT_EQ(p.text(), c.text);
        // Numerals are plain text, so they leave no entry in the marker table.
        EXPECT_EQ(p.c.builder.marker_count, 0U);
        EXPECT_EQ(p.c.walk.list_depth, 0U);
        // Each closing list must take back the state saved when it opened; a leftover here would
        // give a later list a wrong count.
        EXPECT_TRUE(p.c.walk.list_saves.empty());
    }
}

TEST(Lists, BulletsAreListedLineFeeds) {
    struct Case {
        std::string_view page;
        std::vector<MarkerEntry> markers;
    };
    // An inside bullet is a line feed and a space, two bytes, so the second item's entry stands at
    // 2. Outside, a bullet is three line feeds at 0, 1 and 2. A number outside has entries only
    // for the lines around it: in "\n1.\n" those are at 0 and 3.
    const Case cases[] = {
        {"<ul><li>a<li>b</ul>", {{0, 0, disc}, {2, 0, disc}}},
        {"<ul type=circle><li>a</ul>", {{0, 0, circle}}},
        {"<ul style='list-style-type: square'><li>a</ul>", {{0, 0, square}}},
        // Types without a marker of their own are drawn as discs.
        {"<ol style='list-style-type: lower-greek'><li>a</ol>", {{0, 0, disc}}},
        {"<ol style='list-style-type: lower-latin'><li>a</ol>", {{0, 0, disc}}},
        {"<ol style='list-style-type: hebrew'><li>a</ol>", {{0, 0, disc}}},
        // Outside: the line before, the bullet, the line after.
        {"<ul style='list-style-position: outside'><li>a</ul>",
         {{0, 0, line_before}, {1, 0, disc}, {2, 0, line_after}}},
        {"<ol style='list-style-position: outside'><li>a</ol>", {{0, 0, line_before}, {3, 0, line_after}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const ListPage p(c.page);
        ASSERT_TRUE(p.walked) << refusal_text(p.walked.error());
        EXPECT_EQ(markers_of(p.c.builder), c.markers);
    }
    const ListPage inside("<ul><li>a</ul>");
    EXPECT_EQ(inside.text(), "\n ");
    const ListPage outside("<ul style='list-style-position: outside'><li>a</ul>");
    EXPECT_EQ(outside.text(), "\n\n\n");
    // The last byte written is remembered as the previous character, here the line feed that ends
    // the marker.
    EXPECT_EQ(outside.c.walk.previous, 0x0A);
    const ListPage numbered("<ol style='list-style-position: outside'><li>a</ol>");
    EXPECT_EQ(numbered.text(), "\n1.\n");
}

TEST(Lists, ThroughTheWalk) {
    const Converted p(
        "<ol start=5><li>a<li>b</ol><ul style='list-style-position: outside'><li>x</ul>"
        "<ol type=i><li>p<ol><li>q</ol><li>r</ol>");
    ASSERT_TRUE(p.outcome) << refusal_text(p.outcome.error());
    // "5. a\n" and "6. b\n" take ten bytes, so the outside bullet's line feeds are at 10, 11 and
    // 12 and "x" at 13. The nested list counts in decimals from 1, and the outer one then goes on
    // with ii.
    EXPECT_EQ(p.text(), "5. a\n6. b\n\n\n\nx\ni. p\n1. q\nii. r\n");
    EXPECT_EQ(markers_of(p.c.builder),
              (std::vector<MarkerEntry>{{10, 0, line_before}, {11, 0, disc}, {12, 0, line_after}}));
    ASSERT_EQ(p.c.builder.pages.size(), 1U);
    // The page records how many entries it owns, which must agree with the three read above.
    EXPECT_EQ(p.c.builder.pages[0].markers, 3U);
}

TEST(Lists, Refusals) {
    const ListPage image("<ul style='list-style-image: url(dot.gif)'><li>a</ul>");
    ASSERT_FALSE(image.walked);
    EXPECT_EQ(image.walked.error().function().function, "FUN_1001fa70");
    EXPECT_EQ(image.walked.error().function().reason,
              "list-style-image: the image branch (conv+0x58, builder slot +0x3c), B16");

    // A depth with no saved state: the walk's fields were changed under the handler.
    Cascaded page("<ol><li>a</ol>");
    // Set by hand so that closing finds an open list with nothing saved to take back.
    page.c.walk.list_depth = 1;
    const dom::NodeIndex ol = page.element(el::ol);
    const builder::TagCall close{page.c, page.tree.nodes, ol, el::ol, true, {}, nullptr};
    const auto r = builder::list_handler(close);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().function().function, "FUN_1001ff50");
    // The depth goes down even though the close is refused, so the second close finds no open
    // list.
    EXPECT_EQ(page.c.walk.list_depth, 0U);
    // A close with no open list does nothing.
    EXPECT_TRUE(builder::list_handler(close));
}

TEST(Lists, BreakLineMovesRunsThatBeginAtTheLineFeed) {
    builder::Builder b = builder::make_builder();
    b.code_page = builder::mib::windows1252;
    b.text = {'a', 'b'};
    // The text is two bytes long, so the paragraph run starts exactly where the line feed goes and
    // must move to 3, past it. The character run starts earlier, at 1, and must stay.
    b.para_run.start = 2;
    b.char_run.start = 1;
    // A result of 0 means success, and the code none writes the line feed without an entry.
    ASSERT_EQ(builder::break_line(b, builder::marker_code::none), 0);
    EXPECT_EQ(b.para_run.start, 3U);
    EXPECT_EQ(b.char_run.start, 1U);
    EXPECT_EQ(b.marker_count, 0U);
    // At the start of the document text a run stays where it is.
    builder::Builder empty = builder::make_builder();
    empty.code_page = builder::mib::windows1252;
    ASSERT_EQ(builder::break_line(empty, line_after), 0);
    EXPECT_EQ(empty.para_run.start, 0U);
    // The entry is still made, at position 0, although the run did not move.
    EXPECT_EQ(markers_of(empty), (std::vector<MarkerEntry>{{0, 0, line_after}}));
    // In UTF-16 the line feed takes two bytes; the entry holds the position before it.
    builder::Builder wide = builder::make_builder();
    wide.code_page = builder::mib::utf16le;
    wide.text = {'a', 0};
    ASSERT_EQ(builder::marker_line(wide, disc), 0);
    // The line feed is stored low byte first. The entry's position 2 counts bytes, not characters.
    EXPECT_EQ(wide.text, (std::vector<uint8_t>{'a', 0, 0x0A, 0}));
    EXPECT_EQ(markers_of(wide), (std::vector<MarkerEntry>{{2, 0, disc}}));
}

TEST(Lists, AttributeCodes) {
    // The list pages above depend on the first two lookups for start on the list and value on the
    // item.
    EXPECT_EQ(dom::attribute_code("start"), dom::attribute::start);
    EXPECT_EQ(dom::attribute_code("value"), dom::attribute::value);
    EXPECT_EQ(dom::attribute_code("coords"), dom::attribute::coords);
    EXPECT_EQ(dom::attribute_code("shape"), dom::attribute::shape);
    EXPECT_EQ(dom::attribute_code("nohref"), dom::attribute::nohref);
}

}  // namespace
}  // namespace folvane::css_engine::testing
