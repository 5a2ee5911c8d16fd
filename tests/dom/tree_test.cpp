/*
 * Checks how trees are built and changed, at two levels. The earlier tests work by hand on a tree
 * from root_nodes, through a Builder or the append, copy and wrap functions, and check links,
 * piece offsets and pool size. The later ones pass whole pages to read_page and compare outlines,
 * so one string covers nesting, order, attributes and text. Both levels rely on the presets
 * holding indexes 0 to 7, with node 7 as the body that content goes under. The last test expects
 * no fixed picture: it reads each page twice with different options and requires equal
 * descriptions.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include "dom/build.hpp"
#include "support.hpp"

namespace folvane::dom {
namespace {

using testing::body_of;
using testing::bytes_of;

// The order matters as much as the count: other tests address presets by bare index, such as 7 for
// the body and 0 for the title. A preset added or moved would shift those indexes and the first
// free index, 8.
TEST(Tree, NewTreeHoldsTheEightPresets) {
    Tree t = root_nodes();
    // Must stop the test on failure, since the loop below reads nodes 0 to 7.
    ASSERT_EQ(t.size(), 8u);
    const uint32_t codes[] = {105, 67, 8, 62, 95, 64, 38, 15};
    for (NodeIndex i = 0; i < 8; ++i) {
        EXPECT_EQ(t.node(i).kind_code(), codes[i]);
        EXPECT_EQ(t.node(i).parent, NONE);
    }
    const build::Builder b(t);
    // A fresh builder inserts into node 7 and takes it as the current block too; block_element
    // holds that node's kind code, the last entry of the table above, not an index.
    EXPECT_EQ(b.insertion.parent, 7u);
    EXPECT_EQ(b.insertion.block, 7u);
    EXPECT_EQ(b.insertion.block_element, 15u);
    EXPECT_TRUE(children(t.nodes, 7).empty());
    // Index 8 is one past the last preset, so this pins the exact bound of the check.
    EXPECT_THROW((void)t.node(8), base::InternalDefect);
}

// Each piece costs an 8-byte head plus its characters, which gives every offset here: 8 + 3 + 2 =
// 13, then 8 + 4 for one wide character = 25, then 8 + 1 for "f" = 34.
TEST(Tree, TextPoolPieces) {
    Tree t = root_nodes();
    build::Builder b(t);
    add_text(b, "abc");
    // Kept because the wide text below moves b.text_node to another node.
    const NodeIndex n = b.text_node;
    add_text(b, "de");
    // Nothing was laid out between the two: one piece, one head of 8 bytes.
    EXPECT_EQ(t.node(n).pool().pool_first, 0u);
    EXPECT_EQ(t.node(n).pool().pool_last_length, 5u);
    EXPECT_EQ(t.node(n).pool().pool_length, 5u);
    EXPECT_EQ(t.pool_size, 13u);
    // A wide text starts a node of its own; going back to the first node makes a new piece.
    add_wide_text(b, U"\u2013");
    EXPECT_NE(b.text_node, n);
    EXPECT_EQ(t.pool_size, 25u);
    // Names the node directly, as the builder's open run is now the wide one. The pool has grown
    // since "de", so "f" cannot extend the first piece and starts another at 25; pool_length still
    // sums both pieces, 5 + 1.
    append_text(t, n, std::string_view("f"));
    EXPECT_EQ(t.node(n).pool().pool_last, 25u);
    EXPECT_EQ(t.node(n).pool().pool_last_length, 1u);
    EXPECT_EQ(t.node(n).pool().pool_length, 6u);
    EXPECT_EQ(t.pool_size, 34u);
    EXPECT_EQ(t.node(n).text(), "abcdef");
    // An empty text makes an empty node only when no run of its width is open.
    b.text_node = NONE;
    add_text(b, "");
    // With no characters there is no piece and not even a head, so the pool stays at 34.
    EXPECT_EQ(t.node(b.text_node).pool().pool_first, NONE);
    EXPECT_EQ(t.pool_size, 34u);
    // A copy keeps the characters of a text in two pieces but lies nowhere in the pool.
    const NodeIndex copied = append(t, 7, copy(t.node(n)));
    EXPECT_EQ(t.node(copied).text(), "abcdef");
    EXPECT_EQ(t.node(copied).pool().pool_first, NONE);
    EXPECT_EQ(t.node(copied).pool().pool_length, 0u);
    EXPECT_EQ(t.node(n).pool().pool_last, 25u);
    EXPECT_EQ(t.pool_size, 34u);
}

// A value is laid out as a text is, and keeps its characters and pieces through copies of its
// element; the element's other attributes keep theirs while a later one grows.
TEST(Tree, ValuePoolPiecesAndCopies) {
    Tree t = root_nodes();
    const NodeIndex p = append_element(t, 7, element::p);
    append_attribute(t, p, attribute::title, "title");
    // The pool runs as follows: "ab" and "c" share a piece at 0 (8 + 3), "xyz" lies at 11 (8 + 3),
    // the long value at 22 (8 + 3000), and "d" at 3030 (8 + 1), ending at 3039. Adding an
    // attribute takes no pool space, so "Data-X" does not.
    append_value(t, p, 0, "ab");
    append_value(t, p, 0, "c");
    append_attribute(t, p, 0, "Data-X");
    // Lays out text between two values of the same element, so that "d" has to open a second piece
    // for the first value.
    append_text_node(t, p, Payload{NodeKind::Text, 0, {}, "xyz", {}}, 3);
    append_value(t, p, 1, std::string(3000, 'v'));
    append_value(t, p, 0, "d");
    append_attribute(t, p, 0, "Lone");
    const std::span<const Attribute> a = t.node(p).attributes();
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].value, "abcd");
    EXPECT_EQ(a[0].pool().pool_first, 0u);
    EXPECT_EQ(a[0].pool().pool_last, 3030u);
    EXPECT_EQ(a[0].pool().pool_last_length, 1u);
    EXPECT_EQ(a[0].pool().pool_length, 4u);
    // An attribute given by code reports an empty name; those added with code 0 report the
    // spelling they were given, case included.
    EXPECT_EQ(a[0].name(), "");
    EXPECT_EQ(a[1].name(), "Data-X");
    EXPECT_EQ(a[1].value, std::string(3000, 'v'));
    EXPECT_EQ(a[1].pool().pool_first, 22u);
    EXPECT_EQ(a[2].name(), "Lone");
    EXPECT_TRUE(a[2].value.empty());
    EXPECT_EQ(a[2].pool().pool_first, NONE);
    EXPECT_EQ(t.pool_size, 3039u);

    const NodeIndex copy = append(t, 7, dom::copy(t.node(p)));
    const std::span<const Attribute> c = t.node(copy).attributes();
    ASSERT_EQ(c.size(), 3u);
    for (size_t i = 0; i < c.size(); ++i) {
        EXPECT_EQ(c[i].code, a[i].code);
        EXPECT_EQ(c[i].name(), a[i].name());
        EXPECT_EQ(c[i].value, a[i].value);
        // Unlike a copied text node, which loses its place in the pool, a copied attribute keeps
        // the offsets of the original.
        EXPECT_EQ(c[i].pool().pool_first, a[i].pool().pool_first);
        EXPECT_EQ(c[i].pool().pool_last, a[i].pool().pool_last);
        EXPECT_EQ(c[i].pool().pool_length, a[i].pool().pool_length);
    }
    // Equal characters at a different address: the copy has its own storage for the value.
    EXPECT_NE(c[0].value.data(), a[0].value.data());
    EXPECT_EQ(t.node(p).attributes()[0].value, "abcd");
}

TEST(Tree, WrapKeepsThePlaceAmongSiblings) {
    Tree t = root_nodes();
    const NodeIndex x = append_element(t, 7, element::p);
    const NodeIndex y = append_element(t, 7, element::div);
    // The wrapper is made with parent NONE, so it is in no child list until wrap gives it the
    // place of x and moves x beneath it.
    const NodeIndex w = wrap(t, x, append_element(t, NONE, element::b));
    EXPECT_EQ(t.node(7).first_child, w);
    EXPECT_EQ(child_count(t.nodes, 7), 2u);
    EXPECT_EQ(t.node(w).next_sibling, y);
    EXPECT_EQ(t.node(y).previous_sibling, w);
    EXPECT_EQ(t.node(x).parent, w);
    EXPECT_EQ(outline(t, 7), "body(b(p) div)");
}

// A known name such as href matches in any case, while foo matches only as spelled, so "Foo" finds
// position 2 and "FOO" nothing. Where a name is repeated, as HREF is here, the first one wins.
TEST(Tree, FindAttribute) {
    auto tree = read_page(bytes_of("<a href=1 foo=2 Foo=3 HREF=4>"), {.reading = Reading::Root});
    ASSERT_TRUE(tree);
    const NodeIndex a = tree->node(7).first_child;
    struct Case {
        const char* name;
        bool found;
        uint32_t position;
    };
    constexpr Case cases[] = {{"HREF", true, 0}, {"href", true, 0}, {"foo", true, 1},
                              {"Foo", true, 2},  {"FOO", false, 0}, {"id", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AttributeMatch m = find_attribute(tree->nodes, a, c.name);
        EXPECT_EQ(m.found, c.found);
        if (m.found) {
            // Compared only on a match; the position in the rows that find nothing is a filler.
            EXPECT_EQ(m.position, c.position);
        }
    }
    // An index outside the tree is a caller's error and throws, unlike an absent attribute, which
    // is reported through found.
    EXPECT_THROW(find_attribute(tree->nodes, 999, "x"), base::InternalDefect);
}

// A page and the expected outline of its body: children in parentheses, attributes in brackets,
// text in quotes.
struct ShapeCase {
    const char* page;
    const char* body;
};

TEST(TreeBuilding, ImplicitClosingAndFormatting) {
    // In "<b><p>t</b>u" the paragraph ends up beside the b, not in it: the first b stays empty, a
    // copy inside p holds "t", and "u" follows unformatted. An open h1 takes in a p but is closed
    // by an h2. End tags that match nothing leave no trace, and form, label or button make no node
    // though their text stays.
    constexpr ShapeCase cases[] = {
        // A block closed inside open formatting re-opens it through copies.
        {"<p><b><i>t<div>u", R"(body(p(b(i("t"))) b(i(div("u")))))"},
        {"<b><p>t</b>u", R"(body(b p(b("t") "u")))"},
        {"<p>a<b>b</p>c", R"(body(p("a" b("b")) b("c")))"},
        {"<dl><dt>a<dd>b</dl>", R"(body(dl(dt("a") dd("b"))))"},
        {"<ul><li>a<li>b</ul>", R"(body(ul(li("a") li("b"))))"},
        {"<ul><li><p>a<li>b", R"(body(ul(li(p("a")) li("b"))))"},
        {"<h1>a<p>b", R"(body(h1("a" p("b"))))"},
        {"<h1>a<h2>b", R"(body(h1("a") h2("b")))"},
        {"<p>a<ul><li>b", R"(body(p("a") ul(li("b"))))"},
        {"<div><b>x<p>y", R"(body(div(b("x" p("y")))))"},
        {"<p>a<hr>b", R"(body(p("a") hr "b"))"},
        {"<a href=1>x<a href=2>y", R"(body(a[href="1"]("x") a[href="2"]("y")))"},
        {"<select><option>a<option>b</select>c", R"(body(select(option("a") option("b")) "c"))"},
        {"</b>x</div>y", R"(body("x" "y"))"},
        {"<form action=x><label>a</label><button>b</button><noscript>c</noscript></form>",
         R"(body("a" "b" "c"))"},
        {"<iframe src=x>a</iframe><object>b</object><textarea>c</textarea>", R"(body("a" "b" "c"))"},
        {"<body a=1><p>x<body B=2 c=3>", R"(body[a="1" B="2" c="3"](p("x")))"},
        {"<p id=x><IMG SRC=i.gif><br>", R"(body(p[id="x"](img[src="i.gif"] br)))"},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.page);
        // A refused page comes back as "refused: ..." text, so it fails here with its reason
        // shown.
        EXPECT_EQ(body_of(c.page), c.body);
    }
}

TEST(TreeBuilding, Tables) {
    // Missing tbody and tr levels are supplied, and a stray </tbody> does not end the row, so x
    // and y share one. Cells without a table leave just their text. A </div> inside a cell cannot
    // close a div outside the table, so "y" stays in the paragraph.
    constexpr ShapeCase cases[] = {
        {"<table><td>x</tbody><td>y</table>", R"(body(table(tbody(tr(td("x") td("y"))))))"},
        {"<table><tr><td><table><tr><td>i</table>after</table>",
         R"(body(table(tbody(tr(td(table(tbody(tr(td("i")))) "after"))))))"},
        // Text outside the cells goes after the table, where the table stands.
        {"<table>t<tr><td>c</table>", R"(body(table(tbody(tr(td("c")))) "t"))"},
        {"<table><caption>c</caption><col><thead><tr><th>h<tbody><tr><td>d</table>z",
         R"(body(table(caption("c") col thead(tr(th("h"))) tbody(tr(td("d")))) "z"))"},
        {"<table><colgroup><col><col></colgroup><tr><td>x</table>",
         R"(body(table(colgroup(col col) tbody(tr(td("x"))))))"},
        {"<tr><td>x</td></tr>", R"(body("x"))"},
        {"<table><tr><td>a<table>b</table>c</table>", R"(body(table(tbody(tr(td("a" table "b" "c"))))))"},
        {"<div><table><tr><td><p>x</div>y", R"(body(div(table(tbody(tr(td(p("x" "y"))))))))"},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(body_of(c.page), c.body);
    }
}

// The page opens a paragraph first, to show that these elements leave the body even when met in
// the middle of content. The area outside a map and the frame after the closed framesets appear in
// none of the outlines.
TEST(TreeBuilding, HeadElementsGoUnderTheirPresets) {
    auto tree = read_page(bytes_of("<p><title>t</title><title>u</title><meta name=a><link rel=x><base href=b>"
                                   "<map name=m><area href=1></map><area href=2><frameset><frame src=f>"
                                   "<frameset><frame src=g></frameset></frameset><frame src=h>"),
                          {.reading = Reading::Root});
    ASSERT_TRUE(tree);
    EXPECT_EQ(outline(*tree, 0), R"(title(title("t") title("u")))");
    EXPECT_EQ(outline(*tree, 1), R"(meta(meta[name="a"]))");
    EXPECT_EQ(outline(*tree, 2), R"(base(base[href="b"]))");
    EXPECT_EQ(outline(*tree, 3), R"(link(link[rel="x"]))");
    EXPECT_EQ(outline(*tree, 5), R"(map(map[name="m"](area[href="1"])))");
    EXPECT_EQ(outline(*tree, 6), R"(frameset(frameset(frame[src="f"] frameset(frame[src="g"]))))");
    EXPECT_EQ(outline(*tree, 7), "body(p)");
    EXPECT_EQ(tree->title_count, 2u);

    // While the content of noframes is routed away, a title start tag makes nothing and its
    // text is detached like the rest.
    auto routed = read_page(bytes_of("<noframes><title>x</title>y</noframes>z"), {.reading = Reading::Root});
    ASSERT_TRUE(routed);
    // The bare name means that the title preset has no children; title_count agrees at 0.
    EXPECT_EQ(outline(*routed, 0), "title");
    EXPECT_EQ(outline(*routed, 7), R"(body("z"))");
    EXPECT_EQ(routed->title_count, 0u);
    // Reads the first page's tree again: its outer and nested framesets both count.
    EXPECT_EQ(tree->frameset_count, 2u);
}

// Each div and b nests in the one before, 200000 levels in all, so a function recursing once per
// level would risk overflowing the stack while reading, outlining or describing.
TEST(TreeBuilding, DeepNestingUsesNoCallStack) {
    std::string page;
    for (int i = 0; i < 100000; ++i) page += "<div><b>";
    page += "x";
    auto tree = read_page(bytes_of(page), {.reading = Reading::Root});
    ASSERT_TRUE(tree);
    // Eight presets, 200000 elements and one text node; no formatting copies are made.
    EXPECT_EQ(tree->size(), 8u + 200000u + 1u);
    const std::string o = outline(*tree, 7);
    // The 3 is the text with its quotes, so the length is 6 + 800000 + 3.
    EXPECT_EQ(o.size(), std::string("body()").size() + 100000 * std::string("div(b())").size() + 3);
    EXPECT_FALSE(describe(*tree).empty());
}

}  // namespace
}  // namespace folvane::dom

namespace folvane::dom {
namespace {

// Remembering which kinds a walk up the tree did not find must never change a tree: random
// pages of misnested markup read both ways give the same picture.
TEST(TreeBuilding, RememberedWalksChangeNoTree) {
    // "<select>" and "<li>" are listed twice and so drawn twice as often; "</em>" has no start tag
    // here and always searches for something that is not open.
    static constexpr std::string_view PIECES[] = {
        "<b>",       "</b>",       "<i>",      "</i>",      "<a href=x>", "</a>",   "<p>",      "</p>",
        "<div>",     "</div>",     "<table>",  "</table>",  "<tr>",       "<td>",   "</td>",    "<th>",
        "<caption>", "</caption>", "<ul>",     "<li>",      "</ul>",      "<h1>",   "</h1>",    "<font>",
        "</font>",   "<select>",   "<option>", "</select>", "<hr>",       "<dl>",   "<dd>",     "x",
        " ",         "<br>",       "</span>",  "<span>",    "<pre>",      "</pre>", "<center>", "</center>",
        "</em>",     "</option>",  "<select>", "<u>",       "</u>",       "<li>",   "</li>",
    };
    // A fixed seed, with plain remainders instead of a library distribution, gives the same pages
    // on every platform.
    std::mt19937 random(20240229);
    for (int round = 0; round < 200; ++round) {
        std::string page;
        // From 10 to 309 pieces.
        const size_t length = 10 + random() % 300;
        for (size_t i = 0; i < length; ++i) page += PIECES[random() % std::size(PIECES)];
        SCOPED_TRACE(page);
        const auto remembered = read_page(bytes_of(page), {.reading = Reading::Root});
        // Differs from the reading above in remember_walks alone, so any difference in the trees
        // comes from it.
        const auto walked = read_page(bytes_of(page), {.reading = Reading::Root, .remember_walks = false});
        ASSERT_TRUE(remembered);
        ASSERT_TRUE(walked);
        ASSERT_EQ(describe(*remembered), describe(*walked));
    }
    // Random pages stay shallow, so this one is built for long walks: 300 nested b and ul pairs,
    // then end tags for i and p that were never opened, each repeated 300 times.
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<b><ul>";
    for (int i = 0; i < 300; ++i) deep += "</i></p>x</b>";
    deep += "<ul><li>";
    for (int i = 0; i < 200; ++i) deep += "<b>";
    // Each li and hr meets an open p from the line before or the same round, under 200 open b
    // elements.
    for (int i = 0; i < 200; ++i) deep += "<li>x<p>y<hr>";
    // Misnested formatting under a deep chain, with option and select copies among them.
    for (int i = 0; i < 200; ++i) deep += "<b><i>";
    // Every third round, 67 of the 200, opens a select and an option; the others send a </option>
    // instead.
    for (int i = 0; i < 200; ++i)
        deep += i % 3 == 0 ? "<p>x</b><select><option>y</i>" : "<p>x</b></i></option>";
    const auto remembered = read_page(bytes_of(deep), {.reading = Reading::Root});
    const auto walked = read_page(bytes_of(deep), {.reading = Reading::Root, .remember_walks = false});
    ASSERT_TRUE(remembered);
    ASSERT_TRUE(walked);
    EXPECT_EQ(describe(*remembered), describe(*walked));
}

}  // namespace
}  // namespace folvane::dom
