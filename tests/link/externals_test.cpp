/*
 * Checks how match_prefix pairs an address with a list of external specifications. Each test
 * builds a list with spec(), passes it with an address, and compares the index of the
 * specification, the length to skip and whether the match needed letter case folded. The list is
 * also output: a match is counted in the specification's used field.
 */
#include "link/externals.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace folvane::link {
namespace {

using externals::match_prefix;
using externals::PrefixMatch;

ExternalSpec spec(const char* prefix, uint8_t flags = 0, const char* document = "Other") {
    return ExternalSpec{document, prefix, flags, 0};
}

// Order decides, not the longest prefix. The length includes the leading dots and slashes: "./"
// and "docs/" give 7.
TEST(ExternalPrefixes, FirstMatchingSpecificationWins) {
    std::vector<ExternalSpec> specs{spec("Docs/"), spec("Docs")};
    // The address starts with the prefix only as letters folded.
    EXPECT_EQ(match_prefix(specs, "./docs/a.htm"), (PrefixMatch{0, 7, true}));
    EXPECT_EQ(specs[0].used, 1);
    EXPECT_EQ(specs[1].used, 0);
    EXPECT_EQ(match_prefix(specs, "./Docs/a.htm"), (PrefixMatch{0, 7, false}));
    std::vector<ExternalSpec> reversed{spec("Docs"), spec("Docs/")};
    EXPECT_EQ(match_prefix(reversed, "./docs/a.htm"),
              (PrefixMatch{0, 7, true}));  // the "/" after it is skipped
    EXPECT_EQ(match_prefix(reversed, "../Docs/a.htm"), (PrefixMatch{0, 8, false}));
}

TEST(ExternalPrefixes, Edges) {
    struct Case {
        std::vector<ExternalSpec> specs;
        const char* address;
        std::optional<PrefixMatch> expected;
    };
    // With kKeepPrefix just the leading "/" counts. No separator is needed after the prefix, so
    // "docsx" matches 4; a following backslash, unlike "/", is not skipped, so "\b\c" gives 2.
    const Case cases[] = {
        {{spec("docs")}, "docs", std::nullopt},
        {{spec("docs", kPrefixMayBeWhole)}, "docs", PrefixMatch{0, 4}},
        {{spec("docs", kKeepPrefix)}, "/docs/a.htm", PrefixMatch{0, 1}},
        {{spec("docs", 0, "")}, "docs/a.htm", std::nullopt},
        {{spec("")}, "docs/a.htm", std::nullopt},
        {{spec("docs")}, "./..//", std::nullopt},
        {{spec("docs")}, "a/docs/x", std::nullopt},
        {{spec("docs")}, "docsx", PrefixMatch{0, 4}},
        {{spec("a"), spec("b")}, "\\b\\c", PrefixMatch{1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // Copied because match_prefix writes to the list, and the cases are const.
        std::vector<ExternalSpec> specs = c.specs;
        EXPECT_EQ(match_prefix(specs, c.address), c.expected);
    }
}

}  // namespace
}  // namespace folvane::link
