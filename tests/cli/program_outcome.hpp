// What a run of the built program left: its exit status and its two streams.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "short_folder.hpp"

namespace folvane::test {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    bool operator==(const Outcome&) const = default;
};

// A folder of its own for one test, removed with it; made where a path stays short whatever TMPDIR
// is (short_temp_directory), as the css engine reads the pages a test puts there.
class Folder {
  public:
    explicit Folder(std::string_view name)
        : m_path(folvane::test::short_temp_directory() /
                 ("folvane-" + std::string(name) + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~Folder() { std::filesystem::remove_all(m_path); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    std::string write(const std::string& relative, const std::string& text) const {
        const std::filesystem::path p = m_path / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::string path(const std::string& relative) const { return (m_path / relative).string(); }
    const std::filesystem::path& root() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The words bash, a user's shell, reads in a command line that the program printed for a user to
// paste (a name outside UTF-8 is quoted as `$'…'`), the program's name left out: the line runs with
// that name standing for a script that prints them. Empty when the shell fails.
inline std::vector<std::string> shell_words(const std::string& command) {
    namespace fs = std::filesystem;
    const fs::path dir =
        folvane::test::short_temp_directory() / ("folvane-shell-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "folvane-builder") << "#!/bin/sh\nprintf '%s\\0' \"$@\"\n";
    fs::permissions(dir / "folvane-builder", fs::perms::owner_all);
    std::ofstream(dir / "line.sh") << command << "\n";
    const std::string line = "PATH='" + dir.string() + "':\"$PATH\" bash '" + (dir / "line.sh").string() +
                             "' >'" + (dir / "words").string() + "'";
    std::vector<std::string> words;
    if (std::system(line.c_str()) == 0) {
        const std::string out = slurp(dir / "words");
        for (size_t start = 0, end; (end = out.find('\0', start)) != std::string::npos; start = end + 1)
            words.push_back(out.substr(start, end - start));
    }
    fs::remove_all(dir);
    return words;
}

}  // namespace folvane::test
