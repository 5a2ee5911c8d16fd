// What a run of the built program left: its exit status and its two streams.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace folvane::test {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace folvane::test
