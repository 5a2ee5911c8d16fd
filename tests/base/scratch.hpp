// A folder of one test's own under the system's temporary folder: made empty before the test,
// removed after it, named after the fixture's prefix, the process and the test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace folvane::base::scratch {

class Folder : public ::testing::Test {
  protected:
    explicit Folder(std::string prefix) : m_prefix(std::move(prefix)) {}
    void SetUp() override {
        m_root = std::filesystem::temp_directory_path() /
                 (m_prefix + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }
    std::string at(std::string_view rel) const { return (m_root / rel).string(); }
    std::filesystem::path m_root;

  private:
    std::string m_prefix;
};

}  // namespace folvane::base::scratch
