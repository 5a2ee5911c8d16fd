#include "base/output.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace folvane::base::output {
namespace {

namespace fs = std::filesystem;

class Output : public ::testing::Test {
  protected:
    void SetUp() override {
        m_root =
            fs::temp_directory_path() / ("folvane-output-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override { fs::remove_all(m_root); }
    std::string at(std::string_view rel) const { return (m_root / rel).string(); }
    std::string content(std::string_view rel) const {
        std::ifstream in(m_root / rel, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(m_root)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path m_root;
};

const Bytes kData{'P', 'D', 'B', 0, 1, 2};

TEST_F(Output, WritesWholeAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(write_output_file(at("Guide.pdb"), kData, false).has_value());
    EXPECT_EQ(content("Guide.pdb"), std::string("PDB\0\1\2", 6));
    EXPECT_EQ(names(), std::vector<std::string>{"Guide.pdb"});
}

TEST_F(Output, NeverReplacesWithoutTheFlag) {
    std::ofstream(m_root / "Guide.pdb") << "old";
    const auto r = write_output_file(at("Guide.pdb"), kData, false);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, WriteError::Kind::TargetExists);
    EXPECT_EQ(content("Guide.pdb"), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"Guide.pdb"});

    ASSERT_TRUE(write_output_file(at("Guide.pdb"), kData, true).has_value());
    EXPECT_EQ(content("Guide.pdb").size(), kData.size());
    EXPECT_EQ(names(), std::vector<std::string>{"Guide.pdb"});
}

TEST_F(Output, TemporaryNamesSitBesideTheTarget) {
    EXPECT_EQ(temporary_path("out\\Guide.pdb", 4242, 0), "out\\.Guide.pdb.4242.0.tmp");
    EXPECT_EQ(temporary_path("Guide.pdb", 7, 12), ".Guide.pdb.7.12.tmp");
}

TEST_F(Output, GivesUpAfterSixteenTakenTemporaryNames) {
    const uint32_t next = next_temporary_counter();
    const long pid = static_cast<long>(::getpid());
    for (uint32_t k = 0; k < 16; ++k) std::ofstream(temporary_path(at("Guide.pdb"), pid, next + k)) << "left";
    const auto r = write_output_file(at("Guide.pdb"), kData, false);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, WriteError::Kind::TemporaryExists);
    EXPECT_EQ(r.error().temporary, temporary_path(at("Guide.pdb"), pid, next + 15));
    EXPECT_FALSE(fs::exists(m_root / "Guide.pdb"));
    // The next write takes the next counter value and succeeds.
    EXPECT_TRUE(write_output_file(at("Guide.pdb"), kData, false).has_value());
}

TEST_F(Output, FailuresNameTheSystemError) {
    const auto no_name = write_output_file(at("sub/.."), kData, false);
    ASSERT_FALSE(no_name.has_value());
    EXPECT_EQ(no_name.error().system_text(), "invalid input parameter");
    const auto no_folder = write_output_file(at("missing/Guide.pdb"), kData, false);
    ASSERT_FALSE(no_folder.has_value());
    EXPECT_EQ(no_folder.error().system_text(), "No such file or directory (os error 2)");
    fs::create_directories(m_root / "Guide.pdb");
    const auto over_folder = write_output_file(at("Guide.pdb"), kData, true);
    ASSERT_FALSE(over_folder.has_value());
    EXPECT_EQ(names(), std::vector<std::string>{"Guide.pdb"});
}

}  // namespace
}  // namespace folvane::base::output
