// A folder of files made for one test and removed after it.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace folvane::crawl::testing {

class TempSite {
  public:
    TempSite() {
        static std::atomic<int> counter{0};
        m_root = std::filesystem::temp_directory_path() /
                 ("folvane-crawl-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
    }
    ~TempSite() {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    TempSite(const TempSite&) = delete;
    TempSite& operator=(const TempSite&) = delete;

    // Writes a file under the root (folders made as needed); returns its path.
    std::string write(std::string_view relative, std::string_view content) const {
        const std::filesystem::path path = m_root / std::filesystem::path(std::string(relative));
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    std::string path(std::string_view relative) const {
        return (m_root / std::filesystem::path(std::string(relative))).string();
    }
    std::string root() const { return m_root.string(); }

  private:
    std::filesystem::path m_root;
};

}  // namespace folvane::crawl::testing
