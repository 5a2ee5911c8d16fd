/*
 * Checks how style sheet text becomes the tables of a RuleEngine, where sheets, selectors,
 * conditions and declaration sets refer to each other by index. compile_sheet parses text into
 * those tables, and later calls on the same engine add to them, so the expected indices depend on
 * the order of the text and of the calls. Sheets and selectors are both linked through next, with
 * newer entries leading to older ones. A style attribute takes another path: it fills the engine's
 * value area and makes no declaration set.
 */
#include "css/rules.hpp"

#include <gtest/gtest.h>

#include <string>

#include "css/trace.hpp"

namespace folvane::css {
namespace {

// get adds an unknown name under the next number, find only looks, and insert sets a number
// outright, even over an existing one. name goes by position of insertion: name(1) is still "a"
// after the number of "a" became 9.
TEST(CssNameMap, IndicesInInsertionOrder) {
    NameMap m;
    EXPECT_EQ(m.get("b"), 0U);
    EXPECT_EQ(m.get("a"), 1U);
    EXPECT_EQ(m.get("b"), 0U);
    m.insert("c", 7);
    EXPECT_EQ(m.find("c"), 7U);
    m.insert("a", 9);
    EXPECT_EQ(m.find("a"), 9U);
    EXPECT_FALSE(m.find("A"));
    EXPECT_EQ(m.name(1), "a");
    EXPECT_EQ(m.name(99), "");

    FoldedNames folded{true, {}, {}};
    // Folding affects the comparison and not the stored text: "p" finds entry 0, which keeps its
    // first spelling "P".
    EXPECT_EQ(rules::intern_name(folded, "P"), 0U);
    EXPECT_EQ(rules::intern_name(folded, "p"), 0U);
    EXPECT_EQ(rules::find_name(folded, "p"), 0U);
    EXPECT_EQ(folded.name(0), "P");
    FoldedNames exact{false, {}, {}};
    rules::intern_name(exact, "Lang");
    EXPECT_FALSE(rules::find_name(exact, "lang"));
}

struct Compiled {
    // engine must stay declared before sheet: members are initialised in declaration order, and
    // the initialiser of sheet fills engine.
    RuleEngine engine;
    uint32_t sheet;
    explicit Compiled(std::string_view text) : sheet(rules::compile_sheet(engine, "main.css", text)) {}
};

TEST(CssRuleCompiler, ImportsFollowTheirMedia) {
    const Compiled c(
        "@import url(a.css) print; @import url(b.css) print, screen; @import 'c.css';"
        "@import url(d.css) tv, handheld;");
    // a.css is for print alone and gets no entry. One accepted medium in the list is enough, as in
    // "print, screen" and "tv, handheld".
    ASSERT_EQ(c.engine.sheet_names.size(), 4U);
    EXPECT_EQ(c.engine.sheet_names[1], "b.css");
    EXPECT_EQ(c.engine.sheet_names[2], "c.css");
    EXPECT_EQ(c.engine.sheet_names[3], "d.css");
    // From the main sheet: itself, its imports newest first.
    std::vector<uint32_t> order;
    // The bound of 10 ends the walk if the links ever form a loop, so the comparison fails instead
    // of the test hanging.
    for (uint32_t s = c.sheet; s != kNoIndex && order.size() < 10; s = c.engine.sheets[s].next)
        order.push_back(s);
    EXPECT_EQ(order, (std::vector<uint32_t>{0, 3, 2, 1}));
    EXPECT_EQ(c.engine.sheets[0].flags, kSheetInUse | kSheetParsed);
}

TEST(CssRuleCompiler, ASheetImportingItselfIsNotOpenedTwice) {
    RuleEngine engine;
    const uint32_t main = rules::compile_sheet(engine, "main.css", "@import 'main.css'; p {}");
    EXPECT_EQ(engine.sheets.size(), 1U);
    EXPECT_EQ(engine.find_or_add_sheet("main.css", true, main), main);
    // Linking the sheet behind itself would make a loop of one entry.
    EXPECT_EQ(engine.sheets[main].next, kNoIndex);
}

TEST(CssRuleCompiler, ASheetNoLongerInUseIsTakenUpAgain) {
    RuleEngine engine;
    const uint32_t main = rules::compile_sheet(engine, "main.css", "@import 'a.css'; @import 'b.css';");
    ASSERT_EQ(engine.sheets.size(), 3U);
    // Zero flags mark the entry as free. It is then found by name under its old index 1 and linked
    // directly behind main; its flags come back without kSheetParsed.
    engine.sheets[1].flags = 0;
    EXPECT_EQ(engine.find_or_add_sheet("a.css", true, main), 1U);
    EXPECT_EQ(engine.sheets[1].flags, kSheetInUse);
    EXPECT_EQ(engine.sheets[main].next, 1U);
    // b.css still leads to a.css, which now leads to b.css: the walk visits each once.
    engine.sheets[2].flags = 0;
    EXPECT_EQ(engine.find_or_add_sheet("b.css", true, 1), 2U);
    EXPECT_EQ(rules::sheet_chain(engine, main), (std::vector<uint32_t>{0, 1, 2}));
    engine.sheets[2].flags = kSheetFromStyleElement;
    EXPECT_EQ(engine.find_or_add_sheet("b.css", false, kNoIndex), 2U);
    EXPECT_EQ(engine.sheets[2].flags, kSheetFromStyleElement);
}

TEST(CssRuleCompiler, MediaOtherThanHandheldScreenAllAddNothing) {
    const Compiled c("@media print { p {color:red} } @media screen, print { q {color:blue} }");
    // The print block leaves neither a selector nor a declaration set, so q takes index 0.
    ASSERT_EQ(c.engine.selectors.size(), 1U);
    EXPECT_EQ(c.engine.declaration_sets.size(), 1U);
    EXPECT_EQ(
        c.engine.element_names.name(c.engine.simple_selectors[c.engine.selectors[0].last_simple].element),
        "q");
}

TEST(CssRuleCompiler, NamesFoldButClassValuesStayExact) {
    const Compiled c("P.Note {} p.Note {} p.note {}");
    EXPECT_EQ(c.engine.element_names.names.size(), 1U);
    EXPECT_EQ(c.engine.value_names.size(), 2U);
    EXPECT_EQ(c.engine.conditions[0].c, c.engine.conditions[1].c);
    EXPECT_NE(c.engine.conditions[1].c, c.engine.conditions[2].c);
    // One chain: newest selector first.
    const uint32_t head = c.engine.chain_heads[c.engine.sheets[c.sheet].head_base + 0];
    EXPECT_EQ(head, 2U);
    EXPECT_EQ(c.engine.selectors[2].next, 1U);
    EXPECT_EQ(c.engine.selectors[1].next, 0U);
}

TEST(CssRuleCompiler, SelectorShapes) {
    const Compiled c("a:first-child {} h1 > em + b {} *:hover:first-line, :lang(fr) {} [title] {}");
    const RuleEngine& e = c.engine;
    ASSERT_EQ(e.selectors.size(), 5U);
    EXPECT_EQ(e.simple_selectors[0].condition_count, 0U);  // :first-child makes no condition
    const SelectorRecord& chain = e.selectors[1];
    EXPECT_EQ(chain.simple_count, 3U);
    // The combinator is stored with the simple selector on its right: em carries kChild, b carries
    // kAdjacent, and h1, with nothing before it, carries kFirst.
    EXPECT_EQ(e.simple_selectors[chain.first_simple].combinator, kFirst);
    EXPECT_EQ(e.simple_selectors[chain.first_simple + 1].combinator, kChild);
    EXPECT_EQ(e.simple_selectors[chain.first_simple + 2].combinator, kAdjacent);
    EXPECT_EQ(chain.last_simple, chain.first_simple + 2);
    // A selector that names no element hangs on universal_head instead of on the chain of a name;
    // [title], the newest, is selector 4.
    EXPECT_EQ(e.sheets[c.sheet].universal_head, 4U);
    const SimpleSelector& lang = e.simple_selectors[e.selectors[3].last_simple];
    EXPECT_EQ(lang.element, kNoElement);
    const Condition& cond = e.conditions[lang.first_condition];
    EXPECT_EQ(cond.kind, kPseudoClass);
    EXPECT_EQ(cond.a, 7U);
    EXPECT_EQ(e.value_names.name(cond.b), "fr");
    const Condition& present = e.conditions[e.simple_selectors[e.selectors[4].last_simple].first_condition];
    EXPECT_EQ(present.kind, kAttributeCondition);
    EXPECT_EQ(present.a, 1U);
    // [title] gives no value to compare, so c holds kNoIndex where a class condition holds the
    // index of its value.
    EXPECT_EQ(present.c, kNoIndex);
}

TEST(CssRuleCompiler, EveryBlockGetsASet) {
    const Compiled c("p { foo: bar } q { color: red; margin: 0 !important } r { color: blue }");
    ASSERT_EQ(c.engine.declaration_sets.size(), 3U);
    // The unknown property leaves an empty set rather than none, so that sets keep step with
    // blocks and r, the third, finds set 2.
    EXPECT_TRUE(c.engine.declaration_sets[0].declarations.empty());
    const auto& q = c.engine.declaration_sets[1].declarations;
    // margin expands to four sides, and color makes five. They come in slot order and not in text
    // order, which is why margin_top precedes the color written before it.
    ASSERT_EQ(q.size(), 5U);
    EXPECT_EQ(q[0].slot, slot_number(Slot::margin_top));
    EXPECT_EQ(q[0].flags, kSlotSet | kSlotImportant);
    EXPECT_EQ(q[0].value.size(), 24U);
    EXPECT_EQ(q[4].slot, slot_number(Slot::color));
    EXPECT_EQ(q[4].value, (std::vector<uint8_t>{0xFF, 0, 0}));
    const auto& r = c.engine.declaration_sets[2].declarations;
    // Nothing from the block of q may carry over into this set.
    ASSERT_EQ(r.size(), 1U);
    EXPECT_EQ(r[0].value, (std::vector<uint8_t>{0, 0, 0xFF}));
    EXPECT_EQ(c.engine.selectors[2].declaration_set, 2U);
}

TEST(CssRuleCompiler, ElementNamesOfEarlierSheetsGetHeadsInLaterOnes) {
    RuleEngine engine;
    rules::compile_sheet(engine, "one.css", "p {} q {}");
    const uint32_t two = rules::compile_sheet(engine, "two.css", "q {} r {}");
    const SheetEntry& s = engine.sheets[two];
    // The first sheet uses heads 0 and 1 for p and q. The second one starts at 2 and has heads for
    // p, q and r although it does not mention p, because element numbers belong to the engine and
    // not to a sheet; q, number 1, is therefore at 2 + 1.
    EXPECT_EQ(s.head_base, 2U);
    EXPECT_EQ(s.head_count, 3U);
    EXPECT_EQ(engine.chain_heads[s.head_base + 1], 2U);  // q of the second sheet
    EXPECT_EQ(engine.chain_heads[s.head_base + 2], 3U);  // r
    EXPECT_EQ(engine.sheets[two].next, 0U);
}

TEST(CssRuleCompiler, StyleAttributeWritesTheValueAreaOnly) {
    RuleEngine engine;
    rules::compile_style_attribute(engine, "color: red; width: 5px");
    EXPECT_TRUE(engine.declaration_sets.empty());
    EXPECT_EQ(engine.area.kinds[slot_number(Slot::color)], kind::colour);
    EXPECT_EQ(engine.area.kinds[slot_number(Slot::width)],
              kind::number);  // written though the declaration is not closed
}

}  // namespace
}  // namespace folvane::css
