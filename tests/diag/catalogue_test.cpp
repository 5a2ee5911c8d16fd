// The catalogue document built into the program: one section per code of the table, in its order,
// each opening with the code's severity.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "diag/codes.hpp"
#include "diag/utf8.hpp"

namespace folvane::diag {
namespace {

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string_view trim(std::string_view s) {
    constexpr std::string_view kBlank = " \t\r\n";
    while (!s.empty() && kBlank.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
    while (!s.empty() && kBlank.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    return s;
}

// A code's text as a reader of the catalogue cuts it: the lines after its "### " heading up to the
// next heading of any level.
std::string text_of(std::string_view catalogue, std::string_view code) {
    std::string text;
    bool collecting = false;
    for (std::string_view line : lines_of(catalogue)) {
        const bool code_heading = line.starts_with("### ");
        if (code_heading || line.starts_with("# ") || line.starts_with("## ")) {
            if (collecting) break;
            if (code_heading && trim(line.substr(4)) == code) collecting = true;
            continue;
        }
        if (collecting) {
            text += line;
            text += '\n';
        }
    }
    return std::string(trim(text));
}

TEST(Catalogue, IsUtf8WithCrLfLineEnds) {
    const std::string_view text = codes::catalogue();
    ASSERT_GT(text.size(), 1000u);
    EXPECT_TRUE(utf8::is_valid(text));
    EXPECT_TRUE(text.starts_with("# "));
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
        }
        if (text[i] == '\r') {
            ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at byte " << i;
        }
    }
}

TEST(Catalogue, MatchesTheDocumentInTheSourceTree) {
    std::ifstream in(FOLVANE_SOURCE_DIR "/docs/DIAGNOSTICS.md", std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string source;
    const std::string raw = buffer.str();
    for (std::string_view line : lines_of(raw)) source += std::string(line) + "\r\n";
    source.resize(source.size() - 2);
    EXPECT_EQ(codes::catalogue(), source);
}

TEST(Catalogue, OneCodeHeadingPerRowInTableOrder) {
    std::vector<std::string> headings;
    for (std::string_view line : lines_of(codes::catalogue())) {
        if (line.starts_with("### ")) headings.emplace_back(trim(line.substr(4)));
    }
    std::vector<std::string> rows;
    for (const codes::Row& row : codes::TABLE) rows.emplace_back(row.code);
    EXPECT_EQ(headings, rows);
}

TEST(Catalogue, EachCodeOpensWithItsSeverityAndSaysWhatToDo) {
    for (const codes::Row& row : codes::TABLE) {
        SCOPED_TRACE(row.code);
        const std::string text = text_of(codes::catalogue(), row.code);
        EXPECT_TRUE(text.starts_with(fmt::format("`{}` \u2014 ", severity_word(row.severity))))
            << text.substr(0, 60);
        EXPECT_NE(text.find("Signification : "), std::string::npos);
        EXPECT_NE(text.find("Exemple : "), std::string::npos);
        EXPECT_NE(text.find("Correction : "), std::string::npos);
    }
}

// A code the table does not hold would be made an error with no entry to explain it: every code
// written in the sources is a row of the table, and so has its section. The folders below the
// diagnostics (check-layers keeps them from its headers) make none: a charset's name there may have
// the shape of a code ("X0201").
TEST(Catalogue, HoldsEveryCodeTheSourcesWrite) {
    namespace fs = std::filesystem;
    const fs::path src = FOLVANE_SOURCE_DIR "/src";
    const std::regex literal(R"re("([EPHCLX][0-9]{4})")re");
    std::set<std::string> written;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".def")) continue;
        const std::string rel = entry.path().lexically_relative(src).generic_string();
        const bool below = rel.starts_with("base/") || rel.starts_with("dom/") || rel.starts_with("html/") ||
                           rel.starts_with("css/");
        if (below) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string body = text.str();
        for (auto it = std::sregex_iterator(body.begin(), body.end(), literal); it != std::sregex_iterator();
             ++it) {
            const std::string code = (*it)[1].str();
            if (written.insert(code).second) {
                SCOPED_TRACE(rel);
                EXPECT_TRUE(codes::find(code).has_value()) << code << " is not in the table";
                EXPECT_NE(codes::catalogue().find("\r\n### " + code + "\r\n"), std::string_view::npos)
                    << code << " has no section";
            }
        }
    }
    // The scan reads the sources: the codes of every family are there.
    EXPECT_GT(written.size(), 100u);
    for (const std::string_view code : {"E0003", "E0044", "P0001", "H0304", "C0001", "L0001", "X0001"})
        EXPECT_TRUE(written.contains(std::string(code))) << code;
}

TEST(Catalogue, SectionOnZadozaReadingsStandsBetweenX0003AndX0101) {
    const std::string_view text = codes::catalogue();
    const std::size_t x0003 = text.find("\r\n### X0003\r\n");
    const std::size_t section = text.find("\r\n## ", x0003);
    const std::size_t x0101 = text.find("\r\n### X0101\r\n");
    ASSERT_NE(x0003, std::string_view::npos);
    ASSERT_NE(x0101, std::string_view::npos);
    EXPECT_LT(section, x0101);
    EXPECT_FALSE(text_of(text, "X0003").contains("Lectures propres"));
}

}  // namespace
}  // namespace folvane::diag
