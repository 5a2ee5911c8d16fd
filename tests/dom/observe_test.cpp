// What the reader shows an observer beside the tree: the pass that shows its tokens without building
// a tree (the tokens and the stops of the pass that builds one, on pages where only the tree can tell
// whether the pass stops), and the owner of a text the reader decoded.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/fixture_pages.hpp"
#include "dom/build.hpp"
#include "support.hpp"

namespace folvane::dom {
namespace {

using testing::bytes_of;
using testing::Collector;

template <typename T>
std::string outcome(const std::expected<T, base::Refusal>& read) {
    if (read) return "whole";
    return read.error().is_function() ? read.error().text() : std::to_string(read.error().code());
}

// What an observer sees of each reading, and how the reading ends.
struct Seen {
    std::vector<std::string> lines;
    std::string end;
};

Seen with_tree(std::string_view page) {
    Collector c;
    auto tree = read_page(bytes_of(page), {.reading = Reading::Root, .observer = &c});
    return {c.lines, outcome(tree)};
}

Seen without_tree(std::string_view page) {
    Collector c;
    auto pass = read_page(bytes_of(page), {.reading = Reading::RootTokens, .observer = &c});
    return {c.lines, outcome(pass)};
}

TEST(ObserveWithRoot, TheTokensAndStopsOfTheTreeBuildingPass) {
    struct Case {
        const char* why;
        std::string page;
        std::string_view end;  // how both readings end: "whole", or the start of the refusal
    };
    const Case cases[] = {
        {"text, references, raw and escapable text",
         "<title>a &amp; b</title><p class=x>&foo; &#150<script>if (a<b) "
         "x();</script><textarea>&lt;</textarea>",
         "whole"},
        {"the lexer's own stop", "<p>&amp;<!-- saved from url=(0022)http://x/ -->&amp;", "FUN_10078110"},
        {"a '<' that ends raw text", "<p>&amp;<script>x <", "FUN_1006cbc0"},
        {"an unwritable value in a tag with a node", "<p title=\"&#x200000;&amp;\">&foo;", "FUN_10077cc0"},
        {"the same in an area of a map", "<map><area alt=\"&#x200000;\"></map>&foo;", "FUN_10077cc0"},
        {"the same in a cell of a table", "<table><td title=\"&#x200000;\">&foo;", "FUN_10077cc0"},
        {"an area outside a map has no node", "<area alt=\"&#x200000;\">&foo; <p title=\"&#x200000;\">&bar;",
         "FUN_10077cc0"},
        {"a cell outside a table has no node", "<td title=\"&#x200000;\">&foo;", "whole"},
        {"an end tag has no node", "</p title=\"&#x200000;\">&foo;", "whole"},
        {"a long value, in batches",
         std::string("<p title=\"") + std::string(3000, 'v') + "&#x200000;\">&foo;", "FUN_10077cc0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Seen tree = with_tree(c.page);
        const Seen tokens = without_tree(c.page);
        EXPECT_TRUE(tree.end.starts_with(c.end)) << tree.end;
        EXPECT_EQ(tokens.end, tree.end);
        EXPECT_EQ(tokens.lines, tree.lines);
    }
}

TEST(ObserveWithRoot, RealPagesGiveTheSameTokens) {
    for (const char* name : folvane::testing::FIXTURE_PAGE_NAMES) {
        SCOPED_TRACE(name);
        const std::string page =
            folvane::testing::read_fixture(folvane::testing::FIXTURE_PAGES / (std::string(name) + ".html"));
        ASSERT_FALSE(page.empty());
        const Seen tree = with_tree(page);
        const Seen tokens = without_tree(page);
        EXPECT_EQ(tokens.end, tree.end);
        EXPECT_EQ(tokens.lines, tree.lines);
    }
}

// A tree that a page would make quadratic is refused to bound its memory (the reader's tests show
// this page refused); a reading that keeps no tree has no such bound, and shows the whole page.
TEST(ObserveWithRoot, APageWhoseTreePassesItsBoundIsReadWhole) {
    constexpr size_t kPairs = 3000;
    std::string hostile;
    for (size_t i = 0; i < kPairs; ++i) hostile += "<font>";
    for (size_t i = 0; i < kPairs; ++i) hostile += "<div>x</font>";
    hostile += "&amp;";
    const Seen tokens = without_tree(hostile);
    EXPECT_EQ(tokens.end, "whole");
    ASSERT_EQ(tokens.lines.size(), 1 + 3 * kPairs + 1);  // begin; each tag; the reference
    EXPECT_TRUE(tokens.lines.back().starts_with("Entity")) << tokens.lines.back();
}

// The reading of the checks: a tree of the page's shape stops where the whole tree stops, shows the
// same tokens and tells the same charset, and holds none of the page's text.
TEST(ParseShape, TheReadingOfTheWholeTreeWithoutItsText) {
    const std::string meta = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";
    // Misnested formatting copied into every block: the node count that bounds a tree (a page past
    // the bound is refused) is the whole tree's.
    std::string misnested;
    for (size_t i = 0; i < 200; ++i) misnested += "<font>";
    for (size_t i = 0; i < 200; ++i) misnested += "<div>x</font>";
    struct Case {
        const char* why;
        std::string page;
    };
    std::vector<Case> cases = {
        {"text, attributes and misnested formatting",
         "<p class=x title='&amp;'>a<b>b<i>c</b>d</i><table><td>e</table>&foo; <font>f<div>g</font>h"},
        {"a <meta> charset asks for a second pass", meta + "<body><p title=\"\xE2\x82\xAC\">\xE2\x82\xAC"},
        {"a <meta> charset that asks for nothing", meta + "<p>x"},
        {"a <meta> with its charset split by a reference",
         "<meta http-equiv=Content-Type content=\"text/html; "
         "charset=utf&#45;8\"><body>\xC3\xA9"},
        {"a byte order mark", "\xEF\xBB\xBF<p id=a>\xC3\xA9"},
        {"an unwritable value", "<p title=\"&#x200000;\">x"},
        {"UTF-8 that names no charset", "<p title=\"\xC3\xA9\">\xC3\xA9"},
        {"formatting copied into blocks", misnested + "&amp;"},
    };
    for (const char* name : folvane::testing::FIXTURE_PAGE_NAMES)
        cases.push_back({name, folvane::testing::read_fixture(folvane::testing::FIXTURE_PAGES /
                                                              (std::string(name) + ".html"))});
    const auto same_reading =
        [](const std::expected<Tree, base::Refusal>& whole, const Collector& whole_tokens,
           const std::expected<Tree, base::Refusal>& shape, const Collector& shape_tokens) {
            EXPECT_EQ(shape_tokens.lines, whole_tokens.lines);
            ASSERT_EQ(shape.has_value(), whole.has_value());
            if (!whole) {
                EXPECT_EQ(outcome(shape), outcome(whole));
                return;
            }
            EXPECT_EQ(shape->page_charset, whole->page_charset);
            EXPECT_EQ(shape->charset_known, whole->charset_known);
            EXPECT_EQ(shape->charset_mib, whole->charset_mib);
            EXPECT_EQ(shape->flags, whole->flags);
            ASSERT_EQ(shape->size(), whole->size());
            for (NodeIndex i = 0; i < whole->size(); ++i) {
                const Node& a = shape->node(i);
                const Node& b = whole->node(i);
                EXPECT_EQ(a.kind_code(), b.kind_code());
                EXPECT_EQ(a.parent, b.parent);
                EXPECT_EQ(a.next_sibling, b.next_sibling);
                EXPECT_TRUE(a.text().empty() && a.wide().empty());
                EXPECT_TRUE(a.element == element::meta || a.attributes().empty());
            }
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Collector whole_tokens;
        Collector shape_tokens;
        const auto whole = read_page(bytes_of(c.page), {.observer = &whole_tokens});
        const auto shape =
            read_page(bytes_of(c.page), {.reading = Reading::Shape, .observer = &shape_tokens});
        same_reading(whole, whole_tokens, shape, shape_tokens);
        // The conversion's reading, which takes a page that names no charset as UTF-8 when it is.
        const auto shared = [&] {
            return std::make_shared<const std::vector<uint8_t>>(c.page.begin(), c.page.end());
        };
        Collector shared_tokens;
        Collector shared_shape_tokens;
        const auto shared_whole =
            read_page(shared(), {.observer = &shared_tokens, .undeclared = Undeclared::Utf8WhenValid});
        const auto shared_shape = read_page(shared(), {.reading = Reading::Shape,
                                                       .observer = &shared_shape_tokens,
                                                       .undeclared = Undeclared::Utf8WhenValid});
        same_reading(shared_whole, shared_tokens, shared_shape, shared_shape_tokens);
    }
}

// A pass over UTF-8 shown from the page's bytes to an observer that reads them: the same tokens at
// the same offsets as over the decoded units, and the same unit at every offset of the text.
// An observer that reads UTF-8 passes from the page's bytes.
struct FromBytes : Collector {
    std::shared_ptr<const charset::Utf8Units> units;
    bool reads_utf8() const override { return true; }
    void begin_utf8(std::shared_ptr<const charset::Utf8Units> text) override {
        lines.push_back("begin " + std::to_string(text->length()) + " wide");
        units = std::move(text);
    }
};

// Pages read in UTF-8, past the edges of its characters, and the fixture pages.
std::vector<std::string> utf8_pages() {
    const std::string meta = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><body>";
    std::vector<std::string> pages = {
        // A comment's body ends three units before its first '>', past characters of several bytes.
        meta + "<!-- \xC3\xA9\xE2\x82\xAC> x -->a<!--\xE2\x82\xAC>b<!-- \xC3\xA9",
        meta + "<p title=\"\xE2\x82\xAC&amp;\xC3\xA9\" id=\xC3\xA9>\xC3\xA9\r\n\xE2\x82\xAC&eacute\n</p>",
        // Bytes that are no UTF-8 read as one unit each; a NUL as '?'.
        meta + "\x80<b \xC3>\xE2\x82x\xC3\x00<script>\xC3\xA9</script><title>\xE2\x82\xAC</title>",
        "\xEF\xBB\xBF<p>\xC3\xA9<textarea>\xC3\xA9</textarea",
    };
    for (const char* name : folvane::testing::FIXTURE_PAGE_NAMES)
        pages.push_back(
            folvane::testing::read_fixture(folvane::testing::FIXTURE_PAGES / (std::string(name) + ".html")));
    return pages;
}

TEST(ParseShape, AUtf8PassReadFromItsBytesShowsTheOffsetsOfItsUnits) {
    struct Decoded : Collector {
        std::shared_ptr<const std::vector<uint8_t>> units;
        void decoded_text(std::shared_ptr<const std::vector<uint8_t>> text) override {
            units = std::move(text);
        }
    };
    const std::vector<std::string> pages = utf8_pages();
    size_t utf8_passes = 0;
    for (const std::string& page : pages) {
        SCOPED_TRACE(page.substr(0, 120));
        Decoded decoded;
        FromBytes from_bytes;
        const auto a = read_page(bytes_of(page), {.reading = Reading::Shape, .observer = &decoded});
        const auto b = read_page(bytes_of(page), {.reading = Reading::Shape, .observer = &from_bytes});
        EXPECT_EQ(from_bytes.lines, decoded.lines);
        ASSERT_EQ(a.has_value(), b.has_value());
        if (a) {
            EXPECT_EQ(a->size(), b->size());
        }
        if (!from_bytes.units) continue;
        ++utf8_passes;
        ASSERT_TRUE(decoded.units);
        ASSERT_EQ(from_bytes.units->length(), decoded.units->size());
        // Backwards first, then forwards: the text's cursor is found again from either side.
        const std::vector<uint8_t>& units = *decoded.units;
        for (size_t at = units.size(); at >= 2; at -= 2)
            ASSERT_EQ(from_bytes.units->unit_at(at - 2), units[at - 2] | units[at - 1] << 8) << at - 2;
        for (size_t at = 0; at + 1 < units.size(); at += 2)
            ASSERT_EQ(from_bytes.units->unit_at(at), units[at] | units[at + 1] << 8) << at;
    }
    EXPECT_GE(utf8_passes, 4u);
}

// The pass a tree was built by, shown again without a tree, shows the same tokens read from the
// page's bytes as from their decoded units.
TEST(ObservePass, AUtf8PassReadFromItsBytesShowsTheTokensOfItsUnits) {
    size_t utf8_passes = 0;
    for (const std::string& page : utf8_pages()) {
        SCOPED_TRACE(page.substr(0, 120));
        const auto tree = read_page(bytes_of(page));
        if (!tree || tree->pass.mib != charset::mib::utf8) continue;
        ++utf8_passes;
        Collector decoded;
        FromBytes from_bytes;
        ASSERT_EQ(
            outcome(read_page(bytes_of(page),
                              {.reading = Reading::PassTokens, .observer = &decoded, .pass = tree->pass})),
            "whole");
        ASSERT_EQ(
            outcome(read_page(bytes_of(page),
                              {.reading = Reading::PassTokens, .observer = &from_bytes, .pass = tree->pass})),
            "whole");
        ASSERT_TRUE(from_bytes.units);
        EXPECT_EQ(from_bytes.lines, decoded.lines);
    }
    EXPECT_GE(utf8_passes, 4u);
}

// An observer that keeps a decoded text past its pass is given the text's owner before the pass.
TEST(ParseObserved, ADecodedPassHandsItsTextsOwnerFirst) {
    struct Owners : Observer {
        std::shared_ptr<const std::vector<uint8_t>> pending;
        std::vector<std::string> passes;
        void decoded_text(std::shared_ptr<const std::vector<uint8_t>> units) override {
            pending = std::move(units);
        }
        void begin(std::span<const uint8_t> text, bool wide) override {
            const bool owned = pending && pending->data() == text.data() && pending->size() == text.size();
            passes.push_back(std::string(wide ? "wide" : "8-bit") + (owned ? " owned" : ""));
            pending.reset();
        }
        void token(const Token&) override {}
    };
    const std::string meta = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><body>x";
    const struct {
        std::string page;
        std::vector<std::string> passes;
    } cases[] = {
        {"<p>x", {"8-bit"}},
        {meta, {"8-bit", "wide owned"}},
        {"\xEF\xBB\xBF<p>x", {"wide owned"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        Owners owners;
        ASSERT_TRUE(read_page(bytes_of(c.page), {.observer = &owners}));
        EXPECT_EQ(owners.passes, c.passes);
    }
}

}  // namespace
}  // namespace folvane::dom
