// Real documentation pages through the engine: every page that refuses nothing converts, and the
// document text holds every non-blank character of the body's text, once and in page order.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine_fixture.hpp"

namespace folvane::css_engine::testing {
namespace {

bool blank(uint32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}
char folded(uint32_t c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
}

// The body's text as the tree holds it, without blanks: bytes of 8-bit text and the units up to
// 0xFF of wide text, which is what a document without code page receives.
std::string body_text(const dom::Tree& tree) {
    std::string out;
    std::vector<dom::NodeIndex> stack{tree.body_root};
    while (!stack.empty()) {
        const dom::NodeIndex i = stack.back();
        stack.pop_back();
        const dom::Node& n = tree.nodes[i];
        if (n.kind == dom::NodeKind::Text) {
            for (const char c : n.text()) {
                if (!blank(static_cast<uint8_t>(c))) out.push_back(folded(static_cast<uint8_t>(c)));
            }
        } else if (n.kind == dom::NodeKind::WideText) {
            for (const char32_t c : n.wide()) {
                if (c <= 0xFF && !blank(c)) out.push_back(folded(c));
            }
        }
        std::vector<dom::NodeIndex> kids;
        for (dom::NodeIndex k = n.first_child; k != dom::NONE; k = tree.nodes[k].next_sibling)
            kids.push_back(k);
        stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
    return out;
}

std::vector<std::filesystem::path> pages_under(std::initializer_list<const char*> roots) {
    std::vector<std::filesystem::path> out;
    for (const char* root : roots) {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            const auto ext = it->path().extension();
            if (it->is_regular_file(ec) && (ext == ".html" || ext == ".htm")) out.push_back(it->path());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Whether the engine's text is the body's text with list-item numbers added ("1.", "iv.", "B."):
// where the two part, a run of letters or digits ending in a dot at or after that place (and
// begun at most twelve characters before it) is a number the engine wrote.
bool same_but_item_numbers(std::string_view engine, std::string_view body) {
    constexpr size_t kLongest = 12;
    size_t e = 0, b = 0;
    while (b < body.size() || e < engine.size()) {
        if (e < engine.size() && b < body.size() && engine[e] == body[b]) {
            ++e;
            ++b;
            continue;
        }
        bool skipped = false;
        for (size_t back = 0; back <= std::min({kLongest, e, b}) && !skipped; ++back) {
            const size_t from = e - back;
            size_t k = from;
            while (k < engine.size() && k - from < kLongest &&
                   std::isalnum(static_cast<unsigned char>(engine[k])) != 0)
                ++k;
            if (k > from && k >= e && k < engine.size() && engine[k] == '.') {
                e = k + 1;
                b -= back;
                skipped = true;
            }
        }
        if (!skipped) return false;
    }
    return true;
}

TEST(Corpus, DocumentationPagesKeepTheirText) {
    const auto pages =
        pages_under({"/usr/share/doc/libxslt1-dev", "/usr/share/doc/libxslt1.1", "/usr/share/doc/valgrind"});
    if (pages.empty()) GTEST_SKIP() << "no libxslt or valgrind HTML documentation under /usr/share/doc";
    size_t converted = 0;
    size_t read = 0;
    for (const auto& path : pages) {
        SCOPED_TRACE(path.string());
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        Converter c = Converter::make({});
        c.builder.options = 0;  // no code page: the text passes through as the tree holds it
        const std::string url = "file:///doc/" + path.filename().string();
        auto tree = read_source(c, bytes_of(bytes), url);
        if (!tree) continue;  // the reader or the head check refused the page: nothing for the engine
        ++read;
        const auto done = engine::prescan_page(c, *tree, url);
        if (!done) {
            // Lengths with a unit in a cell's width (valgrind's navigation bars) are refused by
            // design: such a document goes to the other engine. Nothing else may refuse.
            EXPECT_TRUE(done.error().is_function() && done.error().function().function == "FUN_10075c30")
                << refusal_text(done.error());
            continue;
        }
        std::string text;
        for (const uint8_t b : c.builder.text) {
            if (!blank(b)) text.push_back(folded(b));
        }
        const std::string body = body_text(*tree);
        EXPECT_TRUE(same_but_item_numbers(text, body)) << text << "\n" << body;
        ++converted;
    }
    EXPECT_GT(converted, 0U);
}

}  // namespace
}  // namespace folvane::css_engine::testing
