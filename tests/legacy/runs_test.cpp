// The run list: texts kept in one buffer, read back as the runs that were put in.
#include "legacy/runs.hpp"

#include <gtest/gtest.h>

#include <string>

namespace folvane::legacy {

// Runs as text in failures (defined with the reader's tests).
void PrintTo(const RunView& run, std::ostream* os);

namespace {

constexpr LegacyFormat kBold{.bold = true};

TEST(RunList, EveryKindComesBackAsPutAndPacked) {
    const RunList runs{AnchorRun{"top"},
                       TextRun{"one ", "a.htm", {}},
                       TextRun{"two", "a.htm", kBold},
                       BreakRun{"a.htm", kBold},
                       BreakRun{std::nullopt, {}},
                       ImageRun{"i.png", "alt"},
                       TextRun{"", std::string(), {}},
                       TextRun{"last", std::nullopt, {}}};
    ASSERT_EQ(runs.size(), 8u);
    EXPECT_EQ(value_of(runs[1]), (LegacyInline{TextRun{"one ", "a.htm", {}}}));
    EXPECT_EQ(value_of(runs[3]), (LegacyInline{BreakRun{"a.htm", kBold}}));
    EXPECT_EQ(value_of(runs[5]), (LegacyInline{ImageRun{"i.png", "alt"}}));
    // An empty link is a link: it is not the absence of one.
    EXPECT_EQ(runs[6].link, std::optional<std::string_view>(""));
    EXPECT_EQ(runs[7].link, std::nullopt);
    EXPECT_EQ(runs.packed(), runs);
    EXPECT_NE(runs.packed(), (RunList{AnchorRun{"top"}}));
}

TEST(RunList, TextJoinsOnlyTheSameLinkAndFormat) {
    RunList runs;
    runs.append_text("a", "x", {});
    runs.append_text("b", "x", {});
    runs.append_text("c", "y", {});
    runs.append_text("d", "y", kBold);
    runs.append_text("e", std::nullopt, kBold);
    EXPECT_EQ(runs, (RunList{TextRun{"ab", "x", {}}, TextRun{"c", "y", {}}, TextRun{"d", "y", kBold},
                             TextRun{"e", std::nullopt, kBold}}));
}

TEST(RunList, EditsKeepTheOtherRuns) {
    RunList runs{TextRun{"kept", std::nullopt, {}}, AnchorRun{"n"}, TextRun{"abc  ", std::nullopt, {}}};
    runs.cut_back_text(3);
    // A run of the list put again: its texts are copied before the buffer grows.
    runs.push_back(runs[0]);
    runs.push_back(runs[1]);
    // The last text is no longer at the end of the buffer: joining more text moves it there.
    runs.push_back(TextRun{"more", std::nullopt, {}});
    runs.append_text(" text", std::nullopt, {});
    runs.erase_if([](const RunView& r) { return r.kind == RunKind::Anchor; });
    const RunList expected{TextRun{"kept", std::nullopt, {}}, TextRun{"abc", std::nullopt, {}},
                           TextRun{"kept", std::nullopt, {}}, TextRun{"more text", std::nullopt, {}}};
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(runs.packed(), expected);
    runs.clear();
    EXPECT_TRUE(runs.empty());
}

TEST(RunList, RunsPutInFrontReadBackAndJoin) {
    RunList runs;
    runs.push_front(view_of(TextRun{"a", "x", kBold}));
    // The first run is also the last: text of its link and format joins it.
    runs.append_text("b", "x", kBold);
    runs.push_front(view_of(ImageRun{"i.png", "alt"}));
    runs.push_front(runs[1]);
    runs.append_text("c", "x", kBold);
    const RunList expected{TextRun{"ab", "x", kBold}, ImageRun{"i.png", "alt"}, TextRun{"abc", "x", kBold}};
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(runs.packed(), expected);
    const RunList copy = runs;
    runs.clear();
    EXPECT_EQ(copy, expected);
}

TEST(RunList, ReleasedTextIsTheRunsAlone) {
    RunList whole = RunList::of_text("all of it");
    whole.push_front(view_of(AnchorRun{"before"}));
    whole.push_back(AnchorRun{"after"});
    EXPECT_EQ(whole,
              (RunList{AnchorRun{"before"}, TextRun{"all of it", std::nullopt, {}}, AnchorRun{"after"}}));
    EXPECT_EQ(whole.release_text(1), "all of it");
    EXPECT_TRUE(whole.empty());
    RunList second{AnchorRun{"before"}, TextRun{"text", std::nullopt, {}}};
    EXPECT_EQ(second.release_text(1), "text");
}

}  // namespace
}  // namespace folvane::legacy
