/*
 * Tests how link_diagnostic turns the facts of one broken link into an L0001 warning, with its
 * wording, location and fields, and how that warning prints as text.
 */
#include "lint/link_diagnostic.hpp"

#include <gtest/gtest.h>

#include "diag/text.hpp"

namespace folvane::lint::links {
namespace {

TEST(LinkDiagnostic, HistoricBrokenLinkWarning) {
    const diag::Diagnostic d = link_diagnostic({12, "guide/a.htm", "b.htm#x", "/srv/site/guide/b.htm",
                                                "file not found", "/srv/site/Guide/a.htm", 7});
    EXPECT_EQ(d.code, "L0001");
    EXPECT_EQ(d.severity, diag::Severity::Warning);
    EXPECT_EQ(d.message, "broken link in guide/a.htm:12");
    ASSERT_TRUE(d.location);
    // The message keeps its historic words; the location names the file that is there, and where.
    EXPECT_EQ(d.location->file, "/srv/site/Guide/a.htm");
    EXPECT_EQ(d.location->position, (diag::Position{12, 7}));
    ASSERT_EQ(d.fields.size(), 3u);
    EXPECT_EQ(d.fields[0], (diag::Field{"link", "b.htm#x"}));
    EXPECT_EQ(d.fields[1], (diag::Field{"target", "/srv/site/guide/b.htm"}));
    EXPECT_EQ(d.fields[2], (diag::Field{"reason", "file not found"}));
    // The text form shows neither the file nor the column of the location; the page and line
    // appear only through the words of the message.
    EXPECT_EQ(diag::text_block(d),
              "warning[L0001]: broken link in guide/a.htm:12\n  link: b.htm#x\n"
              "  target: /srv/site/guide/b.htm\n  reason: file not found");
    // With line and column both absent, the message drops its ":12" ending and the location keeps
    // the file alone.
    const diag::Diagnostic unplaced = link_diagnostic(
        {std::nullopt, "a.htm", "x", "/x", "a folder, not a file", "/srv/a.htm", std::nullopt});
    EXPECT_EQ(unplaced.message, "broken link in a.htm");
    EXPECT_EQ(unplaced.location, (diag::Location{"/srv/a.htm", std::nullopt}));
}

}  // namespace
}  // namespace folvane::lint::links
