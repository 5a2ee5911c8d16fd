#include "lint/collect.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "diag/text.hpp"
#include "lint/emit.hpp"
#include "lint/render.hpp"

namespace folvane::lint::session {
namespace {

using diag::Diagnostic;

// As the page checks fill a collection: count first, keep while allowed.
void found(PageDiagnostics& page, std::string_view code, uint64_t offset, std::string message = "m") {
    if (!page.count(code)) return;
    Diagnostic d = Diagnostic::of(code, std::move(message));
    d.at(page.file, diag::Position{1, static_cast<uint32_t>(offset + 1)});
    page.entries.emplace_back(offset, std::move(d));
}

TEST(CapLines, OneHundredKeptThenOneCapLine) {
    PageDiagnostics page{.file = "/site/p.htm"};
    for (uint64_t i = 0; i < 150; ++i) found(page, "H0102", 1000 - i);
    for (uint64_t i = 0; i < 100; ++i) found(page, "H0201", i);
    std::vector<Diagnostic> list;
    cap_lines(std::move(page), list);
    ASSERT_EQ(list.size(), 201u);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end() - 1, [](const Diagnostic& a, const Diagnostic& b) {
        return a.location->position->column < b.location->position->column;
    }));
    const Diagnostic& cap = list.back();
    EXPECT_EQ(cap.code, "H0102");
    EXPECT_EQ(cap.severity, diag::Severity::Warning);
    EXPECT_EQ(cap.message, "\u2026 and 50 more H0102 in this page");
    EXPECT_EQ(cap.location, (diag::Location{"/site/p.htm", std::nullopt}));
    EXPECT_TRUE(cap.fields.empty());
    EXPECT_EQ(cap.page_cap_hidden, 50u);
    // Both forms write the count as the field "hidden", from the one number.
    EXPECT_NE(diag::text_block(cap).find("\n  hidden: 50"), std::string::npos);
    EXPECT_NE(lint::render::json_diagnostic(cap, std::nullopt).find(R"("fields":{"hidden":"50"})"),
              std::string::npos);
    EXPECT_FALSE(cap.excerpt || cap.cause || cap.fix || cap.referenced_by || cap.run_message);
}

TEST(CapLines, StableOrderAndCapLinesInFirstOccurrenceOrder) {
    PageDiagnostics page{.file = "p"};
    found(page, "H0401", 5, "first found");
    found(page, "H0301", 5, "second found");
    found(page, "H0301", 2, "earlier");
    for (int i = 0; i < 101; ++i) found(page, "H0401", 9);
    for (int i = 0; i < 102; ++i) found(page, "H0102", 9);
    for (int i = 0; i < 100; ++i) found(page, "H0301", 9);
    std::vector<Diagnostic> list;
    cap_lines(std::move(page), list);
    EXPECT_EQ(list[0].message, "earlier");
    EXPECT_EQ(list[1].message, "first found");
    EXPECT_EQ(list[2].message, "second found");
    ASSERT_GE(list.size(), 3u);
    const std::vector<std::string> caps = {list[list.size() - 3].message, list[list.size() - 2].message,
                                           list.back().message};
    EXPECT_EQ(caps, (std::vector<std::string>{"\u2026 and 2 more H0401 in this page",
                                              "\u2026 and 2 more H0301 in this page",
                                              "\u2026 and 2 more H0102 in this page"}));
}

TEST(Push, LimitDropsAndCounts) {
    SessionOutput unlimited;
    for (int i = 0; i < 300; ++i) push(unlimited, Diagnostic::of("H0102", "m"));
    EXPECT_EQ(unlimited.outbox.size(), 300u);

    SessionOutput limited{.limit = 2};
    for (const char* code : {"H0102", "H0102", "L0001", "H0102", "H0102"})
        push(limited, Diagnostic::of(code, "m"));
    EXPECT_EQ(limited.outbox.size(), 3u);
    ASSERT_EQ(limited.code_counts.size(), 2u);
    EXPECT_EQ(limited.code_counts[0].code, "H0102");
    EXPECT_EQ(limited.code_counts[0].kept, 2u);
    EXPECT_EQ(limited.code_counts[0].hidden, 2u);
    EXPECT_EQ(limited.code_counts[1].kept, 1u);
}

TEST(SingleDiagnostic, DropsThePosition) {
    Diagnostic d = Diagnostic::of("P0005", "not converted");
    d.at("old", diag::Position{2, 2});
    const auto list = single_diagnostic("/site/a.gif", d);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].location, (diag::Location{"/site/a.gif", std::nullopt}));
}

// The whole road of a page defect said 150 times on each of three pages: 100 kept and a cap line
// per page, the cap lines grouped into one P0009 on the third page, counts in both forms.
TEST(PageToEmitter, CapLinesGroupOnTheThirdPage) {
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        Emitter e(emit::Flags{.json = json});
        e.open_document("Site");
        std::vector<std::string> out;
        for (int p = 0; p < 3; ++p) {
            PageDiagnostics page{.file = fmt::format("p{}.htm", p)};
            for (uint64_t i = 0; i < 150; ++i) found(page, "H0102", i, fmt::format("defect {}", i));
            std::vector<Diagnostic> list;
            cap_lines(std::move(page), list);
            SessionOutput session;
            for (auto& d : list) push(session, std::move(d));
            for (auto& d : session.outbox) {
                if (auto line = emit::emit(e, std::move(d))) out.push_back(*line);
            }
        }
        // Pages 1 and 2 give their 100 defects and cap line; page 3's defects group (the same
        // messages on a third page) and its cap line becomes the P0009 of the cap group.
        const auto closing = render::render(e);
        if (json) {
            EXPECT_EQ(out.size(),
                      303u);  // 101 per page: the third gives 100 notes and the note of the cap line
            EXPECT_EQ(
                closing.back(),
                R"({"type":"summary","document":"Site","errors":0,"warnings":450,"notes":101,"codes":{"H0102":450,"P0009":101}})");
            EXPECT_EQ(closing.size(), 102u);
        } else {
            EXPECT_EQ(out.size(),
                      200u);  // 100 H0102 (the rest and both cap lines withheld), 100 of the 101 P0009
            // Not shown: the other 100 of pages 1 and 2, and the 50 that each of their cap lines names.
            EXPECT_EQ(
                closing.front(),
                "warning[H0102]: \u2026 and 200 more H0102 in this document (the first 100 are shown above)");
            EXPECT_EQ(
                closing[1],
                "note[P0009]: \u2026 and 1 more P0009 in this document (the first 100 are shown above)");
            EXPECT_EQ(closing[2],
                      "note[P0009]: 3 pages, 150 occurrences of H0102: more in this page than its cap "
                      "(first at p0.htm)");
        }
    }
}

}  // namespace
}  // namespace folvane::lint::session
