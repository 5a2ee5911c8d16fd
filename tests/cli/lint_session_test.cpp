#include "cli/lint_session.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace folvane::cli {
namespace {

// A conversion that shows `count` pages, each holding one stray '<'.
void show_pages(image::PageSink& sink, int count) {
    const std::vector<uint8_t> bytes = {'<', 'p', '>', 'a', ' ', '<', ' ', 'b'};
    for (int k = 0; k < count; ++k) {
        const std::string url = fmt::format("file:////site/p{:03}.htm", k);
        sink.page(
            image::Page{image::PageKind::Html, bytes, url, static_cast<uint32_t>(k), 0, image::kNoReferrer});
    }
}

TEST(RunWithSession, EveryPageIsJudgedInPageOrder) {
    std::vector<std::string> files;
    const DiagnosticSink out = [&](diag::Diagnostic d) {
        if (d.code == "H0014") files.push_back(d.location->file);
    };
    session::run_with_session(
        true, {}, [](image::PageSink& sink) { show_pages(sink, 200); }, out);
    ASSERT_EQ(files.size(), 200u);
    for (int k = 0; k < 200; ++k)
        EXPECT_EQ(files[static_cast<size_t>(k)], fmt::format("/site/p{:03}.htm", k));
}

// The session judges a page on its own thread, often after the conversion has gone on: a page whose
// producer let go of its bytes (shared through the page's owner), or reused its buffer (lent without
// an owner), is judged as it was shown.
TEST(RunWithSession, APageOutlivesItsProducersHold) {
    const std::string page = "<p>a < b";
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared" : "lent");
        std::vector<std::string> found;
        const DiagnosticSink out = [&](diag::Diagnostic d) {
            if (d.code == "H0014") found.push_back(d.location->file + " " + d.excerpt.value_or(""));
        };
        session::run_with_session(
            true, {},
            [&](image::PageSink& sink) {
                std::vector<uint8_t> buffer;
                for (int k = 0; k < 100; ++k) {
                    const std::string url = fmt::format("file:////site/p{:03}.htm", k);
                    auto held = std::make_shared<std::vector<uint8_t>>(page.begin(), page.end());
                    buffer.assign(page.begin(), page.end());
                    const std::span<const uint8_t> bytes = shared ? std::span<const uint8_t>(*held) : buffer;
                    sink.page(image::Page{image::PageKind::Html, bytes, url, static_cast<uint32_t>(k), 0,
                                          image::kNoReferrer, shared ? held : nullptr});
                    held.reset();
                    buffer.assign(page.size(), 'x');
                }
            },
            out);
        ASSERT_EQ(found.size(), 100u);
        for (int k = 0; k < 100; ++k)
            EXPECT_EQ(found[static_cast<size_t>(k)], fmt::format("/site/p{:03}.htm {}", k, page));
    }
}

// A run that writes only the checks of its pages has no verdict on links or images made.
TEST(RunWithSession, PageChecksAloneJudgeNoLink) {
    const std::string page = "<p>a < b <a href=\"gone.htm\">x</a><a href=\"#none\">y</a><img src=\"no.png\">";
    for (const session::Judged written : {session::Judged::All, session::Judged::PageChecks}) {
        std::vector<std::string> codes;
        session::run_with_session(
            true, {},
            [&](image::PageSink& sink) {
                const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(page.data()),
                                                     page.size());
                sink.page(image::Page{image::PageKind::Html, bytes, "file:///nowhere/p.htm", 0, 0,
                                      image::kNoReferrer});
            },
            [&](diag::Diagnostic d) { codes.push_back(d.code); }, written);
        const bool links =
            std::any_of(codes.begin(), codes.end(), [](const std::string& c) { return c[0] == 'L'; });
        EXPECT_EQ(links, written == session::Judged::All);
        EXPECT_NE(std::find(codes.begin(), codes.end(), "H0014"), codes.end());
    }
}

// The run leaves while the session still has more to say than the channel holds once the
// conversion has ended (a reader of standard output went away, a fall back's walk failed): the
// session is stopped, not waited for, and the failure reaches the caller.
TEST(RunWithSession, AFailureAfterTheConversionStopsTheSessionBeforeItIsWaitedFor) {
    struct Lost {};
    std::string page = "<p>";
    for (size_t k = 0; k < lint::session::SAID_CHANNEL_CAPACITY + 44; ++k)
        page += fmt::format("<a href=\"gone{}.htm\">x</a>", k);
    const auto show = [&](image::PageSink& sink) {
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(page.data()), page.size());
        sink.page(
            image::Page{image::PageKind::Html, bytes, "file:///nowhere/p.htm", 0, 0, image::kNoReferrer});
    };
    // Every verdict on a link comes once the conversion has ended.
    const DiagnosticSink fails_at_links = [](diag::Diagnostic d) {
        if (d.code.starts_with('L')) throw Lost{};
    };
    const DiagnosticSink keeps = [](diag::Diagnostic) {};
    struct Case {
        const char* name;
        const DiagnosticSink& out;
        std::function<void()> meanwhile;
    };
    const Case cases[] = {
        {"what the session says cannot be written", fails_at_links, {}},
        {"what runs while the session finishes fails", keeps, [] { throw Lost{}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW((void)session::run_with_session(true, {}, nullptr, {}, show, c.out, {}, c.meanwhile),
                     Lost);
    }
}

TEST(RunWithSession, WithoutASessionNothingIsJudged) {
    int written = 0;
    const DiagnosticSink out = [&](diag::Diagnostic) { ++written; };
    bool ran = false;
    session::run_with_session(
        false, {},
        [&](image::PageSink& sink) {
            show_pages(sink, 3);
            ran = true;
        },
        out);
    EXPECT_TRUE(ran);
    EXPECT_EQ(written, 0);
}

}  // namespace
}  // namespace folvane::cli
