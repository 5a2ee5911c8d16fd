// Real pages (HTML documentation shipped with Debian, see tests/data/README.md): their trees are
// compared with a reviewed picture, and every byte of their text is found again in the tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/fixture_pages.hpp"
#include "support.hpp"

namespace folvane::dom {
namespace {

using testing::Collector;

const std::filesystem::path& PAGES = folvane::testing::FIXTURE_PAGES;
const auto& PAGE_NAMES = folvane::testing::FIXTURE_PAGE_NAMES;
using folvane::testing::read_fixture;

std::string picture(const std::expected<Tree, base::Refusal>& tree) {
    if (!tree)
        return "refused: " +
               (tree.error().is_function() ? tree.error().text() : std::to_string(tree.error().code()));
    return describe(*tree);
}

// Set FOLVANE_REBASELINE=1 to write the pictures anew (then review the diff).
TEST(Pages, TreesMatchTheirReviewedPictures) {
    const bool rebaseline = std::getenv("FOLVANE_REBASELINE") != nullptr;
    for (const char* name : PAGE_NAMES) {
        SCOPED_TRACE(name);
        const std::string page = read_fixture(PAGES / (std::string(name) + ".html"));
        ASSERT_FALSE(page.empty());
        // A refused page is pictured as the checks re-read it, in one 8-bit pass.
        auto read = [&] {
            auto tree = read_page(testing::bytes_of(page));
            std::string out = picture(tree);
            if (!tree)
                out += "\n--- with root\n" +
                       picture(read_page(testing::bytes_of(page), {.reading = Reading::Root}));
            return out;
        };
        const std::string first = read();
        // Reading never depends on anything but the bytes.
        const std::string again = read();
        EXPECT_EQ(first, again);
        const auto expected_path = PAGES / (std::string(name) + ".tree");
        if (rebaseline) std::ofstream(expected_path, std::ios::binary) << first;
        EXPECT_EQ(first, read_fixture(expected_path));
    }
}

// Every byte of the page outside markup is text of some node, in page order: line feeds aside
// (the reader drops some at tags on purpose), references counted as the character they stand for.
TEST(Pages, EveryTextByteIsAccountedFor) {
    for (const char* name : PAGE_NAMES) {
        SCOPED_TRACE(name);
        const std::string page = read_fixture(PAGES / (std::string(name) + ".html"));
        Collector c;
        auto tree = read_page(testing::bytes_of(page), {.reading = Reading::Root, .observer = &c});
        ASSERT_TRUE(tree);

        enum Role : uint8_t { TEXT, MARKUP, DROPPED };
        std::vector<Role> role(page.size(), TEXT);
        std::vector<std::pair<size_t, uint32_t>> references;  // text references: start, character
        auto mark = [&](size_t from, size_t to, Role r) {
            for (size_t i = from; i < to && i < role.size(); ++i) role[i] = r;
        };
        for (const Token& t : c.tokens) {
            if (const auto* s = std::get_if<StartTag>(&t))
                mark(s->start, s->end, MARKUP);
            else if (const auto* e = std::get_if<EndTag>(&t))
                mark(e->start, e->end, MARKUP);
            else if (const auto* d = std::get_if<Declaration>(&t))
                mark(d->start, d->end, MARKUP);
            else if (const auto* m = std::get_if<Comment>(&t))
                mark(m->start, m->end, MARKUP);
            else if (const auto* r = std::get_if<RawText>(&t)) {
                if (r->closed) mark(r->end_tag_start, r->end_tag_end, MARKUP);
                // A script or style hidden in "<!--" loses that opener.
                const std::string_view content(page.data() + r->content_start,
                                               r->content_end - r->content_start);
                const size_t lt = content.find('<');
                if (lt != std::string_view::npos && content.substr(lt).starts_with("<!--") &&
                    (r->element == element::script || r->element == element::style))
                    mark(r->content_start + lt, r->content_start + lt + 4, DROPPED);
            }
        }
        for (const Token& t : c.tokens) {
            const auto* e = std::get_if<Entity>(&t);
            if (e == nullptr || role[e->start] != TEXT) continue;  // references inside attribute values
            references.emplace_back(e->start, e->character);
            mark(e->start, e->end, DROPPED);
        }

        std::u32string expected;
        size_t next_reference = 0;
        for (size_t i = 0; i < page.size(); ++i) {
            while (next_reference < references.size() && references[next_reference].first == i)
                expected.push_back(references[next_reference++].second);
            const auto b = static_cast<uint8_t>(page[i]);
            if (role[i] == TEXT && b != '\n' && b != '\r' && b != 0) expected.push_back(b);
        }
        std::u32string found;
        for (const Node& n : tree->nodes) {
            if (n.kind == NodeKind::Text) {
                for (char ch : n.text())
                    if (ch != '\n') found.push_back(static_cast<uint8_t>(ch));
            } else if (n.kind == NodeKind::WideText) {
                found += n.wide();
            }
        }
        EXPECT_EQ(found.size(), expected.size());
        EXPECT_TRUE(found == expected);
    }
}

}  // namespace
}  // namespace folvane::dom
