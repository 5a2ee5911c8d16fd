// Every JSON line the diagnostics write must be read by a JSON parser we did not write.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "diag/text.hpp"
#include "lint/collect.hpp"
#include "lint/render.hpp"
#include "page_checks.hpp"

namespace folvane::lint {
namespace {

using diag::Diagnostic;
using diag::Position;

bool have_jq() {
    return std::system("command -v jq >/dev/null 2>&1") == 0;
}

// Every character below U+0020, the escapes, DEL, the JSON-hostile line separators, non-BMP text
// and bytes that are not UTF-8.
std::string hostile_text() {
    std::string text = "q\"b\\s/";
    for (int c = 0; c < 0x20; ++c) text.push_back(static_cast<char>(c));
    text += "\x7f\u2028\u2029\u00e9\U0001F600\xff\xc3";
    return text;
}

TEST(JqReadsEveryLine, DiagnosticsGroupsAndSummaries) {
    if (!have_jq()) GTEST_SKIP() << "jq is not installed (scripts/install-deps installs it)";
    Emitter e(emit::Flags{.json = true});
    std::vector<std::string> lines;
    const auto keep = [&](std::optional<std::string> line) {
        if (line) lines.push_back(std::move(*line));
    };
    keep(emit::emit(e, Diagnostic::of("E0003", hostile_text())));  // before any document: "document":null
    for (const auto& l : render::next_document(e, hostile_text())) lines.push_back(l);
    for (int page = 0; page < 4; ++page) {
        Diagnostic d = Diagnostic::of("H0310", hostile_text());
        d.at(fmt::format("C:\\site\\p{}.htm", page), Position{4294967295u, 1});
        d.excerpt = hostile_text();
        d.cause = "at 1:1\r\n" + hostile_text();
        d.fix = hostile_text();
        d.referenced_by = diag::Location{hostile_text(), Position{1, 2}};
        d.set_field("value", hostile_text()).set_field("target", "x");
        keep(emit::emit(e, d));
    }
    keep(emit::emit(e, session::cap_line("H0102", 5, "p.htm")));
    e.set_part("externals");
    for (const auto& l : render::render(e)) lines.push_back(l);
    ASSERT_GE(lines.size(), 7u);

    const auto path = std::filesystem::temp_directory_path() / fmt::format("folvane-jq-{}.jsonl", ::getpid());
    {
        std::ofstream out(path, std::ios::binary);
        for (const auto& l : lines) {
            ASSERT_EQ(l.find('\n'), std::string::npos);
            out << l << '\n';
        }
    }
    // One "true" per line: each parses on its own as an object of a known type.
    const std::string verdicts = pagetest::shell_output(
        fmt::format("jq -c -e '.type == \"diagnostic\" or .type == \"group\" or .type == \"summary\"' '{}'",
                    path.string()));
    std::string expected;
    for (std::size_t i = 0; i < lines.size(); ++i) expected += "true\n";
    EXPECT_EQ(verdicts, expected);
    // The strings read back are the texts written, ill-formed bytes replaced by U+FFFD.
    const std::string message =
        pagetest::shell_output(fmt::format("head -1 '{}' | jq -j .message", path.string()));
    std::string want = hostile_text();
    want.replace(want.size() - 2, 2, "\uFFFD\uFFFD");
    EXPECT_EQ(message, want);
    EXPECT_EQ(pagetest::shell_output(fmt::format(
                  "sed -n 2p '{}' | jq -j '.document, .line, .referenced_by.column'", path.string())),
              want + "42949672952");
    std::filesystem::remove(path);
}

TEST(JqReadsEveryLine, LongTextsAreCutToTheirStartAndEnd) {
    // A 20 MB link: its start and end are shown around "…", in text and in JSON, and a
    // multi-byte character at a cut is never split.
    std::string link = "start-\u00e9";
    link += std::string(20u << 20, 'x');
    link += "\u20ac-end";
    Diagnostic d = Diagnostic::of("L0001", "broken link");
    d.at("p.htm", Position{3, 1});
    d.set_field("link", link).set_field("target", link);
    const std::string text = diag::text_block(d);
    EXPECT_LT(text.size(), 4 * diag::kShownTextCap);
    EXPECT_NE(text.find("link: start-\u00e9"), std::string::npos);
    EXPECT_NE(text.find("x\u2026x"), std::string::npos);
    EXPECT_NE(text.find("\u20ac-end"), std::string::npos);
    const std::string json = render::json_diagnostic(d, std::string("Doc"));
    EXPECT_LT(json.size(), 4 * diag::kShownTextCap);

    const Diagnostic historic = diag::diagnostic_of(
        diag::Message::of("L0001", "broken link").item("link", link).item("page", "p.htm"));
    const std::string kept = diag::text_block(historic);
    EXPECT_LT(kept.size(), 4 * diag::kShownTextCap);
    EXPECT_TRUE(kept.ends_with("\n  page: p.htm"));

    for (size_t cap : {size_t{1}, size_t{4}, size_t{9}}) {
        const std::string cut = diag::cut_long("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", cap);
        EXPECT_LE(cut.size(), std::max<size_t>(cap, 3));
        EXPECT_NE(cut.find("\u2026"), std::string::npos);
    }

    if (!have_jq()) GTEST_SKIP() << "jq is not installed (scripts/install-deps installs it)";
    const auto path =
        std::filesystem::temp_directory_path() / fmt::format("folvane-jq-long-{}.json", ::getpid());
    std::ofstream(path, std::ios::binary) << json << '\n';
    const std::string shown = pagetest::shell_output(fmt::format("jq -j .fields.link '{}'", path.string()));
    std::filesystem::remove(path);
    EXPECT_TRUE(shown.starts_with("start-\u00e9")) << shown.substr(0, 40);
    EXPECT_TRUE(shown.ends_with("\u20ac-end"));
    EXPECT_LE(shown.size(), diag::kShownTextCap);
}

// The end-to-end cases compare the program's output with their expected files byte for byte: every
// line that a case in the JSON form expects is read by jq as an object of a known type.
TEST(JqReadsEveryLine, EndToEndCasesInTheJsonForm) {
    if (!have_jq()) GTEST_SKIP() << "jq is not installed (scripts/install-deps installs it)";
    const std::filesystem::path cases = std::filesystem::path(FOLVANE_SOURCE_DIR) / "tests/golden/cases";
    std::size_t judged = 0;
    for (const auto& entry : std::filesystem::directory_iterator(cases)) {
        std::ifstream args(entry.path() / "args");
        const std::string all((std::istreambuf_iterator<char>(args)), std::istreambuf_iterator<char>());
        if (all.find("--diagnostics\njson\n") == std::string::npos) continue;
        const auto out = entry.path() / "expected.stdout";
        SCOPED_TRACE(out.string());
        const std::string lines = pagetest::shell_output(fmt::format("wc -l < '{}'", out.string()));
        const std::string verdicts =
            pagetest::shell_output(fmt::format("jq -c -e 'type == \"object\" and (.type | IN(\"diagnostic\", "
                                               "\"group\", \"summary\", \"report\"))' "
                                               "'{}' | grep -c '^true$'",
                                               out.string()));
        EXPECT_EQ(verdicts, lines);
        judged += 1;
    }
    EXPECT_GE(judged, 2u);
}

}  // namespace
}  // namespace folvane::lint
