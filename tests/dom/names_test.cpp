/*
 * Checks the lookups that turn element, attribute and charset names into numbers, each against its
 * own table. An element or attribute code is the place in the table plus one, a charset gives its
 * MIB number, and 0 means not found in all three. The tables are sorted by their upper-case
 * spelling, and the tests pin both that order and the names a lookup misses because of it.
 */
#include "dom/names.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "dom/charset/charset.hpp"

namespace folvane::dom {
namespace {

// Folds ASCII letters only, whatever the locale, so '_' and bytes above 0x7F keep their value in
// the order checks.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

TEST(Names, LookupsFoldCaseAndMissTheNamesSortedAsUpperCase) {
    struct Case {
        std::string_view name;
        uint32_t element;
        uint32_t attribute;
    };
    // The two codes are independent: "title" is element 105 and attribute 110, while "h1" is no
    // attribute.
    constexpr Case cases[] = {
        {"h1", 39, 0},
        {"H1", 39, 0},
        {"a", 1, 0},
        {"XMP", 112, 0},
        {"_saved_from_url", 0, 0},
        {"_SAVED_FROM_URL", 0, 0},
        {"accept-charset", 0, 3},
        {"HTTP-EQUIV", 0, 49},
        {"width", 0, 120},
        {"abbr", 2, 1},
        {"", 0, 0},
        {"h", 0, 0},
        {"h10", 0, 0},
        {"title", 105, 110},
        {"\xC3\xA9", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(element_code(c.name), c.element);
        EXPECT_EQ(attribute_code(c.name), c.attribute);
    }
}

// The lookups among the names of one first letter answer as the binary search of the same tables.
TEST(Names, LookupsAnswerAsTheBinarySearch) {
    // These probes fall around the letters: '@' is just below 'A' and '[' just above 'Z'. Every
    // table entry then adds its own spelling, its upper case, and near misses one character
    // shorter and longer.
    std::vector<std::string> names = {"", "_", "@", "[", "\xC3\xA9", "z", "ZZZ", "h10"};
    for (const std::span<const std::string_view> table :
         {std::span<const std::string_view>(ELEMENT_NAMES),
          std::span<const std::string_view>(ATTRIBUTE_NAMES)}) {
        for (const std::string_view entry : table) {
            names.emplace_back(entry);
            names.push_back(upper(entry));
            names.emplace_back(entry.substr(0, entry.size() - 1));
            names.push_back(std::string(entry) + "x");
        }
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(element_code(name), search_folded(ELEMENT_NAMES, name));
        EXPECT_EQ(attribute_code(name), search_folded(ATTRIBUTE_NAMES, name));
    }
}

TEST(Names, EveryElementButTheLastIsFoundAtItsPlace) {
    for (size_t i = 0; i < ELEMENT_NAMES.size(); ++i) {
        SCOPED_TRACE(ELEMENT_NAMES[i]);
        if (i > 0) {
            EXPECT_LT(upper(ELEMENT_NAMES[i - 1]), upper(ELEMENT_NAMES[i]));
        }
        // The last name starts with '_', which sorts after 'Z' but before 'a', so it is in its
        // place by upper case and yet looked up as 0.
        EXPECT_EQ(element_code(ELEMENT_NAMES[i]), i + 1 == ELEMENT_NAMES.size() ? 0u : i + 1);
    }
    for (size_t i = 0; i < ATTRIBUTE_NAMES.size(); ++i) {
        SCOPED_TRACE(ATTRIBUTE_NAMES[i]);
        // Attributes have no such exception: each one is found, even when spelled in upper case.
        EXPECT_EQ(attribute_code(upper(ATTRIBUTE_NAMES[i])), i + 1);
    }
}

TEST(Charsets, TableOrderAndTheFiveNamesTheSearchNeverFinds) {
    const auto& t = charset::CHARSET_NAMES;
    std::set<uint32_t> mibs;
    std::vector<std::string> unfound;
    for (size_t i = 0; i < t.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(upper(t[i - 1].name), upper(t[i].name)) << t[i].name;
        }
        mibs.insert(t[i].mib);
        const uint32_t found = charset::find_charset(t[i].name);
        // A miss is collected rather than failed, so the list below pins exactly which names are
        // lost, in table order. In upper case 'K' (0x4B) sorts before '_' (0x5F), in lower case
        // 'k' (0x6B) after it, so GBK and GB_1988-80 swap places between the two orders.
        if (found == 0) {
            unfound.emplace_back(t[i].name);
        } else {
            EXPECT_EQ(found, t[i].mib) << t[i].name;
        }
    }
    EXPECT_EQ(mibs.size(), 246u);
    EXPECT_EQ(unfound, (std::vector<std::string>{"GBK", "GB_1988-80", "KS_C_5601-1987", "KS_C_5601-1989",
                                                 "MS_Kanji"}));
    struct Case {
        std::string_view name;
        uint32_t mib;
    };
    // Case is folded but punctuation is not, so "utf8" without its hyphen is unknown.
    constexpr Case cases[] = {
        {"utf-8", 106},    {"UTF-8", 106},        {"iso-8859-1", 4}, {"WINDOWS-1252", 2252},
        {"Shift_JIS", 17}, {"ks_c_5601-1987", 0}, {"gbk", 0},        {"ms_kanji", 0},
        {"utf8", 0},       {"x-unknown", 0},      {"cp936", 113},    {"windows-874", 8000}};
    for (const Case& c : cases) EXPECT_EQ(charset::find_charset(c.name), c.mib) << c.name;
}

}  // namespace
}  // namespace folvane::dom
