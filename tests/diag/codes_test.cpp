/*
 * Checks the table of diagnostic codes against literal expectations, then checks the lookups
 * against the table and against codes that are known, misspelt or empty. The row count, the
 * positions of the first codes and the severity totals are written out as numbers, so adding or
 * removing a row, or changing its severity, means updating them here too. The tests share only the
 * table, which they read without changing, so their order does not matter.
 */
#include "diag/codes.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace folvane::diag {
namespace {

TEST(Codes, TableHasItsOrderAndShape) {
    const auto shape = [](std::string_view code) {
        return code.size() == 5 && std::string_view("EPHCLX").find(code[0]) != std::string_view::npos &&
               std::all_of(code.begin() + 1, code.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Fatal on a mismatch, because the loops below index fixed positions up to 52.
    ASSERT_EQ(codes::TABLE.size(), 163u);
    for (std::size_t i = 0; i < codes::TABLE.size(); ++i) {
        SCOPED_TRACE(codes::TABLE[i].code);
        EXPECT_TRUE(shape(codes::TABLE[i].code));
    }
    // E0000..E0022, E0035..E0041 and E0044..E0054, then P0001..P0012 and the later P codes, then the
    // other families in the order H, C, L, X, ascending.
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(codes::TABLE[static_cast<std::size_t>(i)].code, fmt::format("E{:04}", i));
    // Codes E0023 to E0034 have no row, so number and index part by 12: E0035 is at index 23 and
    // E0041 at 29.
    for (int i = 35; i <= 41; ++i)
        EXPECT_EQ(codes::TABLE[static_cast<std::size_t>(i - 12)].code, fmt::format("E{:04}", i));
    // The gap at E0042 and E0043 widens the offset to 14: E0044 is at index 30 and E0054 at 40.
    for (int i = 44; i <= 54; ++i)
        EXPECT_EQ(codes::TABLE[static_cast<std::size_t>(i - 14)].code, fmt::format("E{:04}", i));
    // P0001 follows E0054 directly, at index 41, and P0012 is at 52.
    for (int i = 1; i <= 12; ++i)
        EXPECT_EQ(codes::TABLE[static_cast<std::size_t>(40 + i)].code, fmt::format("P{:04}", i));
    // The position of a letter in this string is its family's rank, which is not alphabetical: P
    // comes before H.
    const std::string families = "EPHCLX";
    for (std::size_t i = 1; i < codes::TABLE.size(); ++i) {
        const auto& a = codes::TABLE[i - 1].code;
        const auto& b = codes::TABLE[i].code;
        SCOPED_TRACE(b);
        const auto fa = families.find(a[0]);
        const auto fb = families.find(b[0]);
        ASSERT_NE(fb, std::string::npos);
        // The comparison is strict, so a duplicate code fails as well as a misplaced one.
        // Comparing as text agrees with comparing as numbers because each code has four digits.
        EXPECT_TRUE(fa < fb || (fa == fb && a < b));
    }
}

TEST(Codes, SeveritiesAreCountedAsListed) {
    std::size_t errors = 0, warnings = 0, notes = 0;
    for (const codes::Row& row : codes::TABLE) {
        errors += row.severity == Severity::Error;
        warnings += row.severity == Severity::Warning;
        notes += row.severity == Severity::Note;
    }
    // The three totals add up to the 163 rows, so a row that changes severity upsets two of them.
    EXPECT_EQ(errors, 40u);
    EXPECT_EQ(warnings, 103u);
    EXPECT_EQ(notes, 20u);
}

TEST(Codes, SeverityLookup) {
    struct Case {
        const char* code;
        Severity severity;
    };
    // The last four codes match no row: an unknown letter, one digit too few, one too many, and
    // nothing at all. Each falls back to Error.
    constexpr Case cases[] = {
        {"P0009", Severity::Note},    {"E0015", Severity::Warning}, {"E0016", Severity::Error},
        {"H0413", Severity::Note},    {"C0031", Severity::Warning}, {"X0105", Severity::Note},
        {"L0306", Severity::Warning}, {"Z9999", Severity::Error},   {"P000", Severity::Error},
        {"P00099", Severity::Error},  {"", Severity::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(codes::severity_of(c.code), c.severity);
    }
    // The fallback makes an unknown code look like a real error in severity_of; find tells them
    // apart by returning no value.
    EXPECT_FALSE(codes::find("Z9999").has_value());
    for (const codes::Row& row : codes::TABLE) EXPECT_EQ(codes::find(row.code), row.severity) << row.code;
    EXPECT_EQ(Diagnostic::of("H0103", "m").severity, Severity::Note);
}

// Each code's properties are read from its row; a code no row holds has none of them.
TEST(Codes, PropertiesAreColumnsOfTheRow) {
    struct Case {
        const char* code;
        bool grouped;
        codes::Held held;
        bool page_check;
    };
    using H = codes::Held;
    // The columns vary independently: H0201 is grouped and a page check, X0101 is only grouped,
    // P0008 is only a page check. Lookup is case-sensitive, so l0001 gets nothing of what L0001
    // has.
    constexpr Case cases[] = {
        {"H0201", true, H::No, true},
        {"C0001", true, H::No, true},
        {"X0101", true, H::No, false},
        {"L0001", true, H::LinkToMissingFile, false},
        {"L0002", true, H::LinkToFolderOrAnchor, false},
        {"L0003", true, H::LinkToFolderOrAnchor, false},
        {"L0004", true, H::LinkNotInDocument, false},
        {"L0005", true, H::No, false},
        {"L0103", false, H::Conversion, false},
        {"P0005", false, H::Conversion, false},
        {"P0007", false, H::Conversion, false},
        {"P0008", false, H::No, true},
        {"P0009", false, H::No, false},
        {"E0001", false, H::No, false},
        {"L0306", false, H::No, false},
        {"H9999", false, H::No, false},  // no row, though it is spelt as a check's code
        {"l0001", false, H::No, false},
        {"", false, H::No, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(codes::grouped(c.code), c.grouped);
        EXPECT_EQ(codes::held(c.code), c.held);
        EXPECT_EQ(codes::page_check(c.code), c.page_check);
    }
}

// What a css run holds back describes its conversion, which a legacy run's checks never write: a
// row that is both would be written by one run and dropped by the other.
TEST(Codes, NoHeldCodeIsAPageCheck) {
    for (const codes::Row& row : codes::TABLE) {
        SCOPED_TRACE(row.code);
        EXPECT_FALSE(row.held != codes::Held::No && row.scope == codes::Scope::PageChecks);
    }
}

}  // namespace
}  // namespace folvane::diag
