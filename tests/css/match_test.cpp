#include "css/match.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dom/reader.hpp"

namespace folvane::css::rules {
namespace {

struct Page {
    dom::Tree tree;
    explicit Page(std::string_view html) {
        auto read = dom::read_page(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(html.data()), html.size()),
            {.reading = dom::Reading::Root});
        EXPECT_TRUE(read.has_value());
        if (read) tree = std::move(*read);
    }
    std::span<const dom::Node> nodes() const { return tree.nodes; }
    // The element whose attribute `id` or `title` (tests use both) has this value.
    dom::NodeIndex find(std::string_view mark) const {
        for (dom::NodeIndex i = 0; i < tree.nodes.size(); ++i) {
            for (const dom::Attribute& a : tree.nodes[i].attributes()) {
                if (a.code == dom::attribute::class_ && a.value == "t " + std::string(mark)) return i;
                if (a.code == dom::attribute::lang && a.value == mark) return i;
            }
        }
        ADD_FAILURE() << "no node marked " << mark;
        return 0;
    }
};

struct Sheet {
    RuleEngine engine;
    explicit Sheet(std::string_view text) { compile_sheet(engine, "s.css", text); }
    // Whether the selector of the first rule matches: its colour reaches the current style.
    bool matches(const Page& page, dom::NodeIndex node, uint32_t selector = 0) {
        engine.style = CurrentStyle{};
        EXPECT_EQ(match_selector(engine, selector, page.nodes(), node), 0);
        return engine.style.kinds[slot_number(Slot::color)] != 0;
    }
};

// Nodes are marked by a class "t NAME" (or, where the class is what is tested, a lang).
TEST(SelectorMatching, Combinators) {
    const Page page(
        "<div class='t d'><span><p class='t p'>a</p></span></div>"
        "<div><em class='t em'>a</em> text <b class='t b'>x</b><i class='t i'>y</i></div>");
    EXPECT_TRUE(Sheet("div p {color:red}").matches(page, page.find("p")));
    EXPECT_FALSE(Sheet("div > p {color:red}").matches(page, page.find("p")));
    EXPECT_FALSE(Sheet("span > p {color:red}").matches(page, page.find("p")));
    EXPECT_TRUE(Sheet("em + b {color:red}").matches(page, page.find("b")));
    EXPECT_FALSE(Sheet("em + i {color:red}").matches(page, page.find("i")));
    EXPECT_FALSE(Sheet("* + b {color:red}").matches(page, page.find("b")));
    EXPECT_TRUE(Sheet("body * p {color:red}").matches(page, page.find("p")));
    EXPECT_FALSE(Sheet("em p {color:red}").matches(page, page.find("p")));
}

TEST(SelectorMatching, DescendantWalkPassesOverAncestorsWithoutTheClass) {
    const Page page("<div class='t outer c'><div class='t inner'><p class='t p'>x</p></div></div>");
    EXPECT_TRUE(Sheet("div.c p {color:red}").matches(page, page.find("p")));
    // Greedy: "div" takes the inner div, and the walk does not come back for "div.c div".
    EXPECT_FALSE(Sheet("div.c div div p {color:red}").matches(page, page.find("p")));
}

TEST(SelectorMatching, AttributeConditions) {
    const Page page(
        "<p class='A b' lang='m1'>x</p><p class='a b' lang='m2'>x</p>"
        "<p lang='en-us' class='t en-us'>x</p><p lang='en' class='t en'>x</p>"
        "<p title='' class='t empty-title'>x</p><p title='X' class='t title-x'>x</p>"
        "<p class='' lang='empty-class'>x</p><p class=' a' lang='blank-class'>x</p>");
    EXPECT_TRUE(Sheet(".a {color:red}").matches(page, page.find("m1")));
    EXPECT_FALSE(Sheet(".ab {color:red}").matches(page, page.find("m2")));
    EXPECT_TRUE(Sheet("[lang|=en] {color:red}").matches(page, page.find("en-us")));
    EXPECT_FALSE(Sheet("[lang|=en] {color:red}").matches(page, page.find("en")));
    EXPECT_TRUE(Sheet("[title=x] {color:red}").matches(page, page.find("empty-title")));
    EXPECT_TRUE(Sheet("[title=x] {color:red}").matches(page, page.find("title-x")));
    EXPECT_TRUE(Sheet("[title] {color:red}").matches(page, page.find("title-x")));
    EXPECT_FALSE(Sheet("[href] {color:red}").matches(page, page.find("title-x")));

    // A word list that is empty or starts with white space stops the cascade.
    for (const char* mark : {"empty-class", "blank-class"}) {
        Sheet sheet(".a {color:red}");
        EXPECT_EQ(match_selector(sheet.engine, 0, page.nodes(), page.find(mark)), kWordListStop) << mark;
    }
}

TEST(SelectorMatching, IdsMatchTheNameAttributeToo) {
    const Page page(
        "<a name='x' class='t named'>x</a><a id='y' name='x' class='t both'>x</a>"
        "<a id='X' class='t upper'>x</a><a id='' class='t empty'>x</a><a class='t none'>x</a>");
    Sheet sheet("#x {color:red}");
    EXPECT_TRUE(sheet.matches(page, page.find("named")));
    EXPECT_TRUE(sheet.matches(page, page.find("both")));
    EXPECT_FALSE(sheet.matches(page, page.find("upper")));
    EXPECT_FALSE(sheet.matches(page, page.find("none")));
}

TEST(SelectorMatching, PseudoClasses) {
    const Page page("<div>text<p class='t first'>x</p><p class='t second'>y</p></div>");
    EXPECT_FALSE(Sheet("p:hover {color:red}").matches(page, page.find("first")));
    EXPECT_FALSE(Sheet("p:first-line {color:red}").matches(page, page.find("first")));
    EXPECT_FALSE(Sheet("a:link {color:red}").matches(page, page.find("first")));
}

// The rule compiler makes no condition of :first-child; a store that carries one (pseudo-class
// code 1) holds it for a node preceded only by text.
TEST(SelectorMatching, FirstChildCondition) {
    const Page page("<div>text<p class='t first'>x</p><p class='t second'>y</p></div>");
    Sheet sheet("p {color:red}");
    sheet.engine.conditions.push_back({kPseudoClass, 1, kNoIndex, 0});
    sheet.engine.simple_selectors[0].first_condition = 0;
    sheet.engine.simple_selectors[0].condition_count = 1;
    EXPECT_TRUE(sheet.matches(page, page.find("first")));
    EXPECT_FALSE(sheet.matches(page, page.find("second")));
    EXPECT_EQ(specificity(sheet.engine, 0), (1U << 10) | 1U);
}

TEST(SelectorMatching, SpecificityAndCascade) {
    const Page page("<p id='i' class='c' lang='p'>x</p>");
    Sheet sheet(
        "* {color:red} #i.c {color:blue} p {color:green} p {color:yellow !important} "
        "p {color:white !important} div p em {color:red}");
    EXPECT_EQ(specificity(sheet.engine, 0), 1U);
    // One compound counts an element even without a name.
    EXPECT_EQ(specificity(sheet.engine, 1), (1U << 20) | (1U << 10) | 1U);
    EXPECT_EQ(specificity(sheet.engine, 5), 3U);
    const dom::NodeIndex p = page.find("p");
    for (uint32_t s = 0; s < 5; ++s) ASSERT_EQ(match_selector(sheet.engine, s, page.nodes(), p), 0);
    const CurrentStyle& st = sheet.engine.style;
    // The later important declaration replaces the earlier important one.
    EXPECT_EQ(st.values[SLOT_OFFSETS[slot_number(Slot::color)]], 0xFF);
    EXPECT_EQ(st.values[SLOT_OFFSETS[slot_number(Slot::color)] + 2], 0xFF);
    EXPECT_EQ(st.specificities[slot_number(Slot::color)], (1U << 30) | 1U);
    EXPECT_EQ(st.kinds[slot_number(Slot::color)], kind::colour);

    // Same slot, same specificity: the first applied stays.
    Sheet same("p {color:red} p {color:blue}");
    ASSERT_EQ(match_selector(same.engine, 0, page.nodes(), p), 0);
    ASSERT_EQ(match_selector(same.engine, 1, page.nodes(), p), 0);
    EXPECT_EQ(same.engine.style.values[SLOT_OFFSETS[slot_number(Slot::color)]], 0xFF);
    EXPECT_EQ(same.engine.style.values[SLOT_OFFSETS[slot_number(Slot::color)] + 2], 0x00);

    // Slots at or above the limit are ignored.
    Sheet limited("p {color:red}");
    limited.engine.style.slot_limit = slot_number(Slot::color);
    ASSERT_EQ(match_selector(limited.engine, 0, page.nodes(), p), 0);
    EXPECT_EQ(limited.engine.style.kinds[slot_number(Slot::color)], 0U);
}

// Pages deeper than the matcher's checkpoints: one matcher over the page in document order, and
// in reverse, answers as a matcher of its own does for each node; and the answers that depend on
// a far ancestor are the walk's (greedy, a word list that stops the cascade from far above).
TEST(SelectorMatching, DeepPagesAnswerAsTheWalk) {
    std::string html = "<div class='c'><ol>";
    for (int i = 0; i < 160; ++i) {
        html += i % 7 == 3 ? "<ul class='a'><li class='n'>" : "<ul><li>";
        if (i % 40 == 0)
            html +=
                "<p class='t p" + std::to_string(i) + "'>x</p><p class='t q" + std::to_string(i) + "'>y</p>";
        if (i == 100) html += "<div class=''>";
    }
    const Page page(html);
    const char* sheets[] = {
        "ol li {color:red}",
        "ol ul li {color:red}",
        "div.c p {color:red}",
        "ul.a li p {color:red}",
        "div.c ol ul {color:red}",
        "div.c div div p {color:red}",
        "li.n + p {color:red}",
        "p + p {color:red}",
        "li.n p + p {color:red}",
        "ul.x li {color:red}",
        "div ul.a li.n li {color:red}",
        "* div p {color:red}",
    };
    std::vector<dom::NodeIndex> elements;
    for (dom::NodeIndex i = 0; i < page.tree.nodes.size(); ++i)
        if (page.tree.nodes[i].is_element()) elements.push_back(i);
    for (const char* text : sheets) {
        SCOPED_TRACE(text);
        Sheet sheet(text);
        RuleEngine& e = sheet.engine;
        const auto answer = [&](PageMatcher& matcher, dom::NodeIndex node) {
            e.style = CurrentStyle{};
            const int32_t status = matcher.match(e, 0, page.nodes(), node);
            return status != 0 ? status : static_cast<int32_t>(e.style.kinds[slot_number(Slot::color)] != 0);
        };
        std::vector<int32_t> alone;
        for (const dom::NodeIndex node : elements) {
            PageMatcher own(e);
            alone.push_back(answer(own, node));
        }
        PageMatcher forward(e);
        PageMatcher backward(e);
        for (size_t i = 0; i < elements.size(); ++i) {
            ASSERT_EQ(answer(forward, elements[i]), alone[i]) << "node " << elements[i];
            const size_t j = elements.size() - 1 - i;
            ASSERT_EQ(answer(backward, elements[j]), alone[j]) << "node " << elements[j];
        }
    }
    EXPECT_TRUE(Sheet("ol li {color:red}").matches(page, page.find("p80")));
    EXPECT_TRUE(Sheet("div.c p {color:red}").matches(page, page.find("q40")));
    EXPECT_TRUE(Sheet("ul.a li p {color:red}").matches(page, page.find("p120")));
    EXPECT_FALSE(Sheet("ul.a li p {color:red}").matches(page, page.find("p0")));
    // The nearest div is the empty-class one, whose class list stops the cascade.
    Sheet stopped("div.c p {color:red}");
    EXPECT_EQ(match_selector(stopped.engine, 0, page.nodes(), page.find("p120")), kWordListStop);
}

TEST(SelectorMatching, IndicesOutOfRangeAreDefects) {
    const Page page("<p>x</p>");
    Sheet sheet("p {color:red}");
    EXPECT_THROW(match_selector(sheet.engine, 5, page.nodes(), 0), base::InternalDefect);
    EXPECT_THROW(match_selector(sheet.engine, 0, page.nodes(), 100000), base::InternalDefect);
}

}  // namespace
}  // namespace folvane::css::rules
