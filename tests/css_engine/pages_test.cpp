// Real pages (the reader's fixtures, see tests/data/README.md) through the engine: the state it
// makes of each is compared with a reviewed picture.
#include <cstdlib>

#include "data/fixture_pages.hpp"
#include "engine_fixture.hpp"

namespace folvane::css_engine::testing {
namespace {

const std::filesystem::path& PAGES = folvane::testing::FIXTURE_PAGES;
const auto& PAGE_NAMES = folvane::testing::FIXTURE_PAGE_NAMES;
using folvane::testing::read_fixture;

// Set FOLVANE_REBASELINE=1 to write the pictures anew (then review the diff).
TEST(EnginePages, StateMatchesItsReviewedPicture) {
    const bool rebaseline = std::getenv("FOLVANE_REBASELINE") != nullptr;
    for (const char* name : PAGE_NAMES) {
        SCOPED_TRACE(name);
        const std::string page = read_fixture(PAGES / (std::string(name) + ".html"));
        ASSERT_FALSE(page.empty());
        Converter c = Converter::make({});
        const auto done = convert_source(c, bytes_of(page), "file:///data/" + std::string(name) + ".html");
        builder::close_page(c.builder);
        builder::close_runs(c.builder);
        const std::string picture =
            (done ? std::string() : "refused: " + refusal_text(done.error()) + "\n") + engine::describe(c);
        const auto expected_path = PAGES / (std::string(name) + ".engine");
        if (rebaseline) std::ofstream(expected_path, std::ios::binary) << picture;
        EXPECT_EQ(picture, read_fixture(expected_path));
    }
}

}  // namespace
}  // namespace folvane::css_engine::testing
