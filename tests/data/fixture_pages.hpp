// The real pages of tests/data/html (see tests/data/README.md) that the reader's and the
// engine's picture tests read.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace folvane::testing {

inline const std::filesystem::path FIXTURE_PAGES = std::filesystem::path(FOLVANE_TEST_DATA) / "html";
inline const char* const FIXTURE_PAGE_NAMES[] = {"base-passwd-users-and-groups", "libffi-closure-example",
                                                 "libxslt-bugs", "re2-syntax", "valgrind-quick-start"};

inline std::string read_fixture(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace folvane::testing
