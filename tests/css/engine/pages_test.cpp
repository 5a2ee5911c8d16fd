// Real pages (the reader's fixtures, see tests/data/README.md) through the engine: the state it
// makes of each is compared with a reviewed picture.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine_fixture.hpp"

namespace folvane::css::testing {
namespace {

const std::filesystem::path PAGES = std::filesystem::path(FOLVANE_TEST_DATA) / "html";
const char* const PAGE_NAMES[] = {"base-passwd-users-and-groups", "libffi-closure-example", "libxslt-bugs",
                                  "re2-syntax", "valgrind-quick-start"};

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Set FOLVANE_REBASELINE=1 to write the pictures anew (then review the diff).
TEST(EnginePages, StateMatchesItsReviewedPicture) {
    const bool rebaseline = std::getenv("FOLVANE_REBASELINE") != nullptr;
    for (const char* name : PAGE_NAMES) {
        SCOPED_TRACE(name);
        const std::string page = read_file(PAGES / (std::string(name) + ".html"));
        ASSERT_FALSE(page.empty());
        Converter c = Converter::make({});
        const auto done = conv::convert_html_page(c, bytes_of(page), "file:///data/" + std::string(name) + ".html");
        builder::close_page(c.builder);
        builder::close_runs(c.builder);
        const std::string picture = (done ? std::string() : "refused: " + refusal_text(done.error()) + "\n") + conv::describe(c);
        const auto expected_path = PAGES / (std::string(name) + ".engine");
        if (rebaseline) std::ofstream(expected_path, std::ios::binary) << picture;
        EXPECT_EQ(picture, read_file(expected_path));
    }
}

}  // namespace
}  // namespace folvane::css::testing
