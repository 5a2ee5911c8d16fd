/*
 * Feeds diagnostics to an Emitter and checks the lines that come out when its document is closed:
 * count lines for codes over the text cap, group lines for a defect met on several pages, and the
 * JSON summary. The Emitter holds the counts and groups, so the order of calls matters: a document
 * is opened, diagnostics are emitted, then render closes it, or next_document closes it and opens
 * another. Text and JSON emitters are compared because they differ in order, in caps and in
 * whether a summary is written.
 */
#include "lint/render.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lint/collect.hpp"

namespace folvane::lint {
namespace {

using diag::Diagnostic;
using diag::Position;

// The default position is where the "3:4" in the expected group lines comes from.
Diagnostic defect(std::string_view code, std::string message, std::string file,
                  std::optional<Position> at = Position{3, 4}) {
    Diagnostic d = Diagnostic::of(code, std::move(message));
    d.at(std::move(file), at);
    return d;
}

// Emits `occurrences` of one defect spread over three pages, so that it gets its note.
void noted_group(Emitter& e, std::string message, int occurrences) {
    for (int i = 0; i < occurrences; ++i) {
        // The first two occurrences go to p0.htm and p1.htm and the rest to p2.htm, so 7
        // occurrences fall 1, 1 and 5; at least three are needed to reach three pages.
        emit::emit(e, defect("H0301", message, fmt::format("p{}.htm", i < 2 ? i : 2)));
    }
}

TEST(Render, EmptyDocument) {
    Emitter json(emit::Flags{.json = true});
    json.open_document("T");
    // JSON closes even an empty document with a summary of zeros, while text has nothing to say.
    EXPECT_EQ(render::render(json),
              std::vector<std::string>{
                  R"({"type":"summary","document":"T","errors":0,"warnings":0,"notes":0,"codes":{}})"});
    Emitter text;
    text.open_document("T");
    EXPECT_TRUE(render::render(text).empty());
}

TEST(Render, WithoutDocumentNothingAndCountsCarryOver) {
    Emitter e(emit::Flags{.json = true});
    // Emitted while no document is open, this is not lost: it is counted in the first document
    // opened afterwards, which is why the summary of "Site" shows two warnings.
    emit::emit(e, Diagnostic::of("P0003", "before any document"));
    EXPECT_TRUE(render::render(e).empty());
    // With no document to close, next_document returns no lines but still opens "Site".
    EXPECT_TRUE(render::next_document(e, "Site").empty());
    emit::emit(e, Diagnostic::of("L0001", "broken link"));
    EXPECT_EQ(
        render::next_document(e, "Next"),
        std::vector<std::string>{
            R"({"type":"summary","document":"Site","errors":0,"warnings":2,"notes":0,"codes":{"P0003":1,"L0001":1}})"});
    EXPECT_EQ(e.document(), "Next");
    render::render(e);
    EXPECT_TRUE(render::render(e).empty());  // rendering twice gives the lines once
}

TEST(Render, CountLineOfTheTextCap) {
    Emitter e;
    e.open_document("T");
    // Each message is different and all are on one page, so no group forms and the count line
    // stands alone: 150 emitted less the 100 shown leaves 50.
    for (uint32_t i = 0; i < 150; ++i)
        emit::emit(e, defect("H0102", fmt::format("m{}", i), "p.htm", Position{i + 1, 1}));
    EXPECT_EQ(
        render::render(e),
        std::vector<std::string>{
            "warning[H0102]: \u2026 and 50 more H0102 in this document (the first 100 are shown above)"});
}

TEST(Render, GroupLinesInTextSortedByOccurrencesStably) {
    Emitter e;
    e.open_document("T");
    // The groups of seven are emitted on either side of the nine, so the expected order shows both
    // the sort by occurrences and that equal counts keep the order in which they were met.
    noted_group(e, "first seven", 7);
    noted_group(e, "nine", 9);
    noted_group(e, "second seven", 7);
    // Two pages are too few for a group, so this defect has no line in the result.
    emit::emit(e, defect("H0301", "two pages only", "a.htm"));
    emit::emit(e, defect("H0301", "two pages only", "b.htm"));
    EXPECT_EQ(render::render(e),
              (std::vector<std::string>{
                  "note[P0009]: 3 pages, 9 occurrences of H0301: nine (first at p0.htm:3:4)",
                  "note[P0009]: 3 pages, 7 occurrences of H0301: first seven (first at p0.htm:3:4)",
                  "note[P0009]: 3 pages, 7 occurrences of H0301: second seven (first at p0.htm:3:4)",
              }));
}

TEST(Render, GroupLinesInJsonInFirstMeetingOrder) {
    Emitter e(emit::Flags{.json = true});
    e.open_document("Site");
    for (int page = 0; page < 5; ++page) {
        Diagnostic d = defect("H0310", "id 'home' of <a> is already used in the page",
                              fmt::format("D:\\site\\p{}.htm", page));
        // These fields become the bracketed end of the signature, in the order they are set here.
        d.set_field("element", "a").set_field("attribute", "id").set_field("value", "home");
        emit::emit(e, d);
    }
    EXPECT_EQ(
        render::render(e),
        (std::vector<std::string>{
            R"({"type":"group","document":"Site","code":"H0310","signature":"H0310: id 'home' of <a> is already used in the page [element=a; attribute=id; value=home]","pages":5,"occurrences":5,"first":{"file":"D:\\site\\p0.htm","line":3,"column":4}})",
            R"({"type":"summary","document":"Site","errors":0,"warnings":5,"notes":1,"codes":{"H0310":5,"P0009":1}})",
        }));
}

TEST(Render, CapLineGroupWithoutPosition) {
    Emitter e;
    e.open_document("T");
    // Each line stands for 5 occurrences, so three pages add up to 15, not 3. It has a file but no
    // position, so "first at" gives the file name alone.
    for (const char* f : {"a.htm", "b.htm", "c.htm"}) {
        emit::emit(e, session::cap_line("H0102", 5, f));
    }
    EXPECT_EQ(render::render(e), std::vector<std::string>{"note[P0009]: 3 pages, 15 occurrences of H0102: "
                                                          "more in this page than its cap (first at a.htm)"});
}

TEST(Render, MoreThanOneHundredGroups) {
    Emitter text;
    Emitter json(emit::Flags{.json = true});
    text.open_document("T");
    json.open_document("T");
    for (int g = 0; g < 101; ++g) {
        noted_group(text, fmt::format("defect {}", g), 3);
        noted_group(json, fmt::format("defect {}", g), 3);
    }
    // H0301 has 202 - 100 = 102 left over and P0009 has 101 - 100 = 1. With the two count lines,
    // 100 group lines and a closing line for the last group, that makes 103.
    const auto text_lines = render::render(text);
    // Two count lines first: 202 H0301 reached the output (two pages of each group) and 101 notes.
    ASSERT_EQ(text_lines.size(), 103u);
    EXPECT_EQ(text_lines[0],
              "warning[H0301]: \u2026 and 102 more H0301 in this document (the first 100 are shown above)");
    EXPECT_EQ(text_lines[1],
              "note[P0009]: \u2026 and 1 more P0009 in this document (the first 100 are shown above)");
    EXPECT_EQ(text_lines[2], "note[P0009]: 3 pages, 3 occurrences of H0301: defect 0 (first at p0.htm:3:4)");
    EXPECT_EQ(text_lines.back(), "note[P0009]: \u2026 and 1 more grouped defects (see --diagnostics json)");
    const auto json_lines = render::render(json);
    EXPECT_EQ(json_lines.size(), 102u);  // 101 groups and the summary
}

TEST(Render, ExternalsPartHasItsOwnSummary) {
    Emitter e(emit::Flags{.json = true});
    e.open_document("Site");
    emit::emit(e, Diagnostic::of("L0001", "broken link"));
    // Closing "Site" and opening it again under the same name splits the counts in two. The part
    // is set after this call, so the first summary does not carry it.
    const auto own = render::next_document(e, "Site");
    e.set_part("externals");
    emit::emit(e, Diagnostic::of("L0302", "m"));
    emit::emit(e, Diagnostic::of("L0301", "m"));
    EXPECT_EQ(
        own.back(),
        R"({"type":"summary","document":"Site","errors":0,"warnings":1,"notes":0,"codes":{"L0001":1}})");
    // The codes appear in the order they were emitted, L0302 before L0301, and the string ends
    // with a newline.
    EXPECT_EQ(render::render_to_string(e, "Other"),
              "{\"type\":\"summary\",\"document\":\"Site\",\"errors\":0,\"warnings\":1,\"notes\":1,\"codes\":"
              "{\"L0302\":1,"
              "\"L0301\":1},\"part\":\"externals\"}\n");
    // The part belongs to the document just closed; "Other" starts without one.
    EXPECT_FALSE(e.part());
}

}  // namespace
}  // namespace folvane::lint
