#pragma once

#include <string>
#include <vector>

namespace folvane::cli {

// The program's entry: takes the arguments after the program name and returns the exit code.
int main(const std::vector<std::string>& args);

}  // namespace folvane::cli
