/*
 * Checks SCHEMA, the table of option rows, first against rules that bind every row and then
 * through a few rows looked up by path. The lookups row, default_index and integer_default are
 * tested for what they return, and two calls for the exception they must throw.
 */
#include "ixl/schema.hpp"

#include <gtest/gtest.h>

#include <set>

#include "base/errors.hpp"

namespace folvane::ixl {
namespace {

TEST(Schema, RowsKeepTheirInvariants) {
    // A row added or removed changes this count, and one placed before TextOptions/TabStopWidth
    // also shifts the index 16 used in the next test.
    ASSERT_EQ(SCHEMA.size(), 53u);
    std::set<std::string_view> paths;
    for (const Row& r : SCHEMA) {
        SCOPED_TRACE(std::string(r.path));
        EXPECT_TRUE(paths.insert(r.path).second) << "duplicate path";
        if (r.kind == Kind::Enum) {
            EXPECT_LT(default_index(r), r.values.size());
        }
        if (r.kind == Kind::Integer) {
            EXPECT_LE(integer_default(r), r.upper_bound);
        } else {
            EXPECT_EQ(r.upper_bound, 0u);
        }
    }
    // Groups in the order of their first row.
    std::vector<std::string_view> groups;
    // A group is compared with the last one noted, not with all earlier ones, so rows of one group
    // split by another group give it twice and fail the comparison.
    for (const Row& r : SCHEMA)
        if (groups.empty() || groups.back() != r.group()) groups.push_back(r.group());
    const std::vector<std::string_view> expected = {
        "TableOptions", "ColorOptions", "MarginOptions", "TextOptions", "ImageOptions",
        "Targets",      "LinkOptions",  "Source",        "Bookmarks",   "DocumentOptions"};
    EXPECT_EQ(groups, expected);
    EXPECT_EQ(SCHEMA.front().path, "TableOptions/IgnoreTables");
    EXPECT_EQ(SCHEMA.back().path, "DocumentOptions/OpenHomePageOnDateChange");
}

TEST(Schema, LookupsAndDefaults) {
    const Row& tab = row("TextOptions/TabStopWidth");
    // Equal addresses show that row returns a reference into the table, not to a copy.
    EXPECT_EQ(&tab, &SCHEMA[16]);
    EXPECT_EQ(tab.upper_bound, 80u);
    EXPECT_EQ(integer_default(tab), 8u);
    // Paths are matched by case: the same letters in lower case name no row and throw.
    EXPECT_THROW((void)row("textoptions/tabstopwidth"), base::InternalDefect);
    EXPECT_THROW((void)integer_default(row("TextOptions/Preformatted")), base::InternalDefect);

    EXPECT_EQ(default_index(row("TextOptions/PreUseMonospaceFont")), 1u);
    EXPECT_EQ(default_index(row("ImageOptions/Images")), 1u);
    EXPECT_EQ(default_index(row("ImageOptions/LossyLevel")), 0u);

    const Row& home = row("DocumentOptions/HomePageNumber");
    EXPECT_EQ(home.kind, Kind::Integer);
    ASSERT_EQ(home.values.size(), 1u);
    EXPECT_EQ(home.values[0].support, Support::Ignored);

    size_t text_rows_with_values = 0;
    for (const Row& r : SCHEMA)
        if (r.kind == Kind::Text && !r.values.empty()) ++text_rows_with_values;
    EXPECT_EQ(text_rows_with_values, 1u);
    const Row& charset = row("Source/CharSet");
    EXPECT_EQ(charset.values[0].name, "UTF-8");
    EXPECT_EQ(charset.values[1].name, "");
    EXPECT_EQ(charset.values[1].support, Support::Unsupported);
    EXPECT_EQ(form_name(row("LinkOptions/ExternalDocuments/Specification/Lookup").form), "item");
}

}  // namespace
}  // namespace folvane::ixl
