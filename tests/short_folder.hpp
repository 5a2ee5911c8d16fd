// A folder of its own for a test whose files the css engine reads by their paths, which it addresses
// up to link::kMaxFilePath bytes: under a long TMPDIR (a build in a deep home folder) a
// fixture's paths would pass that bound and the test would see another road than the one it is for.
// The folder is made in /tmp, whatever TMPDIR is, under a name mkdtemp makes unique; it goes with the
// object.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace folvane::test {

// Where a test makes a folder whose files the css engine reads: /tmp, whatever TMPDIR is.
inline std::filesystem::path short_temp_directory() {
    return "/tmp";
}

class ShortFolder {
  public:
    explicit ShortFolder(std::string_view tag) {
        std::string pattern = (short_temp_directory() / ("folvane-" + std::string(tag) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a folder in /tmp for the test: " + pattern);
        m_path = pattern;
    }
    ~ShortFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ShortFolder(const ShortFolder&) = delete;
    ShortFolder& operator=(const ShortFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

}  // namespace folvane::test
