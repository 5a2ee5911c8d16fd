// The css topic as measured on the judge: rows of every table in order, and the rules that pick
// the probe of each row.
#include "capabilities/css_topic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "diag/codes.hpp"
#include "lint/css_checks.hpp"

namespace folvane::capabilities::css {
namespace {

const CssForm& topic() {
    static const CssForm form = css_topic();
    return form;
}

const NameRow& row(const std::vector<NameRow>& rows, std::string_view name) {
    const auto it = std::ranges::find_if(rows, [&](const NameRow& r) { return r.name == name; });
    EXPECT_NE(it, rows.end()) << name;
    return *it;
}

TEST(CssTopic, EveryTableInOrder) {
    const CssForm& f = topic();
    EXPECT_EQ(f.properties.size(), 122U);
    EXPECT_EQ(f.units.size(), 15U);
    EXPECT_EQ(f.colours.size(), 147U);
    EXPECT_EQ(f.at_rules.size(), 5U);
    EXPECT_EQ(f.media.size(), 10U);
    EXPECT_EQ(f.pseudo.size(), 11U);
    EXPECT_EQ(f.selectors.size(), 11U);
    EXPECT_EQ(f.sources.size(), 3U);
    EXPECT_EQ(f.properties.front().name, "azimuth");
    EXPECT_EQ(f.properties.back().id, 122U);
    EXPECT_EQ(f.colours.front().name, "aliceblue");
    EXPECT_EQ(f.colours.front().id, 1U);
    EXPECT_EQ(f.colours.front().rgb, (std::array<uint8_t, 3>{240, 248, 255}));
    EXPECT_EQ(f.at_rules.front().name, "@charset");
    EXPECT_EQ(row(f.pseudo, "after").id, 104U);
}

TEST(CssTopic, PropertiesAreProbedOnTheJudge) {
    const CssForm& f = topic();
    const PropertyEntry& azimuth = f.properties.front();
    // No analyser: the judge answers X0001 for every value, so nothing is kept.
    EXPECT_EQ(azimuth.status, "ignored");
    EXPECT_FALSE(azimuth.analyser);
    EXPECT_TRUE(azimuth.accepts.keywords.empty() && azimuth.accepts.units.empty());
    EXPECT_FALSE(azimuth.accepts.number || azimuth.accepts.color || azimuth.accepts.any_identifier);

    const auto colour =
        std::ranges::find_if(f.properties, [](const PropertyEntry& p) { return p.name == "color"; });
    ASSERT_NE(colour, f.properties.end());
    EXPECT_EQ(colour->status, "analysed");
    ASSERT_TRUE(colour->analyser);
    // The analyser C0102 names for a value it refuses, there in lower case as the converter's
    // functions are named, here in upper case.
    EXPECT_EQ(*colour->analyser, "0x1007D6A0");
    const auto refused = lint::css::judge_css("p{color: sideways}", false);
    ASSERT_EQ(refused.size(), 1U);
    ASSERT_EQ(refused[0].code, "C0102");
    EXPECT_EQ(*refused[0].field("analyser"), "0x1007d6a0");
    EXPECT_TRUE(colour->accepts.color);
    EXPECT_NE(std::ranges::find(colour->accepts.keywords, "red"), colour->accepts.keywords.end());

    // A font family keeps any name: no keyword list then.
    const auto family =
        std::ranges::find_if(f.properties, [](const PropertyEntry& p) { return p.name == "font-family"; });
    ASSERT_NE(family, f.properties.end());
    EXPECT_TRUE(family->accepts.any_identifier);
    EXPECT_TRUE(family->accepts.keywords.empty());
}

TEST(CssTopic, RowsOfNamesCarryTheirVerdict) {
    const CssForm& f = topic();
    EXPECT_EQ(row(f.media, "handheld").status, "accepted");
    const NameRow& print = row(f.media, "print");
    EXPECT_EQ(print.status, "refused");
    ASSERT_TRUE(print.code && print.message);
    EXPECT_FALSE(print.message->empty());
    // @media is probed with the first accepted medium.
    EXPECT_EQ(row(f.at_rules, "@media").status, "accepted");
    EXPECT_EQ(row(f.pseudo, "first-child").status, "accepted");
    for (const NameRow& r : f.units) EXPECT_EQ(r.code.has_value(), r.status == "refused") << r.name;
    for (const NameRow& s : f.sources) {
        EXPECT_EQ(s.status, "accepted") << s.name;
        EXPECT_FALSE(s.id);
    }
    EXPECT_EQ(f.selectors[5].selector, "p > p");
}

TEST(CssTopic, VerdictOverForms) {
    // A parser error passes to the next form; anything else decides.
    const std::vector<std::string> parse_then_clean{"p{", "p{}"};
    EXPECT_FALSE(verdict(parse_then_clean, false));
    const std::vector<std::string> finding_first{"p:hover{}", "p{}"};
    const auto decided = verdict(finding_first, false);
    ASSERT_TRUE(decided);
    EXPECT_EQ(decided->code, "X0003");
    EXPECT_FALSE(judge_sheet("", true));
    EXPECT_TRUE(judge_sheet("capabilities:1", true));
}

// The codes the topic counts as refused are those whose row says the parser did not read the form:
// every parser error of the judge, a token that starts no rule and a declaration that does not
// read, and no other code.
TEST(CssTopic, TheCodesOfAnUnreadFormAreAColumnOfTheirRows) {
    std::vector<std::string_view> unread = {"C0040", "C0041"};
    for (const lint::css::ParseErrorRow& r : lint::css::PARSE_ERRORS) unread.push_back(r.code);
    for (const diag::codes::Row& row : diag::codes::TABLE) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(diag::codes::unread_form(row.code), std::ranges::find(unread, row.code) != unread.end());
    }
}

}  // namespace
}  // namespace folvane::capabilities::css
